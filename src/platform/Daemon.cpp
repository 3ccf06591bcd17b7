/*
 * Tells systemd of start and stop through sd_notify, ignoring the result, so a report that fails
 * to send does not hold up the caller.
 */
#include "platform/Daemon.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace qvx::platform {

bool IsStartedByServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && *socket != '\0';
}

void ReportServiceReady() {
  if (IsStartedByServiceManager()) (void)sd_notify(0, "READY=1");
}

void ReportServiceStopping() {
  if (IsStartedByServiceManager()) (void)sd_notify(0, "STOPPING=1");
}

}  // namespace qvx::platform
