// The real qvxsched in the foreground, with its own data root, home and runtime folder, beside
// a fake "quorvex" that records how it was started. As root the scheduler runs as nobody, since
// a root scheduler refuses every step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "app/core/program/ActivityLog.h"
#include "app/core/schedule/ScheduleConfig.h"
#include "platform/ProgramStart.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Records one file per process in $QVX_TEST_RECORDS: its name, times, folder, nice value, uid,
// data root and arguments; sleeps when a file "sleep-<name>" says so, and records SIGTERM.
constexpr char kFakeProgram[] = R"SH(#!/bin/sh
name=$(basename "$0")
f="$QVX_TEST_RECORDS/rec.$$"
{
  echo "name $name"
  echo "start $(date +%s%N)"
  echo "cwd $(pwd)"
  echo "nice $(cut -d' ' -f19 /proc/self/stat)"
  echo "uid $(id -u)"
  echo "data $QUORVEX_DATA"
  for a in "$@"; do printf 'arg %s\n' "$a"; done
} > "$f.tmp"
mv "$f.tmp" "$f"
if [ -f "$QVX_TEST_RECORDS/sleep-$name" ]; then
  sleep "$(cat "$QVX_TEST_RECORDS/sleep-$name")" >/dev/null 2>&1 &
  sleeper=$!
  echo "child $sleeper" >> "$f"
  trap 'echo term >> "$f"; kill $sleeper; exit 0' TERM
  wait
fi
echo "end $(date +%s%N)" >> "$f"
)SH";

struct Record {
  std::string name, cwd, data;
  long long start = 0, end = 0;
  int nice = 0;
  unsigned uid = 0;
  pid_t pid = 0;
  pid_t child = 0;  // its sleep
  bool term = false;
  std::vector<std::string> args;
};

