#include "report/run/OpenReport.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "platform/ProgramStart.h"

namespace qvx {
namespace {

// How long an opener may take before it counts as started and keeps running on its own.
constexpr int kOpenerWaitMs = 3000;

// xdg-open's exit statuses for a missing file and for no application to open it with.
constexpr int kOpenerFileNotFound = 2;
constexpr int kOpenerNoApplication = 3;

bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// The extension from the last '.' of the last path part on, dot included.
std::string ExtensionOf(const std::string& target) {
  const size_t dot = target.rfind('.');
  if (dot == std::string::npos) return {};
  const size_t slash = target.rfind('/');
  if (slash != std::string::npos && slash > dot) return {};
  return target.substr(dot);
}

// Set by tests only, before the report run starts.
std::string& ViewerFolderForTests() {
  static std::string folder;
  return folder;
}

}  // namespace

void SetReportViewerFolderForTests(const std::string& folder) { ViewerFolderForTests() = folder; }

std::string RunningProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return {};
  path.resize(static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void OpenReport(CRunContext& run, const COptions& options, const std::string& target,
                bool inBrowser) {
  std::string program = "xdg-open";
  bool isOpener = true;
  if (inBrowser && options.CustomReportBrowser) {
    program = options.ReportBrowserPath;
    isOpener = false;
  } else if (!inBrowser && EndsWithIgnoringCase(ExtensionOf(target), ".qvxr")) {
    const std::string& folder = ViewerFolderForTests();
    program = (folder.empty() ? RunningProgramFolder() : folder) + kReportViewerProgram;
    isOpener = false;
  }

  std::string reason;
  bool failed = false;
  if (program.empty()) {
    failed = true;
    reason = "File not found.";
  } else {
    const platform::StartResult result = platform::StartProgram(program, {target}, kOpenerWaitMs);
    switch (result.outcome) {
      case platform::StartOutcome::kRunning:
        break;
      case platform::StartOutcome::kEnded:
        // Only the opener's statuses say something about the target; another program's exit
        // status is its own business once it has started.
        if (isOpener && result.exitStatus != 0) {
          failed = true;
          if (result.exitStatus == kOpenerFileNotFound) reason = "File not found.";
          if (result.exitStatus == kOpenerNoApplication) {
            reason = "There is no application associated with the given file name extension.";
          }
        }
        break;
      case platform::StartOutcome::kNotFound:
        failed = true;
        reason = "File not found.";
        break;
      case platform::StartOutcome::kDenied:
        failed = true;
        reason = "Access denied.";
        break;
      case platform::StartOutcome::kFailed:
        failed = true;
        break;
    }
  }
  if (!failed) return;
  std::string message = "Cannot open report " + target;
  if (!reason.empty()) message += "\n\n" + reason;
  run.SetError(message, "Report", "");
}

}  // namespace qvx
