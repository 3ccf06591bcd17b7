// The schedule: CScheduledTask (one analysis task that the scheduling daemon runs),
// CScheduleConfig (the whole schedule file) and the next run time of a task. The main program
// and the scheduling daemon share this code. Plain values; one object per thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

class CIniFile;

// Largest TaskCount a schedule file may hold; a larger or negative count reads as no task.
inline constexpr int32_t kMaxScheduledTasks = 10000;

// One task. Times are seconds since 1970 UTC in 32 bits, as the file and the daemon keep them.
// Copies copy every field, the daemon's working fields included.
class CScheduledTask {
 public:
  // A new task: repeats every day, low priority, enabled, starting now.
  CScheduledTask();

  // The next run at or after now (0 means the current time), or -1 when there is none. Reads
  // StartTime, RepeatPeriodCount and RepeatPeriodType only; local times follow the process's
  // zone (TZ).
  // - A start after now, or a count of 0 or less (a task that runs once): StartTime.
  // - Minutes and hours: the first StartTime + k periods (k >= 1) that is not before now.
  // - Days and weeks: the same, after moving StartTime by the change of the zone's offset from
  //   UTC between StartTime and now, so runs keep their local time of day across summer time.
  // - Months: the day of month and local time of day of StartTime, in the first month whose
  //   run is not before now, stepping the count of months; months without that day are
  //   skipped; -1 after 1,000 candidates.
  // - Any other type: -1. For minutes to weeks a result beyond 32 bits, or 0, is -1 too.
  int32_t GetNextRunTime(int32_t now) const;

  // Working fields of the daemon, never stored.
  int32_t NextRunTime = 0;  // 0 not worked out yet, -1 never
  int32_t Step = 0;         // the step its running copy has reached
  bool RemoveMark = false;

  std::string Name;
  std::string UID;                // unique within the file, never changed once made
  int32_t RepeatPeriodCount = 1;  // periods between runs; 0 or less: runs once, at StartTime
  int32_t RepeatPeriodType = 2;   // 0 minutes, 1 hours, 2 days, 3 weeks, 4 months
  int32_t Priority = 0;           // of the analysis process: 0 low, 1 normal, 2 high
  int32_t Action = 0;  // 0: Command is a profile name or mask; 1: command-line parameters
  bool Enabled = true;
  int32_t StartTime = 0;  // the first run and base of every repeat
  std::string Command;
  bool UsePreCommand = false;
  bool UsePostCommand = false;
  std::string PreCommand;
  std::string PreCommandParams;
  std::string PreCommandWorkDir;
  std::string PostCommand;
  std::string PostCommandParams;
  std::string PostCommandWorkDir;
};

// The whole schedule.
struct CScheduleConfig {
  bool RunUnderCustomAccount = false;
  std::string AccountName;
  std::string AccountPassword;  // plain while in memory, scrambled in the file
  std::vector<CScheduledTask> Tasks;
};

// The schedule file, Config/Schedule.cfg in the data root (INI text, lines ending with CR LF):
//   [Common]
//   RunUnderCustomAccount=1
//   AccountName=reports
//   AccountPassword=1A0H1G...        (scrambled with the Schedule key of Common.cfg)
//   TaskCount=1
//   [Task0]
//   Name=Shop daily
//   Enabled=1
//   StartTime=1704103200            (seconds since 1970 UTC)
//   RepeatPeriodCount=1
//   RepeatPeriodType=2
//   Priority=0
//   Command=Shop
//   Action=0
//   UID=K3Q8ZT2M0A1BC
//   UsePreCommand=0
//   PreCommand=
//   PreCommandParams=
//   PreCommandWorkDir=
//   UsePostCommand=0
//   PostCommand=
//   PostCommandParams=
//   PostCommandWorkDir=
// Numbers are read as their leading decimal digits (0 without any); a missing or empty number
// takes its read default; booleans are written 0/1 and read as on when above 0.

// Sets the 17 keys of the task in section, in the order above, creating what is missing.
void WriteScheduledTask(const std::string& section, const CScheduledTask& task, CIniFile& ini);
// Reads the 17 keys of section into the task, missing ones with their read defaults (Enabled
// off and StartTime 0, unlike a new task; RepeatPeriodCount 1 and RepeatPeriodType 2). The
// working fields are left as they are.
void ReadScheduledTask(const std::string& section, const CIniFile& ini, CScheduledTask& task);

// Reads the schedule file at path into config: the account (off when its name is blank; a
// password that does not unscramble with passwordKey reads as empty) and TaskCount tasks (none
// for a count outside 0 to 10,000; missing task sections give tasks of read defaults). False,
// with config unchanged, when the file cannot be read.
bool LoadScheduleConfig(const std::string& path, CScheduleConfig& config,
                        const std::string& passwordKey);
// The same with the Schedule key of the data root's Common.cfg.
bool LoadScheduleConfig(const std::string& path, CScheduleConfig& config);
// Reads the text of a schedule file, as LoadScheduleConfig reads the file.
void ParseScheduleConfig(std::string_view text, CScheduleConfig& config,
                         const std::string& passwordKey);

// Writes exactly config as the schedule file at path (nothing of the old file is kept),
// replacing it safely; a new file gets mode 0600, since it holds the account password. False,
// with the old file left as it was, when it cannot be written.
bool SaveScheduleConfig(const CScheduleConfig& config, const std::string& path,
                        const std::string& passwordKey);
// The same with the Schedule key of the data root's Common.cfg.
bool SaveScheduleConfig(const CScheduleConfig& config, const std::string& path);

}  // namespace qvx
