/*
 * Installs, controls and removes the scheduler as a systemd unit or a desktop autostart entry, and
 * reports its events to systemd and syslog. The effective user id picks the machine's or the
 * user's side, for the unit path and for systemctl alike, so both must follow the same test. Text
 * builders quote the program path and data folder, WriteWholeFile puts the result in place, and
 * Run starts systemctl and turns its standard error into the error text. Install and Uninstall
 * judge by the unit file's presence alone, so the moment it is written or deleted decides what a
 * repeated call does.
 */
#include "scheduler/NTService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/options/SystemServices.h"
#include "platform/AtomicFile.h"
#include "platform/Daemon.h"
#include "platform/DataFolders.h"
#include "platform/ProgramStart.h"

namespace qvx {

namespace {

// Compared by value and not used as a duration: Run skips its deadline check when it gets this.
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
constexpr uint32_t kControlWaitMs = 5000;
// Tested before an append, so the kept text can pass it by almost one 4096-byte chunk. Beyond it
// the pipe is still emptied, but the bytes are dropped.
constexpr std::size_t kErrorOutputLimit = 64 * 1024;

bool IsRoot() { return geteuid() == 0; }

// An empty override becomes nullopt, so that no QUORVEX_DATA setting is written into the unit or
// the autostart entry.
std::optional<std::string> InstallingDataRoot() {
  const std::string root = platform::GetDataRootOverride();
  if (root.empty()) return std::nullopt;
  return root;
}

// Expects a path with a '/': without one, rfind gives npos and the whole path comes back.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Makes folder and the missing folders above it (mode 0755 less the umask).
bool MakeFolders(const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The error code decides, because create_directories also returns false when the folder was
  // there already.
  if (ec) error = GetSystemErrorText(ec.value());
  return !ec;
}

bool Exists(const std::string& path) {
  struct stat facts {};
  // lstat does not follow a symbolic link, so a unit that is a link counts as present even when
  // its target is gone.
  return lstat(path.c_str(), &facts) == 0;
}

// Writes text as the whole file at path (a temporary file renamed over it), mode 0644.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error) {
  if (!MakeFolders(FolderOf(path), error)) return false;
  std::error_code ec;
  if (!platform::WriteFileAtomically(path, text, ec, 0644)) {
    error = GetSystemErrorText(ec.value());
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path, std::string& error) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = GetSystemErrorText(errno);
  return false;
}

// Trailing line breaks and blanks are cut before the line is taken, so "first\nsecond \r\n\n"
// gives "second". Text of nothing but these gives an empty string, for which Run falls back to the
// exit status.
std::string LastLine(const std::string& text) {
  std::size_t end = text.size();
  while (true) {
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) {
      --end;
    }
    if (end == 0) return {};
    const std::size_t begin = text.rfind('\n', end - 1);
    const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
    std::string line = text.substr(start, end - start);
    if (!line.empty()) return line;
    end = start;
  }
}

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  // The steady clock keeps a time limit right when the system's clock is set during the wait.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

std::string CEventLogSource::EventText(ServiceEvent event) {
  const std::string name = std::string("\"") + kServiceDisplayName + "\"";
  switch (event) {
    case ServiceEvent::Started:
      return name + " started successfully.";
    case ServiceEvent::Installed:
      return name + " was successfully installed.";
    case ServiceEvent::Uninstalled:
      return name + " was successfully uninstalled.";
    case ServiceEvent::Stopped:
      return name + " stopped successfully.";
  }
  return name;
}

void CEventLogSource::Report(ServiceEvent event) {
  // openlog only keeps the ident and options; each call is one datagram to the system log.
  openlog("qvxsched", LOG_PID, LOG_DAEMON);
  syslog(LOG_DAEMON | LOG_INFO, "%s", EventText(event).c_str());
  closelog();
}

