// qvxsched's command line: words, switches, the time-out and the run-task argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheduler/SchedulerCommandLine.h"

namespace qvx {
namespace {

// Feeds argument lists to the scheduler's command-line functions and compares the results with
// tables of expected values, without starting a process.
TEST(SchedulerCommandLine, Switches) {
  struct Case {
    std::vector<std::string> args;
    SchedulerCommand command;
    uint32_t timeoutMs;
    bool nonService;
  };
  using C = SchedulerCommand;
  // Switches ignore case, except "-RunTask=", which must match exactly and also sets nonService.
  // Of "-stop", "-start" and "/Debug" the last one counts; "stop" and "--stop" are no switches and
  // are passed over. "-T:" without a value keeps 5000, "12ab" is read up to the first non-digit as
  // 12, and "x" gives 0.
  const std::vector<Case> cases = {
      {{}, C::Run, 5000, false},
      {{"/INSTALLANDRUN"}, C::InstallAndRun, 5000, false},
      {{"-installandrun", "-NonService"}, C::InstallAndRun, 5000, true},
      {{"-stop", "-start", "/Debug"}, C::Debug, 5000, false},
      {{"stop", "-x", "--stop"}, C::Run, 5000, false},
      {{"-uninstall"}, C::Remove, 5000, false},
      {{"-?"}, C::Help, 5000, false},
      {{"-T:20000", "-stopanduninstall"}, C::StopAndUninstall, 20000, false},
      {{"-T:"}, C::Run, 5000, false},
      {{"/t:12ab"}, C::Run, 12, false},
      {{"-T:x"}, C::Run, 0, false},
      {{"-RunTask=K3Q8"}, C::Run, 5000, true},
      {{"-runtask=K3Q8"}, C::Run, 5000, false},
      {{"-RunTask=K3Q8", "-pause"}, C::Pause, 5000, true},
      {{"-continue", "-nonservice"}, C::Continue, 5000, true},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    const SchedulerCommandLine line = ParseSchedulerCommandLine(c.args);
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.timeoutMs, c.timeoutMs);
    EXPECT_EQ(line.nonService, c.nonService);
  }
}

TEST(SchedulerCommandLine, RunTaskArgument) {
  // The first "-RunTask=" wins over a later one, and blanks and tabs are cut at both ends only, so
  // " A B \t" gives "A B".
  EXPECT_EQ(GetRunTaskArgument({"-nonservice", "-RunTask= A B \t", "-RunTask=C"}), "A B");
  EXPECT_EQ(GetRunTaskArgument({"-RunTask="}), "");
  EXPECT_TRUE(HasRunTaskArgument({"-RunTask="}));
  EXPECT_FALSE(HasRunTaskArgument({"/RunTask=A", "x-RunTask=A"}));
  // An empty result can mean an empty value or no such argument; HasRunTaskArgument tells the two
  // apart.
  EXPECT_EQ(GetRunTaskArgument({"/RunTask=A"}), "");
}

}  // namespace
}  // namespace qvx
