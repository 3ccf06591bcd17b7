// CMyService: the scheduling daemon's process. In scheduler mode it holds the instance lock and
// the socket of docs/SchedulerSocket.md, runs the schedule engine on its scheduler thread and
// serves requests (run a task now, re-read the schedule, stop) and SIGTERM/SIGINT on the
// thread that calls ServiceMain. Started by systemd (service mode) it holds the Service lock,
// reports "READY=1" once its socket listens and "STOPPING=1" when a stop begins, and writes its
// start and stop to syslog; in the foreground (non-service mode) it holds the NonService lock.
// In run-task mode ("-RunTask=<UID>") it runs that one task and ends. ProcessShellCommand
// carries out the program's command line.
// Thread rule: ServiceMain and the commands on the program's main thread; OnStop and WriteLog
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/program/ActivityLog.h"
#include "scheduler/NTService.h"
#include "scheduler/SchedulerCommandLine.h"

namespace qvx {

class CScheduleEngine;

// True when a scheduler's engine runs: its service-mode or non-service-mode lock is held.
bool IsSchedulerRunning();

// True when a UID may be handed to a run-task process: not empty, no double quote, no control
// character.
bool IsRunnableTaskUid(const std::string& uid);

class CMyService : public CNTService {
 public:
  // args: the program's arguments after its name; nonService: run in the foreground (always so
  // in run-task mode).
  CMyService(std::vector<std::string> args, bool nonService);
  ~CMyService() override;
  CMyService(const CMyService&) = delete;
  CMyService& operator=(const CMyService&) = delete;

  // The service body: run-task mode or the scheduler loop. Returns the exit status: 1 when the
  // scheduler could not run (another one runs, its lock or socket failed), else 0.
  int ServiceMain();

  // Asks the scheduler to stop; a request before the engine exists stops it once it does.
  void OnStop() override;
  // Asks a scheduler running in the foreground to stop; with a time-out other than 0 waits for
  // it to end (polling every 10 ms). False, with error set, when the request cannot be sent or
  // the wait timed out.
  static bool StopOtherInstance(uint32_t timeoutMs, std::string& error);

  // One line of the schedule log, in order with the other thread's lines.
  void WriteLog(const std::string& text, int kind);

 private:
  int RunServiceLoop();
  void RunSingleTask();
  bool CreateIpcObjects();
  void CloseIpcObjects();
  void ProcessCommand(const std::string& packet);
  void SchedulerThreadProc();

  std::vector<std::string> m_args;
  bool m_runTaskMode = false;
  std::mutex m_lock;  // the service lock: the engine pointer, its reload flag, the log's order
  CScheduleEngine* m_engine = nullptr;
  std::atomic<bool> m_stopRequested{false};
  std::atomic<bool> m_loopRunning{false};  // a stop now is the service's stop (STOPPING=1)
  CActivityLogFile m_log;
  struct IpcObjects;
  std::unique_ptr<IpcObjects> m_ipc;
  int m_threadEnded = -1;  // eventfd set by the scheduler thread when it ends
};

// Carries out the command line; returns the exit status. Messages go to standard error as
// "Schedule Engine: " and the text, help to standard output. Without a command word and not in
// non-service mode the process must have been started by systemd ($NOTIFY_SOCKET): otherwise
// it ends at once with status 1 and no message.
int ProcessShellCommand(const SchedulerCommandLine& line, const std::vector<std::string>& args);

}  // namespace qvx
