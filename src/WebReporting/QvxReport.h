/* libqvxreport.so: the web-reporting library's C interface.
 *
 * A web server loads the library (dlopen) and calls these functions by name. Every function
 * returns one of the status codes below; texts come back only through the caller's callbacks, as
 * NUL-terminated UTF-8 texts valid during the callback. Times are 32-bit signed seconds since
 * 1970-01-01 UTC. The library starts no thread, writes nothing to standard output or error and
 * never ends the process; whatever it is handed, it answers with a status.
 *
 * Call order: UpdateTranslation when the report language may have changed; ValidateUser or
 * UserExists, GetProfileList, GetProfileDisplayName, GetReportDateFormat and TranslateString need
 * no session; OpenSession (then SetTimeout); OpenDatabase; GetTableList, GetAvailableFilters,
 * GetTimeRange; CloseDatabase at the end of each request (an open database keeps the profile's
 * next analysis waiting); CloseSession. Calls on one session are serialised; CancelReports
 * stops every session opened with the given key, from any thread. */
#ifndef QVX_WEBREPORTING_QVXREPORT_H
#define QVX_WEBREPORTING_QVXREPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
enum {
  QVX_REPORT_OK = 0,
  QVX_REPORT_FAILED = 1,           /* any other failure */
  QVX_REPORT_MISSING_ARGUMENT = 2, /* a required argument is null, or a handle not issued */
  QVX_REPORT_TOO_MUCH_MEMORY = 3,
  QVX_REPORT_NO_DATABASE = 4,
  QVX_REPORT_DAMAGED_DATABASE = 5,
  QVX_REPORT_DATABASE_IN_USE = 6,
  QVX_REPORT_BUSY = 7,        /* busy, a time limit passed, or called from a callback */
  QVX_REPORT_NOT_ALLOWED = 8, /* user unknown, wrong password or profile not allowed */
  QVX_REPORT_CANCELLED = 9
};

/* Authentication modes: 0 name and password against WebServer.cfg; 1 an account name that the
 * web server has already authenticated, matched against the "WinUser:" patterns (the library
 * authorises it and does not check any password). */

typedef struct QvxReportingSession* QvxSession;

typedef void (*QvxTextCallback)(const char* text);
typedef void (*QvxProfileCallback)(const char* profileId, const char* displayName);
typedef void (*QvxTableCallback)(const char* tableId, const char* group, const char* title);
typedef void (*QvxReportCallback)(int code, const char* text);

int GetReportDateFormat(QvxTextCallback callback, int* firstDayOfWeek);
int GetProfileDisplayName(const char* profileId, QvxTextCallback callback);
int ValidateUser(const char* userName, const char* password, int mode);
int UserExists(const char* userName, int mode);
int GetProfileList(QvxProfileCallback callback, const char* userName, int mode);
int OpenSession(const char* sessionKey, const char* profileId, const char* userName, int mode,
                QvxSession* session);
int CloseSession(QvxSession session);
int OpenDatabase(QvxSession session);
int CloseDatabase(QvxSession session);
int GetTableList(QvxSession session, int tableType, QvxTableCallback callback);
int GetTimeRange(QvxSession session, int32_t* firstTime, int32_t* lastTime, int* defaultDateRange);
int GetAvailableFilters(QvxSession session, QvxTextCallback callback);
int CreateReport(QvxSession session, const char* tableId, const char* parameter,
                 int32_t periodStart, int32_t periodEnd, const char* viewState,
                 QvxReportCallback callback);
int ExportReport(QvxSession session, const char* tableId, const char* parameter,
                 int32_t periodStart, int32_t periodEnd, const char* viewState,
                 const char* fileName);
int CancelReports(const char* sessionKey);
int SetTimeout(QvxSession session, int seconds);
int TranslateString(QvxTextCallback callback, const char* section, const char* text, int byKey);
int UpdateTranslation(void);

#ifdef __cplusplus
}
#endif

#endif /* QVX_WEBREPORTING_QVXREPORT_H */
