// The schedtool developer tool: next run times against an independent computation with
// Python's zone rules, the activity log read back, and root's scheduler folder in /run.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../../common/NextRunCheck.h"
#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "app/core/schedule/ScheduleControl.h"
#include "foundation/options/SystemServices.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;

class SchedTool : public test::TempDirTest {};

// One table of tasks, asked at instants before, between and after the summer-time changes of
// both hemispheres; the tool must agree with the Python computation in every zone.
TEST_F(SchedTool, NextRunTimesAgreeWithPythonZoneRules) {
  const struct {
    const char* uid;
    int32_t start, count, type;
  } tasks[] = {
      {"minutes", 1000, 5, 0},
      {"hours", 1704103200, 3, 1},  // 2024-01-01 10:00 UTC
      {"daily", 1704103200, 1, 2},  // keeps its local time across both changes
      {"threedays", 1704103200, 3, 2},
      {"weekly", 1711846800, 1, 3},     // 2024-03-31 01:00 UTC, as Europe changes
      {"fortnight", 1719828000, 2, 3},  // 2024-07-01 10:00 UTC
      {"monthly31", 1706691600, 1, 4},  // 2024-01-31 09:00 UTC: 10:00 in Berlin
      {"quarterly", 1705309200, 3, 4},  // 2024-01-15 09:00 UTC
      {"leapday", 1709197200, 12, 4},   // 2024-02-29 09:00 UTC
      {"once", 1000, 0, 2},
      {"future", 2000000000, 1, 2},
      {"badtype", 1000, 1, 7},
      {"toolate", 2147000000, 1000, 3},  // past 32 bits
      {"farmonths", 1706691600, 1000, 4},
  };
  std::string cfg = "[Common]\nTaskCount=" + std::to_string(std::size(tasks)) + "\n";
  for (std::size_t i = 0; i < std::size(tasks); ++i) {
    const auto& t = tasks[i];
    cfg += "[Task" + std::to_string(i) + "]\nUID=" + t.uid +
           "\nStartTime=" + std::to_string(t.start) +
           "\nRepeatPeriodCount=" + std::to_string(t.count) +
           "\nRepeatPeriodType=" + std::to_string(t.type) + "\n";
  }
  const std::string file = m_temp.WriteFile("Schedule.cfg", cfg).string();
  const std::string nows[] = {"1000",       "1001", "1300", "1301",
                              "1707566400",   // 2024-02-10
                              "1711800000",   // 2024-03-30, the day before Europe's change
                              "1712000000",   // 2024-04-01
                              "1712440800",   // 2024-04-06 22:00 UTC, as Sydney changes
                              "1720000000",   // 2024-07-03
                              "1730500000",   // 2024-11-01
                              "1733000000",   // 2024-11-30
                              "1744000000"};  // 2025-04-07
  test::ExpectNextRunsAsPythonComputes(file, {std::begin(nows), std::end(nows)});
}

TEST_F(SchedTool, LogPrintsValidRecordsNewestFirst) {
  const std::string log = m_temp
                              .WriteFile("Schedule.log",
                                         "01/02/2024 10:00:00 | Info | Scheduler | Started\r\n"
                                         "01/02/2024 10:00:01 | Info |  | no source\r\n"
                                         "01/02/2024 10:00:02 | Error | Quorvex | Failed\n")
                              .string();
  const std::string tool = ShellQuote(test::ToolPath("schedtool"));
  EXPECT_EQ(RunShell("TZ=UTC " + tool + " log " + ShellQuote(log)),
            std::make_pair(0, std::string("Error\t1704189602\tQuorvex\tFailed\n"
                                          "Info\t1704189600\tScheduler\tStarted\n")));
  EXPECT_EQ(RunShell(tool + " log " + ShellQuote(m_temp.Str() + "missing.log")),
            std::make_pair(0, std::string()));
  EXPECT_EQ(RunShell(tool + " resave " + ShellQuote(m_temp.Str() + "missing.cfg") + " " +
                     ShellQuote(m_temp.Str() + "out.cfg") + " 2>/dev/null")
                .first,
            1);
}

// The transcript of what root's programs see in a private mount namespace with an empty tmpfs
// over /run, so the machine's own /run is never touched. Runs in a forked child.
std::string RootSchedulerFolderTranscript() {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("no namespace: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
    return std::string("no namespace: ") + std::strerror(errno);
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string tool = ShellQuote(test::ToolPath("schedtool"));
  std::string transcript;
  auto run = [&](const std::string& command) {
    const auto [status, out] = RunShell(command + " 2>&1");
    transcript += std::to_string(status) + " " + (out.empty() ? "\n" : out);
  };
  run(tool + " running");
  struct stat st {};
  if (::lstat("/run/quorvex", &st) == 0) {
    char line[64];
    std::snprintf(line, sizeof line, "uid %u mode %o\n", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_mode & 07777));
    transcript += line;
  }
  // A scheduler: the engine's lock and the socket in root's folder.
  const std::unique_ptr<platform::FileLock> engine = CreateOpenMutex(kSchedulerServiceLock);
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/run/quorvex/qvxsched.sock");
  if (!engine || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    return transcript + "no scheduler\n";
  }
  run(tool + " running");
  run("XDG_RUNTIME_DIR=/run/user/0 " + tool + " running");
  run("XDG_RUNTIME_DIR=/run/user/0 " + tool + " update");
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  char kind[8] = {};
  const ssize_t size = peer >= 0 ? ::recv(peer, kind, sizeof kind, 0) : -1;
  transcript += "packet " + std::to_string(size) + " kind " + std::to_string(kind[0]) + "\n";
  return transcript;
}

TEST_F(SchedTool, RootFindsTheSchedulerInRun) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root: a private mount namespace over /run";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    const std::string transcript = RootSchedulerFolderTranscript();
    (void)!::write(pipeFds[1], transcript.data(), transcript.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string transcript;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) transcript.append(buffer, got);
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  if (transcript.rfind("no namespace", 0) == 0) GTEST_SKIP() << transcript;
  EXPECT_EQ(transcript,
            "1 stopped\n"
            "uid 0 mode 755\n"
            "0 running\n"
            "0 running\n"
            "0 \n"
            "packet 4 kind 2\n");
}

}  // namespace
}  // namespace qvx
