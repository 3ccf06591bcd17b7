// CScheduleEngine: the scheduler of the scheduling daemon. It keeps its own copy of the tasks of
// Config/Schedule.cfg, merges each new version of the file into it by UID, works out each
// task's next run time and runs the due task step by step (pre-command, analyzer,
// post-command), one task at a time. It reads the time through IScheduleClock and starts steps
// through IStepLauncher, so tests drive it without processes.
// Thread rule: Run and the tick functions on the scheduler thread only; RequestStop,
// RequestReload and Wake from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/schedule/ScheduleConfig.h"

namespace qvx {

inline constexpr int kLogInfo = 0;
inline constexpr int kLogError = 1;

// Steps of a running task.
inline constexpr int32_t kStepNotBegun = -1;
inline constexpr int32_t kStepPreCommand = 0;
inline constexpr int32_t kStepAnalyzer = 1;
inline constexpr int32_t kStepPostCommand = 2;

class IScheduleClock {
 public:
  virtual ~IScheduleClock() = default;
  // Seconds since 1970 UTC.
  virtual int32_t Now() = 0;
};

// The system's clock.
class CSystemScheduleClock : public IScheduleClock {
 public:
  int32_t Now() override;
};

// A step's running process.
class IStepProcess {
 public:
  virtual ~IStepProcess() = default;
  // A descriptor that becomes readable when the process ends; -1 when there is none.
  virtual int WaitDescriptor() const = 0;
  // True once the process has ended (it is then reaped). Never blocks.
  virtual bool HasEnded() = 0;
  // Blocks until the process has ended.
  virtual void WaitForEnd() = 0;
  // Asks the process to end (SIGTERM); nothing is waited for.
  virtual void Terminate() = 0;
};

// Starts a task's steps and writes their log lines.
class IStepLauncher {
 public:
  virtual ~IStepLauncher() = default;
  // The process of step of task, or null when the step did not start (its line is logged).
  virtual std::unique_ptr<IStepProcess> StartStep(const CScheduledTask& task, int32_t step) = 0;
};

// Writes one line of the schedule log: text, kind (kLogInfo or kLogError).
using ScheduleLogWriter = std::function<void(const std::string& text, int kind)>;

// True when the two tasks differ in nothing the engine runs: name, enabled, start time, repeat
// count and unit, priority, command, action, UID, the use of the pre- and post-command, and
// the pre- or post-command's program, parameters and folder while it is used.
bool IsSameAs(const CScheduledTask& a, const CScheduledTask& b);

// Merges loaded into tasks by exact UID: a task whose UID is loaded stays (replaced by the
// loaded task when IsSameAs finds a difference, so its next run time is worked out again); a
// loaded UID unknown before the merge is appended; every other task leaves. Loaded tasks that
// are disabled take part only when includeDisabled holds.
void MergeScheduledTasks(std::vector<CScheduledTask>& tasks,
                         const std::vector<CScheduledTask>& loaded, bool includeDisabled);

class CScheduleEngine {
 public:
  // schedulePath is the Schedule.cfg to read; lock is the service lock, which guards the reload
  // flag; log writes the schedule log (it takes the lock itself).
  CScheduleEngine(IScheduleClock& clock, IStepLauncher& launcher, ScheduleLogWriter log,
                  std::string schedulePath, std::mutex& lock);
  ~CScheduleEngine();
  CScheduleEngine(const CScheduleEngine&) = delete;
  CScheduleEngine& operator=(const CScheduleEngine&) = delete;

  // Run-task mode: run the task with this UID, disabled or not, to its end, then return.
  void SetRunTaskMode(const std::string& uid);

  // The loop: a tick each second, at once on a wake or when the step's process ends, never
  // waiting longer than 2,000 ms; returns once stopped (in run-task mode once the task is
  // done).
  void Run();

  // From any thread. RequestReload is called with the service lock held.
  void RequestStop();
  void RequestReloadLocked();
  void Wake();
  bool IsStopRequested() const { return m_stop.load(); }

  // One tick: reload when asked, advance the running task or start the due one.
  void OnTick();
  // Reads the schedule (six attempts 100 ms apart, then an empty schedule) and merges it.
  void ReloadSchedule(bool includeDisabled);
  void UpdateNextRunTimes();
  void StartDueTask();
  void StartTask(CScheduledTask& task);
  void AdvanceTaskStep();
  void RunSingleTask();
  // When the engine stops: SIGTERM to a running analyzer; pre- and post-commands run on.
  void OnStopping();

  // For the loop and tests: the step's process has ended (or its wait failed).
  void OnStepProcessEnded();

  const std::vector<CScheduledTask>& Tasks() const { return m_config.Tasks; }
  int32_t EarliestDueTime() const { return m_earliestDueTime; }
  bool IsTaskRunning() const { return m_taskRunning; }
  const CScheduledTask& RunningTask() const { return m_runningTask; }
  IStepProcess* StepProcess() const { return m_process.get(); }

  // Pause between failed reads of the schedule; tests shorten it.
  void SetReadRetryPauseMs(int ms) { m_retryPauseMs = ms; }

 private:
  void WriteLog(const std::string& text, int kind) { m_log(text, kind); }

  IScheduleClock& m_clock;
  IStepLauncher& m_launcher;
  ScheduleLogWriter m_log;
  std::string m_schedulePath;
  std::mutex& m_lock;
  int m_wakeFd = -1;

  bool m_runTaskMode = false;
  std::string m_runTaskUid;
  std::atomic<bool> m_stop{false};
  bool m_reload = true;  // guarded by m_lock
  int m_retryPauseMs = 100;

  int32_t m_earliestDueTime = 0;
  bool m_taskRunning = false;
  CScheduleConfig m_config;
  CScheduledTask m_runningTask;
  std::unique_ptr<IStepProcess> m_process;
};

}  // namespace qvx
