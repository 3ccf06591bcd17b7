// CAnalyzer's run: preparing a run, choosing and judging the analysis database, the log loop
// over the log list, saving the data and the log file states.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/analyzer/AnalysisCacheInfo.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/ProcessorSave.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/options/Options.h"
#include "foundation/options/SystemServices.h"
#include "foundation/run/RunProgress.h"
#include "foundation/run/TextException.h"
#include "foundation/text/Sha1.h"
#include "foundation/text/TextUtils.h"
#include "loginput/GeoIPLocator.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/LogPathList.h"
#include "loginput/ProfileReaderSettings.h"
#include "loginput/RemoteLogDownload.h"
#include "loginput/TimeRangeCache.h"
#include "platform/FileLock.h"
#include "platform/HeapUsage.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"

namespace qvx {

namespace {

constexpr char kNoLogsText[] = "There are no log files to analyze";
constexpr char kLookingText[] = "Looking for log files...";
constexpr char kSharingViolation[] = "Sharing violation";
// A progress kind ReportProgressText shows nothing for.
constexpr int32_t kSilentProgress = -1;

std::string_view TrimView(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

uint32_t GetLe32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

std::string StateKey(const std::string& location, const std::string& member) {
  return member.empty() ? location : location + '\x01' + member;
}

// A NUL-terminated record equal to text.
bool RecordHoldsText(const uint8_t* record, uint32_t length, const std::string& text) {
  return record != nullptr && length == text.size() + 1 && record[length - 1] == 0 &&
         std::memcmp(record, text.data(), text.size()) == 0;
}

bool IsTerminated(const uint8_t* record, uint32_t length) {
  return record != nullptr && length > 0 && record[length - 1] == 0;
}

// The log states as a save stores them, prefixed "S".
std::string StoredStatesText(const LogFileStateSet& states) {
  std::string text = "S";
  for (const LogFileState* state = states.First(); state != nullptr; state = state->next) {
    text += LogFileStateSet::Encode(*state);
  }
  return text;
}

// Removes the database file and its rollback journal (a journal left beside a new file of the
// same name would be rolled back into it).
void DeleteDatabaseFile(const std::string& path) {
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
}

// The log states of an open database as one text (their stored records, prefixed "S"), or "U"
// when they cannot be read: what a save compares to find out whether another run changed them.
std::string StoredStatesText(CAnalysisDatabase& database) {
  LogFileStateSet states;
  if (!states.Load(database)) return "U";
  return StoredStatesText(states);
}

// The same of the database file at path: "M" when there is none, "U" when it cannot be read.
std::string StoredStatesTextOf(const std::string& path) {
  if (!FileExists(path)) return "M";
  CAnalysisDatabase database;
  if (!database.Open(path, CAnalysisDatabase::kModeReadOnly, nullptr)) return "U";
  std::string text = StoredStatesText(database);
  database.Close();
  return text;
}

}  // namespace

// ----- the run -------------------------------------------------------------------------------

void CAnalyzer::RunAnalysis() {
  m_cancelRequested.store(false);
  m_context.Reset();
  m_running = true;
  m_statistics = RunStatistics{};

  // Geolocation.
  if (m_services.geoLocator != nullptr) {
    if (m_services.geoLocator->HaveDatabasePathsChanged(m_options)) {
      SetStage("Analysis");
      SetProgress("Loading geolocation databases...", 0, true);
      m_services.geoLocator->OpenDatabases(m_options);
    }
    // Worker threads look addresses up at the same time: the locator's cache takes its lock.
    m_services.geoLocator->SetLocking(m_multithreaded);
    if (!IsCancelled()) {
      m_services.geoLocator->SetCustomEntries(m_options.customGeoIPEntries);
      m_options.GeoIPOrgInfoAvailable = m_services.geoLocator->IsOrgInfoAvailable();
    }
  }

  // Time range.
  m_context.progress = RunProgressState{};
  m_logFlagA = m_logFlagB = false;
  m_firstHitTime = m_lastHitTime = 0;
  tzset();
  const LogReaderRange range = GetLogReaderRange(m_profile);
  m_allTime = range.allTime;
  m_rangeStart = range.start;
  m_rangeEnd = range.end;

  if (!IsCancelled() && m_options.UseTimeRangeCache && m_services.timeRangeCache != nullptr &&
      !m_services.timeRangeCache->IsLoaded()) {
    SetStage("Analysis");
    SetProgress("Loading time range cache...", 0, true);
    m_services.timeRangeCache->Load();
  }

  std::string list;
  if (!IsCancelled()) {
    if (m_profile.mainLogSource.Source == CLogSource::kLocal) {
      list = ExpandLogPathList(m_profile, m_profile.mainLogSource.FilePath);
    } else if (m_services.downloadCache != nullptr) {
      list = DownloadRemoteLogs({m_context, m_options, m_profile, *m_services.downloadCache});
    }
  }
  if (!IsCancelled()) OpenAnalysisDatabase();
  if (!IsCancelled()) AnalyzeLogs(list);
  if (m_deleteDatabaseAtEnd && !m_databasePath.empty()) DeleteDatabaseFile(m_databasePath);
  m_databaseLock.Unlock();
  m_running = false;
}

bool CAnalyzer::LockDatabase() {
  using platform::FileLock;
  if (m_databasePath.empty()) return true;  // a profile without a file has no database of its own
  const std::string lockPath = GetDatabaseLockPath(m_databasePath);
  std::error_code ec;
  if (m_databaseLock.Lock(lockPath, FileLock::Mode::Exclusive, FileLock::Wait::No, ec) ||
      ec != std::errc::operation_would_block) {
    return true;
  }
  // Another run analyses into this database: its data and log states are only complete once
  // it has saved, so this run waits for it instead of continuing what it found.
  SetStage(kDatabaseWaitStage);
  SetProgress(std::string(kDatabaseWaitStage) + "...", 0, true);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (IsCancelled()) return false;
    if (m_databaseLock.Lock(lockPath, FileLock::Mode::Exclusive, FileLock::Wait::No, ec) ||
        ec != std::errc::operation_would_block) {
      SetStage("Analysis");
      return true;
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    if (m_runSettings.databaseWaitMs >= 0 &&
        waited >= std::chrono::milliseconds(m_runSettings.databaseWaitMs)) {
      SetError("The analysis database " + m_databasePath + kDatabaseInUseText, "Analysis", "");
      m_context.Cancel();
      return false;
    }
  }
}

void CAnalyzer::OpenAnalysisDatabase() {
  bool startFresh = !m_profile.bUseAnalysisCache;
  if (m_profile.analysisDatabasePath.empty()) {
    m_databasePath = m_profile.GetAnalysisCachePath();
  } else {
    m_databasePath = m_profile.analysisDatabasePath;
    startFresh = false;
    m_deleteDatabaseAtEnd = false;
  }
  if (m_timeRangeOverridden) {
    // A run over another time range than the profile's keeps its data apart.
    const std::string folder = GetAnalysisCacheFolder(m_options.LogCacheDir);
    CreateFolderPath(folder);
    do {
      m_databasePath = folder + "Temp-" + MakeUniqueId() + ".db";
    } while (FileExists(m_databasePath));
    startFresh = true;
    m_deleteDatabaseAtEnd = true;
  }
  m_storedDataContinued = false;
  m_newData = false;
  m_resaveNeeded = false;
  m_logStatesChanged = false;
  m_heldBackLogs.clear();
  m_storedStates.reset();

  // The lock file lies beside the database, so the profile's own folder is made first (a
  // failure there is reported by the save).
  if (m_profile.analysisDatabasePath.empty() && !m_timeRangeOverridden) {
    const std::string folder = GetAnalysisCacheFolder(m_options.LogCacheDir);
    if (CreateFolderPath(m_options.LogCacheDir)) CreateFolderPath(folder);
  }
  if (!LockDatabase()) return;

  bool continued = false;
  m_storedStates = "M";
  if (startFresh) {
    DeleteDatabaseFile(m_databasePath);
  } else if (FileExists(m_databasePath)) {
    SetStage("Analysis");
    SetProgress(kLookingText, 0, true);
    CAnalysisDatabase database;
    bool resave = false;
    if (database.Open(m_databasePath, CAnalysisDatabase::kModeReadOnly, nullptr)) {
      m_storedStates = StoredStatesText(database);
      if (!HasUnfinishedMark(database) && LoadCacheInfo(database, false, &resave) &&
          m_logStates.Load(database)) {
        database.Close();
        if (ValidateLogStates()) {
          continued = true;
          m_resaveNeeded = resave;
        }
      }
    } else {
      m_storedStates = "U";
      // A file named for the run that is not a database of ours (a text file, another
      // program's database) is the user's, never replaced.
      if (!m_profile.analysisDatabasePath.empty() &&
          platform::StorageFile::IsForeignFile(m_databasePath)) {
        SetError(m_databasePath + kNotAnalysisDatabaseText, "Analysis", "");
        m_context.Cancel();
        m_databaseLock.Unlock();
        return;
      }
    }
    database.Close();
  }
  m_storedDataContinued = continued;
  if (!continued) {
    m_logStates.Clear();
    m_firstHitTime = m_lastHitTime = 0;
    m_logFlagA = m_logFlagB = false;
  }
  m_statistics.continued = continued;
}

void CAnalyzer::StopProcessing() {
  if (m_queue) {
    StopWorkers();
    m_queue.reset();
  }
}

void CAnalyzer::AnalyzeLogs(const std::string& logList) {
  StartProcessing();

  bool found = false;
  std::string_view probe = logList;
  if (m_profile.LoadBalancedLogs && probe.find(kSourceGroupSeparator) != std::string_view::npos) {
    // Several servers of one site: their logs are read together in time order. Finding
    // nothing there is no error of its own.
    AnalyzeBalancedLogs(logList, found);
    found = true;
  } else {
    // One-by-one analysis: every group of the list, every entry of a group, in list order.
    // Visits run on from one log to the next of the same source, never into another source.
    std::string_view rest = logList;
    std::string_view group;
    int32_t sourceNumber = 0;
    while (!IsCancelled() && TakeSourceGroup(rest, group, sourceNumber)) {
      CloseOpenVisits();
      m_currentSource = sourceNumber;
      const LogFormat* format = GetSourceLogFormat(sourceNumber);
      std::string entry;
      while (!IsCancelled() && TakeLogPathEntry(group, entry)) {
        if (entry[0] == '#') continue;  // an exclusion pattern, never a place to search
        bool subfolders = false;
        if (entry[0] == '@') {
          entry = std::string(TrimView(std::string_view(entry).substr(1)));
          subfolders = true;
          if (entry.empty()) continue;
        }
        if (!found && (subfolders || (m_options.UseTimeRangeCache && !m_allTime &&
                                      entry.find_first_of("*?") != std::string::npos))) {
          SetProgress(kLookingText, 0, true);
        }
        AnalyzeMatchingLogs(entry, format, found, subfolders, logList);
      }
    }
  }
  // The log states count the lines of the hits still in open visits: they reach the processors
  // before the final save.
  CloseOpenVisits();

  if (!found) {
    if (!IsCancelled()) {
      SetError(kNoLogsText, "Analysis", "");
      m_context.Cancel();
    }
    m_workers.Cancel();
    StopProcessing();
    return;
  }
  if (m_queue) {
    if (m_newData) SetProgress("Finishing multithreaded analysis...", 100, true);
    StopProcessing();
  }
  // Every visit is built: the hit chunks kept for the next ones would only sit under the save's
  // and the report's memory.
  ReleaseKeptHitChunks();

  SetStage("Analysis");
  if (!IsCancelled() && (m_newData || m_resaveNeeded || m_logStatesChanged)) {
    try {
      SaveIntermediateData(SaveKind::kFinal);
    } catch (const std::exception& e) {
      SetError(e.what(), "Analysis", "");
      m_context.Cancel();
    }
  }
  m_link.Clear();
  DeleteProcessors(m_processors, m_multithreaded ? m_options.processorCount : 1);
  // The analysis's freed memory (pools, visits, the workers' key arrays) lies in the heaps of
  // the threads that used it, where the report's threads would not find most of it: given back
  // here, it does not stay resident under the report's own memory.
  platform::ReturnFreeHeapMemory();

  SetStage("Analysis");
  if (!IsCancelled() && m_afterAnalysis) {
    try {
      m_afterAnalysis(*this);
    } catch (const std::exception& e) {
      SetError(e.what(), "Report", "");
      m_context.Cancel();
    }
  }
  m_processors.clear();
}

// ----- saving --------------------------------------------------------------------------------

bool CAnalyzer::OpenDatabaseForSave(CAnalysisDatabase& database, bool& cancelled) {
  const int32_t mode =
      m_storedDataContinued ? CAnalysisDatabase::kModeOpenOrCreate : CAnalysisDatabase::kModeCreate;
  const int32_t attempts = std::max(m_runSettings.saveAttempts, 1);
  for (int32_t attempt = 1;; ++attempt) {
    if (database.Open(m_databasePath, mode, nullptr)) return true;
    if (database.GetLastError() != kSharingViolation || attempt >= attempts) return false;
    ++m_statistics.saveRetries;
    // The web server (or another run) has the database open: wait, but end the wait at once
    // on a cancel.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(std::max(m_runSettings.saveRetryDelayMs, 0));
    while (std::chrono::steady_clock::now() < until) {
      if (IsCancelled()) {
        cancelled = true;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void CAnalyzer::SaveIntermediateData(SaveKind kind) {
  m_context.progress.kind = kProgressOwnPrefix;
  m_context.progress.prefix = "Saving intermediate data";
  m_context.progress.lastText.clear();
  m_context.progress.offset = 0;
  int32_t total = 0;
  for (const auto& processor : m_processors) total += std::max(processor->GetSaveWeight(), 0);
  m_context.progress.total = std::max(total, 1);
  ReportProgressText(m_context, 0);

  if (m_profile.analysisDatabasePath.empty() && !m_timeRangeOverridden) {
    const std::string folder = GetAnalysisCacheFolder(m_options.LogCacheDir);
    for (const std::string& path : {m_options.LogCacheDir, folder}) {
      if (!CreateFolderPath(path)) {
        throw CTextException(TextErrorKind::Other, "Cannot create folder " + path);
      }
    }
  }
  const std::string openText =
      (m_storedDataContinued ? "Cannot open cache file " : "Cannot create cache file ") +
      m_databasePath;
  const std::string saveText = "Cannot save data to cache file " + m_databasePath;

  // The lock file tells readers (the web server) that the database is being opened for writing;
  // a run holds it from its start (OpenAnalysisDatabase), a save outside a run takes it here.
  platform::FileLock lock;
  if (!m_databaseLock.IsLocked()) {
    std::error_code ec;
    if (!lock.Lock(GetDatabaseLockPath(m_databasePath), platform::FileLock::Mode::Exclusive,
                   platform::FileLock::Wait::No, ec)) {
      throw CTextException(TextErrorKind::Other, openText);
    }
  }
  // The run's data continues (or replaces) the stored states it began from: had another run
  // saved meanwhile, its hits would be counted twice or lost.
  if (m_storedStates && StoredStatesTextOf(m_databasePath) != *m_storedStates) {
    throw CTextException(TextErrorKind::Other,
                         "The analysis database " + m_databasePath + kDatabaseChangedText);
  }
  CAnalysisDatabase database;
  bool cancelled = false;
  const bool opened = OpenDatabaseForSave(database, cancelled);
  lock.Unlock();
  if (cancelled) return;
  if (!opened) throw CTextException(TextErrorKind::Other, openText);

  // Everything below is one transaction: a failure keeps what the database held before.
  bool ok = WriteCacheInfo(database, *this);
  if (ok) {
    ok = kind == SaveKind::kIntermediate ? SetUnfinishedMark(database)
                                         : RemoveUnfinishedMark(database);
  }
  if (ok) ok = m_logStates.Save(database);
  if (ok) {
    const int32_t threads = m_multithreaded ? m_options.processorCount : 1;
    RunProgressState& progress = m_context.progress;
    if (threads > 1) {
      // The processors' own progress (within their save) would come from several threads at
      // once: while they save, only this thread shows how many have been written.
      progress.kind = kSilentProgress;
    }
    int64_t done = 0;
    std::string shown;
    ok = SaveProcessors(m_processors, database, threads, [&](CDataProcessor& processor) {
      done += std::max(processor.GetSaveWeight(), 0);
      if (progress.kind == kProgressOwnPrefix) {
        progress.offset = static_cast<int32_t>(done);
        ReportProgressText(m_context, 0);
        return;
      }
      const auto percent =
          static_cast<int32_t>(std::clamp<int64_t>(done * 100 / progress.total, 0, 100));
      std::string text = progress.prefix + ": " + std::to_string(percent) + "%";
      if (text != shown) m_context.SetProgress(text, percent, true);
      shown = std::move(text);
    });
    progress.kind = kProgressOwnPrefix;
    progress.offset = static_cast<int32_t>(done);
  }
  if (!ok) {
    database.Discard();
    throw CTextException(TextErrorKind::Other, saveText);
  }
  if (!database.Close()) throw CTextException(TextErrorKind::Other, saveText);
  if (m_storedStates) m_storedStates = StoredStatesText(m_logStates);
  m_storedDataContinued = true;
  ReportProgressText(m_context, 0);
  m_newData = false;
  if (kind == SaveKind::kFinal) m_statistics.saved = true;
}

// ----- the stored state ----------------------------------------------------------------------

bool CAnalyzer::LoadCacheInfo(CAnalysisDatabase& database, bool timesOnly, bool* resaveNeeded) {
  const std::string stream = database.GetFirstStreamName({kCacheInfoFolder});
  if (stream.empty() || !database.OpenReadStream(stream, false)) return false;
  auto fail = [&] {
    database.CloseStreams();
    return false;
  };
  uint32_t length = 0;
  const uint8_t* record = database.ReadRecord(length);
  if (record == nullptr || length != 4) return fail();
  const bool versionKnown = GetLe32(record) == static_cast<uint32_t>(kCacheInfoVersion);
  record = database.ReadRecord(length);
  if (record == nullptr || length != 8) return fail();
  m_firstHitTime = static_cast<int32_t>(GetLe32(record));
  m_lastHitTime = static_cast<int32_t>(GetLe32(record + 4));
  if (timesOnly) {
    database.CloseStreams();
    return true;
  }
  record = database.ReadRecord(length);
  if (record == nullptr || length != 2) return fail();
  m_logFlagA = record[0] != 0;
  m_logFlagB = record[1] != 0;

  std::string settings;
  std::string definitions;
  BuildCacheFingerprints(*this, settings, definitions);
  if (!versionKnown) return fail();
  record = database.ReadRecord(length);
  if (!RecordHoldsText(record, length, settings)) return fail();
  record = database.ReadRecord(length);
  if (!RecordHoldsText(record, length, definitions)) return fail();
  if (resaveNeeded != nullptr) {
    *resaveNeeded = false;
    record = database.ReadRecord(length);
    if (!IsTerminated(record, length)) return fail();
    if (!RecordHoldsText(record, length, BuildStoredProfileText(*this))) *resaveNeeded = true;
    record = database.ReadRecord(length);
    if (!IsTerminated(record, length)) return fail();
    if (!RecordHoldsText(record, length, BuildStoredOptionsText(*this))) *resaveNeeded = true;
  }
  database.CloseStreams();
  return true;
}

bool CAnalyzer::ValidateLogStates() {
  struct Change {
    const LogFileState* state;
    bool resetLines;
  };
  std::vector<Change> changes;
  for (const LogFileState* state = m_logStates.First(); state != nullptr; state = state->next) {
    std::string path = state->key.substr(0, state->key.find('\x01'));
    if (state->downloaded) {
      const std::string local = m_services.downloadCache == nullptr
                                    ? std::string()
                                    : m_services.downloadCache->GetLocalFileName(path);
      path = local.empty() ? std::string() : m_services.downloadCache->GetDownloadFolder() + local;
    }
    if (path.empty() || !FileExists(path) || GetFileSize64(path) < 0) {
      if (state->noHitYet) continue;
      return false;
    }
    const int64_t size = GetFileSize64(path);
    bool incomplete = false;
    if (size < state->size - 0x10000) {
      // Shrunk by more than 64 KiB: a log that gave no hit yet is simply read again.
      if (!state->noHitYet) return false;
      changes.push_back({state, true});
      continue;
    }
    const bool compressed = IsCompressedLog(path);
    if (compressed && size != state->size) return false;
    const bool touched = GetFileWriteTime(path) != state->writeTime;
    // A touched log must still begin as it did (an empty head, recorded for an empty file,
    // begins every file).
    if (touched && state->digestLength != 0) {
      uint8_t digest[20];
      int32_t count = 0;
      if (!Sha1OfFileHead(state->digestLength, count, digest, path, compressed) ||
          count != state->digestLength || std::memcmp(digest, state->digest, 20) != 0) {
        return false;
      }
    }
    if (touched || size > state->size) incomplete = true;
    if (incomplete) changes.push_back({state, false});
  }
  for (const Change& change : changes) {
    const LogFileState& s = *change.state;
    m_logStates.Set(s.key.c_str(), s.digest, change.resetLines ? 0 : s.linesLow,
                    change.resetLines ? 0 : s.linesHigh, s.size, s.downloaded, false, s.noHitYet,
                    s.digestLength, s.writeTime);
  }
  return true;
}

namespace {

// One log's stored state as the log loops ask for it.
struct StoredLogState {
  uint8_t digest[20];
  uint32_t low = 0;
  uint32_t high = 0;
  int64_t size = 0;
  bool downloaded = false;
  bool complete = false;
  bool noHit = false;
  int32_t digestLength = 0;
  uint64_t writeTime = 0;
  // False when the set holds no state under the key.
  bool Read(const LogFileStateSet& states, const std::string& key) {
    return states.Get(key.c_str(), digest, low, high, size, downloaded, complete, noHit,
                      digestLength, writeTime);
  }
};

}  // namespace

bool CAnalyzer::GetLogState(const std::string& location, const std::string& member, int64_t& lines,
                            bool& noHitYet) const {
  StoredLogState s;
  lines = 0;
  if (!s.Read(m_logStates, StateKey(location, member))) return true;
  if (s.complete) return false;
  lines = static_cast<int64_t>(uint64_t{s.high} << 32 | s.low);
  noHitYet = s.noHit;
  return true;
}

void CAnalyzer::GetLogFileFacts(const std::string& location, bool downloaded, int64_t& size,
                                uint64_t& writeTime) const {
  if (downloaded && m_services.downloadCache != nullptr) {
    size = m_services.downloadCache->GetCachedFileSize(location);
    writeTime = m_services.downloadCache->GetCachedFileTime(location);
  } else {
    size = GetFileSize64(location);
    writeTime = GetFileWriteTime(location);
  }
}

void CAnalyzer::SetLogState(const std::string& location, const std::string& member, bool downloaded,
                            int64_t lines, bool complete, bool noHitYet,
                            const LogHeadDigest& digest) {
  int64_t size = 0;
  uint64_t writeTime = 0;
  GetLogFileFacts(location, downloaded, size, writeTime);
  const auto count = static_cast<uint64_t>(lines);
  m_logStates.Set(StateKey(location, member).c_str(), digest.digest,
                  static_cast<uint32_t>(count & 0xFFFFFFFFu), static_cast<uint32_t>(count >> 32),
                  size, downloaded, complete, noHitYet, digest.length, writeTime);
}

bool CAnalyzer::IsLogUnchangedSinceState(const std::string& location, const std::string& member,
                                         bool downloaded) const {
  const std::string key = StateKey(location, member);
  if (m_heldBackLogs.count(key) != 0) return false;  // held back by this run: not yet judged
  StoredLogState s;
  if (!s.Read(m_logStates, key) || s.complete) return false;
  int64_t nowSize = 0;
  uint64_t nowWriteTime = 0;
  GetLogFileFacts(location, downloaded, nowSize, nowWriteTime);
  return nowSize >= 0 && nowSize == s.size && nowWriteTime == s.writeTime;
}

void CAnalyzer::NoteLastLine(const std::string& location, const std::string& member, bool heldBack,
                             bool tookLastLine) {
  if (heldBack) m_heldBackLogs.insert(StateKey(location, member));
  if (heldBack || tookLastLine) m_logStatesChanged = true;
}

}  // namespace qvx
