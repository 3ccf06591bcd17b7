/*
 * Runs scheduled tasks from one loop thread: each pass reloads the file when asked, then advances
 * the running task or starts the one due earliest. A NextRunTime of 0 means not worked out yet and
 * -1 is skipped; the others give m_earliestDueTime, where 0 means no task is waiting. The running
 * task is a copy, so a reload may replace or drop its entry while its steps go on. Other threads
 * reach the loop through the stop flag, the reload flag under the shared lock, and the wake
 * descriptor.
 */
#include "scheduler/ScheduleEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "scheduler/RunAsAccount.h"

namespace qvx {

namespace {

constexpr int kReadAttempts = 6;
constexpr int kLongestWaitMs = 2000;

// The loop's timer and wake descriptors are non-blocking 8-byte counters, so this reads until read
// fails on an empty one. Left unread, a descriptor would stay readable and poll would return at
// once on every pass.
void DrainDescriptor(int fd) {
  uint64_t count = 0;
  while (read(fd, &count, sizeof count) > 0) {
  }
}

}  // namespace

int32_t CSystemScheduleClock::Now() { return static_cast<int32_t>(std::time(nullptr)); }

bool IsSameAs(const CScheduledTask& a, const CScheduledTask& b) {
  if (a.Name != b.Name || a.Enabled != b.Enabled || a.StartTime != b.StartTime ||
      a.RepeatPeriodCount != b.RepeatPeriodCount || a.RepeatPeriodType != b.RepeatPeriodType ||
      a.Priority != b.Priority || a.Command != b.Command || a.Action != b.Action ||
      a.UID != b.UID || a.UsePreCommand != b.UsePreCommand ||
      a.UsePostCommand != b.UsePostCommand) {
    return false;
  }
  // The use flags are equal by now, so testing a's alone is enough. Editing an unused pre-command
  // leaves the task's next run time as it is.
  if (a.UsePreCommand &&
      (a.PreCommand != b.PreCommand || a.PreCommandParams != b.PreCommandParams ||
       a.PreCommandWorkDir != b.PreCommandWorkDir)) {
    return false;
  }
  if (a.UsePostCommand &&
      (a.PostCommand != b.PostCommand || a.PostCommandParams != b.PostCommandParams ||
       a.PostCommandWorkDir != b.PostCommandWorkDir)) {
    return false;
  }
  return true;
}

void MergeScheduledTasks(std::vector<CScheduledTask>& tasks,
                         const std::vector<CScheduledTask>& loaded, bool includeDisabled) {
  // Entries from held on are appended by this merge and are neither marked nor compared. With A
  // and B held, and a changed B and a new C loaded, A leaves, B is replaced and C is added.
  const std::size_t held = tasks.size();
  for (std::size_t i = 0; i < held; ++i) tasks[i].RemoveMark = true;
  for (const CScheduledTask& task : loaded) {
    if (!task.Enabled && !includeDisabled) continue;
    bool found = false;
    for (std::size_t i = 0; i < held; ++i) {
      if (tasks[i].UID != task.UID) continue;
      found = true;
      // An unchanged task keeps its NextRunTime. This matters for a task that runs once and stands
      // at -1: a reset to 0 would have its time worked out again at each reload.
      if (!IsSameAs(tasks[i], task)) {
        tasks[i] = task;
        tasks[i].NextRunTime = 0;
      }
      tasks[i].RemoveMark = false;
    }
    if (!found) {
      tasks.push_back(task);
      tasks.back().NextRunTime = 0;
      tasks.back().RemoveMark = false;
    }
  }
  std::erase_if(tasks, [](const CScheduledTask& task) { return task.RemoveMark; });
}

CScheduleEngine::CScheduleEngine(IScheduleClock& clock, IStepLauncher& launcher,
                                 ScheduleLogWriter log, std::string schedulePath, std::mutex& lock)
    : m_clock(clock),
      m_launcher(launcher),
      m_log(std::move(log)),
      m_schedulePath(std::move(schedulePath)),
      m_lock(lock) {
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CScheduleEngine::~CScheduleEngine() {
  if (m_wakeFd >= 0) close(m_wakeFd);
}

void CScheduleEngine::SetRunTaskMode(const std::string& uid) {
  m_runTaskMode = true;
  m_runTaskUid = uid;
}

void CScheduleEngine::RequestStop() {
  m_stop.store(true);
  Wake();
}

// The caller holds the lock that guards m_reload; std::mutex is not recursive, so it must not be
// taken again here.
void CScheduleEngine::RequestReloadLocked() {
  m_reload = true;
  Wake();
}

void CScheduleEngine::Wake() {
  if (m_wakeFd < 0) return;
  const uint64_t one = 1;
  (void)!write(m_wakeFd, &one, sizeof one);
}

void CScheduleEngine::Run() {
  if (m_runTaskMode) {
    RunSingleTask();
    return;
  }
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer >= 0) {
    itimerspec period{};
    period.it_value.tv_sec = 1;
    period.it_interval.tv_sec = 1;
    timerfd_settime(timer, 0, &period, nullptr);
  }
  while (!m_stop.load()) {
    OnTick();
    if (m_stop.load()) break;
    // Built anew on each pass, because OnTick may have started a step with another descriptor to
    // watch. Without a timer, the time limit of poll still brings the next tick.
    pollfd fds[3];
    nfds_t count = 0;
    if (timer >= 0) fds[count++] = {timer, POLLIN, 0};
    if (m_wakeFd >= 0) fds[count++] = {m_wakeFd, POLLIN, 0};
    const int processFd = m_process ? m_process->WaitDescriptor() : -1;
    if (processFd >= 0) fds[count++] = {processFd, POLLIN, 0};
    // Without a process descriptor the step is looked at on every tick.
    const int ready = poll(fds, count, kLongestWaitMs);
    if (ready < 0 && errno != EINTR) {
      // A failed wait ends the step as if its process had ended.
      if (m_process) OnStepProcessEnded();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (timer >= 0) DrainDescriptor(timer);
    if (m_wakeFd >= 0) DrainDescriptor(m_wakeFd);
    if (m_process && m_process->HasEnded()) OnStepProcessEnded();
  }
  OnStopping();
  if (timer >= 0) close(timer);
}

// Step keeps its value, which tells AdvanceTaskStep what comes next; the empty m_process lets it
// go on.
void CScheduleEngine::OnStepProcessEnded() { m_process.reset(); }

void CScheduleEngine::OnTick() {
  bool reload = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Taken and cleared together under the lock, so a request that arrives during the reload below
    // sets the flag again and gets its own reload.
    reload = std::exchange(m_reload, false);
  }
  if (reload) ReloadSchedule(false);
  if (m_stop.load()) return;
  if (m_taskRunning) {
    AdvanceTaskStep();
    return;
  }
  if (m_earliestDueTime != 0 && m_earliestDueTime <= m_clock.Now()) StartDueTask();
}

void CScheduleEngine::ReloadSchedule(bool includeDisabled) {
  CScheduleConfig loaded;
  ScheduleFileRead read = ScheduleFileRead::Unreadable;
  const bool asRoot = geteuid() == 0;
  // Only Unreadable is tried again: at most six reads with five pauses between them, 500 ms of
  // waiting at the default pause.
  for (int attempt = 0; attempt < kReadAttempts && read == ScheduleFileRead::Unreadable;
       ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_retryPauseMs));
    loaded = CScheduleConfig();
    read = ReadScheduleFile(m_schedulePath, loaded, asRoot);
  }
  if (read == ScheduleFileRead::OpenToOthers) {
    // Counts as unreadable, at once: waiting does not make it safe.
    WriteLog("Schedule file is open to other users: " + m_schedulePath, kLogError);
  }
  // An empty config merges as a schedule without tasks, so all held tasks leave the list.
  if (read != ScheduleFileRead::Read) loaded = CScheduleConfig();
  // The password is read again by the step that needs it, and not kept here.
  ClearSecret(loaded.AccountPassword);
  m_config.RunUnderCustomAccount = loaded.RunUnderCustomAccount;
  m_config.AccountName = loaded.AccountName;
  MergeScheduledTasks(m_config.Tasks, loaded.Tasks, includeDisabled);
  UpdateNextRunTimes();
}

