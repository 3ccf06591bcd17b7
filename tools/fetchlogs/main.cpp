// fetchlogs FILE.pfl: runs the remote log download of a profile with the program options and
// download cache of the data root ($QUORVEX_DATA), saves the cache when it changed and prints
// one local path per line (prefixed by the source number and a TAB when the profile has several
// sources). Stage and progress lines go to standard error. Exit status: 0 done, 1 failed (the
// message on standard error), 2 cancelled by SIGINT or SIGTERM (nothing printed).

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "app/core/program/ProgramOptions.h"
#include "foundation/files/FileUtils.h"
#include "foundation/run/RunContext.h"
#include "loginput/RemoteLogDownload.h"
#include "profile/settings/Profile.h"

namespace {

std::atomic<bool>* g_cancel = nullptr;
volatile sig_atomic_t g_signalled = 0;

extern "C" void OnSignal(int) {
  g_signalled = 1;
  if (g_cancel != nullptr) g_cancel->store(true);
}

// Prints stages and forced progress at once, other progress at most five times a second.
class StderrSink : public qvx::IProgressSink {
 public:
  void OnStage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void OnProgress(const std::string& text, int, bool force) override {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_last < std::chrono::milliseconds(200)) return;
    m_last = now;
    std::fprintf(stderr, "  %s\n", text.c_str());
  }
  void OnError(const std::string&, const std::string&, const std::string&) override {}

 private:
  std::chrono::steady_clock::time_point m_last{};
};

void PrintList(std::string_view list, std::string_view prefix) {
  while (!list.empty()) {
    std::size_t semicolon = list.find(';');
    std::string_view path = list.substr(0, semicolon);
    list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
    if (!path.empty()) {
      std::fprintf(stdout, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                   static_cast<int>(path.size()), path.data());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fetchlogs FILE.pfl\n", stderr);
    return 1;
  }
  try {
    const std::string profilePath = argv[1];
    if (!qvx::FileExists(profilePath)) {
      std::fprintf(stderr, "Cannot open file %s\n", profilePath.c_str());
      return 1;
    }
    qvx::CProgramOptions programOptions;
    programOptions.LoadAll();
    qvx::CProfile profile(programOptions.options, nullptr);
    profile.LoadFromFile(profilePath);

    StderrSink sink;
    qvx::CRunContext run(&sink);
    g_cancel = &run.CancelFlag();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    qvx::RemoteLogContext context{run, programOptions.options, profile,
                                  programOptions.downloadCache};
    const std::string result = qvx::DownloadRemoteLogs(context);

    bool saved = !programOptions.downloadCache.IsChanged() || programOptions.downloadCache.Save();
    if (g_signalled != 0) return 2;
    if (run.HasError()) {
      std::fprintf(stderr, "%s\n", run.GetError().message.c_str());
      return 1;
    }
    if (run.IsCancelled()) return 2;
    if (!saved) {
      std::fprintf(stderr, "Cannot save the download cache in %s\n",
                   programOptions.downloadCache.GetFolder().c_str());
      return 1;
    }
    if (profile.mainLogSource.Source != qvx::CLogSource::kSeveral) {
      PrintList(result, "");
    } else {
      std::string_view rest = result;
      while (!rest.empty()) {
        std::size_t end = rest.find(qvx::kSourceGroupSeparator);
        std::string_view group = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::size_t mark = group.rfind(qvx::kSourceNumberMark);
        if (mark == std::string_view::npos) continue;
        std::string prefix(group.substr(mark + 1));
        prefix += '\t';
        PrintList(group.substr(0, mark), prefix);
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
