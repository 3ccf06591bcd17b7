// The fixture of the tests that run the real qvxsched: its own data root, home and runtime
// folder, beside a fake "quorvex" that records how it was started. As root the scheduler runs as
// nobody (a root scheduler runs steps only under an account), unless a test keeps the folder
// root's (RootOwned).
#pragma once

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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "app/core/program/ActivityLog.h"
#include "app/core/schedule/ScheduleConfig.h"
#include "platform/ProgramStart.h"

namespace qvx::test {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Records one file per process in the folder rec beside its own folder: its name, times, folder,
// nice value, uid, gid, groups, data root, arguments and whole environment; sleeps when a file
// "sleep-<name>" says so, and records SIGTERM.
constexpr char kFakeProgram[] = R"SH(#!/bin/sh
name=$(basename "$0")
recs="$(dirname "$0")/../rec"
f="$recs/rec.$$"
# The trap is set before the record shows, so a stop sent once the record is seen is recorded.
if [ -f "$recs/sleep-$name" ]; then
  trap 'echo term >> "$f"; [ -n "$sleeper" ] && kill $sleeper; exit 0' TERM
fi
{
  echo "name $name"
  echo "start $(date +%s%N)"
  echo "cwd $(pwd)"
  echo "nice $(cut -d' ' -f19 /proc/self/stat)"
  echo "uid $(id -u)"
  echo "gid $(id -g)"
  echo "groups $(id -G)"
  echo "data $QUORVEX_DATA"
  for a in "$@"; do printf 'arg %s\n' "$a"; done
  tr '\0' '\n' < /proc/$$/environ | sed 's/^/env /'
} > "$f.tmp"
mv "$f.tmp" "$f"
if [ -f "$recs/sleep-$name" ]; then
  sleep "$(cat "$recs/sleep-$name")" >/dev/null 2>&1 &
  sleeper=$!
  echo "child $sleeper" >> "$f"
  wait
fi
echo "end $(date +%s%N)" >> "$f"
)SH";

struct Record {
  std::string name, cwd, data;
  long long start = 0, end = 0;
  int nice = 0;
  unsigned uid = 0;
  unsigned gid = 0;
  std::string groups;            // "id -G"
  std::vector<std::string> env;  // "NAME=value", in order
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
  bool AsNobody() const { return getuid() == 0 && !m_rootOwned; }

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
    return {"QUORVEX_DATA=" + DataFolder(), "HOME=" + m_root + "/home",
            "XDG_RUNTIME_DIR=" + m_root + "/run",
            "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"), "TZ=UTC"};
  }

  // Starts program with args in the scheduler's folder, as nobody when the tests run as root
  // (unless asRoot), with Environment() or the environment given, its standard output and error
  // to output when given.
  platform::ChildProcess& Start(const std::string& program, const std::vector<std::string>& args,
                                bool asRoot = false,
                                const std::optional<std::vector<std::string>>& environment = {},
                                int output = -1) {
    platform::SpawnOptions options;
    options.program = program;
    options.args = args;
    if (AsNobody() && !asRoot) {
      options.program = "setpriv";
      options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
      options.args.insert(options.args.end(), args.begin(), args.end());
    }
    options.environment = environment ? *environment : Environment();
    options.standardOutput = output;
    options.standardError = output;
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
        if (key == "gid") r.gid = static_cast<unsigned>(std::atol(value.c_str()));
        if (key == "groups") r.groups = value;
        if (key == "env") r.env.push_back(value);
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
  bool m_rootOwned = false;  // set before SetUp: the folder stays root's, and so the scheduler
  std::deque<platform::ChildProcess> m_children;  // references stay valid
  int m_starts = 0;
};

}  // namespace qvx::test
