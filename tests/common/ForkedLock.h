// Test helper: another process holding the flock of a file, as the web server or a second
// analysis does: a forked child takes the lock and keeps it until the object goes. Single-
// threaded use.
#pragma once

#include <sys/types.h>

#include <string>

namespace qvx::test {

class ForkedLock {
 public:
  // Returns once the child holds the lock of path (or failed to take it: Held() is false).
  explicit ForkedLock(const std::string& path);
  // Ends the child (which releases the lock) and collects its status.
  ~ForkedLock();
  ForkedLock(const ForkedLock&) = delete;
  ForkedLock& operator=(const ForkedLock&) = delete;

  bool Held() const { return m_held; }

 private:
  pid_t m_child = -1;
  bool m_held = false;
};

}  // namespace qvx::test
