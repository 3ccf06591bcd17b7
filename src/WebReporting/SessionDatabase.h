// A reporting session's analysis database: opened read-only, with the options, profile and
// table definitions rebuilt from the settings snapshot stored in it (not from the current
// settings files; only Domains.cfg is read afresh), and reopened cheaply while the file is
// unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "WebReporting/ReportAnalyzer.h"
#include "app/core/program/ProgramOptions.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/database/AnalysisDbFolder.h"
#include "profile/settings/Profile.h"

namespace qvx {

class CReportingSession;

struct CSessionData {
  std::string databasePath;  // empty until first worked out
  bool pathWorkedOut = false;
  std::string databaseStamp;
  bool snapshotLoaded = false;
  std::unique_ptr<CAnalysisDbFolder> treeCopy;
  std::unique_ptr<CProgramOptions> options;
  std::unique_ptr<CProfile> profile;
  std::unique_ptr<CReportAnalyzer> analyzer;
  std::unique_ptr<CAnalysisDatabase> database;
  int32_t firstTime = 0;
  int32_t lastTime = 0;
  int32_t defaultDateRange = 1;
  int32_t viewStyle = 1;
  int32_t chartMode = 2;
  // How many streams the storage opened for the session (every stream it reads goes through
  // OpenSessionStream), and whether the last open was handed the tree copy.
  int32_t streamsOpened = 0;
  bool lastOpenUsedTreeCopy = false;
};

// Opens a stream of the session's open database for reading, counting it in streamsOpened
// when the storage opened it.
bool OpenSessionStream(CSessionData& data, const std::string& streamPath);

// Opens the session's database (the session's call lock held). 0 or the status: 7 report mutex
// not obtained, 9 cancelled, 4 no usable path or no file, 6 the lock file held by a writer or
// the storage in use, 5 a damaged snapshot or storage, 1 anything else.
int32_t OpenSessionDatabase(CReportingSession& session);
// Closes the storage; with fullRelease also drops the snapshot, the options, the profile, the
// analysis context and the tree copy. False when closing the storage failed.
bool CloseSessionDatabase(CReportingSession& session, bool fullRelease);
// CloseDatabase: takes the report mutex (7 when not obtained), closes keeping the snapshot.
int32_t CloseDatabaseOfSession(CReportingSession& session);

// The status of a failure text of the storage or of a report run: "Storage file does not
// exist." 4; "Sharing violation" 6; "Storage file corrupted", "Invalid storage file" and
// "Database corrupted" 5; texts beginning "Too much memory" or "The report is too large to be
// generated" 3; "Timeout" 7; any other 1.
int32_t StatusOfFailureText(const std::string& text);

}  // namespace qvx