class SchedulerProgram : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    m_root = m_temp.Path().string();
    for (const char* dir :
         {"bin", "data/Config", "home", "run", "rec", "cwd", "pre dir", "prework"}) {
      fs::create_directories(m_root + "/" + dir);
    }
    fs::copy_file(QVX_QVXSCHED_EXE, Bin("qvxsched"));
    for (const std::string& path : {Bin("quorvex"), Bin("post"), m_root + "/pre dir/pre cmd"}) {
      std::ofstream(path) << kFakeProgram;
      fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    }
    GiveToUser();
  }

  void TearDown() override {
    for (platform::ChildProcess& child : m_children) {
      if (child.IsStarted()) {
        kill(child.Pid(), SIGKILL);
        child.Wait();
      }
    }
    // Sleeping fakes left behind on purpose.
    for (const Record& r : Records()) {
      if (r.end == 0) kill(r.pid, SIGKILL);
      if (r.child > 0) kill(r.child, SIGKILL);
    }
    TempDirTest::TearDown();
  }

  std::string Bin(const std::string& name) const { return m_root + "/bin/" + name; }
  std::string DataFolder() const { return m_root + "/data"; }
  bool AsNobody() const { return getuid() == 0; }

  // The test folder belongs to the scheduler's user, and its runtime folder is private.
  void GiveToUser() {
    if (!AsNobody()) return;
    chmod(m_root.c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
      (void)lchown(entry.path().c_str(), kNobody, kNobody);
    }
    (void)lchown(m_root.c_str(), kNobody, kNobody);
    chmod((m_root + "/run").c_str(), 0700);
  }

  void SaveSchedule(const std::vector<CScheduledTask>& tasks) {
    CScheduleConfig config;
    config.Tasks = tasks;
    ASSERT_TRUE(SaveScheduleConfig(config, DataFolder() + "/Config/Schedule.cfg"));
    GiveToUser();
  }

  std::vector<std::string> Environment() const {
    const char* path = std::getenv("PATH");
    return {"QUORVEX_DATA=" + DataFolder(),
            "HOME=" + m_root + "/home",
            "XDG_RUNTIME_DIR=" + m_root + "/run",
            "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
            "TZ=UTC",
            "QVX_TEST_RECORDS=" + m_root + "/rec"};
  }

  // Starts program with args in the scheduler's folder, as nobody when the tests run as root
  // (unless asRoot).
  platform::ChildProcess& Start(const std::string& program, const std::vector<std::string>& args,
                                bool asRoot = false) {
    platform::SpawnOptions options;
    options.program = program;
    options.args = args;
    if (AsNobody() && !asRoot) {
      options.program = "setpriv";
      options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
      options.args.insert(options.args.end(), args.begin(), args.end());
    }
    options.environment = Environment();
    options.workingFolder = m_root + "/cwd";
    int error = 0;
    m_children.emplace_back();
    EXPECT_TRUE(m_children.back().Start(options, error)) << error;
    return m_children.back();
  }

  platform::ChildProcess& StartScheduler(bool asRoot = false) {
    platform::ChildProcess& child = Start(Bin("qvxsched"), {"-nonservice"}, asRoot);
    EXPECT_TRUE(WaitFor([&] { return Count("Info Started as application") > m_starts; }));
    ++m_starts;
    // Running once "schedtool running" sees its lock.
    EXPECT_TRUE(
        WaitFor([&] { return Run(test::ToolPath("schedtool"), {"running"}, asRoot) == 0; }));
    return child;
  }

  int Run(const std::string& program, const std::vector<std::string>& args, bool asRoot = false) {
    platform::ChildProcess& child = Start(program, args, asRoot);
    const int status = child.Wait();
    m_children.pop_back();
    return status;
  }

  // "Info <text>" or "Error <text>" per line of Schedule.log.
  std::vector<std::string> Log() const {
    std::vector<CActivityLogRecord> records;
    CActivityLogFile(DataFolder() + "/Schedule.log").LoadRecords(records);
    std::vector<std::string> lines;
    for (const CActivityLogRecord& r : records) {
      EXPECT_EQ(r.Source, "Scheduler");
      lines.push_back((r.Kind == 1 ? "Error " : "Info ") + r.Text);
    }
    return lines;
  }

  int Count(const std::string& line) const {
    const std::vector<std::string> lines = Log();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }

  std::vector<Record> Records() const {
    std::vector<Record> records;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_root + "/rec", ec)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("rec.", 0) != 0 || file.find(".tmp") != std::string::npos) continue;
      Record r;
      r.pid = std::atoi(file.c_str() + 4);
      std::istringstream in(test::TempDir::ReadFile(entry.path()));
      std::string line;
      while (std::getline(in, line)) {
        const std::string key = line.substr(0, line.find(' '));
        const std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        if (key == "name") r.name = value;
        if (key == "start") r.start = std::atoll(value.c_str());
        if (key == "end") r.end = std::atoll(value.c_str());
        if (key == "cwd") r.cwd = value;
        if (key == "nice") r.nice = std::atoi(value.c_str());
        if (key == "uid") r.uid = static_cast<unsigned>(std::atol(value.c_str()));
        if (key == "data") r.data = value;
        if (key == "arg") r.args.push_back(value);
        if (key == "term") r.term = true;
        if (key == "child") r.child = std::atoi(value.c_str());
      }
      records.push_back(r);
    }
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.start < b.start; });
    return records;
  }

  static bool WaitFor(const std::function<bool()>& done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  static CScheduledTask Task(const std::string& name, const std::string& command, int32_t start) {
    CScheduledTask task;
    task.Name = name;
    task.UID = "UID" + name;
    task.Command = command;
    task.StartTime = start;
    return task;
  }

  void Sleep(const std::string& program, int seconds) {
    std::ofstream(m_root + "/rec/sleep-" + program) << seconds;
  }

  std::string m_root;
  std::deque<platform::ChildProcess> m_children;  // references stay valid
  int m_starts = 0;
};

