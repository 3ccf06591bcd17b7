// qvxsched as a service: started by systemd ($NOTIFY_SOCKET read by the test), the command
// words that install, control and remove it through a fake systemctl, the autostart entry, and
// steps run under a PAM-verified account when the scheduler runs as root.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <random>

#include "SchedulerFixture.h"
#include "scheduler/RunAsAccount.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::kNobody;
using test::Record;
using test::SchedulerProgram;
using test::ShellQuote;

// Runs the real scheduler as a service manager, an administrator or a plain user would, and checks
// its notifications, log, exit status and written files. SchedulerService adds account schedules,
// a fake systemctl and made-up environments to the fixture; RootScheduler keeps the test folder
// root's, so that the scheduler starts as root. A test saves its schedule or fakes first, then
// starts a process, waits for a message, log line or exit, and last reads the records that the
// fake programs left. Tests that need root skip with this text. The PAM test stands apart and
// calls AuthenticateAccount directly.
constexpr char kRootOnly[] = "needs root: a throwaway account, a private mount namespace";

// Two random numbers make a text that no log, record or /proc file holds by chance, so a search
// that finds it has found the password itself.
std::string UniquePassword() {
  std::random_device random;
  return "Pw-" + std::to_string(random()) + "-" + std::to_string(random());
}

std::string ReadText(const std::string& path) { return test::TempDir::ReadFile(path); }

// The datagram socket that $NOTIFY_SOCKET names: what the service reports, one message a read.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : m_path(path) {
    // Bound in the constructor, so the address exists before a service is started with it. The
    // kernel queues datagrams until Read takes them, so a message sent early is not lost.
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the limit of one byte less than the array keep the path terminated:
    // Linux has 108 bytes here, so path may have at most 107.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    chmod(path.c_str(), 0777);  // a scheduler running as nobody reports too
  }
  ~NotifySocket() { close(m_fd); }
  std::string Path() const { return m_path; }
  // The next message, "" when none came within timeoutMs.
  std::string Read(int timeoutMs) const {
    pollfd fd = {m_fd, POLLIN, 0};
    // Only a result of 1 means a message is waiting; a time-out (0) and a failed poll (-1) both
    // end as "".
    if (poll(&fd, 1, timeoutMs) != 1) return {};
    char buffer[512];
    // One recv takes one whole datagram, so two messages never run together; bytes beyond the
    // buffer's 512 would be dropped.
    const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

 private:
  std::string m_path;
  int m_fd = -1;
};

// A throwaway account, made with useradd -M (its own group and a further group) and chpasswd,
// removed at the end.
class ThrowawayUser {
 public:
  // The process id keeps test programs running side by side from sharing an account: process 4321
  // gets the user qvxt4321 and the further group qvxt4321g.
  explicit ThrowawayUser(const std::string& password)
      : name("qvxt" + std::to_string(getpid())), m_group(name + "g") {
    // The group must exist before useradd can name it with -G. Because of the && chain, "id -G"
    // prints its list only when each step before it succeeded, and status reports the first
    // failure.
    const auto [status, out] = test::RunShell(
        "groupadd " + m_group + " && useradd -M -U -G " + m_group + " " + name + " && echo " +
        ShellQuote(name + ":" + password) + " | chpasswd && id -G " + name);
    EXPECT_EQ(status, 0);
    groups = out.substr(0, out.find('\n'));
    // getpwnam returns storage that a later call may overwrite, so the values are copied at once.
    // Without an entry the ids stay 0 and the texts empty.
    const passwd* entry = getpwnam(name.c_str());
    if (entry != nullptr) {
      uid = entry->pw_uid;
      gid = entry->pw_gid;
      home = entry->pw_dir;
      shell = entry->pw_shell;
    }
  }
  // The ';' lets groupdel run even when userdel fails, so a half-made account is still cleared as
  // far as possible.
  ~ThrowawayUser() { test::RunShell("userdel " + name + "; groupdel " + m_group); }

  // Must stay declared before m_group: members are initialized in the order of declaration, and
  // m_group is built from name.
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string groups;  // id -G
  std::string home;
  std::string shell;

 private:
  std::string m_group;
};

// Takes a copy, so the caller's list keeps its order. Comparing two sorted lists ignores order but
// still notices a missing or doubled item.
std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// Splits at any white space and sorts, so the group lists "1001 1002" and "1002 1001" compare
// equal.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return Sorted(words);
}

