#include "platform/ProgramStart.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DataFolders.h"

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

// Collects the exit status of started programs that outlived the wait, so none stays a zombie.
// One per process: its thread looks at the waiting children every 100 ms (never blocking on
// one, so a browser that runs for hours holds nothing up) and is joined when the process exits;
// children still running then are taken over by the system.
class CChildReaper {
 public:
  static CChildReaper& Instance() {
    static CChildReaper reaper;
    return reaper;
  }

  void Add(pid_t pid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_children.push_back(pid);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_wake.notify_one();
  }

  ~CChildReaper() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  CChildReaper() = default;

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      std::erase_if(m_children, [](pid_t pid) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        return done == pid || (done < 0 && errno == ECHILD);
      });
      if (m_children.empty()) {
        m_wake.wait(lock, [this] { return m_stop || !m_children.empty(); });
      } else {
        m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop; });
      }
    }
  }

  std::mutex m_mutex;  // guards m_children and m_stop
  std::condition_variable m_wake;
  std::vector<pid_t> m_children;
  bool m_stop = false;
  std::thread m_thread;
};

// The one spawning routine: fork, set the child up, exec. Everything the child needs is made
// before the fork, so the child only makes system calls (safe in a process with threads).
// Returns the child's pid, or -1 with error set; a failure in the child before the program runs
// comes back through a close-on-exec pipe.
pid_t SpawnChild(const SpawnOptions& options, int& error) {
  error = 0;
  std::string path = options.program;
  if (path.find('/') == std::string::npos) {
    path = FindProgramOnSearchPath(options.program);
    if (path.empty()) {
      error = ENOENT;
      return -1;
    }
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (options.environment) {
    for (const std::string& entry : *options.environment) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    env = envp.data();
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: signals the parent blocked (a daemon watching SIGTERM) are open again.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // A program starts with SIGPIPE at its default even when this process ignores it.
    struct sigaction pipeDefault = {};
    pipeDefault.sa_handler = SIG_DFL;
    (void)sigaction(SIGPIPE, &pipeDefault, nullptr);
    int failure = 0;
    if (options.newSession && setsid() < 0) failure = errno;
    if (failure == 0 && options.standardInput >= 0 && dup2(options.standardInput, 0) < 0)
      failure = errno;
    if (failure == 0 && options.standardOutput >= 0 && dup2(options.standardOutput, 1) < 0) {
      failure = errno;
    }
    if (failure == 0 && options.standardError >= 0 && dup2(options.standardError, 2) < 0) {
      failure = errno;
    }
    if (failure == 0 && options.account) {
      // Groups first, then the group, then the user: after setuid nothing else may change.
      const SpawnAccount& account = *options.account;
      if (setgroups(account.groups.size(), account.groups.data()) != 0 ||
          setgid(account.gid) != 0 || setuid(account.uid) != 0) {
        failure = errno;
      }
    }
    if (failure == 0 && !options.workingFolder.empty() &&
        chdir(options.workingFolder.c_str()) != 0) {
      failure = errno;
    }
    if (failure == 0 && options.niceValue) {
      // A refused raise leaves the inherited value, as the caller asked.
      (void)setpriority(PRIO_PROCESS, 0, *options.niceValue);
    }
    if (failure == 0) {
      execve(path.c_str(), argv.data(), env);
      failure = errno;
    }
    (void)!write(report[1], &failure, sizeof failure);
    _exit(127);
  }
  const int forkError = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    error = forkError;
    return -1;
  }
  int failure = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = failure != 0 ? failure : ECHILD;
    return -1;
  }
  return pid;
}

int ExitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

StartResult StartProgram(const std::string& program, const std::vector<std::string>& args,
                         int waitMs, const std::string& workingFolder) {
  StartResult result;
  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.workingFolder = workingFolder;
  int error = 0;
  const pid_t pid = SpawnChild(options, error);
  if (pid < 0) {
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
  // Still running (a browser kept in the foreground): its status is collected later.
  CChildReaper::Instance().Add(pid);
  result.outcome = StartOutcome::kRunning;
  return result;
}

ChildProcess::~ChildProcess() { Release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_pidfd(std::exchange(other.m_pidfd, -1)),
      m_reaped(std::exchange(other.m_reaped, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    m_pid = std::exchange(other.m_pid, -1);
    m_pidfd = std::exchange(other.m_pidfd, -1);
    m_reaped = std::exchange(other.m_reaped, false);
  }
  return *this;
}

void ChildProcess::Release() {
  if (m_pidfd >= 0) close(m_pidfd);
  m_pidfd = -1;
  if (m_pid > 0 && !m_reaped) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == 0) CChildReaper::Instance().Add(m_pid);
  }
  m_pid = -1;
  m_reaped = false;
}

