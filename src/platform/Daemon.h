// A daemon's readiness reports to systemd (sd_notify): whether the process was started by the
// service manager as a Type=notify unit, "READY=1" once it serves, "STOPPING=1" when a stop
// begins. A process not started so reports nothing. libsystemd is linked only into the program
// that uses this file (qvxsched), never into the other programs.
// Thread rule: any thread (sd_notify opens a socket of its own for each report).
#pragma once

namespace qvx::platform {

// True when $NOTIFY_SOCKET is set: the service manager waits for this process's reports.
bool IsStartedByServiceManager();

// "READY=1": the service is up; `systemctl start` returns now. Nothing without a service manager.
void ReportServiceReady();
// "STOPPING=1": the service has begun to stop. Nothing without a service manager.
void ReportServiceStopping();

}  // namespace qvx::platform
