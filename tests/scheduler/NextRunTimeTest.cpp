// The scheduler's due times as schedtool prints them, against an independent computation with
// Python's zoneinfo: random tasks of every unit and count, and the end of 32-bit time.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../common/NextRunCheck.h"
#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx {
namespace {


TEST(SchedulerNextRunTime, RandomTasksAgreeWithPythonZoneRules) {
  test::TempDir dir;
  std::mt19937 random(48);
  std::uniform_int_distribution<int32_t> start(1577836800, 1893456000);  // 2020 to 2030
  std::uniform_int_distribution<int32_t> unit(0, 4);
  std::uniform_int_distribution<int32_t> count(-1, 14);
  std::string cfg = "[Common]\nTaskCount=61\n";
  for (int i = 0; i < 60; ++i) {
    cfg += "[Task" + std::to_string(i) + "]\nUID=r" + std::to_string(i) +
           "\nStartTime=" + std::to_string(start(random)) +
           "\nRepeatPeriodCount=" + std::to_string(count(random)) +
           "\nRepeatPeriodType=" + std::to_string(unit(random)) + "\n";
  }
  // Monthly from 31 December 2037, 10:00 UTC: no run fits 32 bits after January 2038.
  cfg +=
      "[Task60]\nUID=end2037\nStartTime=2145866400\nRepeatPeriodCount=1\n"
      "RepeatPeriodType=4\n";
  const std::string file = dir.WriteFile("Schedule.cfg", cfg).string();
  std::vector<std::string> nows = {"2145866400", "2145866401", "2147472000"};  // 2038-01-19
  for (int i = 0; i < 8; ++i) nows.push_back(std::to_string(start(random)));
  for (const auto& [zone, tool] : test::ExpectNextRunsAsPythonComputes(file, nows)) {
    // The last task's line at 2038-01-19.
    EXPECT_NE(tool.find("end2037\t-1\n"), std::string::npos) << zone;
  }
}

}  // namespace
}  // namespace qvx
