/*
 * Keeps reporting calls out of each other's way: sessions sit in one list under their handles, a
 * record per thread tells which sessions that thread has locked, and one process-wide flag admits
 * a single report operation at a time. Cancel takes neither the call lock nor the report mutex, so
 * it gets through while a report runs. CSessionCall and CReportLock refuse instead of waiting when
 * the thread could be waiting for itself, so their users must test Busy() or Held().
 */
#include "WebReporting/ReportingSession.h"

#include <algorithm>
#include <condition_variable>
#include <vector>

#include "WebReporting/SessionDatabase.h"

namespace qvx {

namespace {

// A count and not a flag, so that the end of a nested scope does not unmark the outer one.
thread_local int32_t t_callbackDepth = 0;
// The sessions whose call lock the calling thread holds.
thread_local std::vector<const CReportingSession*> t_heldSessions;

// The report mutex as a flag under a plain mutex, so that a waiter can give up after the
// session's time-out.
struct ReportMutexState {
  std::mutex lock;
  std::condition_variable released;
  bool held = false;
};

ReportMutexState& ReportMutex() {
  static ReportMutexState state;
  return state;
}

}  // namespace

// data is created here because the other functions use it without a null test; its parts stay
// empty until a database is opened.
CReportingSession::CReportingSession(std::string sessionKey, std::string id)
    : key(std::move(sessionKey)), profileId(std::move(id)), data(new CSessionData) {}

CReportingSession::~CReportingSession() { CloseSessionDatabase(*this, /*fullRelease=*/true); }

void CReportingSession::Cancel() {
  // Keeps the analyzer from being freed or replaced between the test and the call on its context.
  std::lock_guard<std::mutex> state(stateLock);
  cancelled = true;
  if (data->analyzer) data->analyzer->Context().Cancel();
}

void* CSessionList::Add(std::shared_ptr<CReportingSession> session) {
  void* handle = session.get();
  std::lock_guard<std::mutex> guard(m_lock);
  m_sessions.emplace(handle, std::move(session));
  return handle;
}

std::shared_ptr<CReportingSession> CSessionList::Find(const void* handle) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_sessions.find(handle);
  return found == m_sessions.end() ? nullptr : found->second;
}

std::shared_ptr<CReportingSession> CSessionList::Remove(const void* handle) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_sessions.find(handle);
  if (found == m_sessions.end()) return nullptr;
  // Moved out so that the list's reference passes to the caller, and a session that ends with it
  // is destroyed after m_lock is released.
  std::shared_ptr<CReportingSession> session = std::move(found->second);
  m_sessions.erase(found);
  return session;
}

void CSessionList::Cancel(const std::string& key) const {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& [handle, session] : m_sessions) {
    if (session->key == key) session->Cancel();
  }
}

size_t CSessionList::Count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sessions.size();
}

CSessionList& Sessions() {
  // Sessions still open when the library is unloaded are freed with the list.
  static CSessionList list;
  return list;
}

CCallbackScope::CCallbackScope() { ++t_callbackDepth; }
CCallbackScope::~CCallbackScope() { --t_callbackDepth; }
bool CCallbackScope::Active() { return t_callbackDepth > 0; }

CSessionCall::CSessionCall(CReportingSession& session) : m_session(session) {
  if (std::find(t_heldSessions.begin(), t_heldSessions.end(), &session) != t_heldSessions.end()) {
    return;
  }
  m_lock = std::unique_lock<std::mutex>(session.callLock);
  t_heldSessions.push_back(&session);
}

CSessionCall::~CSessionCall() {
  if (!m_lock.owns_lock()) return;
  // A busy object returned above, so this removes only an entry its own constructor added. The
  // mutex itself is released afterwards, with m_lock.
  t_heldSessions.erase(std::find(t_heldSessions.begin(), t_heldSessions.end(), &m_session));
}

CReportLock::CReportLock(int32_t timeoutSeconds) {
  // A callback runs inside an operation that holds the mutex: waiting would deadlock.
  if (CCallbackScope::Active()) return;
  // Widened before the multiplication, as 32 bits would overflow from 2,147,484 seconds on.
  const int64_t ms = static_cast<int64_t>(std::max(timeoutSeconds, 0)) * 1000;
  ReportMutexState& state = ReportMutex();
  std::unique_lock<std::mutex> guard(state.lock);
  if (!state.released.wait_for(guard, std::chrono::milliseconds(ms), [&] { return !state.held; })) {
    return;
  }
  state.held = true;
  m_held = true;
}

CReportLock::~CReportLock() {
  if (!m_held) return;
  ReportMutexState& state = ReportMutex();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.held = false;
  }
  state.released.notify_one();
}

}  // namespace qvx
