/*
 * Forks a child, caps the size of the files it writes and returns its exit code, so the limit
 * never touches the test process itself.
 */
#include "FileSizeLimit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvx::test {

int RunWithFileSizeLimit(rlim_t maxBytes, const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{maxBytes, maxBytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit code keeps only the low 8 bits of fn's result: 256 would arrive as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace qvx::test
