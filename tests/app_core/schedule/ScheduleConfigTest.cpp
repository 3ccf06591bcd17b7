// The schedule file (keys, read defaults, tolerances, a golden file) and the next run times of
// its tasks, in zones with and without summer time.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "../../common/TempDir.h"
#include "../../common/ZoneGuard.h"
#include "app/core/schedule/ScheduleConfig.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/PasswordScrambler.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

CScheduledTask Task(int32_t start, int32_t count, int32_t type) {
  CScheduledTask task;
  task.StartTime = start;
  task.RepeatPeriodCount = count;
  task.RepeatPeriodType = type;
  return task;
}

// A local clock time of the zone in force, as the zone's rules read it.
int32_t Local(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return static_cast<int32_t>(std::mktime(&tm));
}

TEST(ScheduledTask, NextRunTimeOnTheGrid) {
  const test::ZoneGuard zone("UTC0");
  const struct {
    int32_t start, count, type, now, next;
  } cases[] = {
      {1000, 5, 0, 1000, 1000},  // a start not yet passed is the next run
      {1000, 5, 0, 1001, 1300},
      {1000, 5, 0, 1300, 1300},
      {1000, 5, 0, 1301, 1600},
      {1000, 2, 1, 1001, 8200},
      {1000, 1, 2, 1000 + 86400 + 1, 1000 + 2 * 86400},
      {1000, 2, 3, 1001, 1000 + 2 * 604800},
      {1000, 0, 0, 5000, 1000},   // runs once: the start, even in the past
      {1000, -3, 2, 5000, 1000},  // the same
      {1000, 1, 7, 5000, -1},     // no such period
      {1000, 1, -1, 5000, -1},
      {2147483000, 1, 1, 2147483600, -1},  // beyond 32 bits
      {-3600, 1, 1, -1, -1},               // 0 is no run time
      {-7200, 1, 1, -3601, -3600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Task(c.start, c.count, c.type).GetNextRunTime(c.now), c.next)
        << c.start << " " << c.count << " " << c.type << " " << c.now;
  }
  // 0 asks at the current time: a start in the future is still ahead.
  EXPECT_EQ(Task(2000000000, 1, 0).GetNextRunTime(0), 2000000000);
  EXPECT_GT(Task(1000, 1, 0).GetNextRunTime(0), std::time(nullptr) - 60);
}

TEST(ScheduledTask, NextRunTimeKeepsTheLocalTimeAcrossSummerTime) {
  const test::ZoneGuard zone("Europe/Berlin");
  const struct {
    int32_t start, count, type, now, next;
  } cases[] = {
      // Daily at 10:00, from winter into summer and from summer into winter.
      {Local(2024, 3, 1, 10, 0), 1, 2, Local(2024, 4, 15, 9, 0), Local(2024, 4, 15, 10, 0)},
      {Local(2024, 3, 1, 10, 0), 1, 2, Local(2024, 4, 15, 10, 30), Local(2024, 4, 16, 10, 0)},
      {Local(2024, 7, 1, 10, 0), 1, 2, Local(2024, 11, 5, 12, 0), Local(2024, 11, 6, 10, 0)},
      {Local(2024, 7, 1, 10, 0), 2, 3, Local(2024, 11, 5, 12, 0), Local(2024, 11, 18, 10, 0)},
      // Monthly from January 31: February has no 31st, so March 31 is next; April is skipped.
      {Local(2024, 1, 31, 10, 0), 1, 4, Local(2024, 2, 10, 0, 0), Local(2024, 3, 31, 10, 0)},
      {Local(2024, 1, 31, 10, 0), 1, 4, Local(2024, 3, 31, 10, 1), Local(2024, 5, 31, 10, 0)},
      {Local(2024, 1, 31, 10, 0), 1, 4, Local(2024, 1, 31, 10, 1), Local(2024, 3, 31, 10, 0)},
      {Local(2024, 1, 15, 10, 0), 3, 4, Local(2024, 5, 20, 0, 0), Local(2024, 7, 15, 10, 0)},
      {Local(2024, 1, 15, 10, 0), 12, 4, Local(2025, 1, 15, 10, 0), Local(2025, 1, 15, 10, 0)},
      {Local(2024, 2, 29, 10, 0), 1, 4, Local(2024, 3, 1, 0, 0), Local(2024, 3, 29, 10, 0)},
      // Yearly from February 29: every fourth year.
      {Local(2024, 2, 29, 10, 0), 12, 4, Local(2024, 3, 1, 0, 0), Local(2028, 2, 29, 10, 0)},
      // Beyond 32-bit times.
      {Local(2024, 1, 30, 10, 0), 1000, 4, Local(2024, 3, 1, 0, 0), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Task(c.start, c.count, c.type).GetNextRunTime(c.now), c.next)
        << c.start << " " << c.count << " " << c.type << " " << c.now;
  }
}

