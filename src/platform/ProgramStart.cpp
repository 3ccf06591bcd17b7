#include "platform/ProgramStart.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace qvx::platform {
namespace {

StartOutcome OutcomeOfError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return StartOutcome::kNotFound;
    case EACCES:
    case EPERM:
      return StartOutcome::kDenied;
    default:
      return StartOutcome::kFailed;
  }
}

}  // namespace

StartResult StartProgram(const std::string& program, const std::vector<std::string>& args,
                         int waitMs) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int error =
      program.find('/') == std::string::npos
          ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
          : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  StartResult result;
  if (error != 0) {
    result.outcome = OutcomeOfError(error);
    return result;
  }
  const int steps = waitMs > 0 ? (waitMs + 19) / 20 : 0;
  for (int step = 0;; ++step) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) {
        result.outcome = StartOutcome::kEnded;
        result.exitStatus = WEXITSTATUS(status);
      }
      return result;
    }
    if (done < 0 && errno != EINTR) return result;
    if (step >= steps) break;
    const struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // Still running (a browser kept in the foreground): someone must collect its status later.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  result.outcome = StartOutcome::kRunning;
  return result;
}

}  // namespace qvx::platform
