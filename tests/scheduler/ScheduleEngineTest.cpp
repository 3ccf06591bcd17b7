// The schedule engine on a settable clock with steps that start no process: merging reloads,
// due times, one task at a time, the order of steps and stopping.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "../common/ZoneGuard.h"
#include "app/core/schedule/ScheduleConfig.h"
#include "scheduler/ScheduleEngine.h"

namespace qvx {
namespace {

constexpr int32_t kT0 = 1700000000;  // 2023-11-14 22:13:20 UTC

// Time stands still until a test moves the field, so due times can be compared exactly.
class FakeClock : public IScheduleClock {
 public:
  int32_t Now() override { return now; }
  int32_t now = kT0;
};

struct Started {
  std::string uid;
  int32_t step;
};

// The end of the step is a flag owned by the launcher, which must therefore outlive the process
// object. Waiting sets the flag at once, so an engine that waits for a step is never held up, and
// there is no descriptor to wait on.
class FakeProcess : public IStepProcess {
 public:
  explicit FakeProcess(bool* ended) : m_ended(ended) {}
  int WaitDescriptor() const override { return -1; }
  bool HasEnded() override { return *m_ended; }
  void WaitForEnd() override { *m_ended = true; }
  void Terminate() override { *m_ended = true; }

 private:
  bool* m_ended;
};

// Starts every step but those listed as failing; each started step runs until the test ends it.
class FakeLauncher : public IStepLauncher {
 public:
  // Null tells the engine that the step could not be started; such a step is not recorded. A
  // single flag for the end is enough because the engine runs one step at a time.
  std::unique_ptr<IStepProcess> StartStep(const CScheduledTask& task, int32_t step) override {
    for (const Started& f : failing) {
      if (f.uid == task.UID && f.step == step) return nullptr;
    }
    started.push_back({task.UID, step});
    ended = false;
    return std::make_unique<FakeProcess>(&ended);
  }
  std::vector<Started> failing;
  std::vector<Started> started;
  bool ended = false;  // the last step's process has ended (or was asked to)
};

// The defaults repeat the task every day; unit 1 with count 1 means every hour.
CScheduledTask Task(const std::string& uid, int32_t start, int32_t count = 1, int32_t unit = 2) {
  CScheduledTask task;
  task.Name = "Task " + uid;
  task.UID = uid;
  task.StartTime = start;
  task.RepeatPeriodCount = count;
  task.RepeatPeriodType = unit;
  task.Command = "Shop";
  return task;
}

class ScheduleEngineTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    m_path = m_temp.Str() + "Schedule.cfg";
  }

  void Save(const std::vector<CScheduledTask>& tasks) {
    CScheduleConfig config;
    config.Tasks = tasks;
    ASSERT_TRUE(SaveScheduleConfig(config, m_path, "key"));
  }

  // Each engine shares the fixture's clock, launcher, log, file and lock, so a test can change the
  // file or the time under a running engine. Tests hold the engine in a local variable, which is
  // gone before these members are. The retry pause is zero so that an unreadable file does not
  // slow the tests down.
  std::unique_ptr<CScheduleEngine> Engine() {
    auto engine = std::make_unique<CScheduleEngine>(
        clock, launcher,
        [this](const std::string& text, int kind) {
          log.push_back((kind == kLogError ? "E " : "I ") + text);
        },
        m_path, m_lock);
    engine->SetReadRetryPauseMs(0);
    return engine;
  }

  // Ticks at each second from the clock's time to last; each started step runs for one tick.
  void TickUntil(CScheduleEngine& engine, int32_t last) {
    // The step started on one tick is ended just before the next, so the engine sees it finished
    // there. Afterwards the clock stands at last + 1, and a further call goes on from there
    // without repeating a second.
    for (; clock.now <= last; ++clock.now) {
      if (engine.StepProcess() != nullptr) engine.OnStepProcessEnded();
      engine.OnTick();
    }
  }

  void Reload(CScheduleEngine& engine) {
    {
      // The request is made with the shared lock held, and the lock is released before the tick
      // that carries out the reload.
      std::lock_guard<std::mutex> guard(m_lock);
      engine.RequestReloadLocked();
    }
    engine.OnTick();
  }

  // In UTC without daylight saving a day always has 86400 seconds, which the expected times below
  // count on.
  test::ZoneGuard m_zone{"UTC0"};
  FakeClock clock;
  FakeLauncher launcher;
  std::vector<std::string> log;
  std::string m_path;
  std::mutex m_lock;
};

