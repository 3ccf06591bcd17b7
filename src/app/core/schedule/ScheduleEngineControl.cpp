/*
 * Starts and stops the scheduler by running its program with command-line words, then judges the
 * outcome by the engine's named locks instead of exit codes. Starting tries the service way first
 * and falls back to a detached foreground process only when no lock is held afterwards.
 */
#include "app/core/schedule/ScheduleEngineControl.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/core/schedule/ScheduleControl.h"
#include "foundation/options/SystemServices.h"
#include "platform/ProgramStart.h"
#include "report/run/OpenReport.h"

namespace qvx {

namespace {

constexpr char kSchedulerProgramName[] = "qvxsched";
constexpr char kNonServiceSwitch[] = "-nonservice";

// Keeps the trailing slash: "/opt/x/qvxsched" gives "/opt/x/", and a bare name gives an empty
// folder.
std::string FolderOf(const std::string& program) {
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

}  // namespace

std::string DefaultSchedulerProgram() { return RunningProgramFolder() + kSchedulerProgramName; }

void StartScheduleEngine(const std::string& program) {
  const std::string folder = FolderOf(program);
  platform::StartProgram(program, {"-installandrun"}, kSchedulerProgramWaitMs, folder);
  if (IsScheduleEngineRunning()) return;
  platform::SpawnOptions options;
  options.program = program;
  options.args = {"-installandrun", kNonServiceSwitch};
  options.workingFolder = folder;
  // A session of its own detaches the scheduler from the desktop program's terminal.
  options.newSession = true;
  // The scheduler outlives the window: it keeps none of the window's terminal or pipes open.
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  options.standardInput = options.standardOutput = options.standardError = nothing;
  platform::ChildProcess child;
  int error = 0;
  const bool started = child.Start(options, error);
  // Closed whether or not the start worked, since this process has no further use for the
  // descriptor.
  if (nothing >= 0) ::close(nothing);
  if (!started) return;
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kSchedulerProgramWaitMs);
  int status = 0;
  // TryWait ends the loop early when the child exits without its engine coming up, so a failed
  // start does not cost the full wait.
  while (!IsScheduleEngineRunning() && !child.TryWait(status) &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A scheduler still running is left running; its end is collected by the process's reaper.
}

void StopScheduleEngine(const std::string& program) {
  std::vector<std::string> args = {"-stopanduninstall"};
  // Must be asked before the program runs, because stopping the engine releases the lock.
  if (IsNamedMutexOpen(kSchedulerNonServiceLock)) args.push_back(kNonServiceSwitch);
  platform::StartProgram(program, args, kSchedulerProgramWaitMs, FolderOf(program));
}

}  // namespace qvx
