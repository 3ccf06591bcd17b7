// What the window tests share: environment variables set for one test, a recording opener in
// place of the desktop's, running the UI loop until a condition holds or while a modal dialog is
// open, and screenshots of the whole X screen into the build folder. UI thread only.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../common/EnvGuard.h"
#include "../common/Shell.h"
#include "settingsui/ModelPageView.h"
#include "settingsui/SAPrefsDialog.h"

namespace qvx::test {

// Environment variables set for one test and put back afterwards, the last set first.
class EnvGuards {
 public:
  void Set(const char* name, const std::string& value) {
    m_guards.push_back(std::make_unique<EnvGuard>(name, value));
  }
  ~EnvGuards() {
    while (!m_guards.empty()) m_guards.pop_back();
  }

 private:
  std::vector<std::unique_ptr<EnvGuard>> m_guards;
};

// The test's own home, configuration and runtime folders below temp (a folder path ending with
// '/'); the runtime folder is made with mode 0700, as the named locks ask.
inline void SetSessionFolders(EnvGuards& env, const std::string& temp) {
  env.Set("HOME", temp + "home");
  env.Set("XDG_CONFIG_HOME", temp + "config");
  env.Set("XDG_RUNTIME_DIR", temp + "run");
  std::filesystem::create_directories(temp + "run");
  std::filesystem::permissions(temp + "run", std::filesystem::perms::owner_all);
}

// Puts an xdg-open first on PATH that appends each address it is given as a line to
// temp + "opened.txt" (temp a folder path ending with '/'), the file it returns.
inline std::string InstallRecordingOpener(EnvGuards& env, const std::string& temp) {
  const std::string opened = temp + "opened.txt";
  std::filesystem::create_directories(temp + "bin");
  std::ofstream(temp + "bin/xdg-open")
      << "#!/bin/sh\necho \"$1\" >> " << ShellQuote(opened) << "\n";
  std::filesystem::permissions(temp + "bin/xdg-open", std::filesystem::perms::owner_all);
  env.Set("PATH", temp + "bin:" + std::getenv("PATH"));
  return opened;
}

// Runs the UI loop until done() holds (or a generous limit passes, so a fault fails the test
// instead of hanging it).
inline bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs action (which runs a modal dialog) while a timer hands the open modal dialog of type
// Dialog (with that title, when one is given: a dialog opened over another of its type) to
// whileOpen once; fails the test when none showed.
template <typename Dialog>
void WithModal(const std::function<void()>& action, const std::function<void(Dialog&)>& whileOpen,
               const char* title = nullptr) {
  bool done = false;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<Dialog*>(window);
      if (dialog != nullptr && dialog->IsModal() && dialog->IsShownOnScreen() && !done &&
          (title == nullptr || dialog->GetTitle() == title)) {
        done = true;
        whileOpen(*dialog);
      }
    }
  });
  watch.Start(50);
  action();
  watch.Stop();
  EXPECT_TRUE(done);
}

// Saves the whole screen as QVX_SCREENSHOT_DIR/name after the UI loop ran for settleMs (wx's
// own screen capture sees only logical pixels at double scale). The runs at double scale and in
// a dark theme name their pictures apart ($QVX_SCREENSHOT_SUFFIX before the extension).
inline void Screenshot(const std::string& name, int settleMs = 300) {
  std::filesystem::create_directories(QVX_SCREENSHOT_DIR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  const char* suffix = std::getenv("QVX_SCREENSHOT_SUFFIX");
  std::string file = name;
  if (suffix != nullptr) file.insert(file.rfind('.'), suffix);
  const std::string command = "import -window root " +
                              ShellQuote(std::string(QVX_SCREENSHOT_DIR) + "/" + file) +
                              " >/dev/null 2>&1";
  [[maybe_unused]] const int status = std::system(command.c_str());
}

// Shows the Options dialog's entry and gives its page view.
inline CModelPageView& ShowOptionsEntry(CSAPrefsDialog& dialog, int entry) {
  dialog.SelectEntry(entry);
  auto* view = dynamic_cast<CModelPageView*>(dialog.ShownPage());
  if (view == nullptr) throw std::runtime_error("no page view");
  return *view;
}

}  // namespace qvx::test