// Input and output go to /dev/null, and standard error comes back through a pipe. The pipe has to
// be read while waiting: a child that filled it would block in its write and never end.
bool CServiceControlManager::Run(const std::vector<std::string>& args, uint32_t timeoutMs,
                                 std::string& error) const {
  error.clear();
  platform::SpawnOptions options;
  options.program = "systemctl";
  if (m_userManager) options.args.push_back("--user");
  options.args.insert(options.args.end(), args.begin(), args.end());
  int errors[2] = {-1, -1};
  if (pipe2(errors, O_CLOEXEC) != 0) {
    error = GetSystemErrorText(errno);
    return false;
  }
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  options.standardInput = nothing;
  options.standardOutput = nothing;
  options.standardError = errors[1];
  platform::ChildProcess child;
  int startError = 0;
  const bool started = child.Start(options, startError);
  // The parent must drop its own write end, or the reader would never see the end of the pipe.
  close(errors[1]);
  if (nothing >= 0) close(nothing);
  if (!started) {
    close(errors[0]);
    error = GetSystemErrorText(startError);
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  std::string output;
  bool timedOut = false;
  int reader = errors[0];
  (void)fcntl(reader, F_SETFL, O_NONBLOCK);
  // Reads until the pipe is empty for now, which the non-blocking mode reports as EAGAIN. At the
  // end of the pipe or on another error it closes the reader and sets it to -1, which takes it out
  // of later polls and reads.
  const auto readSome = [&] {
    char chunk[4096];
    while (reader >= 0) {
      const ssize_t got = read(reader, chunk, sizeof chunk);
      if (got > 0) {
        if (output.size() < kErrorOutputLimit) output.append(chunk, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || errno != EAGAIN) {
        close(reader);
        reader = -1;
      }
      return;
    }
  };
  int status = -1;
  while (true) {
    // Looked at before the deadline, so a child that ended just as the time ran out still counts
    // as finished.
    if (child.TryWait(status)) {
      readSome();  // what it wrote last; a program it left running may keep the pipe open
      break;
    }
    // Without a pidfd the end of the child is looked for every 50 ms.
    int waitMs = child.WaitDescriptor() >= 0 ? -1 : 50;
    if (timeoutMs != kNoLimit) {
      const int64_t left = static_cast<int64_t>(timeoutMs) - MillisecondsSince(start);
      if (left <= 0) {
        timedOut = true;
        break;
      }
      // The wait is cut to the time left: with a limit of 5000 ms and 4980 gone, both the endless
      // wait and the 50 ms one become 20 ms.
      waitMs = waitMs < 0 ? static_cast<int>(left) : std::min(waitMs, static_cast<int>(left));
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (child.WaitDescriptor() >= 0) fds[count++] = {child.WaitDescriptor(), POLLIN, 0};
    if (reader >= 0) fds[count++] = {reader, POLLIN, 0};
    // A timeout or an interrupted poll just starts the next round, which looks at the child and
    // the clock again. With no descriptor left, poll only sleeps for waitMs.
    if (poll(fds, count, waitMs) > 0) readSome();
  }
  if (reader >= 0) close(reader);
  if (timedOut) {
    child.Terminate();
    // The child gets about two seconds (100 steps of 20 ms) after Terminate, then one SIGKILL. The
    // loop goes on until TryWait has collected it, so no zombie stays behind.
    for (int step = 0; !child.TryWait(status); ++step) {
      if (step == 100) kill(child.Pid(), SIGKILL);
      const struct timespec pause = {0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    error = GetSystemErrorText(ETIME);
    return false;
  }
  if (status == 0) return true;
  error = LastLine(output);
  if (error.empty()) error = "exit status " + std::to_string(status);
  return false;
}

// As an example, a"b%c becomes "a\"b%%c" with its outer quotes, and a TAB becomes \x09.
std::string QuoteForSystemd(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else if (u < 0x20 || u == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", u);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The two passes must stay in this order, as a reader undoes the string escapes first and the Exec
// quoting second. A '$' becomes \$ and then \\$, and one backslash ends up as four.
std::string QuoteDesktopExecArgument(const std::string& text) {
  // The quoting of the Exec key's rules...
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // ...written as a string value, whose own escapes are read first.
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::string ServiceUnitText(const std::string& program, const std::optional<std::string>& dataRoot,
                            bool systemUnit) {
  std::string text = "[Unit]\nDescription=";
  text += kServiceDisplayName;
  text += "\n# ";
  text += kServiceDescription;
  // With Type=notify, systemd counts the start as done only when ReportReady has sent its message,
  // and `systemctl start` waits for that.
  text += "\n\n[Service]\nType=notify\nExecStart=" + QuoteForSystemd(program) + "\n";
  if (dataRoot) text += "Environment=" + QuoteForSystemd("QUORVEX_DATA=" + *dataRoot) + "\n";
  // Pre- and post-commands outlive a stop of the service.
  text += "KillMode=process\n";
  if (systemUnit) {
    // The root service's named locks and socket: /run/quorvex/, made by systemd before the
    // start, so no user can make it first.
    text += "RuntimeDirectory=quorvex\nRuntimeDirectoryMode=0755\nRuntimeDirectoryPreserve=yes\n";
  }
  text += "\n[Install]\nWantedBy=";
  // A user's service manager has no multi-user.target; default.target is what it reaches at login.
  text += systemUnit ? "multi-user.target" : "default.target";
  text += "\n";
  return text;
}

std::string AutostartEntryText(const std::string& program,
                               const std::optional<std::string>& dataRoot) {
  std::string exec;
  // A desktop entry has no key for environment variables, so env sets the variable and then runs
  // the program.
  if (dataRoot) exec = "env " + QuoteDesktopExecArgument("QUORVEX_DATA=" + *dataRoot) + " ";
  exec += QuoteDesktopExecArgument(program) + " -nonservice";
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text += kServiceDisplayName;
  text += "\nComment=";
  text += kServiceDescription;
  text += "\nExec=" + exec + "\nNoDisplay=true\n";
  return text;
}

void CNTService::ReportReady() const {
  if (!m_nonService) platform::ReportServiceReady();
}

void CNTService::ReportStopping() const {
  if (!m_nonService) platform::ReportServiceStopping();
}

void CNTService::WriteEvent(ServiceEvent event) const {
  if (!m_nonService) CEventLogSource::Report(event);
}

std::string CNTService::ServiceUnitPath() {
  if (IsRoot()) return std::string("/etc/systemd/system/") + kServiceUnitName;
  return platform::GetUserConfigHome() + "/systemd/user/" + kServiceUnitName;
}

std::string CNTService::AutostartEntryPath() {
  return platform::GetUserConfigHome() + "/autostart/qvxsched.desktop";
}

// The unit has to be on disk before daemon-reload, which makes systemd read it, and enable then
// refers to it by name.
bool CNTService::Install(std::string& error) {
  error.clear();
  const std::string path = ServiceUnitPath();
  // Installed already: success, and the unit is left as it is.
  if (Exists(path)) return true;
  // The unit keeps the path this program runs from now. As an existing unit is not rewritten, a
  // moved program needs an uninstall before the next install.
  const std::string program = platform::GetExecutablePath();
  if (!WriteWholeFile(path, ServiceUnitText(program, InstallingDataRoot(), IsRoot()), error)) {
    return false;
  }
  const CServiceControlManager manager(!IsRoot());
  if (!manager.Run({"daemon-reload"}, kNoLimit, error) ||
      !manager.Run({"enable", kServiceUnitName}, kNoLimit, error)) {
    // Left behind, the unit would count as installed on the next try.
    std::string ignored;
    (void)DeleteFile(path, ignored);
    return false;
  }
  CEventLogSource::Report(ServiceEvent::Installed);
  return true;
}

bool CNTService::Uninstall(uint32_t timeoutMs, std::string& error) {
  error.clear();
  const std::string path = ServiceUnitPath();
  if (!Exists(path)) return true;
  const CServiceControlManager manager(!IsRoot());
  // The first failing step ends the chain and leaves its text in error. The file is deleted only
  // after stop and disable have succeeded, so an uninstall that failed there can be repeated. If
  // just the last reload fails, the file is already gone and the next call returns success at
  // once.
  if (!manager.Run({"stop", kServiceUnitName}, timeoutMs, error) ||
      !manager.Run({"disable", kServiceUnitName}, kNoLimit, error) || !DeleteFile(path, error) ||
      !manager.Run({"daemon-reload"}, kNoLimit, error)) {
    return false;
  }
  CEventLogSource::Report(ServiceEvent::Uninstalled);
  return true;
}

bool CNTService::ControlService(ServiceControl kind, std::string& error) {
  error.clear();
  if (kind == ServiceControl::Pause || kind == ServiceControl::Continue) {
    // The service accepts the stop control only.
    error = GetSystemErrorText(EOPNOTSUPP);
    return false;
  }
  const CServiceControlManager manager(!IsRoot());
  // A start that takes the service longer than kControlWaitMs to report ready gives the timeout
  // error; what is ended then is systemctl, not the service.
  return manager.Run({kind == ServiceControl::Start ? "start" : "stop", kServiceUnitName},
                     kControlWaitMs, error);
}

bool CNTService::InstallRunAtStartup(std::string& error) {
  error.clear();
  // Unlike Install, this replaces an existing entry, so a repeated call brings the program path
  // and data folder up to date.
  return WriteWholeFile(AutostartEntryPath(),
                        AutostartEntryText(platform::GetExecutablePath(), InstallingDataRoot()),
                        error);
}

bool CNTService::UninstallRunAtStartup(std::string& error) {
  error.clear();
  return DeleteFile(AutostartEntryPath(), error);
}

}  // namespace qvx