// The helpers build their paths from m_root, which SetUp fills, so a test body may call them but a
// constructor may not.
class SchedulerService : public SchedulerProgram {
 protected:
  // The schedule with its account; the password scrambled with the Schedule key of Common.cfg.
  void SaveAccountSchedule(const std::vector<CScheduledTask>& tasks, const std::string& account,
                           const std::string& password, mode_t mode = 0600, uid_t owner = 0) {
    // Written before the schedule is saved, so that the key is in place when SaveScheduleConfig
    // scrambles the password.
    std::ofstream(DataFolder() + "/Common.cfg") << "[PasswordKeys]\r\nSchedule=K3y-of-test\r\n";
    CScheduleConfig config;
    // An empty account name switches the custom account off instead of saving a nameless one.
    config.RunUnderCustomAccount = !account.empty();
    config.AccountName = account;
    config.AccountPassword = password;
    config.Tasks = tasks;
    ASSERT_TRUE(SaveScheduleConfig(config, SchedulePath()));
    GiveToUser();
    // Owner and mode are set last, because GiveToUser hands the whole tree to nobody when the
    // scheduler is to run as nobody, and would undo an owner set earlier. Giving a file to another
    // user needs root.
    ASSERT_EQ(chown(SchedulePath().c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(SchedulePath().c_str(), mode), 0);
  }

  // Runs program with args and environment; its output goes to the file "out", read into output.
  int RunWith(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& environment, std::string& output,
              bool asRoot = false) {
    const std::string path = m_root + "/out";
    // O_TRUNC drops the output of an earlier run. Start uses the descriptor for standard output
    // and standard error alike, so output holds both in the order written.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    platform::ChildProcess& child = Start(program, args, asRoot, environment, fd);
    close(fd);
    const int status = child.Wait();
    // Removes the child just started, which is the last in the list as long as nothing else was
    // started meanwhile. The reference child is dead from here on, which is why status was taken
    // before.
    m_children.pop_back();
    output = ReadText(path);
    return status;
  }

  // A systemctl that records its arguments, one line a call, in rec/systemctl; with a file
  // rec/sleep-<verb> it sleeps that long first, with rec/fail-<verb> it writes that file to
  // standard error and fails.
  void MakeFakeSystemctl() {
    fs::create_directories(m_root + "/fake");
    const std::string path = m_root + "/fake/systemctl";
    // The verb is the first argument without a leading "--", so "stop x" and "--user stop x" both
    // look for sleep-stop and fail-stop. The call is recorded before any sleep or failure, so one
    // that the scheduler gives up on still shows in SystemctlCalls.
    std::ofstream(path) << R"SH(#!/bin/sh
d="$(dirname "$0")/../rec"
echo "$*" >> "$d/systemctl"
for a in "$@"; do case $a in --*) ;; *) verb=$a; break ;; esac; done
[ -f "$d/sleep-$verb" ] && sleep "$(cat "$d/sleep-$verb")"
[ -f "$d/fail-$verb" ] && { cat "$d/fail-$verb" >&2; exit 1; }
exit 0
)SH";
    chmod(path.c_str(), 0755);
    GiveToUser();
  }

  // The calls the fake systemctl got since the last look; forgets them.
  std::vector<std::string> SystemctlCalls() {
    const std::string path = m_root + "/rec/systemctl";
    std::istringstream in(ReadText(path));
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    // Removing the record makes the next look start empty; it is no error when no call was made
    // and the file does not exist.
    fs::remove(path);
    return calls;
  }

  // The fake folder goes in front of the real search path, so systemctl is the fake one while
  // other programs are still found: "PATH=/usr/bin" becomes "PATH=<m_root>/fake:/usr/bin". The 5
  // is the length of "PATH=".
  std::vector<std::string> EnvironmentWithFakes(const std::string& extra = "") const {
    std::vector<std::string> environment;
    for (const std::string& entry : Environment()) {
      environment.push_back(
          entry.rfind("PATH=", 0) == 0 ? "PATH=" + m_root + "/fake:" + entry.substr(5) : entry);
    }
    if (!extra.empty()) environment.push_back(extra);
    return environment;
  }

  std::string SchedulePath() const { return DataFolder() + "/Config/Schedule.cfg"; }

  // A step run under an account reaches the program folder and writes its record.
  void OpenToAccounts() {
    // GiveToUser changes nothing while the folder is root's, so access is opened here: 0755 lets
    // the account enter and run the programs, 0777 lets its step create a rec file.
    for (const std::string& folder : {m_root, m_root + "/bin"}) chmod(folder.c_str(), 0755);
    chmod((m_root + "/rec").c_str(), 0777);
  }

  // Everything a run left where the password must never be.
  std::string Traces(const std::string& outputPath) const {
    // The records in rec hold each step's arguments and whole environment, so a search of the
    // joined text covers these as well as the log and the output.
    std::string all = ReadText(DataFolder() + "/Schedule.log") + ReadText(outputPath);
    for (const auto& entry : fs::directory_iterator(m_root + "/rec")) {
      all += ReadText(entry.path().string());
    }
    return all;
  }

  // The scheduler's environment, with NOTIFY_SOCKET and without what is named in drop.
  std::vector<std::string> ServiceEnvironment(const std::string& notifyPath,
                                              const std::string& drop = "") const {
    // The "=" is part of the comparison, so dropping PATH leaves a variable whose name only begins
    // with PATH. An empty notifyPath leaves NOTIFY_SOCKET out, and the program then sees no
    // service manager.
    std::vector<std::string> environment;
    for (const std::string& entry : Environment()) {
      if (drop.empty() || entry.rfind(drop + "=", 0) != 0) environment.push_back(entry);
    }
    if (!notifyPath.empty()) environment.push_back("NOTIFY_SOCKET=" + notifyPath);
    return environment;
  }
};

