// The machine's zone: the offset in force at an instant, and the zone's identity, which a change
// between summer and standard time leaves alone while another zone changes it.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "../common/UtcTime.h"
#include "../common/ZoneGuard.h"
#include "platform/Clock.h"

namespace qvx::platform {
namespace {

using test::Utc;

TEST(Clock, ZoneIdentityIsItsNameAndOffsetsAllYear) {
  struct Case {
    const char* tz;
    int32_t januaryOffset;
    int32_t julyOffset;
    const char* identity;
  };
  const Case cases[] = {
      {"Europe/Berlin", 3600, 7200, "Europe/Berlin 3600 7200"},
      {":America/New_York", -18000, -14400, "America/New_York -18000 -14400"},
      {"/usr/share/zoneinfo/Asia/Kolkata", 19800, 19800, "Asia/Kolkata 19800"},
      // Berlin's standard offset without its summer time is another zone.
      {"Africa/Lagos", 3600, 3600, "Africa/Lagos 3600"},
      {"Australia/Sydney", 39600, 36000, "Australia/Sydney 36000 39600"},
      {"XST-1XDT,M3.5.0/2:30,M10.5.0/3:30", 3600, 7200,
       "XST-1XDT,M3.5.0/2:30,M10.5.0/3:30 3600 7200"},
      {"", 0, 0, "UTC 0"},
      {"Bad\nName", 0, 0, "Bad?Name 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    test::ZoneGuard zone(c.tz);
    const int64_t january = Utc(2024, 1, 15, 12);
    const int64_t july = Utc(2024, 7, 15, 12);
    EXPECT_EQ(GetLocalZoneOffset(january), c.januaryOffset);
    EXPECT_EQ(GetLocalZoneOffset(july), c.julyOffset);
    // Summer and winter alike, and on the nights the clocks change.
    for (const int64_t at : {january, july, Utc(2024, 3, 31, 1), Utc(2024, 10, 27, 1)}) {
      EXPECT_EQ(GetLocalZoneIdentity(at), c.identity);
    }
  }
}

}  // namespace
}  // namespace qvx::platform
