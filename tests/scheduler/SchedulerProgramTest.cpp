// The real qvxsched in the foreground (SchedulerFixture.h).
#include "SchedulerFixture.h"

namespace qvx {
namespace {

using test::kNobody;
using test::Record;
using test::SchedulerProgram;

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
  // Four tasks of child processes each; a loaded machine takes well over the usual few seconds.
  ASSERT_TRUE(WaitFor([&] { return Count("Info Task finished") == 4; }, 120))
      << testing::PrintToString(Log());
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

  // A new task after a save and an update. It runs once, due two seconds from the save: a daily
  // task whose start passed before the update reached the scheduler (a slow, loaded run) would
  // wait for the next day.
  CScheduledTask soon = Task("Soon", "Soon", static_cast<int32_t>(std::time(nullptr)) + 2);
  soon.RepeatPeriodCount = 0;
  SaveSchedule({later, disabled, soon});
  ASSERT_EQ(Run(test::ToolPath("schedtool"), {"update"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Count("Info Task finished") == 1; }))
      << testing::PrintToString(Log());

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
