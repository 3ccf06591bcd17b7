// The command line of qvxsched: the command words, the non-service switch, the time-out and
// the run-task argument. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

enum class SchedulerCommand {
  Run = 0,
  Start = 1,
  Pause = 2,
  Continue = 3,
  Stop = 4,
  Install = 5,
  Remove = 6,
  Debug = 7,
  Help = 8,
  InstallAndRun = 9,
  StopAndUninstall = 10,
};

inline constexpr char kRunTaskPrefix[] = "-RunTask=";

struct SchedulerCommandLine {
  SchedulerCommand command = SchedulerCommand::Run;
  uint32_t timeoutMs = 5000;
  bool nonService = false;
};

// Reads the arguments after the program name. A leading '-' or '/' makes a switch (others are
// ignored); the words compare without regard to case and the last command word wins;
// "nonservice" sets the non-service flag, "T:<ms>" the time-out (leading digits, 0 without
// any); anything else is ignored. A run-task argument also makes the process a non-service one.
SchedulerCommandLine ParseSchedulerCommandLine(const std::vector<std::string>& args);

// True when an argument begins with "-RunTask=" (exact case).
bool HasRunTaskArgument(const std::vector<std::string>& args);
// The text after "-RunTask=" of the first such argument, trimmed; empty without one.
std::string GetRunTaskArgument(const std::vector<std::string>& args);

}  // namespace qvx