// Tasks already held keep their order and new ones follow them. A loaded task is matched against
// those held before the merge, so a new UID that is loaded twice is appended twice, while a held
// one is updated in place.
TEST(MergeScheduledTasks, MergesByExactUid) {
  struct Case {
    const char* name;
    std::vector<CScheduledTask> held;
    std::vector<CScheduledTask> loaded;
    bool includeDisabled;
    std::vector<std::string> uids;      // the tasks after the merge, in order
    std::vector<int32_t> nextRunTimes;  // their next run times (held ones start at 5)
  };
  CScheduledTask changed = Task("A", 100);
  changed.Command = "Other";
  CScheduledTask disabled = Task("A", 100);
  disabled.Enabled = false;
  CScheduledTask unusedPre = Task("A", 100);
  unusedPre.PreCommand = "/bin/true";  // not in use: no change
  CScheduledTask lower = Task("a", 100);
  const std::vector<Case> cases = {
      {"unchanged keeps its time", {Task("A", 100)}, {Task("A", 100)}, false, {"A"}, {5}},
      {"an unused pre-command is no change", {Task("A", 100)}, {unusedPre}, false, {"A"}, {5}},
      {"changed is rescheduled", {Task("A", 100)}, {changed}, false, {"A"}, {0}},
      {"removed leaves", {Task("A", 100), Task("B", 100)}, {Task("B", 100)}, false, {"B"}, {5}},
      {"newly disabled leaves", {Task("A", 100)}, {disabled}, false, {}, {}},
      {"disabled stays in run-task mode", {Task("A", 100)}, {disabled}, true, {"A"}, {0}},
      {"UID compared with its case", {Task("A", 100)}, {lower}, false, {"a"}, {0}},
      {"loaded twice updates once", {Task("A", 100)}, {changed, changed}, false, {"A"}, {0}},
      {"new UID twice is appended twice",
       {},
       {Task("N", 1), Task("N", 2)},
       false,
       {"N", "N"},
       {0, 0}},
      {"new after held",
       {Task("A", 100)},
       {Task("N", 1), Task("A", 100)},
       false,
       {"A", "N"},
       {5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CScheduledTask> tasks = c.held;
    // The 5 stands for a time already worked out. A task that still has it afterwards was left
    // alone; 0 asks for a new computation.
    for (CScheduledTask& task : tasks) task.NextRunTime = 5;
    MergeScheduledTasks(tasks, c.loaded, c.includeDisabled);
    std::vector<std::string> uids;
    std::vector<int32_t> times;
    for (const CScheduledTask& task : tasks) {
      uids.push_back(task.UID);
      times.push_back(task.NextRunTime);
    }
    EXPECT_EQ(uids, c.uids);
    EXPECT_EQ(times, c.nextRunTimes);
  }
  // The second of two loaded tasks with one UID is the one that stays.
  CScheduledTask second = Task("A", 200);
  std::vector<CScheduledTask> tasks = {Task("A", 100)};
  MergeScheduledTasks(tasks, {changed, second}, false);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].StartTime, 200);
}

TEST_F(ScheduleEngineTest, ReloadKeepsUnchangedAndReschedulesChanged) {
  Save({Task("A", kT0 - 100), Task("B", kT0 - 100)});
  auto engine = Engine();
  engine->ReloadSchedule(false);
  // The start lies 100 seconds back, so the first run to come is one day after it.
  const int32_t next = kT0 - 100 + 86400;
  ASSERT_EQ(engine->Tasks()[0].NextRunTime, next);
  clock.now = next + 10;  // A has been missed: only a new computation moves it
  CScheduledTask b = Task("B", kT0 - 100);
  b.Name = "Renamed";
  Save({Task("A", kT0 - 100), b});
  Reload(*engine);
  ASSERT_EQ(engine->Tasks().size(), 2u);
  // The new name makes B a changed task, and its time is computed again from the clock at next +
  // 10. The run it missed is thereby dropped, which is why only A starts.
  EXPECT_EQ(engine->Tasks()[1].NextRunTime, next + 86400);
  // A stayed due and ran on that tick, with its next run a period on.
  EXPECT_EQ(engine->Tasks()[0].NextRunTime, next + 86400);
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].uid, "A");
}

