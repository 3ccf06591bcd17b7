// The steps of a scheduled task as processes: each step's argument vector, folder, nice value
// and environment, built from the task and never run through a shell, and CTaskRunner, which
// starts them for the schedule engine and writes their log lines.
// Thread rule: the scheduler thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramStart.h"
#include "scheduler/ScheduleEngine.h"

namespace qvx {

inline constexpr char kAnalyzerProgramName[] = "quorvex";

// A step ready to start.
struct StepCommand {
  std::string program;            // the first element; a name without '/' is looked up on PATH
  std::vector<std::string> args;  // the elements after it
  std::string workingFolder;      // empty: the daemon's current folder
  std::optional<int> niceValue;   // empty: the daemon's own
};

// The parameters of a pre- or post-command as elements: blanks outside double quotes separate
// them and the quotes are removed; "" is an empty element. Nothing else is special.
std::vector<std::string> SplitStepParameters(std::string_view text);

// The nice value of a task priority: low 19, high -5, normal (and any other) the daemon's own.
std::optional<int> NiceValueOfPriority(int32_t priority);

// The command of step (kStepPreCommand, kStepAnalyzer or kStepPostCommand) of task. The
// analyzer is "quorvex" in programFolder, run there, with "-FromScheduler" and the task's
// parameters. Empty for an analyzer whose parameters name no profile.
std::optional<StepCommand> BuildStepCommand(const CScheduledTask& task, int32_t step,
                                            const std::string& programFolder);

// The analyzer's parameters of task as elements (before the check for a profile).
std::vector<std::string> AnalyzerParameters(const CScheduledTask& task);

// Starts steps as child processes with QUORVEX_DATA set to dataRoot. A daemon that does not run
// as root starts them as its own user, with its own environment (less $NOTIFY_SOCKET), whatever
// account the schedule names. A daemon running as root reads the account of schedulePath at
// each step (RunAsAccount.h) and starts the step under it once PAM has verified its password,
// with the account's environment; without an account, or with one whose uid is 0, the step is
// refused (EPERM) and PAM is not asked.
class CTaskRunner : public IStepLauncher {
 public:
  CTaskRunner(std::string programFolder, std::string dataRoot, std::string schedulePath,
              ScheduleLogWriter log);
  std::unique_ptr<IStepProcess> StartStep(const CScheduledTask& task, int32_t step) override;

 private:
  // As root: the account of the schedule, verified, in options; false with the error text.
  bool PrepareAccount(platform::SpawnOptions& options, std::string& error);

  std::string m_programFolder;
  std::string m_dataRoot;
  std::string m_schedulePath;
  ScheduleLogWriter m_log;
};

}  // namespace qvx
