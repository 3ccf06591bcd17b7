/*
 * Works out when a task is due next, and moves the whole schedule between memory and INI text.
 * GetNextRunTime steps minutes to weeks as a fixed number of seconds through NextOnGrid, and
 * months through the calendar in NextMonthlyRun. File and text loading meet in ReadScheduleConfig,
 * which reads the account and then one section per task; saving builds the same sections in a
 * fresh CIniFile and writes them at the end. The password is scrambled only on the way out and
 * unscrambled on the way in, so both directions need the same key.
 */
#include "app/core/schedule/ScheduleConfig.h"

#include <ctime>
#include <limits>

#include "foundation/files/IniFile.h"
#include "foundation/options/PasswordScrambler.h"
#include "foundation/text/TextUtils.h"
#include "platform/Clock.h"

namespace qvx {

namespace {

constexpr char kCommon[] = "Common";
constexpr int32_t kMaxMonthCandidates = 1000;
// Held in 64 bits so that sums and time_t values are compared with it before they are narrowed to
// int32_t.
constexpr int64_t kMaxTime = std::numeric_limits<int32_t>::max();

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

// The first start + k * period (k >= 1) that is not before now; now is after start.
int64_t NextOnGrid(int64_t start, int64_t period, int64_t now) {
  // Subtracting 1 before the division makes a run that falls exactly on now count as the next one.
  // With start 100 and period 60, now 220 gives 119 / 60 + 1 = 2 and so 220, while now 221 gives
  // 120 / 60 + 1 = 3 and so 280.
  return start + ((now - start - 1) / period + 1) * period;
}

// Runs of a monthly task: the day of month and the local time of day of the start, stepping
// count months from the first month whose run can fall at or after now.
int32_t NextMonthlyRun(int32_t start, int32_t count, int32_t now) {
  std::tm first{};
  std::tm current{};
  if (!platform::BreakDownLocalTime(start, first) || !platform::BreakDownLocalTime(now, current)) {
    return -1;
  }
  // One month less than the calendar distance, so that the division below rounds up to a multiple
  // of count and this month's own run is still tried.
  const int64_t monthsBetween = 12 * static_cast<int64_t>(current.tm_year - first.tm_year) +
                                current.tm_mon - first.tm_mon - 1;
  // Start in January, count 3: in April the distance is 2, giving a step of 3 and a try in April;
  // in May it is 3, giving 6 and a try in July. In the start's own month with count 1 the step is
  // 0, so the first candidate is the start itself, which is before now and is passed over.
  int64_t step = (monthsBetween / count + 1) * count;
  // The candidate as months counted from year 1900, so adding a step never overflows a field.
  int64_t month = 12 * static_cast<int64_t>(first.tm_year) + first.tm_mon;
  for (int32_t i = 0; i < kMaxMonthCandidates; ++i) {
    month += step;
    // Only the first step jumps close to now; later candidates are count months apart.
    step = count;
    // Rounds down for months before 1900 too: month -1 gives year -1 and tm_mon 11, where plain
    // division would give year 0 and a negative month.
    const int64_t year = month >= 0 ? month / 12 : (month - 11) / 12;
    if (year > 9999) return -1;  // far beyond any 32-bit time
    std::tm candidate = first;
    candidate.tm_year = static_cast<int>(year);
    candidate.tm_mon = static_cast<int>(month - year * 12);
    candidate.tm_isdst = -1;  // the zone's rules decide summer time on that day
    // mktime rewrites candidate with the normalised date, which the day check below depends on:
    // day 31 in April comes back as day 1 of May.
    const std::time_t t = std::mktime(&candidate);
    if (t == static_cast<std::time_t>(-1) || t < std::numeric_limits<int32_t>::min() ||
        t > kMaxTime) {
      return -1;
    }
    // A month without the start's day normalises into the next month: no run in it.
    if (candidate.tm_mday == first.tm_mday && t >= now) return static_cast<int32_t>(t);
  }
  return -1;
}

}  // namespace

// Overrides the in-class 0 of StartTime.
CScheduledTask::CScheduledTask() : StartTime(Now()) {}

// The start is returned before the type is looked at, so an unknown type matters only once a
// repeating task's start has passed. For a task that runs once the result can lie before now, and
// callers must expect that.
int32_t CScheduledTask::GetNextRunTime(int32_t now) const {
  if (now == 0) now = Now();
  const int32_t start = StartTime;
  const int32_t count = RepeatPeriodCount;
  if (now <= start || count <= 0) return start;
  int64_t anchor = start;
  int64_t period = 0;
  switch (RepeatPeriodType) {
    case 0:
      // Multiplied in 64 bits because a large count overflows 32: 3551 weeks are already
      // 2,147,644,800 seconds.
      period = int64_t{count} * 60;
      break;
    case 1:
      period = int64_t{count} * 3600;
      break;
    case 2:
    case 3: {
      period = int64_t{count} * (RepeatPeriodType == 2 ? 86400 : 604800);
      // Keep the local time of day of the start: move it by the change of the zone's offset
      // between the start and now (an hour across a summer-time change).
      const auto startOffset = platform::GetLocalZoneOffset(start);
      const auto nowOffset = platform::GetLocalZoneOffset(now);
      // A start at 09:00 with offset 3600, seen when the offset is 7200, moves back 3600 seconds
      // and so still falls at 09:00 local time. If either offset is unknown, the runs keep plain
      // multiples of the period from StartTime.
      if (startOffset && nowOffset) anchor += int64_t{*startOffset} - *nowOffset;
      break;
    }
    case 4:
      return NextMonthlyRun(start, count, now);
    default:
      return -1;
  }
  const int64_t next = NextOnGrid(anchor, period, now);
  // 0 cannot be handed out as a run time because NextRunTime uses it for "not worked out yet".
  if (next > kMaxTime || next == 0) return -1;
  return static_cast<int32_t>(next);
}

// The key names must stay the same as in ReadScheduledTask; a key renamed on one side only would
// silently read as its default.
void WriteScheduledTask(const std::string& section, const CScheduledTask& task, CIniFile& ini) {
  ini.SetValue(section, "Name", task.Name);
  ini.SetValueI(section, "Enabled", task.Enabled ? 1 : 0);
  ini.SetValueI(section, "StartTime", task.StartTime);
  ini.SetValueI(section, "RepeatPeriodCount", task.RepeatPeriodCount);
  ini.SetValueI(section, "RepeatPeriodType", task.RepeatPeriodType);
  ini.SetValueI(section, "Priority", task.Priority);
  ini.SetValue(section, "Command", task.Command);
  ini.SetValueI(section, "Action", task.Action);
  ini.SetValue(section, "UID", task.UID);
  ini.SetValueI(section, "UsePreCommand", task.UsePreCommand ? 1 : 0);
  ini.SetValue(section, "PreCommand", task.PreCommand);
  ini.SetValue(section, "PreCommandParams", task.PreCommandParams);
  ini.SetValue(section, "PreCommandWorkDir", task.PreCommandWorkDir);
  ini.SetValueI(section, "UsePostCommand", task.UsePostCommand ? 1 : 0);
  ini.SetValue(section, "PostCommand", task.PostCommand);
  ini.SetValue(section, "PostCommandParams", task.PostCommandParams);
  ini.SetValue(section, "PostCommandWorkDir", task.PostCommandWorkDir);
}

void ReadScheduledTask(const std::string& section, const CIniFile& ini, CScheduledTask& task) {
  task.Name = ini.GetValue(section, "Name", "");
  task.Enabled = ini.GetValueI(section, "Enabled", 0) > 0;
  task.StartTime = ini.GetValueI(section, "StartTime", 0);
  task.RepeatPeriodCount = ini.GetValueI(section, "RepeatPeriodCount", 1);
  task.RepeatPeriodType = ini.GetValueI(section, "RepeatPeriodType", 2);
  task.Priority = ini.GetValueI(section, "Priority", 0);
  task.Command = ini.GetValue(section, "Command", "");
  task.Action = ini.GetValueI(section, "Action", 0);
  task.UID = ini.GetValue(section, "UID", "");
  task.UsePreCommand = ini.GetValueI(section, "UsePreCommand", 0) > 0;
  task.PreCommand = ini.GetValue(section, "PreCommand", "");
  task.PreCommandParams = ini.GetValue(section, "PreCommandParams", "");
  task.PreCommandWorkDir = ini.GetValue(section, "PreCommandWorkDir", "");
  task.UsePostCommand = ini.GetValueI(section, "UsePostCommand", 0) > 0;
  task.PostCommand = ini.GetValue(section, "PostCommand", "");
  task.PostCommandParams = ini.GetValue(section, "PostCommandParams", "");
  task.PostCommandWorkDir = ini.GetValue(section, "PostCommandWorkDir", "");
}

namespace {

void ReadScheduleConfig(const CIniFile& ini, CScheduleConfig& config,
                        const std::string& passwordKey) {
  config.RunUnderCustomAccount = ini.GetValueI(kCommon, "RunUnderCustomAccount", 0) > 0;
  config.AccountName = ini.GetValue(kCommon, "AccountName", "");
  config.AccountPassword =
      UnscrambleConfigPassword(ini.GetValue(kCommon, "AccountPassword", ""), passwordKey);
  // A custom account needs a name, so the flag is dropped here whatever the file says.
  if (TrimCopy(config.AccountName).empty()) config.RunUnderCustomAccount = false;
  int32_t count = ini.GetValueI(kCommon, "TaskCount", 0);
  if (count < 0 || count > kMaxScheduledTasks) count = 0;
  // Elements already in Tasks are kept by resize and then have their stored fields overwritten;
  // their working fields stay with the index, so pass a fresh config where these must start at 0.
  config.Tasks.resize(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    ReadScheduledTask("Task" + std::to_string(i), ini, config.Tasks[static_cast<std::size_t>(i)]);
  }
}

}  // namespace

bool LoadScheduleConfig(const std::string& path, CScheduleConfig& config,
                        const std::string& passwordKey) {
  CIniFile ini(path);
  // Checked before config is touched, which is what leaves it unchanged on failure.
  if (!ini.ReadFile()) return false;
  ReadScheduleConfig(ini, config, passwordKey);
  return true;
}

void ParseScheduleConfig(std::string_view text, CScheduleConfig& config,
                         const std::string& passwordKey) {
  CIniFile ini;
  (void)ini.ParseText(text);
  ReadScheduleConfig(ini, config, passwordKey);
}

bool LoadScheduleConfig(const std::string& path, CScheduleConfig& config) {
  return LoadScheduleConfig(path, config, LoadPasswordKeys().schedule);
}

bool SaveScheduleConfig(const CScheduleConfig& config, const std::string& path,
                        const std::string& passwordKey) {
  // The existing file is never read into ini, so going from three tasks to two leaves no stale
  // [Task2] section behind.
  CIniFile ini(path);
  ini.SetValueI(kCommon, "RunUnderCustomAccount", config.RunUnderCustomAccount ? 1 : 0);
  ini.SetValue(kCommon, "AccountName", config.AccountName);
  ini.SetValue(kCommon, "AccountPassword",
               ScrambleConfigPassword(config.AccountPassword, passwordKey));
  // The list must stay within kMaxScheduledTasks, since ReadScheduleConfig takes a larger count as
  // 0.
  ini.SetValueI(kCommon, "TaskCount", static_cast<int32_t>(config.Tasks.size()));
  for (std::size_t i = 0; i < config.Tasks.size(); ++i) {
    WriteScheduledTask("Task" + std::to_string(i), config.Tasks[i], ini);
  }
  return ini.WriteFile(CIniFile::NewFileMode::OwnerOnly);
}

bool SaveScheduleConfig(const CScheduleConfig& config, const std::string& path) {
  return SaveScheduleConfig(config, path, LoadPasswordKeys().schedule);
}

}  // namespace qvx
