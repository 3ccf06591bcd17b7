#include "settingsui/HelpTopic.h"

#include "app/core/desktop/DesktopRules.h"
#include "foundation/files/PathUtils.h"
#include "platform/ProgramStart.h"

namespace qvx {

namespace {
// How long the opener may take before it counts as started.
constexpr int kOpenerWaitMs = 3000;
}  // namespace

bool ShowHelpTopic(const std::string& topic) {
  const std::string address = HelpTopicAddress(GetProgramFolderPath("Help/"), topic);
  const platform::StartResult result = platform::StartProgram("xdg-open", {address}, kOpenerWaitMs);
  return result.outcome == platform::StartOutcome::kRunning ||
         (result.outcome == platform::StartOutcome::kEnded && result.exitStatus == 0);
}

}  // namespace qvx
