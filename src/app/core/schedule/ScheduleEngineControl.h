// Starting and stopping the schedule engine from the desktop: the scheduler program qvxsched is
// run with its install words, as a service of the user's service manager where there is one, or
// started at login (and at once) where there is none. UI thread; each call blocks at most about
// 4 seconds.
#pragma once

#include <string>

namespace qvx {

// How long each run of the scheduler program is waited for.
inline constexpr int kSchedulerProgramWaitMs = 2000;

// "qvxsched" beside the running program.
std::string DefaultSchedulerProgram();

// Runs `program -installandrun` in the program's folder and waits for it at most 2,000 ms. When
// no engine runs afterwards (no user service manager: containers, some desktops, CI), starts
// `program -installandrun -nonservice`, which writes the login autostart entry and goes on
// running as the scheduler in a session of its own; that one is waited for until its engine
// runs, it ends, or 2,000 ms pass. A program that cannot be started is not reported: the
// engine's state tells.
void StartScheduleEngine(const std::string& program);

// Runs `program -stopanduninstall`, with `-nonservice` when the running engine is the
// foreground scheduler's (its lock is held), and waits for it at most 2,000 ms.
void StopScheduleEngine(const std::string& program);

}  // namespace qvx
