// What the window tests share: environment variables set for one test, running the UI loop until
// something holds, and screenshots into the build folder. UI thread only.
#pragma once

#include <stdlib.h>
#include <wx/app.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "../common/Shell.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Environment variables set for one test and restored afterwards.
class EnvGuard {
 public:
  void Set(const char* name, const std::string& value) {
    if (m_old.count(name) == 0) {
      const char* old = std::getenv(name);
      m_old[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : m_old) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> m_old;
};

// The test's own home, configuration and runtime folders below temp (a folder path ending with
// '/'); the runtime folder is made with mode 0700, as the named locks ask.
inline void SetSessionFolders(EnvGuard& env, const std::string& temp) {
  env.Set("HOME", temp + "home");
  env.Set("XDG_CONFIG_HOME", temp + "config");
  env.Set("XDG_RUNTIME_DIR", temp + "run");
  fs::create_directories(temp + "run");
  fs::permissions(temp + "run", fs::perms::owner_all);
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

inline void Screenshot(const std::string& name) {
  fs::create_directories(QVX_SCREENSHOT_DIR);
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The runs at double scale and in a dark theme name their pictures apart.
  const char* suffix = std::getenv("QVX_SCREENSHOT_SUFFIX");
  std::string file = name;
  if (suffix != nullptr) file.insert(file.rfind('.'), suffix);
  const std::string command = "import -window root " +
                              test::ShellQuote(std::string(QVX_SCREENSHOT_DIR) + "/" + file) +
                              " >/dev/null 2>&1";
  [[maybe_unused]] const int status = std::system(command.c_str());
}

}  // namespace
}  // namespace qvx
