// The exported functions of libqvxreport.so (QvxReport.h). Each one checks its arguments, looks
// a session handle up in the library's session list (a handle it did not issue, or one already
// closed, gives 2 without being touched), runs the operation and turns every exception into a
// status: std::bad_alloc 3, anything else 1.
#include <memory>
#include <new>
#include <string>

#include "WebReporting/QvxReport.h"
#include "WebReporting/ReportCreation.h"
#include "WebReporting/ReportingSession.h"
#include "WebReporting/SessionDatabase.h"
#include "WebReporting/SessionLists.h"
#include "WebReporting/WebDataFolder.h"
#include "WebReporting/WebTranslation.h"
#include "WebReporting/WebUsers.h"
#include "foundation/files/FileUtils.h"

// C linkage keeps the plain symbol names callers look up, so an export cannot be overloaded, and a
// changed parameter list would still link with old callers. The visibility attribute exports the
// symbol even when the rest of the library is built hidden.
#define QVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using qvx::CReportingSession;
using qvx::CSessionCall;

// Building a std::string from a null pointer is undefined, so null becomes empty here. From then
// on a null argument and "" are the same to the operation.
std::string TextOf(const char* text) { return text == nullptr ? std::string() : text; }

// Runs the body of an export and passes its status through. No exception may cross the C boundary,
// and since the function is noexcept, one that escaped the handlers would end the process.
template <typename Work>
int Guarded(Work work) noexcept {
  try {
    // The bad_alloc handler has to stay ahead of the catch-all, which would otherwise take it and
    // report the general failure.
    return work();
  } catch (const std::bad_alloc&) {
    return QVX_REPORT_TOO_MUCH_MEMORY;
  } catch (...) {
    return QVX_REPORT_FAILED;
  }
}

// Runs work(session) with the session's call lock held; 2 for a handle the list does not hold,
// 7 when the calling thread is already inside a call on this session (a callback).
template <typename Work>
int OnSession(QvxSession handle, Work work) noexcept {
  return Guarded([&]() -> int {
    if (handle == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
    // This shared pointer keeps the session alive until the call returns, even when CloseSession
    // takes it out of the list on another thread meanwhile.
    const std::shared_ptr<CReportingSession> session = qvx::Sessions().Find(handle);
    if (!session) return QVX_REPORT_MISSING_ARGUMENT;
    // Declared after the session pointer, so it is destroyed first: the call is over before the
    // last reference to the session can go.
    CSessionCall call(*session);
    if (call.Busy()) return QVX_REPORT_BUSY;
    return work(*session);
  });
}

}  // namespace

