// Reporting sessions of the web-reporting library: the session object, the list of the sessions
// the library issued (handles are looked up there, never trusted), the process-wide report
// mutex, and the guards that keep a caller's callback from re-entering the library's locks.
//
// Lock order, outermost first: a session's call lock, the report mutex, the session list, a
// session's state lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qvx {

inline constexpr int32_t kDefaultSessionTimeout = 60;

struct CSessionData;

class CReportingSession {
 public:
  CReportingSession(std::string sessionKey, std::string id);
  ~CReportingSession();
  CReportingSession(const CReportingSession&) = delete;
  CReportingSession& operator=(const CReportingSession&) = delete;

  // Sets the cancelled flag and the analysis context's cancel flag.
  void Cancel();

  const std::string key;
  const std::string profileId;

  // Held by every call on the session, so two threads' calls on one session run one after the
  // other.
  std::mutex callLock;
  // Guards what CancelReports reaches from another thread.
  std::mutex stateLock;
  // Set by CancelReports and never cleared.
  std::atomic<bool> cancelled{false};
  std::atomic<int32_t> lastError{0};
  std::atomic<int32_t> timeout{kDefaultSessionTimeout};
  // The database and what was read from it; used under callLock only (the analysis context it
  // holds is replaced under stateLock too).
  std::unique_ptr<CSessionData> data;
};

// The sessions the library issued, keyed by their handle. A session removed from the list
// lives on while a call that found it still runs, and is freed when that call returns.
class CSessionList {
 public:
  // Adds the session and gives its handle.
  void* Add(std::shared_ptr<CReportingSession> session);
  // The session of the handle; null for a handle the list does not hold (never dereferenced).
  std::shared_ptr<CReportingSession> Find(const void* handle) const;
  // Takes the handle out of the list; null when it is not there.
  std::shared_ptr<CReportingSession> Remove(const void* handle);
  // Cancels every session whose key equals the text exactly.
  void Cancel(const std::string& key) const;
  size_t Count() const;

 private:
  mutable std::mutex m_lock;
  std::map<const void*, std::shared_ptr<CReportingSession>> m_sessions;
};

// The library's one session list.
CSessionList& Sessions();

// Marks the calling thread as being inside one of the caller's callbacks while it lives.
class CCallbackScope {
 public:
  CCallbackScope();
  ~CCallbackScope();
  CCallbackScope(const CCallbackScope&) = delete;
  CCallbackScope& operator=(const CCallbackScope&) = delete;
  static bool Active();
};

// Calls the caller's callback with the calling thread marked as inside it.
template <typename Callback, typename... Args>
void InvokeCallback(Callback callback, Args... args) {
  CCallbackScope scope;
  callback(args...);
}

// Holds a session's call lock for one export. Busy() when the calling thread already holds it
// (a callback calling back into the session it came from).
class CSessionCall {
 public:
  explicit CSessionCall(CReportingSession& session);
  ~CSessionCall();
  CSessionCall(const CSessionCall&) = delete;
  CSessionCall& operator=(const CSessionCall&) = delete;
  bool Busy() const { return !m_lock.owns_lock(); }

 private:
  CReportingSession& m_session;
  std::unique_lock<std::mutex> m_lock;
};

// The process-wide report mutex, taken for at most the session's time-out (a negative one
// counts as 0). Never taken from inside a callback.
class CReportLock {
 public:
  explicit CReportLock(int32_t timeoutSeconds);
  ~CReportLock();
  CReportLock(const CReportLock&) = delete;
  CReportLock& operator=(const CReportLock&) = delete;
  bool Held() const { return m_held; }

 private:
  bool m_held = false;
};

}  // namespace qvx
