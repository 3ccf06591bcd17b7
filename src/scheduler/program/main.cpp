// qvxsched: the scheduling daemon. It runs the data root's schedule in the foreground
// (-nonservice or -debug), runs one task with -RunTask=<UID>, or asks a running one to stop.
#include <string>
#include <vector>

#include "scheduler/SchedulerCommandLine.h"
#include "scheduler/SchedulerService.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return qvx::ProcessShellCommand(qvx::ParseSchedulerCommandLine(args), args);
}