TEST_F(ScheduleEngineTest, TasksDueInOneSecondRunOneAfterTheOther) {
  CScheduledTask a = Task("A", kT0 + 2);
  a.UsePostCommand = true;
  a.PostCommand = "/bin/true";
  Save({a, Task("B", kT0 + 2)});
  auto engine = Engine();
  // This first tick reads the schedule; both tasks become due two seconds later.
  engine->OnTick();
  // A's analyzer and post-command take a tick each; B starts after A finished.
  TickUntil(*engine, kT0 + 6);
  ASSERT_EQ(launcher.started.size(), 3u);
  EXPECT_EQ(launcher.started[0].uid, "A");
  EXPECT_EQ(launcher.started[1].uid, "A");
  EXPECT_EQ(launcher.started[1].step, kStepPostCommand);
  EXPECT_EQ(launcher.started[2].uid, "B");
  const std::vector<std::string> expected = {"I Running task \"Task A\"", "I Task finished",
                                             "I Running task \"Task B\"", "I Task finished"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(engine->Tasks()[0].NextRunTime, kT0 + 2 + 86400);
  // B started later than its due second, yet its next run is counted from its start time and not
  // from when it ran, so waiting for A does not shift it.
  EXPECT_EQ(engine->Tasks()[1].NextRunTime, kT0 + 2 + 86400);
}

TEST_F(ScheduleEngineTest, StepsRunInOrderAndOneThatFailsIsPassedOver) {
  CScheduledTask a = Task("A", kT0);
  a.UsePreCommand = true;
  a.UsePostCommand = true;
  Save({a});
  // The launcher returns null for the analyzer. One tick after the pre-command has ended, the
  // engine must already have passed over it and started the post-command.
  launcher.failing = {{"A", kStepAnalyzer}};
  auto engine = Engine();
  engine->OnTick();
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].step, kStepPreCommand);
  ++clock.now;  // the pre-command still runs: nothing moves on
  engine->OnTick();
  EXPECT_EQ(launcher.started.size(), 1u);
  engine->OnStepProcessEnded();
  engine->OnTick();
  ASSERT_EQ(launcher.started.size(), 2u);
  EXPECT_EQ(launcher.started[1].step, kStepPostCommand);
  EXPECT_TRUE(engine->IsTaskRunning());
  engine->OnStepProcessEnded();
  engine->OnTick();
  EXPECT_FALSE(engine->IsTaskRunning());
}

