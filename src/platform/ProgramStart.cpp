#include "platform/ProgramStart.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

}  // namespace

StartResult StartProgram(const std::string& program, const std::vector<std::string>& args,
                         int waitMs, const std::string& workingFolder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_t* actionsUsed = nullptr;
  StartResult result;
  if (!workingFolder.empty()) {
    if (posix_spawn_file_actions_init(&actions) != 0) return result;
    actionsUsed = &actions;
    if (posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return result;
    }
  }
  pid_t pid = 0;
  const int error =
      program.find('/') == std::string::npos
          ? posix_spawnp(&pid, program.c_str(), actionsUsed, nullptr, argv.data(), environ)
          : posix_spawn(&pid, program.c_str(), actionsUsed, nullptr, argv.data(), environ);
  if (actionsUsed != nullptr) posix_spawn_file_actions_destroy(actionsUsed);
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
  // Still running (a browser kept in the foreground): its status is collected later.
  CChildReaper::Instance().Add(pid);
  result.outcome = StartOutcome::kRunning;
  return result;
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
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The program starts with no signal blocked and SIGPIPE at its default, whatever this
  // thread has.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error =
      program.find('/') == std::string::npos
          ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
          : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  CloseFd(input[0]);
  CloseFd(errors[1]);
  if (error != 0) {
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
    ::kill(pid, SIGTERM);
  }
  // Waits for the end; a cancelled program that outlives SIGTERM by 5 s is killed.
  int status = 0;
  for (int step = 0;; ++step) {
    const pid_t done = waitpid(pid, &status, result.cancelled ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return result;
    if (done == 0) {
      if (step == 250) ::kill(pid, SIGKILL);
      const struct timespec pause = {0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  if (WIFEXITED(status)) {
    result.outcome = StartOutcome::kEnded;
    result.exitStatus = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace qvx::platform
