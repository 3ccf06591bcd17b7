/*
 * Opens a session's analysis database read-only and rebuilds options, profile and report context
 * from the records stored in it. OpenSessionDatabase works out the path once, gives up when a
 * writer holds the lock file, and reads the snapshot again only when none is loaded or the file's
 * stamp has changed; otherwise the earlier objects and the copy of the folder tree are used again.
 * A plain close keeps those for the next open, a full release drops them.
 */
#include "WebReporting/SessionDatabase.h"

#include <cstring>

#include "WebReporting/ReportingSession.h"
#include "WebReporting/WebDataFolder.h"
#include "WebReporting/WebUsers.h"
#include "engine/analyzer/AnalysisCacheInfo.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/files/PathUtils.h"
#include "platform/FileLock.h"
#include "profile/filters/Filter.h"

namespace qvx {

namespace {

constexpr char kDashboardSectionName[] = "DynamicReportDashboard";
constexpr char kReportContentsSectionName[] = "ReportContents";

// Each byte is widened before the shift, so a high top byte does not shift into the sign of an
// int. The hex bytes 10 27 00 00 give 10,000. The caller must have checked that four bytes are
// there.
int32_t ReadLe32(const uint8_t* bytes) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

// Reads the snapshot records of the open database and rebuilds options, profile and analysis
// context from them; false, with the old ones kept, when a record is missing or malformed.
bool LoadDatabaseSnapshot(CReportingSession& session) {
  CSessionData& data = *session.data;
  CAnalysisDatabase& database = *data.database;
  const std::string stream = database.GetFirstStreamName({kCacheInfoFolder});
  if (stream.empty() || !OpenSessionStream(data, stream)) return false;
  uint32_t length = 0;
  const uint8_t* record = database.ReadRecord(length);
  // Records come in a fixed order: the version, the first and last time, two flag bytes, then five
  // texts that end in a zero byte. One bad record makes ok false, and the reads after it are
  // skipped.
  bool ok = record != nullptr && length == 4 && ReadLe32(record) == kCacheInfoVersion;
  int32_t firstTime = 0;
  int32_t lastTime = 0;
  bool flagA = false;
  bool flagB = false;
  if (ok) {
    record = database.ReadRecord(length);
    ok = record != nullptr && length == 8;
    if (ok) {
      firstTime = ReadLe32(record);
      lastTime = ReadLe32(record + 4);
    }
  }
  if (ok) {
    record = database.ReadRecord(length);
    ok = record != nullptr && length == 2;
    if (ok) {
      flagA = record[0] != 0;
      flagB = record[1] != 0;
    }
  }
  std::string texts[5];
  for (int i = 0; ok && i < 5; ++i) {
    record = database.ReadRecord(length);
    ok = record != nullptr && length > 0 && record[length - 1] == 0;
    // The closing zero is left off, so a record of length 1 gives an empty text. Texts 0 and 1 are
    // read only to reach the three used below.
    if (ok) texts[i].assign(reinterpret_cast<const char*>(record), length - 1);
  }
  // CloseStreams stands first in the test so that it runs after a bad record too. Nothing in the
  // session has been replaced up to this point.
  if (!database.CloseStreams() || !ok) return false;

  CIniFile profileIni;
  CIniFile optionsIni;
  CIniFile tablesIni;
  profileIni.ParseText(texts[2]);
  optionsIni.ParseText(texts[3]);
  tablesIni.ParseText(texts[4]);

  {
    std::lock_guard<std::mutex> state(session.stateLock);
    // The analyzer refers to the profile and the options, so it goes first. It alone needs
    // stateLock, because Cancel reaches it from other threads.
    data.analyzer.reset();
  }
  data.profile.reset();
  data.options.reset();

  auto options = std::make_unique<CProgramOptions>(NoDataRootPreparation{});
  options->options.ReadMainCfg(optionsIni);
  options->options.domains.Clear();
  options->options.domains.LoadStateCodes();
  options->options.domains.LoadDomainDefinitions(LocateDataFolder("Config") + kDomainsFileName);
  // Made from the domains just loaded. Table definitions and profile are both read with this
  // lookup, so the domains must be complete before either.
  const CountryCodeLookup countryCodes = CountryCodesOf(options->options.domains);
  ReadTableDefinitions(tablesIni, options->tableDefinitions.tables, &countryCodes,
                       /*newlyAddedValue=*/false, /*replaceExisting=*/true,
                       /*insertAfterPrevious=*/false);
  options->reportContents.Read(optionsIni, kReportContentsSectionName);
  options->dashboardItems.Read(optionsIni, kDashboardSectionName, &options->tableDefinitions);

  auto profile = std::make_unique<CProfile>(options->options, &options->tableDefinitions);
  profile->ReadFromIni(profileIni, &countryCodes);
  // The analyzer keeps references to the options and the profile. Both live on the heap, so moving
  // their unique_ptrs below leaves the references valid.
  auto analyzer = std::make_unique<CReportAnalyzer>(options->options, *profile,
                                                    options->reportContents, flagA, flagB);
  // A cancel that came while data.analyzer was empty had no context to reach, so it is passed on
  // here.
  if (session.cancelled) analyzer->Context().Cancel();

  data.options = std::move(options);
  data.profile = std::move(profile);
  data.firstTime = firstTime;
  data.lastTime = lastTime;
  std::lock_guard<std::mutex> state(session.stateLock);
  data.analyzer = std::move(analyzer);
  return true;
}

// Fails the open: the status, and the release a failed open makes.
int32_t Fail(CReportingSession& session, int32_t status, bool fullRelease) {
  CloseSessionDatabase(session, fullRelease);
  session.lastError = status;
  return status;
}

}  // namespace

int32_t StatusOfFailureText(const std::string& text) {
  if (text == "Storage file does not exist.") return 4;
  if (text == "Sharing violation") return 6;
  if (text == "Storage file corrupted" || text == "Invalid storage file" ||
      text == "Database corrupted") {
    return 5;
  }
  // rfind with position 0 can match only at the start, so these two are prefix tests and more text
  // may follow; the others must match whole.
  if (text.rfind("Too much memory", 0) == 0 ||
      text.rfind("The report is too large to be generated", 0) == 0) {
    return 3;
  }
  if (text == "Timeout") return 7;
  return 1;
}

bool OpenSessionStream(CSessionData& data, const std::string& streamPath) {
  if (!data.database || !data.database->OpenReadStream(streamPath, false)) return false;
  ++data.streamsOpened;
  return true;
}

int32_t OpenSessionDatabase(CReportingSession& session) {
  CReportLock reportLock(session.timeout);
  if (!reportLock.Held()) return session.lastError = 7;
  if (session.cancelled) return session.lastError = 9;
  session.lastError = 0;
  CSessionData& data = *session.data;
  // A database that is already open is used as it is; its stamp is not compared again until it has
  // been closed.
  if (data.database) return 0;

  if (!data.pathWorkedOut) {
    // Set before the id is tested, so an unusable id is not tried again: the path stays empty and
    // later opens end with 4 below.
    data.pathWorkedOut = true;
    if (IsUsableProfileId(session.profileId)) {
      COptions options{NoDataRootPreparation{}};
      ReloadWebOptions(options);
      data.databasePath =
          AddBackslash(options.LogCacheDir) + "AnalysisCache/" + session.profileId + ".db";
      data.viewStyle = options.DynamicReportViewStyle;
      data.chartMode = options.DynamicReportChartMode;
      data.defaultDateRange = options.DynamicReportDefaultDateRange;
    }
  }
  if (data.databasePath.empty() || !FileExists(data.databasePath)) {
    return session.lastError = 4;
  }

  // A writer (an analysis of the profile) holds the lock file while it works; a missing lock
  // file means there is none. The file is never deleted or created here.
  const platform::LockFileState lockState =
      platform::ProbeLockFile(GetDatabaseLockPath(data.databasePath));
  // The full release drops the earlier snapshot as well, so the next open reads what the writer
  // has left.
  if (lockState == platform::LockFileState::Held) return Fail(session, 6, true);

  data.database = std::make_unique<CAnalysisDatabase>();
  const bool reload =
      !data.snapshotLoaded || FileStampText(data.databasePath) != data.databaseStamp;
  // The tree copy describes the file as it was at the earlier stamp, so a reload passes null and
  // does not use it.
  data.lastOpenUsedTreeCopy = !reload && data.treeCopy != nullptr;
  const bool opened = data.database->Open(data.databasePath, CAnalysisDatabase::kModeReadOnly,
                                          reload ? nullptr : data.treeCopy.get());
  if (!opened) {
    // Worked out before Fail, which destroys the database object that holds the error text.
    const int32_t status = StatusOfFailureText(data.database->GetLastError());
    return Fail(session, status, true);
  }
  if (reload) {
    if (!LoadDatabaseSnapshot(session)) return Fail(session, 5, true);
    auto tree = std::make_unique<CAnalysisDbFolder>();
    // Copied while the database is open. The copy outlives the database object, so reopening an
    // unchanged file can start from it.
    tree->CopyFrom(data.database->GetRootFolder());
    data.treeCopy = std::move(tree);
  }
  // Set only after the open and any reload have succeeded, so a failed attempt does not count as
  // loaded.
  data.snapshotLoaded = true;
  data.databaseStamp = FileStampText(data.databasePath);
  return 0;
}

bool CloseSessionDatabase(CReportingSession& session, bool fullRelease) {
  CSessionData& data = *session.data;
  if (fullRelease) {
    {
      std::lock_guard<std::mutex> state(session.stateLock);
      data.analyzer.reset();
    }
    data.profile.reset();
    data.options.reset();
    data.treeCopy.reset();
    data.snapshotLoaded = false;
  }
  // Nothing open counts as a successful close, so a second call is harmless.
  if (!data.database) return true;
  const bool closed = data.database->Close();
  // The object is dropped even when Close reports a failure; the result is kept for the caller.
  data.database.reset();
  return closed;
}

int32_t CloseDatabaseOfSession(CReportingSession& session) {
  CReportLock reportLock(session.timeout);
  if (!reportLock.Held()) return session.lastError = 7;
  // Not a full release: snapshot and tree copy stay for the next open.
  if (CloseSessionDatabase(session, false)) return 0;
  return session.lastError;
}

}  // namespace qvx
