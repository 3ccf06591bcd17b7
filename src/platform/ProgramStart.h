// Starting another program with an argument vector, never through a shell: StartProgram for an
// opener that is waited for a short while, ChildProcess for a caller that watches its child
// itself. Both go through one spawning routine.
// Thread rule: any thread; a program still running after the wait, or left by a ChildProcess,
// is reaped later by the process's one reaper thread (joined at exit), so no zombie stays
// behind.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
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

// The account a child runs under: its groups, then its group, then its user are set in the
// child, each checked, before the folder and the nice value. The group list is fetched by the
// caller (getgrouplist) before the start, since nothing in the child may allocate or ask NSS.
struct SpawnAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// What a child is started with. Everything is set up in the child before the program runs.
struct SpawnOptions {
  std::string program;  // a path, or a name looked up on PATH when it holds no '/'
  std::vector<std::string> args;
  std::string workingFolder;  // empty: the caller's current folder
  // "NAME=value" entries; none: the caller's environment.
  std::optional<std::vector<std::string>> environment;
  // The child's nice value; a value the system refuses (raising the priority without the
  // right) leaves the caller's. None: the caller's.
  std::optional<int> niceValue;
  // The account to run under; none: the caller's. A failure to switch ends the child before the
  // program runs, and Start reports the system's error (EPERM, ...).
  std::optional<SpawnAccount> account;
  int standardInput = -1;  // a descriptor the child reads as its standard input; -1: the caller's
  int standardOutput =
      -1;                  // a descriptor the child writes as its standard output; -1: the caller's
  int standardError = -1;  // a descriptor the child writes as its standard error; -1: the caller's
  // The child starts a session of its own (setsid), so a terminal's Ctrl+C or hang-up that ends
  // the caller leaves a program meant to outlive it running.
  bool newSession = false;
};

// A started child that the caller watches: a pidfd to poll, SIGTERM, its exit status.
// Used by one thread at a time. A child still running when the object goes is left running and
// reaped by the reaper thread.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child. False with error set to the errno of the failing step (ENOENT for a
  // missing program or folder, EACCES for one that may not be run or entered); the child's
  // own failures before the program runs are reported the same way.
  bool Start(const SpawnOptions& options, int& error);

  bool IsStarted() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // Readable once the child has ended (close-on-exec); -1 without a child.
  int WaitDescriptor() const { return m_pidfd; }
  // Asks the child to end (SIGTERM); false when it has already been reaped or never started.
  bool Terminate();
  // True once the child has ended and was reaped; exitStatus is its exit status, -1 when a
  // signal ended it. Never blocks.
  bool TryWait(int& exitStatus);
  // Waits for the child to end and gives its exit status (-1 for a signal or no child).
  int Wait();

 private:
  void Release();
  pid_t m_pid = -1;
  int m_pidfd = -1;
  bool m_reaped = false;
};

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
