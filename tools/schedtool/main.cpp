// schedtool: the schedule and the scheduling daemon as the program's own code sees them.
//   resave IN OUT             loads the schedule file IN and saves it as OUT (password key of
//                             QUORVEX_DATA's Common.cfg)
//   next [--now SECONDS] FILE prints "UID<TAB>NEXT" per task in file order: the next run time at
//                             now (default: the current time) in seconds, -1 for none; local
//                             times in the process's zone (TZ)
//   block UID                 writes the 1,008-byte command block that runs UID now
//   log FILE                  prints the valid activity-log records, newest first:
//                             "Info|Error<TAB>TIME<TAB>SOURCE<TAB>TEXT" (TIME in seconds); a
//                             missing file prints nothing
//   running                   prints "running" (exit 0) or "stopped" (exit 1)
//   runnow UID                asks the running scheduler to run the task UID now
//   update                    tells the running scheduler to re-read its schedule
// Messages go to standard error. Exit status: 0 done, 1 failed, 2 wrong arguments.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/program/ActivityLog.h"
#include "app/core/schedule/ScheduleConfig.h"
#include "app/core/schedule/ScheduleControl.h"

namespace {

int Usage() {
  std::fputs(
      "usage: schedtool resave IN OUT\n"
      "       schedtool next [--now SECONDS] FILE\n"
      "       schedtool block UID\n"
      "       schedtool log FILE\n"
      "       schedtool running\n"
      "       schedtool runnow UID\n"
      "       schedtool update\n",
      stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// A whole decimal number of 32 bits.
bool ParseSeconds(const char* text, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) {
    return false;
  }
  value = static_cast<int32_t>(parsed);
  return true;
}

int Resave(const std::string& in, const std::string& out) {
  qvx::CScheduleConfig config;
  if (!qvx::LoadScheduleConfig(in, config)) return Fail("Cannot read " + in);
  if (!qvx::SaveScheduleConfig(config, out)) return Fail("Cannot write " + out);
  return 0;
}

int Next(const std::string& file, int32_t now) {
  qvx::CScheduleConfig config;
  if (!qvx::LoadScheduleConfig(file, config)) return Fail("Cannot read " + file);
  for (const qvx::CScheduledTask& task : config.Tasks) {
    std::printf("%s\t%d\n", task.UID.c_str(), task.GetNextRunTime(now));
  }
  return 0;
}

int Block(const std::string& uid) {
  const qvx::ScheduleCommandBlockBytes block = qvx::EncodeScheduleCommandBlock({0, uid});
  if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
    return Fail("Cannot write the block");
  }
  return 0;
}

int Log(const std::string& file) {
  const qvx::CActivityLogFile store(file);
  std::vector<qvx::CActivityLogRecord> records;
  store.LoadRecords(records);
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    std::printf("%s\t%lld\t%s\t%s\n", it->Kind == 1 ? "Error" : "Info",
                static_cast<long long>(it->Time), it->Source.c_str(), it->Text.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  std::string error;
  if (command == "resave" && args.size() == 2) return Resave(args[0], args[1]);
  if (command == "next") {
    int32_t now = 0;
    if (args.size() == 3 && args[0] == "--now" && ParseSeconds(args[1].c_str(), now)) {
      return Next(args[2], now);
    }
    if (args.size() == 1) return Next(args[0], 0);
    return Usage();
  }
  if (command == "block" && args.size() == 1) return Block(args[0]);
  if (command == "log" && args.size() == 1) return Log(args[0]);
  if (command == "running" && args.empty()) {
    const bool running = qvx::IsScheduleEngineRunning();
    std::puts(running ? "running" : "stopped");
    return running ? 0 : 1;
  }
  if (command == "runnow" && args.size() == 1) {
    return qvx::SendRunTaskNow(args[0], error) ? 0 : Fail(error);
  }
  if (command == "update" && args.empty()) {
    return qvx::NotifyScheduleChanged(error) ? 0 : Fail(error);
  }
  return Usage();
}
