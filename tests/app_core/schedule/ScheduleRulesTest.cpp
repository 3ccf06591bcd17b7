// The schedule dialog's rules without a window: the row texts, the rows' order, new UIDs, the
// start time of the task sheet's pickers and the checks of its pages and of Schedule Options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../common/ZoneGuard.h"
#include "app/core/schedule/ScheduleRules.h"

namespace qvx {
namespace {

// The period type is the index into these names, the same numbering as RepeatPeriodType: 0 is a
// minute, 4 a month. A count of 1 takes the singular and 2 the plural.
TEST(ScheduleRules, RepeatEveryForEachUnit) {
  const char* units[] = {"minute", "hour", "day", "week", "month"};
  for (int32_t type = 0; type < 5; ++type) {
    EXPECT_EQ(RepeatEveryText(1, type), std::string("1 ") + units[type]);
    EXPECT_EQ(RepeatEveryText(2, type), std::string("2 ") + units[type] + "s");
  }
  // A type outside 0 to 4 has no unit name, so the count stands alone.
  EXPECT_EQ(RepeatEveryText(3, 7), "3");
}

// The zone is fixed because the row shows local times. With now at 11:00 and a run every 2 hours
// from 10:00, the grid is 10:00, 12:00 and so on, so the next run is 12:00.
TEST(ScheduleRules, RowTextsAndNotAvailable) {
  const test::ZoneGuard zone("UTC");
  CScheduledTask task;
  task.Name = "Nightly";
  task.StartTime = 1704103200;  // 2024-01-01 10:00:00
  task.RepeatPeriodCount = 2;
  task.RepeatPeriodType = 1;
  const int32_t now = 1704103200 + 3600;
  const auto texts = TaskRowTexts(task, now, false, "dd.mm.yyyy");
  EXPECT_EQ(texts[0], "Nightly");
  EXPECT_EQ(texts[1], "Enabled");
  EXPECT_EQ(texts[2], "01.01.2024 10:00:00");
  EXPECT_EQ(texts[3], "2 hours");
  EXPECT_EQ(texts[4], "01.01.2024 12:00:00");

  struct Case {
    const char* what;
    bool enabled;
    int32_t type;
    int32_t start;
  };
  const Case cases[] = {
      {"disabled", false, 1, 1704103200},
      {"unknown unit: no next run", true, 7, 1704103200},
      {"start time 0, runs once: next run 0", true, 2, 0},
  };
  // The cases change one shared task and do not restore it, so the order matters: the case that
  // sets the count to 0 has to stay last, or the cases after it would run with that count too.
  for (const Case& c : cases) {
    task.Enabled = c.enabled;
    task.RepeatPeriodType = c.type;
    task.StartTime = c.start;
    // With count 0 the next run is the start itself, here 0, which is no run time. If the count
    // stayed 2, a task every 2 days from 1970 would have a real next run, 02.01.2024 00:00:00, and
    // the row would not show N/A.
    if (c.start == 0) task.RepeatPeriodCount = 0;
    EXPECT_EQ(NextRunTimeText(task, now, false, "dd.mm.yyyy"), "N/A") << c.what;
  }
  // The start column has no N/A: the last case left the start at 0, and it is printed as the date
  // it stands for.
  EXPECT_EQ(TaskRowTexts(task, now, false, "dd.mm.yyyy")[2], "01.01.1970 00:00:00");
}

// Each UID is the task's place before sorting, so the string shows where the rows went. Alpha (1)
// and alpha (3) tie when case is ignored and keep their order, as do beta (0) and BETA (2). A
// plain byte comparison would give 1230.
TEST(ScheduleRules, RowsInNameOrderIgnoringCaseAndKeepingEqualNames) {
  std::vector<CScheduledTask> tasks(4);
  const char* names[] = {"beta", "Alpha", "BETA", "alpha"};
  for (int i = 0; i < 4; ++i) {
    tasks[i].Name = names[i];
    tasks[i].UID = std::to_string(i);
  }
  SortTasksByName(tasks);
  std::string order;
  for (const CScheduledTask& task : tasks) order += task.UID;
  EXPECT_EQ(order, "1302");
}

// The base is used unchanged while it is free; after that 0, 1 and so on are appended until no
// task has the result.
TEST(ScheduleRules, UniqueUidAppendsACounterOnAClash) {
  std::vector<CScheduledTask> tasks(3);
  EXPECT_EQ(MakeUniqueTaskUid("B", tasks), "B");
  tasks[0].UID = "B";
  EXPECT_EQ(MakeUniqueTaskUid("B", tasks), "B0");
  tasks[1].UID = "B0";
  EXPECT_EQ(MakeUniqueTaskUid("B", tasks), "B1");
  tasks[2].UID = "b1";  // case counts
  EXPECT_EQ(MakeUniqueTaskUid("B", tasks), "B1");
  // This overload makes its own base, so the exact text can't be foreseen and only a least length
  // is checked.
  const std::string made = MakeUniqueTaskUid(tasks);
  EXPECT_GE(made.size(), 13u);
}

TEST(ScheduleRules, LocalStartTimeKeepsToTheFilesTimes) {
  {
    // The inner block ends the UTC guard before the Berlin guard below is set.
    const test::ZoneGuard zone("UTC");
    EXPECT_EQ(LocalStartTime(2024, 1, 1, 10, 0, 0), 1704103200);
    // The last second that fits in 32 bits; one second later there is no value, and neither is
    // there for the second before 1970.
    EXPECT_EQ(LocalStartTime(2038, 1, 19, 3, 14, 7), 2147483647);
    EXPECT_EQ(LocalStartTime(2038, 1, 19, 3, 14, 8), std::nullopt);
    EXPECT_EQ(LocalStartTime(1969, 12, 31, 23, 59, 59), std::nullopt);
    const LocalDateTime back = LocalDateTimeOf(1704103200);
    // Year, month and day are packed into one number, 2024 * 10000 + 1 * 100 + 1, which also shows
    // that months count from 1.
    EXPECT_EQ(back.year * 10000 + back.month * 100 + back.day, 20240101);
    EXPECT_EQ(back.hour, 10);
  }
  // Summer time is the zone's to decide: July in Berlin is UTC+2, January UTC+1.
  const test::ZoneGuard zone("Europe/Berlin");
  // Noon in Berlin is 10:00 UTC in July and 11:00 UTC in January.
  EXPECT_EQ(LocalStartTime(2024, 7, 1, 12, 0, 0), 1719828000);
  EXPECT_EQ(LocalStartTime(2024, 1, 1, 12, 0, 0), 1704106800);
}

TEST(ScheduleRules, PageChecksInOrderWithTheirFocus) {
  struct Case {
    const char* what;
    PageCheck check;
    const char* message;
    TaskControl focus;
  };
  // Each check runs while this table is built; an empty message with no focus means the page
  // passes. A page reports only its first fault: the blank name case also has a bad date and a bad
  // count. Action 0 looks at the profile alone and action 1 at the parameters alone, so a filled
  // profile box doesn't make up for blank parameters.
  const Case cases[] = {
      {"general passes", CheckGeneralTaskPage("Nightly", true, " 1000 "), "", TaskControl::None},
      {"blank name first", CheckGeneralTaskPage("  ", false, "0"), "Please enter task name",
       TaskControl::Name},
      {"bad date", CheckGeneralTaskPage("n", false, "0"), "Please enter valid date",
       TaskControl::StartDate},
      {"count 0", CheckGeneralTaskPage("n", true, "0"), "Enter an integer between 1 and 1000.",
       TaskControl::RepeatCount},
      {"count 1001", CheckGeneralTaskPage("n", true, "1001"),
       "Enter an integer between 1 and 1000.", TaskControl::RepeatCount},
      {"count not a number", CheckGeneralTaskPage("n", true, "5x"),
       "Enter an integer between 1 and 1000.", TaskControl::RepeatCount},
      {"empty profile", CheckActionTaskPage(0, " ", "ignored"), "Please enter profile name",
       TaskControl::Profile},
      {"profile mask", CheckActionTaskPage(0, "Shop*", ""), "", TaskControl::None},
      {"empty parameters", CheckActionTaskPage(1, "Shop", "  "),
       "Please enter command line parameters", TaskControl::Parameters},
      {"switches only", CheckActionTaskPage(1, "", "-tToday -s"),
       "Command line parameters must include profile name or mask", TaskControl::Parameters},
      {"empty quoted profile", CheckActionTaskPage(1, "", "\"\" -s"),
       "Command line parameters must include profile name or mask", TaskControl::Parameters},
      {"parameters with a profile", CheckActionTaskPage(1, "", "-tToday \"My Shop\" -s"), "",
       TaskControl::None},
      {"unticked page", CheckProcessingTaskPage(false, "", ""), "", TaskControl::None},
      {"blank command", CheckProcessingTaskPage(true, "   ", ""), "Please enter command",
       TaskControl::Command},
      {"blank folder", CheckProcessingTaskPage(true, "/bin/true", " "),
       "Please enter working directory", TaskControl::WorkingFolder},
      {"own account", CheckScheduleOptions(false, ""), "", TaskControl::None},
      {"blank account", CheckScheduleOptions(true, " \t"), "Please enter account name",
       TaskControl::AccountName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.check.message, c.message) << c.what;
    EXPECT_EQ(c.check.focus, c.focus) << c.what;
  }
}

TEST(ScheduleRules, TextsTakenBackAndTheProfileBox) {
  CScheduledTask task;
  task.Name = "  Nightly \t";
  task.PostCommandWorkDir = " /tmp ";
  TrimTaskTexts(task);
  EXPECT_EQ(task.Name, "Nightly");
  EXPECT_EQ(task.PostCommandWorkDir, "/tmp");
  EXPECT_EQ(FolderOfProgram("/usr/local/bin/fetch-logs"), "/usr/local/bin");
  // A program directly under the root gives the root, not an empty text.
  EXPECT_EQ(FolderOfProgram("/fetch"), "/");
  // Exact repeats are dropped, but names that differ in case are separate profiles, so shop and
  // Shop both stay, in an order that ignores case.
  EXPECT_EQ(ProfileChoices({"shop", "Sample", "Shop", "Sample", "alpha"}),
            (std::vector<std::string>{"alpha", "Sample", "shop", "Shop"}));
}

}  // namespace
}  // namespace qvx