// The folder stays root's: the scheduler runs as root.
class RootScheduler : public SchedulerService {
 protected:
  // Set in the constructor because SetUp already calls GiveToUser, which reads it through
  // AsNobody().
  RootScheduler() { m_rootOwned = true; }
};

// Follows one service from its ready message to its stop, with a second scheduler refused in
// between, and then starts the program with no NOTIFY_SOCKET at all.
TEST_F(SchedulerService, ReportsReadyOnceServingAndStopsOnSigterm) {
  // Due in an hour, so no step runs and the log holds only the lines of starting and stopping.
  SaveSchedule({Task("Later", "Later", static_cast<int32_t>(std::time(nullptr)) + 3600)});
  const NotifySocket notify(m_root + "/notify");
  platform::ChildProcess& service =
      Start(Bin("qvxsched"), {}, false, ServiceEnvironment(notify.Path()));
  ASSERT_EQ(notify.Read(30000), "READY=1");
  // Ready means serving: the lock and the socket are there already.
  EXPECT_EQ(Run(test::ToolPath("schedtool"), {"running"}), 0);
  EXPECT_EQ(Count("Info Started as service"), 1);
  // A foreground scheduler meanwhile finds it.
  EXPECT_EQ(Run(Bin("qvxsched"), {"-nonservice"}), 1);

  const auto stopping = std::chrono::steady_clock::now();
  kill(service.Pid(), SIGTERM);
  EXPECT_EQ(notify.Read(5000), "STOPPING=1");
  EXPECT_EQ(service.Wait(), 0);
  // Bound of 2 s, with a margin for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(15));
  // "Info Stopped" is expected twice: the refused foreground scheduler writes its own before the
  // service does.
  const std::vector<std::string> expected = {
      "Info Started as service", "Info Started as application", "Error Scheduler already running",
      "Info Stopped", "Info Stopped"};
  EXPECT_EQ(Log(), expected);

  // Without a command word and without the service manager: nothing at all.
  const std::string output = m_root + "/out";
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  platform::ChildProcess& alone = Start(Bin("qvxsched"), {}, false, Environment(), fd);
  close(fd);
  // The exit status is the only sign of the refusal: no output, and the log keeps the length it
  // had before.
  EXPECT_EQ(alone.Wait(), 1);
  EXPECT_EQ(ReadText(output), "");
  EXPECT_EQ(Log().size(), expected.size());
}

