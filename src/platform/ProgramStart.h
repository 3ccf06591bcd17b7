// Starting another program with posix_spawn and an argument vector, never through a shell.
// Thread rule: any thread; a program still running after the wait is reaped later by the
// process's one reaper thread (joined at exit), so no zombie stays behind.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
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

// The end of a program run with standard input (RunProgramWithInput).
struct InputRunResult {
  StartOutcome outcome = StartOutcome::kFailed;  // kEnded when the program ended by itself
  int exitStatus = -1;                           // with kEnded: its exit status
  bool cancelled = false;                        // the cancel flag stopped the program (SIGTERM)
  bool inputComplete = false;                    // the program took every byte of the input
  std::string errorOutput;                       // the first 4 KB of its standard error
};

// Fills buffer with up to size bytes of input; 0 at the end, -1 when the input cannot be read.
using InputSource = std::function<long(char* buffer, std::size_t size)>;

// Starts program (a path, or a name looked up on PATH when it holds no '/') with args as its
// arguments (never through a shell), feeds the bytes of source to its standard input, closes
// it at the end, keeps the first 4 KB of its standard error (standard output is dropped) and
// waits until the program ends. A set cancel flag (may be null) sends SIGTERM, and SIGKILL when
// the program is still running 5 s later. A program that closes its input early is no failure
// of the run: inputComplete tells. Runs on the calling thread; SIGPIPE is never raised.
InputRunResult RunProgramWithInput(const std::string& program, const std::vector<std::string>& args,
                                   const InputSource& source, const std::atomic<bool>* cancel);

}  // namespace qvx::platform