TEST_F(SchedulerProgram, RunsTheStepsOfDueTasksOneAfterTheOther) {
  const int32_t due = static_cast<int32_t>(std::time(nullptr)) + 2;
  CScheduledTask alpha = Task("Alpha", " @@My Shop ", due);
  alpha.UsePreCommand = true;
  alpha.PreCommand = "\"" + m_root + "/pre dir/pre cmd\"";
  alpha.PreCommandParams = "\"a b\" c $HOME *";
  alpha.PreCommandWorkDir = m_root + "/prework";
  alpha.UsePostCommand = true;
  alpha.PostCommand = Bin("post");
  CScheduledTask beta = Task("Beta", "Beta", due);
  CScheduledTask invalid = Task("Invalid", "-tToday -s", due);
  invalid.Action = 1;
  CScheduledTask missing = Task("Missing", "Missing", due);
  missing.UsePreCommand = true;
  missing.PreCommand = m_root + "/no such program";
  SaveSchedule({alpha, beta, invalid, missing});
  platform::ChildProcess& scheduler = StartScheduler();
  ASSERT_TRUE(WaitFor([&] { return Count("Info Task finished") == 4; }));
  ASSERT_EQ(Run(Bin("qvxsched"), {"-stop", "-nonservice"}), 0);
  EXPECT_EQ(scheduler.Wait(), 0);

  const std::vector<std::string> log = Log();
  const std::vector<std::string> expected = {
      "Info Started as application",
      "Info Running task \"Alpha\"",
      "Info Running command \"\"" + m_root + "/pre dir/pre cmd\" \"a b\" c $HOME *\"",
      "Info Running command \"" + Bin("quorvex") + " -FromScheduler \"\"My Shop\"\"\"",
      "Info Running command \"" + Bin("post") + "\"",
      "Info Task finished",
      "Info Running task \"Beta\"",
      "Info Running command \"" + Bin("quorvex") + " -FromScheduler \"Beta\"\"",
      "Info Task finished",
      "Info Running task \"Invalid\"",
      "Error Invalid Quorvex parameters \"-tToday -s\"",
      "Info Task finished",
      "Info Running task \"Missing\"",
      "Info Running command \"\"" + m_root + "/no such program\"\"",
      "Error Cannot run command: No such file or directory",
      "Info Running command \"" + Bin("quorvex") + " -FromScheduler \"Missing\"\"",
      "Info Task finished",
      "Info Stopped",
  };
  EXPECT_EQ(log, expected);

  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), 5u);
  const std::vector<std::string> names = {"pre cmd", "quorvex", "post", "quorvex", "quorvex"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].name, names[i]);
    EXPECT_EQ(records[i].nice, 19);
    EXPECT_EQ(records[i].data, DataFolder());
    if (AsNobody()) {
      EXPECT_EQ(records[i].uid, kNobody);
    }
    // Never two at once.
    if (i > 0) {
      EXPECT_GE(records[i].start, records[i - 1].end);
    }
  }
  EXPECT_EQ(records[0].cwd, m_root + "/prework");
  EXPECT_EQ(records[0].args, (std::vector<std::string>{"a b", "c", "$HOME", "*"}));
  EXPECT_EQ(records[1].cwd, m_root + "/bin");
  EXPECT_EQ(records[1].args, (std::vector<std::string>{"-FromScheduler", "\"My Shop\""}));
  EXPECT_EQ(records[2].cwd, m_root + "/cwd");
  EXPECT_TRUE(records[2].args.empty());
  EXPECT_EQ(records[4].args, (std::vector<std::string>{"-FromScheduler", "\"Missing\""}));
}

TEST_F(SchedulerProgram, SecondInstanceUpdateAndRunNow) {
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  CScheduledTask later = Task("Later", "Later", now + 3600);
  CScheduledTask disabled = Task("Disabled", "Disabled", now + 3600);
  disabled.Enabled = false;
  SaveSchedule({later, disabled});
  platform::ChildProcess& scheduler = StartScheduler();

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(Bin("qvxsched"), {"-nonservice"}), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  const std::vector<std::string> second = {"Info Started as application",
                                           "Info Started as application",
                                           "Error Scheduler already running", "Info Stopped"};
  EXPECT_EQ(Log(), second);

  // Packets cut short, overlong or of an unknown kind are ignored, and the loop goes on.
  const std::string sender =
      "import socket,sys\n"
      "for p in [b'\\x02\\x00', b'\\x03' + bytes(2000), b'\\x01\\x00\\x00\\x00' + bytes(1007),\n"
      "          b'\\x09\\x00\\x00\\x00']:\n"
      "  s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET); s.connect(sys.argv[1])\n"
      "  s.send(p); s.close()\n";
  ASSERT_EQ(Run("/usr/bin/python3", {"-c", sender, m_root + "/run/quorvex/qvxsched.sock"}), 0);

  // A new task after a save and an update.
  SaveSchedule({later, disabled, Task("Soon", "Soon", now + 2)});
  ASSERT_EQ(Run(test::ToolPath("schedtool"), {"update"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Count("Info Task finished") == 1; }));

  // Run now: an unknown UID runs nothing, a disabled task runs in a process of its own.
  ASSERT_EQ(Run(test::ToolPath("schedtool"), {"runnow", "UIDNone"}), 0);
  ASSERT_EQ(Run(test::ToolPath("schedtool"), {"runnow", "UIDDisabled"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Count("Info Task finished") == 2; }));
  // Pause stops a foreground scheduler too.
  ASSERT_EQ(Run(Bin("qvxsched"), {"/PAUSE", "-nonservice"}), 0);
  EXPECT_EQ(scheduler.Wait(), 0);
  std::vector<std::string> analyzed;
  for (const Record& r : Records()) analyzed.push_back(r.args.back());
  EXPECT_EQ(analyzed, (std::vector<std::string>{"\"Soon\"", "\"Disabled\""}));
  EXPECT_EQ(Count("Info Running task \"Disabled\""), 1);
  EXPECT_EQ(Log().back(), "Info Stopped");
}