// Checks a root service from an empty /run to a finished step: the folder and socket it makes, who
// finds it, the identity and environment of the step, and that the password shows up nowhere.
TEST_F(RootScheduler, ServiceWithoutRuntimeFolderRunsTasksUnderTheAccount) {
  if (getuid() != 0) GTEST_SKIP() << kRootOnly;
  const std::string password = UniquePassword();
  const ThrowawayUser user(password);
  OpenToAccounts();
  // Three seconds ahead leaves time for the start; a daily task whose time has passed before the
  // scheduler is up would wait for the next day.
  SaveAccountSchedule({Task("Acct", "Acct", static_cast<int32_t>(std::time(nullptr)) + 3)},
                      user.name, password);
  const NotifySocket notify(m_root + "/notify");
  const std::string output = m_root + "/out";
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A private /run, as a machine whose /run/quorvex/ does not exist yet.
  platform::ChildProcess& service =
      Start("unshare",
            {"-m", "--propagation", "private", "--", "sh", "-c",
             "mount -t tmpfs -o mode=0755 tmpfs /run && exec \"$0\"", Bin("qvxsched")},
            true, ServiceEnvironment(notify.Path(), "XDG_RUNTIME_DIR"), fd);
  close(fd);
  ASSERT_EQ(notify.Read(30000), "READY=1");

  // unshare and sh each replace themselves by exec, so this is the process id of the scheduler
  // itself. Signals reach it directly, and /proc/<pid>/root shows the files as its private mounts
  // have them.
  const std::string pid = std::to_string(service.Pid());
  struct stat folder {};
  struct stat socketFile {};
  ASSERT_EQ(stat(("/proc/" + pid + "/root/run/quorvex").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, 0u);
  // The mask strips the file type from st_mode. Others may look into the folder, but connecting to
  // a socket needs write permission, which the 0600 checked below leaves to its owner.
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
  ASSERT_EQ(stat(("/proc/" + pid + "/root/run/quorvex/qvxsched.sock").c_str(), &socketFile), 0);
  EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));
  EXPECT_EQ(socketFile.st_mode & 07777, 0600u);
  // Root's programs find it from any shell.
  const std::vector<std::string> inside = {"-t", pid, "-m", "--"};
  // Runs a program in the scheduler's mount namespace, the only place where its /run/quorvex
  // exists. args is taken by value because the nsenter words are put in front; an empty runtimeDir
  // leaves XDG_RUNTIME_DIR unset.
  const auto insideRun = [&](std::vector<std::string> args, const std::string& runtimeDir) {
    args.insert(args.begin(), inside.begin(), inside.end());
    std::vector<std::string> environment = ServiceEnvironment("", "XDG_RUNTIME_DIR");
    if (!runtimeDir.empty()) environment.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    platform::ChildProcess& child = Start("nsenter", args, true, environment);
    const int status = child.Wait();
    m_children.pop_back();
    return status;
  };
  EXPECT_EQ(insideRun({test::ToolPath("schedtool"), "running"}, ""), 0);
  // The answer must be the same with XDG_RUNTIME_DIR set as without it, or a root login shell
  // would miss the running service.
  EXPECT_EQ(insideRun({test::ToolPath("schedtool"), "running"}, "/run/user/0"), 0);
  EXPECT_EQ(insideRun({Bin("qvxsched"), "-nonservice"}, ""), 1);
  // Has to happen while the service runs, since its /proc folder does not outlive it.
  for (const char* file : {"cmdline", "environ"}) {
    EXPECT_EQ(ReadText("/proc/" + pid + "/" + file).find(password), std::string::npos) << file;
  }

  ASSERT_TRUE(WaitFor([&] { return Count("Info Task finished") == 1; }));
  kill(service.Pid(), SIGTERM);
  EXPECT_EQ(notify.Read(5000), "STOPPING=1");
  EXPECT_EQ(service.Wait(), 0);
  EXPECT_EQ(Count("Info Started as service"), 1);
  EXPECT_EQ(Count("Error Scheduler already running"), 1);
  // One line from the refused foreground scheduler and one from the service.
  EXPECT_EQ(Count("Info Stopped"), 2);
  EXPECT_EQ(Log().back(), "Info Stopped");

  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].uid, user.uid);
  EXPECT_EQ(records[0].gid, user.gid);
  EXPECT_EQ(Words(records[0].groups), Words(user.groups));
  // Makes sure the account really has its further group; with one group only, the comparison above
  // could not show whether further groups are set.
  EXPECT_EQ(Words(user.groups).size(), 2u);
  // The list is complete: nothing else of root's environment may reach the step, and HOME is the
  // account's, not the one the scheduler was given. The fake reads /proc/$$/environ, which holds
  // the environment at its start, so variables added by the shell do not disturb this.
  const std::vector<std::string> environment = {"HOME=" + user.home,
                                                "USER=" + user.name,
                                                "LOGNAME=" + user.name,
                                                "SHELL=" + user.shell,
                                                "PATH=/usr/local/bin:/usr/bin:/bin",
                                                "TZ=UTC",
                                                "QUORVEX_DATA=" + DataFolder()};
  EXPECT_EQ(Sorted(records[0].env), Sorted(environment));
  EXPECT_EQ(Traces(output).find(password), std::string::npos);
}

