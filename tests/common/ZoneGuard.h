// ZoneGuard: sets the TZ time zone for the life of the object and puts the old setting back, so
// tests of local time never depend on the machine. Test thread only.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace qvx::test {

class ZoneGuard {
 public:
  // zone: a TZ value; a POSIX rule text ("XYZ-2", "EST5") needs no time-zone database.
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  bool m_had = false;
  std::string m_old;
};

}  // namespace qvx::test
