/*
 * Holds the rules behind the schedule's task list and its editing pages, apart from any window
 * code. One group turns tasks into display texts, orders them and gives them unique UIDs; another
 * converts between local date fields and the 32-bit times that tasks store. The page checks look
 * at fields in a fixed order and return the first complaint with the control it belongs to, or an
 * empty PageCheck when the input can be accepted.
 */
#include "app/core/schedule/ScheduleRules.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "app/core/program/CommandLine.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/options/SystemServices.h"
#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "platform/Clock.h"

namespace qvx {

namespace {

constexpr char kNotAvailable[] = "N/A";

bool IsBlank(std::string_view text) { return TrimCopy(text).empty(); }

}  // namespace

std::string RepeatEveryText(int32_t count, int32_t type) {
  // Indexed by RepeatPeriodType, so the order must follow its values 0 to 4.
  static constexpr const char* kUnits[] = {"minute", "hour", "day", "week", "month"};
  std::string text = std::to_string(count);
  // Keeps the index inside kUnits; an unknown type shows the bare number. Count 1 with type 2
  // gives "1 day", and 3 with type 1 gives "3 hours".
  if (type < 0 || type > 4) return text;
  text += ' ';
  text += kUnits[type];
  if (count > 1) text += 's';
  return text;
}

std::string NextRunTimeText(const CScheduledTask& task, int32_t now, bool systemDateFormat,
                            std::string_view dateFormat) {
  if (!task.Enabled) return kNotAvailable;
  const int32_t next = task.GetNextRunTime(now);
  // Catches the -1 for "no run" as well as any time before 1970.
  if (next < 1) return kNotAvailable;
  return FormatDateTimeText2(systemDateFormat, dateFormat, next, true);
}

std::array<std::string, kTaskColumnCount> TaskRowTexts(const CScheduledTask& task, int32_t now,
                                                       bool systemDateFormat,
                                                       std::string_view dateFormat) {
  // A disabled task still shows its start and repeat texts; only the next run turns into "N/A".
  return {task.Name, task.Enabled ? "Enabled" : "Disabled",
          FormatDateTimeText2(systemDateFormat, dateFormat, task.StartTime, true),
          RepeatEveryText(task.RepeatPeriodCount, task.RepeatPeriodType),
          NextRunTimeText(task, now, systemDateFormat, dateFormat)};
}

int CompareTaskNames(const CScheduledTask& a, const CScheduledTask& b) {
  return StrICmpAscii(std::string_view(a.Name), std::string_view(b.Name));
}

void SortTasksByName(std::vector<CScheduledTask>& tasks) {
  // A stable sort keeps tasks whose names compare equal in their present order, so sorting again
  // does not shuffle them.
  std::stable_sort(
      tasks.begin(), tasks.end(),
      [](const CScheduledTask& a, const CScheduledTask& b) { return CompareTaskNames(a, b) < 0; });
}

std::string MakeUniqueTaskUid(std::string_view base, const std::vector<CScheduledTask>& tasks) {
  const auto taken = [&tasks](const std::string& uid) {
    return std::any_of(tasks.begin(), tasks.end(),
                       [&uid](const CScheduledTask& task) { return task.UID == uid; });
  };
  std::string candidate(base);
  // The bare base is tried first, then numbers from 0: with "A" and "A0" taken the result is "A1".
  // It ends because the list of taken UIDs is finite.
  for (uint64_t n = 0; taken(candidate); ++n) candidate = std::string(base) + std::to_string(n);
  return candidate;
}

std::string MakeUniqueTaskUid(const std::vector<CScheduledTask>& tasks) {
  return MakeUniqueTaskUid(MakeUniqueId(), tasks);
}

std::optional<int32_t> LocalStartTime(int year, int month, int day, int hour, int minute,
                                      int second) {
  std::tm tm = TmFromFields(year, month, day, hour, minute, second);
  tm.tm_isdst = -1;  // the zone's rules say whether summer time applies
  const std::time_t time = std::mktime(&tm);
  // mktime gives -1 for a date it refuses; times before 1970 are not schedule times either.
  if (time < 0 || time > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(time);
}

LocalDateTime LocalDateTimeOf(int32_t time) {
  std::tm tm{};
  LocalDateTime local;
  // On failure the caller gets a LocalDateTime with its default values.
  if (!platform::BreakDownLocalTime(time, tm)) return local;
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  return local;
}

std::optional<int32_t> ParseRepeatCount(std::string_view text) {
  const std::string trimmed = TrimCopy(text);
  // Four digits are enough for 1000 and keep the conversion far from overflow. " 12 " and "0005"
  // pass as 12 and 5; "+5", "1.5" and "00012" are refused.
  if (trimmed.empty() || trimmed.size() > 4 ||
      !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int32_t count = FastAtoi(std::string_view(trimmed));
  if (count < 1 || count > 1000) return std::nullopt;
  return count;
}

PageCheck CheckGeneralTaskPage(std::string_view name, bool startTimeValid,
                               std::string_view repeatCount) {
  if (IsBlank(name)) return {"Please enter task name", TaskControl::Name};
  if (!startTimeValid) return {"Please enter valid date", TaskControl::StartDate};
  if (!ParseRepeatCount(repeatCount)) {
    return {"Enter an integer between 1 and 1000.", TaskControl::RepeatCount};
  }
  return {};
}

PageCheck CheckActionTaskPage(int32_t action, std::string_view profile,
                              std::string_view parameters) {
  // Only 0 means a profile; every other action value is checked as command-line parameters.
  if (action == 0) {
    if (IsBlank(profile)) return {"Please enter profile name", TaskControl::Profile};
    return {};
  }
  if (IsBlank(parameters)) {
    return {"Please enter command line parameters", TaskControl::Parameters};
  }
  // Tested after the blank check so that an empty field gets its own message. The text is trimmed
  // here because the page passes it as typed.
  if (!HasProfileArgument(SplitCommandLine(TrimCopy(parameters)))) {
    return {"Command line parameters must include profile name or mask", TaskControl::Parameters};
  }
  return {};
}

PageCheck CheckProcessingTaskPage(bool enabled, std::string_view command,
                                  std::string_view workingFolder) {
  // Texts left in a switched-off command do not block the page.
  if (!enabled) return {};
  if (IsBlank(command)) return {"Please enter command", TaskControl::Command};
  if (IsBlank(workingFolder)) {
    return {"Please enter working directory", TaskControl::WorkingFolder};
  }
  return {};
}

PageCheck CheckScheduleOptions(bool specifiedAccount, std::string_view accountName) {
  if (specifiedAccount && IsBlank(accountName)) {
    return {"Please enter account name", TaskControl::AccountName};
  }
  return {};
}

void TrimTaskTexts(CScheduledTask& task) {
  // UID is left out on purpose: it identifies the task and is compared byte for byte, so it must
  // not change.
  for (std::string* text : {&task.Name, &task.Command, &task.PreCommand, &task.PreCommandParams,
                            &task.PreCommandWorkDir, &task.PostCommand, &task.PostCommandParams,
                            &task.PostCommandWorkDir}) {
    *text = TrimCopy(*text);
  }
}

// Unlike a plain cut at the last slash, this keeps the root: "/usr/bin/x" gives "/usr/bin", "/x"
// gives "/", and a bare name gives an empty text.
std::string FolderOfProgram(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::vector<std::string> ProfileChoices(const std::vector<std::string>& names) {
  std::vector<std::string> choices;
  for (const std::string& name : names) {
    // Only exact repeats are dropped, so names that differ in any byte both stay, even if the sort
    // below ranks them equal; those keep the order of names.
    if (std::find(choices.begin(), choices.end(), name) == choices.end()) choices.push_back(name);
  }
  std::stable_sort(choices.begin(), choices.end(), [](const std::string& a, const std::string& b) {
    return StrICmpAscii(std::string_view(a), std::string_view(b)) < 0;
  });
  return choices;
}

}  // namespace qvx