QVX_EXPORT int GetReportDateFormat(QvxTextCallback callback, int* firstDayOfWeek) {
  // Argument checks such as this one can stand outside Guarded because they throw nothing.
  if (callback == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return Guarded([&]() -> int {
    std::string format;
    int32_t firstDay = 0;
    qvx::ReadReportDateFormat(format, firstDay);
    // The text belongs to this call, so the pointer is good only while the callback runs; a caller
    // that needs it longer copies it.
    qvx::InvokeCallback(callback, format.c_str());
    // The first day is optional and is stored after the callback has run, so a callback cannot
    // read it yet. If reading the format throws, the caller's variable is left as it was.
    if (firstDayOfWeek != nullptr) *firstDayOfWeek = firstDay;
    return QVX_REPORT_OK;
  });
}

QVX_EXPORT int GetProfileDisplayName(const char* profileId, QvxTextCallback callback) {
  if (callback == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return Guarded([&]() -> int {
    std::string name;
    // A null id arrives as an empty one, which is unusable and gives 4. The status is returned
    // unchanged, and the callback runs only for 0, so on failure the caller gets no text at all.
    const int32_t status = qvx::GetPublishedProfileName(TextOf(profileId), name);
    if (status == QVX_REPORT_OK) qvx::InvokeCallback(callback, name.c_str());
    return static_cast<int>(status);
  });
}

QVX_EXPORT int ValidateUser(const char* userName, const char* password, int mode) {
  return Guarded([&]() -> int {
    // A wrong name, a wrong password and an unknown mode all give the same status, so the caller
    // cannot tell which of them it was.
    return qvx::ValidateWebUser(mode, TextOf(userName), TextOf(password)) ? QVX_REPORT_OK
                                                                          : QVX_REPORT_NOT_ALLOWED;
  });
}

QVX_EXPORT int UserExists(const char* userName, int mode) {
  return Guarded([&]() -> int {
    // Needed only to satisfy the signature; whether the user may see every profile matters to
    // OpenSession, not here.
    bool allProfiles = false;
    return qvx::WebUserExists(TextOf(userName), mode, allProfiles) ? QVX_REPORT_OK
                                                                   : QVX_REPORT_NOT_ALLOWED;
  });
}

QVX_EXPORT int GetProfileList(QvxProfileCallback callback, const char* userName, int mode) {
  if (callback == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return Guarded([&]() -> int {
    // The callback runs once for each profile while the listing is still going on, and both texts
    // are good only during that call. A known user who may see no profile gets QVX_REPORT_OK
    // without a callback, while an unknown user gets QVX_REPORT_NOT_ALLOWED.
    const bool known = qvx::ListPublishedProfiles(
        TextOf(userName), mode, [&](const std::string& id, const std::string& name) {
          qvx::InvokeCallback(callback, id.c_str(), name.c_str());
        });
    return known ? QVX_REPORT_OK : QVX_REPORT_NOT_ALLOWED;
  });
}

QVX_EXPORT int OpenSession(const char* sessionKey, const char* profileId, const char* userName,
                           int mode, QvxSession* session) {
  // The handle is cleared before anything can fail, so every later error return leaves the caller
  // with null instead of an old value.
  if (session == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  *session = nullptr;
  return Guarded([&]() -> int {
    const std::string id = TextOf(profileId);
    bool allProfiles = false;
    // Also fills allProfiles, which the permission check further down depends on, so this call has
    // to come first.
    if (!qvx::WebUserExists(TextOf(userName), mode, allProfiles)) return QVX_REPORT_NOT_ALLOWED;
    // Only published profiles, named by an id that cannot leave their folders.
    if (!qvx::IsUsableProfileId(id) || !qvx::FileExists(qvx::PublishedMarkerPath(id))) {
      return QVX_REPORT_NOT_ALLOWED;
    }
    // The per-profile list is read only for users without the all-profiles right. In mode 1 that
    // right is always given, so the list is not consulted there.
    if (!allProfiles && !qvx::IsProfileUserAllowed(id, TextOf(userName))) {
      return QVX_REPORT_NOT_ALLOWED;
    }
    // The caller receives only the handle that Add returns; the list takes over the owning
    // pointer. If either step throws, the handle stays null.
    auto created = std::make_shared<CReportingSession>(TextOf(sessionKey), id);
    *session = static_cast<QvxSession>(qvx::Sessions().Add(std::move(created)));
    return QVX_REPORT_OK;
  });
}

QVX_EXPORT int CloseSession(QvxSession handle) {
  // Uses Guarded instead of OnSession and so does not take the session's call lock. Closing
  // therefore neither waits for a running report nor gives QVX_REPORT_BUSY when done from a
  // callback.
  return Guarded([&]() -> int {
    if (handle == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
    // Taken out of the list at once; a call still running on it frees it when it returns.
    return qvx::Sessions().Remove(handle) ? QVX_REPORT_OK : QVX_REPORT_MISSING_ARGUMENT;
  });
}

QVX_EXPORT int OpenDatabase(QvxSession handle) {
  return OnSession(handle, [](CReportingSession& s) -> int {
    return static_cast<int>(qvx::OpenSessionDatabase(s));
  });
}

QVX_EXPORT int CloseDatabase(QvxSession handle) {
  return OnSession(handle, [](CReportingSession& s) -> int {
    return static_cast<int>(qvx::CloseDatabaseOfSession(s));
  });
}

QVX_EXPORT int GetTableList(QvxSession handle, int tableType, QvxTableCallback callback) {
  if (callback == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  // The callback runs with the session's call lock held. If it calls an export that goes through
  // OnSession with the same handle, it gets QVX_REPORT_BUSY.
  return OnSession(handle, [&](CReportingSession& s) -> int {
    return static_cast<int>(qvx::ListSessionTables(
        s, tableType,
        [&](const std::string& id, const std::string& group, const std::string& title) {
          qvx::InvokeCallback(callback, id.c_str(), group.c_str(), title.c_str());
        }));
  });
}

QVX_EXPORT int GetTimeRange(QvxSession handle, int32_t* firstTime, int32_t* lastTime,
                            int* defaultDateRange) {
  if (firstTime == nullptr || lastTime == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return OnSession(handle, [&](CReportingSession& s) -> int {
    s.lastError = 0;
    const qvx::CSessionData& data = *s.data;
    // With no database open the status is still QVX_REPORT_OK and none of the outputs is written,
    // so a caller that must tell the difference sets its variables beforehand.
    if (data.database) {
      *firstTime = data.firstTime;
      *lastTime = data.lastTime;
      if (defaultDateRange != nullptr) *defaultDateRange = data.defaultDateRange;
    }
    return QVX_REPORT_OK;
  });
}

QVX_EXPORT int GetAvailableFilters(QvxSession handle, QvxTextCallback callback) {
  if (callback == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return OnSession(handle, [&](CReportingSession& s) -> int {
    // The assignment both records the failure in the session and supplies the return value.
    if (!s.data->options) return s.lastError = QVX_REPORT_FAILED;
    s.lastError = 0;
    const std::string text = qvx::BuildFilterDefinitions(s);
    qvx::InvokeCallback(callback, text.c_str());
    return QVX_REPORT_OK;
  });
}

QVX_EXPORT int CreateReport(QvxSession handle, const char* tableId, const char* parameter,
                            int32_t periodStart, int32_t periodEnd, const char* viewState,
                            QvxReportCallback callback) {
  if (tableId == nullptr || callback == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return OnSession(handle, [&](CReportingSession& s) -> int {
    // Shares CreateSessionReport with ExportReport: here the callback is set and the file name is
    // empty. A null parameter becomes empty text, but viewState is handed on as it came, null
    // included.
    return static_cast<int>(qvx::CreateSessionReport(s, tableId, TextOf(parameter), periodStart,
                                                     periodEnd, viewState, callback, ""));
  });
}

QVX_EXPORT int ExportReport(QvxSession handle, const char* tableId, const char* parameter,
                            int32_t periodStart, int32_t periodEnd, const char* viewState,
                            const char* fileName) {
  if (tableId == nullptr || fileName == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return OnSession(handle, [&](CReportingSession& s) -> int {
    // The reverse of CreateReport: no callback, and a file name to write to.
    return static_cast<int>(qvx::CreateSessionReport(s, tableId, TextOf(parameter), periodStart,
                                                     periodEnd, viewState, nullptr, fileName));
  });
}

QVX_EXPORT int CancelReports(const char* sessionKey) {
  if (sessionKey == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return Guarded([&]() -> int {
    // Works by the session key's text, not by a handle, and without the call lock, so it does not
    // have to wait for the report it is meant to stop. The status does not say whether a session
    // had that key.
    qvx::Sessions().Cancel(sessionKey);
    return QVX_REPORT_OK;
  });
}

QVX_EXPORT int SetTimeout(QvxSession handle, int seconds) {
  return OnSession(handle, [&](CReportingSession& s) -> int {
    s.lastError = 0;
    // Stored as given, without a range check. Because the call lock is held, the value cannot
    // change while another OnSession call is working on the session.
    s.timeout = seconds;
    return QVX_REPORT_OK;
  });
}

QVX_EXPORT int TranslateString(QvxTextCallback callback, const char* section, const char* text,
                               int byKey) {
  if (callback == nullptr) return QVX_REPORT_MISSING_ARGUMENT;
  return Guarded([&]() -> int {
    // Any non-zero byKey selects the lookup by key. Null section or text is looked up as empty
    // text.
    const std::string value = byKey != 0
                                  ? qvx::LookupTranslationByKey(TextOf(section), TextOf(text))
                                  : qvx::LookupTranslationByText(TextOf(section), TextOf(text));
    qvx::InvokeCallback(callback, value.c_str());
    return QVX_REPORT_OK;
  });
}

QVX_EXPORT int UpdateTranslation(void) {
  return Guarded(
      []() -> int { return qvx::LoadTranslation() ? QVX_REPORT_OK : QVX_REPORT_FAILED; });
}
