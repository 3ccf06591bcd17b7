/*
 * Hosts the schedule engine: the main thread waits for signals and socket requests while a second
 * thread runs the engine. ServiceMain either runs one named task and returns, or enters
 * RunServiceLoop, which takes the instance lock, opens the socket and starts the engine thread. A
 * stop is passed to the engine, and the loop ends once that thread reports its end through
 * m_threadEnded. m_lock guards the log, the engine pointer and the engine's reload flag. The
 * functions at the end map command words to service control, startup entries or a run in this
 * process.
 */
#include "scheduler/SchedulerService.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/core/schedule/ScheduleControl.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/options/SystemServices.h"
#include "platform/Daemon.h"
#include "platform/DataFolders.h"
#include "platform/FileLock.h"
#include "platform/ProgramStart.h"
#include "platform/ipc/LocalSocket.h"
#include "scheduler/ScheduleEngine.h"
#include "scheduler/TaskRunner.h"

namespace qvx {

namespace {

// Taken for the moment of testing for another scheduler and taking the instance lock, so two
// schedulers started together never both run.
constexpr char kSchedulerStartLock[] = "{02575DCF-1125-4200-B941-0D7F2E607677-Start}";
constexpr int kRequestReadMs = 1000;
constexpr std::size_t kLongestPacket = 4 + kScheduleCommandBlockSize;

// Reads the lowest byte first: 01 02 00 00 gives 513. The caller must have checked that there are
// four bytes; the cast to uint8_t keeps a negative char from spreading its sign bits.
uint32_t ReadUint32(const std::string& bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  }
  return value;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string DataRootFolder() {
  std::string root = GetDataPath("");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// A message box of the program: one line on standard error.
void ShowMessage(const std::string& text) {
  std::string line;
  // A run of line breaks becomes one space, so the two breaks Fail puts between its texts print as
  // a single blank.
  bool inBreak = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      if (!inBreak) line += ' ';
      inBreak = true;
    } else {
      line += c;
      inBreak = false;
    }
  }
  std::fprintf(stderr, "Schedule Engine: %s\n", line.c_str());
}

}  // namespace

// What the service loop owns while it runs. The instance lock must go last, so CloseIpcObjects
// closes the socket and the signal descriptor before it drops this object.
struct CMyService::IpcObjects {
  std::unique_ptr<platform::FileLock> instance;
  platform::LocalListener listener;
  int signals = -1;
};

bool IsSchedulerRunning() { return IsScheduleEngineRunning(); }

// The UID becomes part of a command-line argument, so an empty one, a double quote and control
// characters are refused. The unsigned cast keeps bytes from 0x80 up, as in UTF-8 text, from
// counting as below 0x20.
bool IsRunnableTaskUid(const std::string& uid) {
  if (uid.empty()) return false;
  for (const char c : uid) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

CMyService::CMyService(std::vector<std::string> args, bool nonService)
    : m_args(std::move(args)), m_log(GetDataFilePath("Schedule.log")) {
  m_runTaskMode = HasRunTaskArgument(m_args);
  SetNonService(nonService || m_runTaskMode);
  m_log.SetSource("Scheduler");
  m_threadEnded = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CMyService::~CMyService() {
  CloseIpcObjects();
  if (m_threadEnded >= 0) close(m_threadEnded);
}

void CMyService::WriteLog(const std::string& text, int kind) {
  // Code that already holds m_lock must not call this, since one thread cannot lock a std::mutex
  // twice.
  std::lock_guard<std::mutex> guard(m_lock);
  m_log.AddRecord(text, kind);
}

int CMyService::ServiceMain() {
  // A single-task run takes no instance lock, opens no socket and writes no service events, so it
  // can run beside a scheduler. The exit status is 0 whatever became of the task.
  if (m_runTaskMode) {
    RunSingleTask();
    return 0;
  }
  WriteEvent(ServiceEvent::Started);
  const int status = RunServiceLoop();
  WriteEvent(ServiceEvent::Stopped);
  return status;
}

void CMyService::OnStop() {
  // A stop that comes before the loop runs is reported by RunServiceLoop after ReportReady. The
  // flag is set before the lock is taken: if the engine is not registered yet, SchedulerThreadProc
  // finds the flag when it registers it, so the stop reaches the engine in either order.
  if (!m_stopRequested.exchange(true) && m_loopRunning.load()) ReportStopping();
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_engine != nullptr) m_engine->RequestStop();
}

void CMyService::SchedulerThreadProc() {
  const std::string program = platform::GetExecutablePath();
  CSystemScheduleClock clock;
  const ScheduleLogWriter log = [this](const std::string& text, int kind) { WriteLog(text, kind); };
  const std::string schedulePath = GetDataPath("Config") + "Schedule.cfg";
  CTaskRunner runner(FolderOf(program), DataRootFolder(), schedulePath, log);
  // The engine keeps references to the clock and the runner, so both are declared before it and
  // outlive it.
  CScheduleEngine engine(clock, runner, log, schedulePath, m_lock);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_runTaskMode) engine.SetRunTaskMode(GetRunTaskArgument(m_args));
    m_engine = &engine;
    // A stop asked for before the engine was there.
    if (m_stopRequested.load()) engine.RequestStop();
  }
  // Run is called without m_lock, because the engine's ticks and WriteLog take it themselves.
  engine.Run();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Cleared under the lock before the engine goes out of scope, so OnStop and ProcessCommand
    // cannot reach a destroyed engine.
    m_engine = nullptr;
  }
  const uint64_t one = 1;
  if (m_threadEnded >= 0) (void)!write(m_threadEnded, &one, sizeof one);
}

