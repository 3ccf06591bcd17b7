// The schedule dialog's rules that need no window: the five column texts of a task row, the
// order of the rows, the UID of a new task, the start time the task sheet's pickers make, and the
// checks of the task sheet's pages and of the Schedule Options dialog with the control each
// failure puts the focus on. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/schedule/ScheduleConfig.h"

namespace qvx {

// The task list's columns, in order, with the share of the list's width each gets at first.
inline constexpr int kTaskColumnCount = 5;
inline constexpr const char* kTaskColumnTitles[kTaskColumnCount] = {
    "Name", "Status", "Start Time", "Repeat Every", "Next Run Time"};
inline constexpr double kTaskColumnShares[kTaskColumnCount] = {0.32, 0.15, 0.31, 0.22, 0.31};

// "Repeat Every": the count, a blank and the unit ("minute", "hour", "day", "week", "month" for
// types 0 to 4) with "s" after a count above 1: "2 hours", "1 day". An unknown type gives the
// count alone.
std::string RepeatEveryText(int32_t count, int32_t type);

// The five texts of a task's row at the time now: the name, "Enabled" or "Disabled", the start
// time and the next run time as the program writes dates (the date options, then " %H:%M:%S"),
// the repeat. The next run time is "N/A" for a disabled task and when GetNextRunTime(now) is
// below 1.
std::array<std::string, kTaskColumnCount> TaskRowTexts(const CScheduledTask& task, int32_t now,
                                                       bool systemDateFormat,
                                                       std::string_view dateFormat);
// The "Next Run Time" text alone (the dialog rewrites it every second).
std::string NextRunTimeText(const CScheduledTask& task, int32_t now, bool systemDateFormat,
                            std::string_view dateFormat);

// The rows' order: the names compared without regard to ASCII case (<0, 0, >0).
int CompareTaskNames(const CScheduledTask& a, const CScheduledTask& b);
// Sorts the tasks by CompareTaskNames; tasks of equal names keep their order.
void SortTasksByName(std::vector<CScheduledTask>& tasks);

// The UID of a new task: base when no task has it, else base followed by 0, 1, 2, ... until no
// task has it (case counts).
std::string MakeUniqueTaskUid(std::string_view base, const std::vector<CScheduledTask>& tasks);
// The same with a new MakeUniqueId() as base.
std::string MakeUniqueTaskUid(const std::vector<CScheduledTask>& tasks);

// The time of a local date and time of day (month 1 to 12), daylight saving decided by the
// system's zone rules; nothing when the system refuses the date or the time does not fit the
// schedule file's times (1970 to 19 January 2038, 03:14:07 UTC).
std::optional<int32_t> LocalStartTime(int year, int month, int day, int hour, int minute,
                                      int second);
// The local date and time of day of a time (month 1 to 12); a time the system cannot break
// down gives 1 January 1970, 00:00:00.
struct LocalDateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
LocalDateTime LocalDateTimeOf(int32_t time);

// The repeat count typed: a whole number from 1 to 1000 (blanks around it allowed).
std::optional<int32_t> ParseRepeatCount(std::string_view text);

// The control a failed check puts the focus on.
enum class TaskControl {
  None,
  Name,
  StartDate,
  RepeatCount,
  Profile,
  Parameters,
  Command,
  WorkingFolder,
  AccountName,
};

// The outcome of a page's check: an empty message passes.
struct PageCheck {
  std::string message;
  TaskControl focus = TaskControl::None;
  bool Passed() const { return message.empty(); }
};

// Texts are checked trimmed of blanks. The checks run in the order of the page's controls and
// the first failure is given.
// General: an empty name, no valid start time, a repeat count that ParseRepeatCount refuses.
PageCheck CheckGeneralTaskPage(std::string_view name, bool startTimeValid,
                               std::string_view repeatCount);
// Action: for action 0 an empty profile; for action 1 empty parameters, or parameters that name
// no profile as the scheduler and the command line read them (SplitCommandLine,
// HasProfileArgument).
PageCheck CheckActionTaskPage(int32_t action, std::string_view profile,
                              std::string_view parameters);
// Pre- and Post-Processing, only while the box is ticked: an empty command, an empty folder.
PageCheck CheckProcessingTaskPage(bool enabled, std::string_view command,
                                  std::string_view workingFolder);
// Schedule Options: a specified account with an empty name.
PageCheck CheckScheduleOptions(bool specifiedAccount, std::string_view accountName);

// The texts of a task as the sheet takes them back: every text trimmed of blanks (name, command,
// programs, parameters and folders).
void TrimTaskTexts(CScheduledTask& task);

// The folder of a chosen program for an empty "Run in:": the path up to its last '/', without
// that '/' ("/" itself for a program in the root folder).
std::string FolderOfProgram(std::string_view path);

// The profile box's list: each name once (exact comparison), sorted without regard to case.
std::vector<std::string> ProfileChoices(const std::vector<std::string>& names);

}  // namespace qvx
