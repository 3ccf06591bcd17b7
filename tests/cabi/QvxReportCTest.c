/* Loads libqvxreport.so from C through dlopen, as a web server does: each of the 18 exports is
   found by name, and the calls that need no data answer with their status codes: a null
   callback or handle gives 2, a user nobody knows 8. Usage: QvxReportCTest LIBRARY. Exits 0
   when every check holds, 1 otherwise (each failed check is printed). */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "WebReporting/QvxReport.h"

static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

static const char* const kNames[] = {
    "GetReportDateFormat", "GetProfileDisplayName", "ValidateUser",  "UserExists",
    "GetProfileList",      "OpenSession",           "CloseSession",  "OpenDatabase",
    "CloseDatabase",       "GetTableList",          "GetTimeRange",  "GetAvailableFilters",
    "CreateReport",        "ExportReport",          "CancelReports", "SetTimeout",
    "TranslateString",     "UpdateTranslation"};

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: QvxReportCTest LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    if (dlsym(library, kNames[i]) == NULL) {
      fprintf(stderr, "export %s missing\n", kNames[i]);
      ++failures;
    }
  }
  if (failures != 0) return 1;
  typedef int (*SessionFn)(QvxSession);
  typedef int (*OpenSessionFn)(const char*, const char*, const char*, int, QvxSession*);
  typedef int (*UserExistsFn)(const char*, int);
  SessionFn closeSession = (SessionFn)dlsym(library, "CloseSession");
  SessionFn openDatabase = (SessionFn)dlsym(library, "OpenDatabase");
  OpenSessionFn openSession = (OpenSessionFn)dlsym(library, "OpenSession");
  UserExistsFn userExists = (UserExistsFn)dlsym(library, "UserExists");
  QvxSession session = (QvxSession)(void*)&failures;
  CHECK(closeSession(NULL) == QVX_REPORT_MISSING_ARGUMENT);
  CHECK(openDatabase(session) == QVX_REPORT_MISSING_ARGUMENT); /* not issued by the library */
  CHECK(openSession("k", "p", "nobody", 0, NULL) == QVX_REPORT_MISSING_ARGUMENT);
  CHECK(openSession("k", "p", "nobody", 0, &session) == QVX_REPORT_NOT_ALLOWED);
  CHECK(session == NULL);
  CHECK(userExists("nobody", 0) == QVX_REPORT_NOT_ALLOWED);
  CHECK(dlclose(library) == 0);
  return failures == 0 ? 0 : 1;
}