void CMyService::RunSingleTask() {
  std::jthread thread([this] { SchedulerThreadProc(); });
  thread.join();
}

bool CMyService::CreateIpcObjects() {
  m_ipc = std::make_unique<IpcObjects>();
  std::string error;
  const std::string socketPath = GetSchedulerSocketPath(error);
  if (socketPath.empty()) return false;
  std::error_code ec;
  if (!m_ipc->listener.Listen(socketPath, ec)) return false;
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // A signalfd receives a signal only while it is blocked, which RunServiceLoop has seen to. When
  // this function returns false m_ipc stays set, and the caller clears up through CloseIpcObjects.
  m_ipc->signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  return m_ipc->signals >= 0;
}

void CMyService::CloseIpcObjects() {
  if (!m_ipc) return;
  // The socket goes while the instance lock is still held, so it is never a newer scheduler's.
  m_ipc->listener.Close();
  if (m_ipc->signals >= 0) close(m_ipc->signals);
  m_ipc.reset();
}

int CMyService::RunServiceLoop() {
  // SIGTERM and SIGINT are read from a signalfd; they are blocked before any thread starts so
  // that every thread leaves them to it. Started programs get an open mask again.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  WriteLog(IsNonService() ? "Started as application" : "Started as service", kLogInfo);
  bool created = false;
  {
    std::error_code ec;
    platform::FileLock startLock;
    const std::optional<std::string> startPath = platform::NamedLockPath(kSchedulerStartLock, ec);
    if (startPath) {
      (void)startLock.Lock(*startPath, platform::FileLock::Mode::Exclusive,
                           platform::FileLock::Wait::Yes, ec);
    }
    if (IsSchedulerRunning()) {
      WriteLog("Scheduler already running", kLogError);
      WriteLog("Stopped", kLogInfo);
      return 1;
    }
    std::unique_ptr<platform::FileLock> instance =
        CreateOpenMutex(IsNonService() ? kSchedulerNonServiceLock : kSchedulerServiceLock);
    if (instance) {
      created = CreateIpcObjects();
      // Handed over even when CreateIpcObjects failed, so that CloseIpcObjects still closes the
      // socket before the lock goes.
      m_ipc->instance = std::move(instance);
    }
  }
  // Also reached when the instance lock was not obtained; m_ipc is then null and CloseIpcObjects
  // does nothing.
  if (!created) {
    CloseIpcObjects();
    WriteLog("Stopped", kLogInfo);
    return 1;
  }
  {
    // Joined at the end of this block, so the socket and the instance lock are kept until the
    // engine's thread has ended.
    std::jthread scheduler([this] { SchedulerThreadProc(); });
    // The socket listens: run-now requests work from here on.
    m_loopRunning.store(true);
    ReportReady();
    if (m_stopRequested.load()) ReportStopping();
    const uid_t self = getuid();
    const auto allowPeer = [self](uint32_t uid) { return uid == 0 || uid == self; };
    while (true) {
      pollfd fds[3] = {{m_threadEnded, POLLIN, 0},
                       {m_ipc->signals, POLLIN, 0},
                       {m_ipc->listener.Descriptor(), POLLIN, 0}};
      const int ready = poll(fds, 3, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        // Without a working poll no later stop could be received, and joining the engine's thread
        // would then wait without end; so the engine is stopped first.
        OnStop();
        break;
      }
      // The normal way out. A stop request alone does not end the loop, which goes on until the
      // engine's thread has written this descriptor.
      if (fds[0].revents != 0) break;
      if (fds[1].revents != 0) {
        signalfd_siginfo info{};
        // Empties the signalfd, as poll would otherwise return at once again; several pending
        // signals make one stop.
        while (read(m_ipc->signals, &info, sizeof info) > 0) {
        }
        OnStop();
      }
      if (fds[2].revents != 0) {
        const std::optional<std::string> packet =
            m_ipc->listener.AcceptPacket(kLongestPacket, kRequestReadMs, allowPeer);
        if (packet) ProcessCommand(*packet);
      }
    }
  }
  CloseIpcObjects();
  WriteLog("Stopped", kLogInfo);
  return 0;
}

