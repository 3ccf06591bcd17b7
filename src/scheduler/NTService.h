// The service framework of qvxsched on Linux: CNTService, the small base of the scheduling
// service (the service/non-service flag, the readiness reports to systemd, OnStop, the install
// and control operations of the command words), CEventLogSource, which writes the service's
// events to syslog, and CServiceControlManager, which runs `systemctl` with an argument vector.
// In service mode qvxsched is a systemd Type=notify unit: the machine's
// (/etc/systemd/system/qvxsched.service, installed as root) or the user's
// (${XDG_CONFIG_HOME:-~/.config}/systemd/user/qvxsched.service, `systemctl --user`). In
// non-service mode it starts at the user's desktop login from the XDG autostart entry
// ${XDG_CONFIG_HOME:-~/.config}/autostart/qvxsched.desktop.
// Thread rule: the command operations on the program's main thread; OnStop, the readiness
// reports and the event writer from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

inline constexpr char kServiceUnitName[] = "qvxsched.service";
inline constexpr char kServiceDisplayName[] = "Quorvex Schedule Service";
inline constexpr char kServiceDescription[] =
    "Enables a user to schedule log analysis tasks using Quorvex";

// The events of the message table, each with the display name as %1.
enum class ServiceEvent { Started, Installed, Uninstalled, Stopped };

// The service's events in syslog: ident "qvxsched", facility daemon, priority info.
class CEventLogSource {
 public:
  // "\"Quorvex Schedule Service\" started successfully." and the others.
  static std::string EventText(ServiceEvent event);
  static void Report(ServiceEvent event);
};

// Runs `systemctl` (found on PATH) for the system's service manager, or with --user for the
// user's.
class CServiceControlManager {
 public:
  explicit CServiceControlManager(bool userManager) : m_userManager(userManager) {}
  // Runs systemctl with args and waits at most timeoutMs (0xFFFFFFFF: no limit). False with
  // error set to the last line it wrote on standard error ("exit status N" when it wrote
  // nothing), "Timer expired" when the wait passed its limit (systemctl is then ended), or the
  // system's text when it cannot be started ("No such file or directory" without systemctl).
  bool Run(const std::vector<std::string>& args, uint32_t timeoutMs, std::string& error) const;

 private:
  bool m_userManager;
};

// Text of a systemd unit value in double quotes, as systemd reads it back: '\', '"' and
// control characters escaped C-style, '%' doubled (specifiers). A '$' stays as it is: systemd
// expands variables neither in Environment= nor in the program path of ExecStart=.
std::string QuoteForSystemd(const std::string& text);
// One argument of a desktop entry's Exec key: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash inside them, '%' doubled, then the backslashes escaped again as a
// string value of the entry is.
std::string QuoteDesktopExecArgument(const std::string& text);

// The unit file of the service: the machine's (systemUnit) or the user's. dataRoot, when given,
// becomes its Environment= line.
std::string ServiceUnitText(const std::string& program, const std::optional<std::string>& dataRoot,
                            bool systemUnit);
// The autostart entry that starts `program -nonservice` at the user's login.
std::string AutostartEntryText(const std::string& program,
                               const std::optional<std::string>& dataRoot);

enum class ServiceControl { Start, Pause, Continue, Stop };

class CNTService {
 public:
  CNTService() = default;
  virtual ~CNTService() = default;
  CNTService(const CNTService&) = delete;
  CNTService& operator=(const CNTService&) = delete;

  void SetNonService(bool nonService) { m_nonService = nonService; }
  bool IsNonService() const { return m_nonService; }

  // The stop control (SIGTERM, systemd's stop, or a stop request).
  virtual void OnStop() = 0;

  // "READY=1" and "STOPPING=1" to systemd; nothing in non-service mode.
  void ReportReady() const;
  void ReportStopping() const;
  // An event of the message table to syslog; nothing in non-service mode.
  void WriteEvent(ServiceEvent event) const;

  // Service mode. Run as root they work on the machine's unit and systemctl, otherwise on the
  // user's unit and `systemctl --user`. Each gives false with error set on failure.
  // Install: writes the unit (an existing one counts as success and is left as it is), then
  // daemon-reload and enable.
  static bool Install(std::string& error);
  // Uninstall: stop (waiting at most timeoutMs), disable, delete the unit, daemon-reload. A
  // missing unit counts as success.
  static bool Uninstall(uint32_t timeoutMs, std::string& error);
  // Start and stop through systemctl, waiting at most 5,000 ms; pause and continue are not
  // supported ("Operation not supported").
  static bool ControlService(ServiceControl kind, std::string& error);

  // Non-service mode: the autostart entry, written as a whole file; removing a missing entry
  // counts as success.
  static bool InstallRunAtStartup(std::string& error);
  static bool UninstallRunAtStartup(std::string& error);

  // Where the unit and the autostart entry live for this process.
  static std::string ServiceUnitPath();
  static std::string AutostartEntryPath();

 private:
  bool m_nonService = false;
};

}  // namespace qvx