class ScheduleFile : public test::TempDirTest {
 protected:
  static constexpr char kKey[] = "j5cy1bg8le0u";

  CScheduleConfig Load(const std::string& text) {
    const std::string path = m_temp.WriteFile("Schedule.cfg", text).string();
    CScheduleConfig config;
    EXPECT_TRUE(LoadScheduleConfig(path, config, kKey));
    return config;
  }
};

// The file that SaveScheduleConfig writes, compared byte for byte: [Common] and the task keys
// in their order, booleans as 0/1, the scrambled password, CR LF line ends.
TEST_F(ScheduleFile, SavesTheGoldenFile) {
  CScheduleConfig config;
  config.RunUnderCustomAccount = true;
  config.AccountName = "reports";
  config.AccountPassword = "s3cret";
  CScheduledTask daily;
  daily.Name = "Shop daily";
  daily.UID = "K3Q8ZT2M0A1BC";
  daily.StartTime = 1704103200;
  daily.Command = "Shop";
  daily.NextRunTime = 99;  // working fields are never stored
  daily.Step = 3;
  CScheduledTask monthly = daily;
  monthly.Name = "All, monthly";
  monthly.UID = "K3Q8ZT2M0A1BD";
  monthly.Enabled = false;
  monthly.RepeatPeriodCount = 2;
  monthly.RepeatPeriodType = 4;
  monthly.Priority = 2;
  monthly.Action = 1;
  monthly.Command = "\"Shop*\" -s";
  monthly.UsePreCommand = true;
  monthly.PreCommand = "/usr/local/bin/fetch-logs";
  monthly.PreCommandParams = "--all";
  monthly.PreCommandWorkDir = "/srv/logs";
  monthly.UsePostCommand = true;
  monthly.PostCommand = "/usr/bin/touch";
  monthly.PostCommandParams = "done";
  monthly.PostCommandWorkDir = "/tmp";
  config.Tasks = {daily, monthly};

  const std::string golden = test::TestDataPath("goldens/schedule/Schedule.cfg");
  const std::string out = m_temp.Str() + "Schedule.cfg";
  ASSERT_TRUE(SaveScheduleConfig(config, out, kKey));
  EXPECT_EQ(test::TempDir::ReadFile(out), test::TempDir::ReadFile(golden));
  // It holds the account password: a new file is the owner's only.
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0600));

  CScheduleConfig back;
  ASSERT_TRUE(LoadScheduleConfig(golden, back, kKey));
  EXPECT_EQ(back.AccountPassword, "s3cret");
  ASSERT_EQ(back.Tasks.size(), 2u);
  EXPECT_EQ(back.Tasks[1].PostCommandWorkDir, "/tmp");
  ASSERT_TRUE(SaveScheduleConfig(back, out, kKey));
  EXPECT_EQ(test::TempDir::ReadFile(out), test::TempDir::ReadFile(golden));
}

