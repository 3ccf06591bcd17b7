/*
 * Forks a child that tries the lock and reports the outcome as one byte through a pipe, for which
 * the constructor waits. The child then sleeps, keeping the lock, until the destructor kills it.
 */
#include "ForkedLock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "platform/FileLock.h"

namespace qvx::test {

ForkedLock::ForkedLock(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return;
  m_child = fork();
  if (m_child == 0) {
    platform::FileLock lock;
    std::error_code ec;
    const char answer =
        lock.Lock(path, platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::No, ec)
            ? '1'
            : '0';
    (void)!write(ready[1], &answer, 1);
    pause();
    _exit(0);
  }
  char answer = 0;
  // The m_child test comes first because after a failed fork nobody would write, and read would
  // block.
  m_held = m_child > 0 && read(ready[0], &answer, 1) == 1 && answer == '1';
  close(ready[0]);
  close(ready[1]);
}

ForkedLock::~ForkedLock() {
  if (m_child <= 0) return;
  kill(m_child, SIGKILL);
  // Once this returns the child is gone, and its lock with it.
  waitpid(m_child, nullptr, 0);
}

}  // namespace qvx::test