void CScheduleEngine::UpdateNextRunTimes() {
  const int32_t now = m_clock.Now();
  m_earliestDueTime = 0;
  for (CScheduledTask& task : m_config.Tasks) {
    // Only a 0 is worked out, so a time that passes while another task runs stays due. With times
    // 500, -1 and 300 the earliest becomes 300.
    if (task.NextRunTime == 0) task.NextRunTime = task.GetNextRunTime(now);
    if (task.NextRunTime != 0 && task.NextRunTime != -1 &&
        (m_earliestDueTime == 0 || task.NextRunTime < m_earliestDueTime)) {
      m_earliestDueTime = task.NextRunTime;
    }
  }
}

void CScheduleEngine::StartDueTask() {
  UpdateNextRunTimes();
  if (m_earliestDueTime == 0 || m_earliestDueTime > m_clock.Now()) return;
  for (CScheduledTask& task : m_config.Tasks) {
    // When two tasks share the earliest time, the first in the list starts; the other keeps its
    // time and gets its turn after this one has finished.
    if (task.NextRunTime == m_earliestDueTime) {
      StartTask(task);
      return;
    }
  }
}

void CScheduleEngine::StartTask(CScheduledTask& task) {
  WriteLog("Running task \"" + task.Name + "\"", kLogInfo);
  const int32_t now = m_clock.Now();
  if (task.RepeatPeriodCount <= 0) {
    // A task that runs once would get its start time back, and run again on every tick: it
    // waits for the next change of its entry instead.
    task.NextRunTime = -1;
  } else {
    // Never the second that is starting: a late start that lands on the task's grid would
    // otherwise run again on the next tick.
    task.NextRunTime = task.GetNextRunTime(now + 1);
  }
  m_runningTask = task;
  UpdateNextRunTimes();
  m_taskRunning = true;
  m_runningTask.Step = kStepNotBegun;
  AdvanceTaskStep();
}

