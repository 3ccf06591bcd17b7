// Test helper: UTC calendar fields as seconds since 1970, so test tables can name instants
// without depending on the machine's zone. Pure functions; any thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace qvx::test {

inline int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

// "YYYY-MM-DD HH:MM:SS" read as UTC fields; a text of another shape fails the calling test.
inline int64_t UtcAt(const char* text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  EXPECT_EQ(std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second), 6)
      << text;
  return Utc(year, month, day, hour, minute, second);
}

}  // namespace qvx::test