void CMyService::ProcessCommand(const std::string& packet) {
  if (packet.size() < 4) return;
  // Each kind must have its exact length: 4 bytes for a stop or an update, kLongestPacket for a
  // run-now. Anything else is dropped.
  const uint32_t kind = ReadUint32(packet);
  if (kind == static_cast<uint32_t>(ScheduleMessageKind::Stop) && packet.size() == 4) {
    OnStop();
  } else if (kind == static_cast<uint32_t>(ScheduleMessageKind::Update) && packet.size() == 4) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_engine != nullptr) m_engine->RequestReloadLocked();
  } else if (kind == static_cast<uint32_t>(ScheduleMessageKind::RunTaskNow) &&
             packet.size() == kLongestPacket) {
    const std::optional<ScheduleCommandBlock> block =
        DecodeScheduleCommandBlock(std::string_view(packet).substr(4));
    if (!block || block->command != kScheduleCommandRunNow || !IsRunnableTaskUid(block->uid)) {
      return;
    }
    // Starts this same program for the one task: UID ab gives the argument "-RunTask=ab". The
    // engine here does not count it as its running task, so a scheduled task may run at the same
    // time.
    platform::SpawnOptions options;
    options.program = platform::GetExecutablePath();
    options.args = {kRunTaskPrefix + block->uid};
    platform::ChildProcess child;
    int error = 0;
    // Not waited for: the reaper collects it.
    (void)child.Start(options, error);
  }
}