void CScheduleEngine::AdvanceTaskStep() {
  if (m_process) return;
  // With both extra commands in use Step goes -1, 0, 1, 2 and the task finishes; with neither it
  // goes -1, 1. A step that does not start leaves m_process null and the loop goes straight to the
  // next, so a pre-command that fails to start does not hold back the analyzer.
  while (true) {
    int32_t next = 0;
    const int32_t step = m_runningTask.Step;
    if (step == kStepNotBegun) {
      next = m_runningTask.UsePreCommand ? kStepPreCommand : kStepAnalyzer;
    } else if (step == kStepPreCommand) {
      next = kStepAnalyzer;
    } else if (step == kStepAnalyzer && m_runningTask.UsePostCommand) {
      next = kStepPostCommand;
    } else {
      m_taskRunning = false;
      WriteLog("Task finished", kLogInfo);
      m_runningTask.Step = kStepNotBegun;
      return;
    }
    m_process = m_launcher.StartStep(m_runningTask, next);
    m_runningTask.Step = next;
    if (m_process) return;
  }
}

void CScheduleEngine::RunSingleTask() {
  // An empty UID names no task, not a task whose UID is missing.
  if (m_runTaskUid.empty()) return;
  ReloadSchedule(true);
  CScheduledTask* found = nullptr;
  for (CScheduledTask& task : m_config.Tasks) {
    if (task.UID == m_runTaskUid) {
      found = &task;
      break;
    }
  }
  if (found == nullptr) return;
  StartTask(*found);
  // There is no timer or poll in this mode: the thread blocks on each step's process until
  // AdvanceTaskStep finds no further step and clears m_taskRunning.
  while (m_taskRunning) {
    if (m_process) {
      m_process->WaitForEnd();
      OnStepProcessEnded();
    }
    AdvanceTaskStep();
  }
}

void CScheduleEngine::OnStopping() {
  if (m_process && m_runningTask.Step == kStepAnalyzer) m_process->Terminate();
  // Nothing is waited for: a process still running is reaped in the background.
  m_process.reset();
}

}  // namespace qvx