// Each row runs one task in a run-task process (qvxsched -RunTask=UID) as root, unless the row
// says nobody.
TEST_F(RootScheduler, StepsRunOnlyUnderAVerifiedAccount) {
  if (getuid() != 0) GTEST_SKIP() << kRootOnly;
  const std::string password = UniquePassword();
  const ThrowawayUser user(password);
  OpenToAccounts();
  struct Row {
    const char* what;
    std::string account;
    std::string password;
    mode_t mode;
    uid_t owner;
    bool asNobody;
    std::string error;  // the step's error line, "" when it runs
    uid_t runsAs;
  };
  const std::string refused = "Error Cannot run command: Operation not permitted";
  const std::string denied = "Error Cannot run command: Authentication failure";
  const std::string open = "Error Schedule file is open to other users: " + SchedulePath();
  // A root scheduler refuses a step under root or under no account. A wrong password and an
  // unknown account give the same text, so the log does not tell which accounts exist. Without a
  // password, others may read the file (0644) but not write it (0602); with one, 0640 is already
  // too open. ".\" before a name means the local machine and is dropped. A scheduler running as
  // nobody leaves the account aside and runs the step as itself.
  const std::vector<Row> rows = {
      {"local account", ".\\" + user.name, password, 0600, 0, false, "", user.uid},
      {"wrong password", user.name, password + "x", 0600, 0, false, denied, 0},
      {"unknown account", "qvx-no-such-user", password, 0600, 0, false, denied, 0},
      {"root", "root", password, 0600, 0, false, refused, 0},
      {"no account", "", "", 0644, 0, false, refused, 0},
      {"others may write", "", "", 0602, 0, false, open, 0},
      {"others may read the password", user.name, password, 0640, 0, false, open, 0},
      {"another owner", user.name, password, 0600, kNobody, false, open, 0},
      {"scheduler as nobody", user.name, password, 0600, 0, true, "", kNobody},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Log() and Records() read whatever is there, so each row has to start without the leftovers
    // of the one before.
    fs::remove(DataFolder() + "/Schedule.log");
    for (const auto& entry : fs::directory_iterator(m_root + "/rec")) fs::remove(entry.path());
    // Must come before the save: it decides through AsNobody() whether GiveToUser hands the folder
    // to nobody. Nothing hands it back, so the row with nobody stands last.
    m_rootOwned = !row.asNobody;
    // The start time of 0 does not matter, because -RunTask picks the task by its UID; Task()
    // makes "UIDT" from the name "T".
    SaveAccountSchedule({Task("T", "T", 0)}, row.account, row.password, row.mode,
                        row.asNobody ? kNobody : row.owner);
    std::string output;
    // The status is 0 even for a refused step, so only the log and the records tell the rows
    // apart.
    EXPECT_EQ(RunWith(Bin("qvxsched"), {"-RunTask=UIDT"}, Environment(), output, !row.asNobody), 0);
    std::vector<std::string> expected = {
        "Info Running task \"T\"",
        "Info Running command \"" + Bin("quorvex") + " -FromScheduler \"T\"\""};
    if (!row.error.empty()) expected.push_back(row.error);
    expected.push_back("Info Task finished");
    // A schedule file open to others ends the run before any task starts, so this line replaces
    // the whole list.
    if (row.error == open) expected = {open};
    EXPECT_EQ(Log(), expected);
    const std::vector<Record> records = Records();
    if (row.error.empty()) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].uid, row.runsAs);
    } else {
      // The fake quorvex writes a record as soon as it runs, so an empty folder shows that no step
      // was started.
      EXPECT_TRUE(records.empty());
    }
    EXPECT_EQ(Traces(m_root + "/out").find(password), std::string::npos);
  }
}