TEST_F(ScheduleFile, ReadDefaultsAndTolerances) {
  // A task section without keys is a disabled task starting in 1970, unlike a new task.
  CScheduleConfig config = Load("[Common]\nTaskCount=2\n[Task0]\nName=only a name\n");
  ASSERT_EQ(config.Tasks.size(), 2u);
  for (const CScheduledTask& task : config.Tasks) {
    EXPECT_FALSE(task.Enabled);
    EXPECT_EQ(task.StartTime, 0);
    EXPECT_EQ(task.RepeatPeriodCount, 1);
    EXPECT_EQ(task.RepeatPeriodType, 2);
  }
  EXPECT_EQ(config.Tasks[0].Name, "only a name");

  const struct {
    const char* value;
    bool enabled;
    int32_t count;  // the same text as RepeatPeriodCount
  } numbers[] = {{"1", true, 1},   {"2", true, 2},  {"-1", false, -1},
                 {"0", false, 0},  {"", false, 1},  {"abc", false, 0},
                 {" 7x", true, 7}, {"+3", true, 3}, {"99999999999", true, 2147483647}};
  for (const auto& n : numbers) {
    config = Load(std::string("[Common]\nTaskCount=1\n[Task0]\nEnabled=") + n.value +
                  "\nRepeatPeriodCount=" + n.value + "\n");
    ASSERT_EQ(config.Tasks.size(), 1u);
    EXPECT_EQ(config.Tasks[0].Enabled, n.enabled) << n.value;
    EXPECT_EQ(config.Tasks[0].RepeatPeriodCount, n.count) << n.value;
  }

  const struct {
    const char* count;
    std::size_t tasks;
  } counts[] = {{"-1", 0}, {"10001", 0}, {"abc", 0}, {"", 0}, {"3", 3}, {"10000", 10000}};
  for (const auto& c : counts) {
    EXPECT_EQ(Load(std::string("[Common]\nTaskCount=") + c.count + "\n").Tasks.size(), c.tasks)
        << c.count;
  }

  // A blank account name switches the custom account off; a password scrambled with another
  // key reads as none.
  const std::string password = ScrambleConfigPassword("pw", "another-key");
  config = Load("[Common]\nRunUnderCustomAccount=1\nAccountName=   \nAccountPassword=" + password);
  EXPECT_FALSE(config.RunUnderCustomAccount);
  EXPECT_EQ(config.AccountPassword, "");
  config = Load("[Common]\nRunUnderCustomAccount=5\nAccountName=svc\n");
  EXPECT_TRUE(config.RunUnderCustomAccount);

  // Broken files read as what they hold, never crash.
  for (const std::string& broken :
       {std::string(), std::string("\0\x01\xff[Com", 7), std::string("[Common]\nTaskCo"),
        std::string("[Common]\r\nTaskCount=4\r\n[Task2]\r\nUID=\xc3\x28\r\nEnabled=1")}) {
    config = Load(broken);
    EXPECT_LE(config.Tasks.size(), 4u);
  }
  EXPECT_TRUE(config.Tasks[2].Enabled);
}

TEST_F(ScheduleFile, LoadingAndSavingKeepTheRightThings) {
  // A file that cannot be read leaves the record as it was.
  CScheduleConfig config;
  config.AccountName = "kept";
  config.Tasks.resize(1);
  EXPECT_FALSE(LoadScheduleConfig(m_temp.Str() + "missing.cfg", config, kKey));
  EXPECT_EQ(config.AccountName, "kept");
  EXPECT_EQ(config.Tasks.size(), 1u);

  // Reading a task leaves the daemon's working fields alone.
  CIniFile ini;
  ini.SetValue("Task0", "UID", "A");
  CScheduledTask task;
  task.NextRunTime = 12;
  task.Step = 2;
  task.RemoveMark = true;
  ReadScheduledTask("Task0", ini, task);
  EXPECT_EQ(task.UID, "A");
  EXPECT_EQ(task.NextRunTime, 12);
  EXPECT_EQ(task.Step, 2);
  EXPECT_TRUE(task.RemoveMark);

  // Saving writes exactly the record: 3 tasks over a file of 5 leave no Task3 or Task4.
  const std::string path = m_temp
                               .WriteFile("Schedule.cfg",
                                          "[Common]\nTaskCount=5\n[Task3]\nUID=x\n"
                                          "[Task4]\nUID=y\n[Other]\nKey=1\n")
                               .string();
  config = CScheduleConfig{};
  config.Tasks.resize(3);
  ASSERT_TRUE(SaveScheduleConfig(config, path, kKey));
  const std::string text = test::TempDir::ReadFile(path);
  EXPECT_NE(text.find("[Task2]"), std::string::npos);
  EXPECT_EQ(text.find("[Task3]"), std::string::npos);
  EXPECT_EQ(text.find("[Task4]"), std::string::npos);
  EXPECT_EQ(text.find("[Other]"), std::string::npos);
  CScheduleConfig empty;
  ASSERT_TRUE(SaveScheduleConfig(empty, path, kKey));
  EXPECT_EQ(test::TempDir::ReadFile(path),
            "[Common]\r\nRunUnderCustomAccount=0\r\nAccountName=\r\nAccountPassword=\r\n"
            "TaskCount=0\r\n");

  // A failed write is reported, never taken for a good save, and the old file stays.
  EXPECT_FALSE(SaveScheduleConfig(config, m_temp.Str() + "no/such/folder/Schedule.cfg", kKey));
  EXPECT_FALSE(SaveScheduleConfig(config, m_temp.Str(), kKey));
  EXPECT_EQ(test::TempDir::ReadFile(path).substr(0, 8), "[Common]");
}

}  // namespace
}  // namespace qvx