TEST_F(ScheduleEngineTest, LateTaskRunsOnceAndRunOnceTaskWaitsForAChange) {
  struct Case {
    const char* name;
    CScheduledTask task;
    int32_t lateBy;  // the clock jumps this far after the schedule was read
    // For the first case the runs at kT0 + 2, + 3602, + 7202 and + 10802 have all passed when the
    // clock reads kT0 + 10830. They are made up for by one run, and the next is at kT0 + 14402. In
    // the second case the clock is exactly on a run time, and the next one must still be later.
    // With a repeat count of 0 or less there is no next run, shown as -1.
    int32_t nextAfterRun;
  };
  const int32_t hour = 3600;
  const std::vector<Case> cases = {
      {"3 periods late", Task("A", kT0 + 2, 1, 1), 3 * hour + 30, kT0 + 2 + 4 * hour},
      {"3 periods late, on the grid", Task("A", kT0 + 2, 1, 1), 3 * hour + 2, kT0 + 2 + 4 * hour},
      {"repeat count 0", Task("A", kT0 - 500, 0, 2), 0, -1},
      {"repeat count -2", Task("A", kT0 + 1, -2, 2), 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.now = kT0;
    launcher.started.clear();
    Save({c.task});
    auto engine = Engine();
    engine->OnTick();
    // The jump comes after the tick that read the schedule, so the task's due time was worked out
    // beforehand and is now late.
    clock.now += c.lateBy;
    const int32_t start = clock.now;
    TickUntil(*engine, start + 20);
    EXPECT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(engine->Tasks()[0].NextRunTime, c.nextAfterRun);
    // Saved again unchanged: nothing new; changed: a task that ran once runs again.
    Reload(*engine);
    TickUntil(*engine, start + 30);
    EXPECT_EQ(launcher.started.size(), 1u);
    // A task that does not repeat has -1 after its run and stays idle through an unchanged reload.
    // A new start time makes it a changed task, whose time is computed again: it is due at start +
    // 40, within the ticks up to start + 60.
    if (c.task.RepeatPeriodCount <= 0) {
      CScheduledTask changed = c.task;
      changed.StartTime = start + 40;
      Save({changed});
      Reload(*engine);
      TickUntil(*engine, start + 60);
      EXPECT_EQ(launcher.started.size(), 2u);
    }
  }
}

TEST_F(ScheduleEngineTest, BadSchedulesStartNothing) {
  struct Case {
    const char* name;
    std::string text;  // the file, or "" for none
  };
  const std::string task0 =
      "[Task0]\r\nName=A\r\nUID=A\r\nEnabled=1\r\nStartTime=" + std::to_string(kT0 - 100) +
      "\r\nCommand=Shop\r\n";
  // A count below zero or above the limit and an unknown repeat unit must keep the otherwise
  // complete task from starting. The binary text needs its length given, because it begins with a
  // zero byte and would be empty as a C string.
  const std::vector<Case> cases = {
      {"missing", ""},
      {"TaskCount -1", "[Common]\r\nTaskCount=-1\r\n" + task0},
      {"TaskCount 10001", "[Common]\r\nTaskCount=10001\r\n" + task0},
      {"unit 9", "[Common]\r\nTaskCount=1\r\n" + task0 + "RepeatPeriodType=9\r\n"},
      {"binary", std::string("\0\1\2\xff[Task0]\0", 10)},
      {"truncated", "[Common]\r\nTaskCount=1\r\n[Ta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the case before has to go, or the "missing" case could find one.
    std::filesystem::remove(m_path);
    if (!c.text.empty()) m_temp.WriteFile("Schedule.cfg", c.text);
    clock.now = kT0;
    launcher.started.clear();
    auto engine = Engine();
    TickUntil(*engine, kT0 + 3);
    EXPECT_TRUE(launcher.started.empty());
    // 0 means that no task is due at any time.
    EXPECT_EQ(engine->EarliestDueTime(), 0);
  }
}

TEST_F(ScheduleEngineTest, StartTimeZeroIsNoCrashAndNoRunEverySecond) {
  CScheduledTask a = Task("A", 0);
  Save({a});
  auto engine = Engine();
  // kT0 is 80000 seconds into its day, so the coming midnight is 1700006400, 6400 seconds away and
  // far beyond these ticks.
  TickUntil(*engine, kT0 + 5);
  // 1970-01-01 00:00 UTC repeats daily: the next run is the coming midnight.
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_EQ(engine->Tasks()[0].NextRunTime % 86400, 0);
}

TEST_F(ScheduleEngineTest, EmptiedScheduleEmptiesTheList) {
  Save({Task("A", kT0 + 100)});
  auto engine = Engine();
  engine->OnTick();
  ASSERT_EQ(engine->Tasks().size(), 1u);
  // A missing file reads as a schedule without tasks, so the reload drops the task held so far
  // instead of keeping the old list.
  std::filesystem::remove(m_path);
  Reload(*engine);
  EXPECT_TRUE(engine->Tasks().empty());
}

TEST_F(ScheduleEngineTest, RunTaskModeRunsADisabledTaskAndAnUnknownUidNothing) {
  CScheduledTask a = Task("A", kT0 + 9999);
  a.Enabled = false;
  a.UsePreCommand = true;
  Save({a});
  {
    auto engine = Engine();
    engine->SetRunTaskMode("A");
    // The task is disabled and not due for 9999 seconds, but in this mode Run starts it at once,
    // takes it through its steps and returns without the clock being moved.
    engine->Run();
    ASSERT_EQ(launcher.started.size(), 2u);
    EXPECT_EQ(launcher.started[1].step, kStepAnalyzer);
    EXPECT_EQ(log.back(), "I Task finished");
  }
  // Unknown UIDs, and an empty one even beside a task without a UID, run nothing.
  Save({a, Task("", kT0)});
  // "a" differs from the UID "A" in case only, and the empty UID must not match the task that has
  // none.
  for (const char* uid : {"a", ""}) {
    log.clear();
    launcher.started.clear();
    auto engine = Engine();
    engine->SetRunTaskMode(uid);
    engine->Run();
    EXPECT_TRUE(launcher.started.empty()) << uid;
    EXPECT_TRUE(log.empty()) << uid;
  }
}

TEST_F(ScheduleEngineTest, StopSetBeforeRunEndsItAndTerminatesTheAnalyzerOnly) {
  auto engine = Engine();
  // The request has to be remembered until Run begins; if Run cleared it, the call below would not
  // return.
  engine->RequestStop();
  engine->Run();  // returns at once
  EXPECT_TRUE(launcher.started.empty());

  // A running analyzer is asked to end; a running pre-command is left alone.
  for (const int32_t step : {kStepPreCommand, kStepAnalyzer}) {
    CScheduledTask a = Task("A", kT0);
    // Without the pre-command the analyzer is the first step, so a single tick brings the engine
    // to the step wanted.
    a.UsePreCommand = step == kStepPreCommand;
    Save({a});
    auto running = Engine();
    running->OnTick();
    ASSERT_EQ(running->RunningTask().Step, step);
    running->OnStopping();
    // Starting the step set this flag to false, and here only a call to Terminate could have set
    // it again.
    EXPECT_EQ(launcher.ended, step == kStepAnalyzer) << step;
  }
}

}  // namespace
}  // namespace qvx