// The command words as root, in a private mount namespace whose /etc/systemd/system is a tmpfs,
// with a fake systemctl. Rows run in order on the same unit folder.
TEST_F(RootScheduler, CommandWordsInstallControlAndRemoveTheSystemUnit) {
  if (getuid() != 0) GTEST_SKIP() << kRootOnly;
  MakeFakeSystemctl();
  const std::string ready = m_root + "/ready";
  // A mount namespace lasts as long as a process lives in it, so this sleeping child keeps the
  // tmpfs for all rows until TearDown kills it. The ready file is touched after the mount, so once
  // it shows, the rows cannot reach the machine's real unit folder.
  platform::ChildProcess& holder =
      Start("unshare",
            {"-m", "--propagation", "private", "--", "sh", "-c",
             "mount -t tmpfs tmpfs /etc/systemd/system && touch \"$0\" && exec sleep 600", ready},
            true);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(ready); }));
  const std::string pid = std::to_string(holder.Pid());
  const std::string unit = "/proc/" + pid + "/root/etc/systemd/system/qvxsched.service";
  // Type=notify makes systemd wait for READY=1. KillMode=process stops only the scheduler itself,
  // so a pre-command can go on running, and RuntimeDirectoryPreserve=yes keeps /run/quorvex after
  // a stop.
  const std::string expectedUnit =
      "[Unit]\n"
      "Description=Quorvex Schedule Service\n"
      "# Enables a user to schedule log analysis tasks using Quorvex\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "ExecStart=\"" +
      Bin("qvxsched") +
      "\"\n"
      "Environment=\"QUORVEX_DATA=" +
      DataFolder() +
      "\"\n"
      "KillMode=process\n"
      "RuntimeDirectory=quorvex\n"
      "RuntimeDirectoryMode=0755\n"
      "RuntimeDirectoryPreserve=yes\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  const std::string notFound = "Failed to start qvxsched.service: Unit qvxsched.service not found.";
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string setUp;  // a file of rec/ and its text: "fail-start=...", "sleep-stop=5"
    bool withSystemctl;
    int status;
    std::string message;
    std::vector<std::string> calls;
    bool unitAfter;
  };
  // Each row begins with the unit that the row before left. A second install or uninstall calls
  // nothing and succeeds, and pause fails without asking systemctl. "-T:300" gives up after 300 ms
  // on a stop that sleeps 5 s and keeps the unit, so the next row still has one to remove. The
  // last row has neither a command word nor NOTIFY_SOCKET.
  const std::vector<Row> rows = {
      {"install and run",
       {"-installandrun"},
       "",
       true,
       0,
       "",
       {"daemon-reload", "enable qvxsched.service", "start qvxsched.service"},
       true},
      {"install again", {"-install"}, "", true, 0, "", {}, true},
      {"start fails",
       {"/START"},
       "fail-start=" + notFound + "\n",
       true,
       1,
       "Schedule Engine: Cannot start the service. " + notFound + "\n",
       {"start qvxsched.service"},
       true},
      {"pause",
       {"-pause"},
       "",
       true,
       1,
       "Schedule Engine: Cannot pause the service. Operation not supported\n",
       {},
       true},
      {"no systemctl",
       {"-stop"},
       "",
       false,
       1,
       "Schedule Engine: Cannot stop the service. No such file or directory\n",
       {},
       true},
      {"stop too slow",
       {"-T:300", "-stopanduninstall"},
       "sleep-stop=5",
       true,
       1,
       "Schedule Engine: Cannot uninstall the service. Timer expired\n",
       {"stop qvxsched.service"},
       true},
      {"stop and uninstall",
       {"-stopanduninstall"},
       "",
       true,
       0,
       "",
       {"stop qvxsched.service", "disable qvxsched.service", "daemon-reload"},
       false},
      {"uninstall again", {"-stopanduninstall"}, "", true, 0, "", {}, false},
      {"no service manager", {}, "", true, 1, "", {}, false},
  };
  // Filled by the first row and compared in later ones, so the row that installs has to stay
  // first.
  struct stat installed {};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* file : {"fail-start", "sleep-stop"}) fs::remove(m_root + "/rec/" + file);
    if (!row.setUp.empty()) {
      // Splits at the first '=' only: "sleep-stop=5" writes "5" to rec/sleep-stop, and the text
      // may hold further '=' signs.
      const std::size_t equals = row.setUp.find('=');
      std::ofstream(m_root + "/rec/" + row.setUp.substr(0, equals)) << row.setUp.substr(equals + 1);
    }
    std::vector<std::string> args = {"-t", pid, "-m", "--", Bin("qvxsched")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    std::vector<std::string> environment = EnvironmentWithFakes();
    if (!row.withSystemctl) {
      // The search path is just the scheduler's working folder, which holds no programs, so not
      // even the machine's real systemctl is found.
      environment = ServiceEnvironment("", "PATH");
      environment.push_back("PATH=" + m_root + "/cwd");
    }
    std::string output;
    EXPECT_EQ(RunWith("nsenter", args, environment, output, true), row.status);
    EXPECT_EQ(output, row.message);
    EXPECT_EQ(SystemctlCalls(), row.calls);
    EXPECT_EQ(fs::exists(unit), row.unitAfter);
    if (row.args == std::vector<std::string>{"-installandrun"}) {
      EXPECT_EQ(ReadText(unit), expectedUnit);
      // The unit is copied out under its own name, because systemd-analyze takes the unit's name
      // and type from the file name. Empty output means no warnings either.
      test::TempDir verify;
      verify.WriteFile("qvxsched.service", ReadText(unit));
      const auto [status, out] = test::RunShell(
          "systemd-analyze verify " + ShellQuote(verify.Str() + "qvxsched.service") + " 2>&1");
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, "");
      ASSERT_EQ(stat(unit.c_str(), &installed), 0);
    } else if (row.unitAfter) {
      // Left as it was.
      struct stat now {};
      ASSERT_EQ(stat(unit.c_str(), &now), 0);
      // A file replaced by a new one gets another inode, and one rewritten in place another time,
      // so the two checks together show that the unit was not touched.
      EXPECT_EQ(now.st_ino, installed.st_ino);
      EXPECT_EQ(now.st_mtim.tv_nsec, installed.st_mtim.tv_nsec);
    }
  }
}

