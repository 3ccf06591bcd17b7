// Starting another program with posix_spawn and an argument vector, never through a shell.
// Thread rule: any thread; a program still running after the wait is reaped later by the
// process's one reaper thread (joined at exit), so no zombie stays behind.
#pragma once

#include <string>
#include <vector>

namespace qvx::platform {

enum class StartOutcome {
  kEnded,     // the program ended within the wait; exitStatus holds its status
  kRunning,   // the program was still running after the wait
  kNotFound,  // no such program
  kDenied,    // the program may not be started
  kFailed,    // any other start failure, or the program ended by a signal
};

struct StartResult {
  StartOutcome outcome = StartOutcome::kFailed;
  int exitStatus = -1;
};

// Starts program (a path, or a name looked up on PATH when it holds no '/') with args as its
// arguments and waits at most waitMs milliseconds for it to end. A non-empty workingFolder is
// the program's current folder (a folder that cannot be entered fails the start: kNotFound or
// kDenied).
StartResult StartProgram(const std::string& program, const std::vector<std::string>& args,
                         int waitMs, const std::string& workingFolder = {});

}  // namespace qvx::platform