bool CMyService::StopOtherInstance(uint32_t timeoutMs, std::string& error) {
  error.clear();
  // Looks at the non-service lock alone: when that is not open there is nothing to stop, and this
  // counts as success.
  if (!IsNamedMutexOpen(kSchedulerNonServiceLock)) return true;
  if (!SendScheduleStop(error)) return false;
  if (timeoutMs == 0) return true;
  const auto start = std::chrono::steady_clock::now();
  while (IsSchedulerRunning()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    // 0xFFFFFFFF waits without limit. With 5000, the first look after more than 5,000 ms gives up
    // with ETIMEDOUT, though the stop has been sent all the same.
    if (timeoutMs != 0xFFFFFFFFu && elapsed > static_cast<int64_t>(timeoutMs)) {
      error = GetSystemErrorText(ETIMEDOUT);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

namespace {

// A failed command word: its message and the failing call's text, as one message box.
int Fail(const std::string& message, const std::string& error) {
  ShowMessage(message + "\n\n" + error);
  return 1;
}

int RunScheduler(const std::vector<std::string>& args, bool nonService) {
  CMyService service(args, nonService);
  return service.ServiceMain();
}

int ProcessServiceCommand(const SchedulerCommandLine& line, const std::vector<std::string>& args) {
  std::string error;
  switch (line.command) {
    case SchedulerCommand::Run:
      // Not started by systemd: there is no service to run, and nothing to say.
      if (!platform::IsStartedByServiceManager()) return 1;
      return RunScheduler(args, false);
    case SchedulerCommand::Start:
      if (!CNTService::ControlService(ServiceControl::Start, error)) {
        return Fail("Cannot start the service.", error);
      }
      return 0;
    case SchedulerCommand::Pause:
      if (!CNTService::ControlService(ServiceControl::Pause, error)) {
        return Fail("Cannot pause the service.", error);
      }
      return 0;
    case SchedulerCommand::Continue:
      if (!CNTService::ControlService(ServiceControl::Continue, error)) {
        return Fail("Cannot continue the service.", error);
      }
      return 0;
    case SchedulerCommand::Stop:
      if (!CNTService::ControlService(ServiceControl::Stop, error)) {
        return Fail("Cannot stop the service.", error);
      }
      return 0;
    case SchedulerCommand::Install:
      if (!CNTService::Install(error)) return Fail("Cannot install the service.", error);
      return 0;
    case SchedulerCommand::InstallAndRun:
      if (!CNTService::Install(error)) return Fail("Cannot install the service.", error);
      // When the start fails, the service stays installed.
      if (!CNTService::ControlService(ServiceControl::Start, error)) {
        return Fail("Cannot start the service.", error);
      }
      return 0;
    case SchedulerCommand::Remove:
    case SchedulerCommand::StopAndUninstall:
      if (!CNTService::Uninstall(line.timeoutMs, error)) {
        return Fail("Cannot uninstall the service.", error);
      }
      return 0;
    // Only Help and Debug are left, and ProcessShellCommand deals with both before it gets here.
    default:
      return 0;
  }
}

int ProcessNonServiceCommand(const SchedulerCommandLine& line,
                             const std::vector<std::string>& args) {
  std::string error;
  switch (line.command) {
    case SchedulerCommand::Run:
    case SchedulerCommand::Start:
    case SchedulerCommand::Debug:
      return RunScheduler(args, true);
    // Outside the service all three words send a stop, and the time-out of 0 means its effect is
    // not waited for.
    case SchedulerCommand::Pause:
    case SchedulerCommand::Continue:
    case SchedulerCommand::Stop:
      if (!CMyService::StopOtherInstance(0, error)) {
        ShowMessage(error);
        return 1;
      }
      return 0;
    case SchedulerCommand::Install:
      if (!CNTService::InstallRunAtStartup(error)) {
        return Fail("Cannot install the program to run at startup.", error);
      }
      return 0;
    case SchedulerCommand::InstallAndRun:
      if (!CNTService::InstallRunAtStartup(error)) {
        return Fail("Cannot install the program to run at startup.", error);
      }
      // The scheduler runs in this process, so the command returns only when the scheduler ends.
      return RunScheduler(args, true);
    case SchedulerCommand::Remove:
      if (!CNTService::UninstallRunAtStartup(error)) {
        return Fail("Cannot uninstall the program to not run at startup.", error);
      }
      return 0;
    case SchedulerCommand::StopAndUninstall:
      // The startup entry is removed only after this succeeds; if the other scheduler outlasts the
      // time-out, the entry stays.
      if (!CMyService::StopOtherInstance(line.timeoutMs, error)) {
        ShowMessage("Cannot stop the program");
        return 1;
      }
      if (!CNTService::UninstallRunAtStartup(error)) {
        return Fail("Cannot uninstall the program to not run at startup.", error);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int ProcessShellCommand(const SchedulerCommandLine& line, const std::vector<std::string>& args) {
  // Tested before the non-service switch, so help prints the same text in either mode.
  if (line.command == SchedulerCommand::Help) {
    std::printf(
        "Quorvex Schedule Service\n\nIt should be managed from the main Quorvex "
        "application.\n");
    return 0;
  }
  // A "-RunTask=" argument sets nonService, and without a command word the command is Run, so it
  // passes through ProcessNonServiceCommand and RunScheduler to the single-task branch of
  // ServiceMain.
  if (line.nonService || line.command == SchedulerCommand::Debug) {
    return ProcessNonServiceCommand(line, args);
  }
  return ProcessServiceCommand(line, args);
}

}  // namespace qvx