// Installing as a user: the user's unit through `systemctl --user`, and the autostart entry,
// of a program whose path holds a blank and a '$'.
TEST_F(SchedulerService, UserInstallWritesTheUserUnitAndTheAutostartEntry) {
  MakeFakeSystemctl();
  fs::create_directories(m_root + "/my $bin");
  const std::string program = m_root + "/my $bin/qvxsched";
  fs::copy_file(QVX_QVXSCHED_EXE, program);
  // Called again because the copied program and its folder were made after SetUp and still belong
  // to the user running the tests.
  GiveToUser();
  const std::vector<std::string> environment =
      EnvironmentWithFakes("XDG_CONFIG_HOME=" + m_root + "/config");
  const std::string unit = m_root + "/config/systemd/user/qvxsched.service";
  const std::string entry = m_root + "/config/autostart/qvxsched.desktop";
  const std::string execStart = "ExecStart=\"" + m_root + "/my $bin/qvxsched\"\n";
  const std::string dataLine = "Environment=\"QUORVEX_DATA=" + DataFolder() + "\"\n";
  // A desktop entry needs a '$' inside quotes escaped by a backslash, and the backslash itself
  // doubled, so the file reads "/my \\$bin/qvxsched". The unit's ExecStart= above keeps the plain
  // '$' in the program's path.
  const std::string exec = "Exec=env \"QUORVEX_DATA=" + DataFolder() + "\" \"" + m_root +
                           "/my \\\\$bin/qvxsched\" -nonservice\n";
  std::string output;

  ASSERT_EQ(RunWith(program, {"-install"}, environment, output), 0) << output;
  // A plain -install enables the unit but does not start it.
  EXPECT_EQ(SystemctlCalls(),
            (std::vector<std::string>{"--user daemon-reload", "--user enable qvxsched.service"}));
  // Unlike the system unit it has no RuntimeDirectory lines, and it hangs on default.target, since
  // a user's service manager has no multi-user.target.
  EXPECT_EQ(ReadText(unit),
            "[Unit]\n"
            "Description=Quorvex Schedule Service\n"
            "# Enables a user to schedule log analysis tasks using Quorvex\n"
            "\n"
            "[Service]\n"
            "Type=notify\n" +
                execStart + dataLine +
                "KillMode=process\n"
                "\n"
                "[Install]\n"
                "WantedBy=default.target\n");
  // systemd-analyze --user needs a runtime folder, which a shell outside a login session may not
  // have.
  const auto [verified, verifyOut] =
      test::RunShell("XDG_RUNTIME_DIR=" + ShellQuote(m_root + "/run") +
                     " systemd-analyze verify --user " + ShellQuote(unit) + " 2>&1");
  EXPECT_EQ(verified, 0);
  EXPECT_EQ(verifyOut, "");
  ASSERT_EQ(RunWith(program, {"-uninstall"}, environment, output), 0) << output;
  EXPECT_EQ(SystemctlCalls(),
            (std::vector<std::string>{"--user stop qvxsched.service",
                                      "--user disable qvxsched.service", "--user daemon-reload"}));
  EXPECT_FALSE(fs::exists(unit));

  // With -nonservice the same word writes the autostart entry instead of a unit. The calls were
  // last cleared before this, so the empty list at the end covers this install and both
  // uninstalls.
  ASSERT_EQ(RunWith(program, {"-install", "-nonservice"}, environment, output), 0) << output;
  EXPECT_EQ(ReadText(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvex Schedule Service\n"
            "Comment=Enables a user to schedule log analysis tasks using Quorvex\n" +
                exec + "NoDisplay=true\n");
  const auto [valid, validOut] =
      test::RunShell("desktop-file-validate " + ShellQuote(entry) + " 2>&1");
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(validOut, "");
  // The second round finds no entry and must still succeed.
  for (int time = 0; time < 2; ++time) {
    EXPECT_EQ(RunWith(program, {"-uninstall", "-nonservice"}, environment, output), 0) << output;
    EXPECT_FALSE(fs::exists(entry));
  }
  EXPECT_TRUE(SystemctlCalls().empty());
}

// The PAM conversation, against pam_matrix through pam_wrapper: the test program runs again with
// the wrapper preloaded, so no root and no system account are needed.
TEST(AccountConversation, AnswersThePasswordPromptOnly) {
  // PAM_WRAPPER tells the two runs apart: without it the test sets up the files and starts itself
  // again, with it the rows below run. The variable in the command is also what keeps the second
  // run from starting a third.
  if (std::getenv("PAM_WRAPPER") == nullptr) {
    const test::TempDir temp;
    const std::string services = temp.Path().string() + "/pam.d";
    const std::string passdb = temp.Path().string() + "/passdb";
    // Each line is user:password:service. The password stored for bob is empty, so his row offers
    // exactly what is stored and must still be refused.
    temp.WriteFile("passdb", "alice:s3cret:qvxsched\nbob::qvxsched\n");
    temp.WriteFile("pam.d/qvxsched", "auth required " QVX_PAM_MATRIX " passdb=" + passdb +
                                         "\naccount required " QVX_PAM_MATRIX " passdb=" + passdb +
                                         "\n");
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Under the sanitizers the wrapper is preloaded after their runtime, and loads PAM without
    // RTLD_DEEPBIND (Debian's pam_wrapper 1.1.4 reads the switch under the name
    // UID_WRAPPER_DISABLE_DEEPBIND).
    const std::string command =
        "LD_PRELOAD=libpam_wrapper.so PAM_WRAPPER=1 PAM_WRAPPER_DISABLE_DEEPBIND=1 "
        "UID_WRAPPER_DISABLE_DEEPBIND=1 "
        "PAM_WRAPPER_SERVICE_DIR=" +
        ShellQuote(services) + " ASAN_OPTIONS=" +
        ShellQuote(std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0") +
        " /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=AccountConversation.AnswersThePasswordPromptOnly 2>&1";
    const auto [status, out] = test::RunShell(command);
    EXPECT_EQ(status, 0) << out;
    // A filter that matches no test also exits with 0, so the output has to show that one test
    // really ran.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return;
  }
  struct Row {
    const char* user;
    const char* password;
    const char* error;
  };
  // The password is compared as it stands, so a trailing blank makes it wrong. An unknown user
  // gets the same error as a wrong password.
  const Row rows[] = {
      {"alice", "s3cret", ""},
      {"alice", "s3cret ", "Authentication failure"},
      {"alice", "", "Authentication failure"},
      {"carol", "s3cret", "Authentication failure"},
      {"bob", "", "Authentication failure"},  // an empty password is never taken
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.user) + ":" + row.password);
    // A fresh copy for each row, since AuthenticateAccount empties the string it is given, after a
    // failure as well as a success.
    std::string password = row.password;
    std::string error;
    EXPECT_EQ(AuthenticateAccount(row.user, password, error), *row.error == '\0');
    EXPECT_EQ(error, row.error);
    EXPECT_TRUE(password.empty()) << "cleared after use";
  }
}

}  // namespace
}  // namespace qvx