bool ChildProcess::Start(const SpawnOptions& options, int& error) {
  Release();
  const pid_t pid = SpawnChild(options, error);
  if (pid < 0) return false;
  m_pid = pid;
  // A pidfd is always close-on-exec. Without one (an old kernel) the caller polls by time.
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  m_pidfd = fd >= 0 ? static_cast<int>(fd) : -1;
  return true;
}

bool ChildProcess::Terminate() {
  // Not reaped yet, so the pid still names this child.
  if (m_pid <= 0 || m_reaped) return false;
  return kill(m_pid, SIGTERM) == 0;
}

bool ChildProcess::TryWait(int& exitStatus) {
  if (m_pid <= 0) return false;
  if (m_reaped) return true;
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(m_pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return false;
  m_reaped = true;
  exitStatus = done == m_pid ? ExitStatusOf(status) : -1;
  return true;
}

int ChildProcess::Wait() {
  if (m_pid <= 0 || m_reaped) return -1;
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(m_pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  m_reaped = true;
  return done == m_pid ? ExitStatusOf(status) : -1;
}

namespace {

constexpr std::size_t kErrorOutputLimit = 4096;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes to a pipe whose reader may have gone, without SIGPIPE: the signal is blocked for this
// thread during the write, and one it left pending is taken before the mask is restored.
ssize_t WriteNoSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipeSet;
  sigset_t old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  const ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE) {
    const struct timespec none = {0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

}  // namespace

InputRunResult RunProgramWithInput(const std::string& program, const std::vector<std::string>& args,
                                   const InputSource& source, const std::atomic<bool>* cancel) {
  InputRunResult result;
  int input[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (::pipe2(input, O_CLOEXEC) != 0) return result;
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    CloseFd(input[0]);
    CloseFd(input[1]);
    return result;
  }
  // Standard output is dropped; the program writes it to /dev/null.
  int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.standardInput = input[0];
  options.standardOutput = discard;
  options.standardError = errors[1];
  ChildProcess child;
  int error = 0;
  const bool started = discard >= 0 ? child.Start(options, error) : (error = errno, false);
  CloseFd(discard);
  CloseFd(input[0]);
  CloseFd(errors[1]);
  if (!started) {
    CloseFd(input[1]);
    CloseFd(errors[0]);
    result.outcome = OutcomeOfError(error);
    return result;
  }
  ::fcntl(input[1], F_SETFL, O_NONBLOCK);

  std::vector<char> buffer(64 * 1024);
  std::size_t pending = 0;  // bytes of buffer not yet written, from offset
  std::size_t offset = 0;
  bool sourceDone = false;
  const auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
  while ((input[1] >= 0 || errors[0] >= 0) && !cancelled()) {
    if (input[1] >= 0 && pending == 0 && !sourceDone) {
      const long n = source(buffer.data(), buffer.size());
      if (n <= 0) {
        sourceDone = true;
        result.inputComplete = n == 0;
        CloseFd(input[1]);  // a failed source gives the program a short message, never a hang
      } else {
        pending = static_cast<std::size_t>(n);
        offset = 0;
      }
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (input[1] >= 0) fds[count++] = {input[1], POLLOUT, 0};
    if (errors[0] >= 0) fds[count++] = {errors[0], POLLIN, 0};
    if (count == 0) break;
    const int ready = ::poll(fds, count, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input[1]) {
        const ssize_t n = WriteNoSigpipe(input[1], buffer.data() + offset, pending);
        if (n > 0) {
          offset += static_cast<std::size_t>(n);
          pending -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          CloseFd(input[1]);  // the program closed its input early
          sourceDone = true;
        }
      } else {
        char chunk[4096];
        const ssize_t n = ::read(errors[0], chunk, sizeof chunk);
        if (n > 0) {
          const std::size_t room = kErrorOutputLimit - result.errorOutput.size();
          result.errorOutput.append(chunk, std::min(room, static_cast<std::size_t>(n)));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          CloseFd(errors[0]);
        }
      }
    }
  }
  CloseFd(input[1]);
  CloseFd(errors[0]);

  if (cancelled()) {
    result.cancelled = true;
    child.Terminate();
  }
  // Waits for the end; a cancelled program that outlives SIGTERM by 5 s is killed.
  int exitStatus = -1;
  if (!result.cancelled) {
    exitStatus = child.Wait();
  } else {
    for (int step = 0; !child.TryWait(exitStatus); ++step) {
      if (step == 250) ::kill(child.Pid(), SIGKILL);
      const struct timespec pause = {0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  // A program ended by a signal has no exit status.
  if (exitStatus >= 0) {
    result.outcome = StartOutcome::kEnded;
    result.exitStatus = exitStatus;
  }
  return result;
}

}  // namespace qvx::platform