TEST_F(SchedulerProgram, StopEndsTheAnalyzerAndLeavesAPreCommand) {
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  Sleep("quorvex", 30);
  Sleep("pre cmd", 30);
  SaveSchedule({Task("Slow", "Slow", now + 2)});
  platform::ChildProcess& first = StartScheduler();
  ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; }));
  const auto stopping = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(Bin("qvxsched"), {"-stop", "-nonservice"}), 0);
  EXPECT_EQ(first.Wait(), 0);
  // Bound of 2 s, with a margin for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(15));
  EXPECT_EQ(Log().back(), "Info Stopped");
  ASSERT_TRUE(WaitFor([&] { return Records()[0].term; }));

  // Nothing inherited the lock: a new scheduler starts at once. Its task's pre-command is
  // left running when it stops.
  CScheduledTask withPre = Task("Pre", "Pre", now + 3600);
  withPre.StartTime = static_cast<int32_t>(std::time(nullptr)) + 2;
  withPre.UsePreCommand = true;
  withPre.PreCommand = m_root + "/pre dir/pre cmd";
  SaveSchedule({withPre});
  platform::ChildProcess& second = StartScheduler();
  ASSERT_TRUE(WaitFor([&] { return Records().size() == 2; }));
  kill(second.Pid(), SIGTERM);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(Log().back(), "Info Stopped");
  const Record pre = Records()[1];
  EXPECT_EQ(pre.name, "pre cmd");
  EXPECT_EQ(kill(pre.pid, 0), 0) << "the pre-command still runs";
  EXPECT_FALSE(Records()[1].term);
  // The pre-command holds no lock of the scheduler's: the next one starts.
  platform::ChildProcess& third = StartScheduler();
  kill(third.Pid(), SIGTERM);
  EXPECT_EQ(third.Wait(), 0);
  EXPECT_EQ(Count("Error Scheduler already running"), 0);
}

TEST_F(SchedulerProgram, RunTaskModeRunsOneTaskAndExits) {
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  SaveSchedule({Task("One", "One", now + 3600), Task("Two", "Two", now + 3600)});
  EXPECT_EQ(Run(Bin("qvxsched"), {"-RunTask= UIDTwo "}), 0);
  const std::vector<std::string> log = {
      "Info Running task \"Two\"",
      "Info Running command \"" + Bin("quorvex") + " -FromScheduler \"Two\"\"",
      "Info Task finished"};
  EXPECT_EQ(Log(), log);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].args.back(), "\"Two\"");
}

TEST_F(SchedulerProgram, RootSchedulerRefusesEveryStep) {
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  SaveSchedule({Task("Root", "Root", static_cast<int32_t>(std::time(nullptr)) + 2)});
  platform::ChildProcess& scheduler = StartScheduler(true);
  ASSERT_TRUE(WaitFor([&] { return Count("Info Task finished") == 1; }));
  kill(scheduler.Pid(), SIGINT);
  EXPECT_EQ(scheduler.Wait(), 0);
  EXPECT_EQ(Count("Error Cannot run command: Operation not permitted"), 1);
  EXPECT_TRUE(Records().empty());
}

TEST_F(SchedulerProgram, HelpAndCommandsWithoutAScheduler) {
  const auto [status, out] = test::RunShell(test::ShellQuote(Bin("qvxsched")) + " -help");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "Quorvex Schedule Service\n\nIt should be managed from the main Quorvex "
            "application.\n");
  // Stopping when none runs succeeds and starts nothing.
  EXPECT_EQ(Run(Bin("qvxsched"), {"-stopanduninstall", "-nonservice", "-T:0"}), 0);
  EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace qvx
