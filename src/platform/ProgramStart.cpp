#include "platform/ProgramStart.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

}  // namespace qvx::platform
