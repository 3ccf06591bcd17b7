// CAnalyzer: one analysis of one profile: hits in, visits built, visits handed to the processors
// on the analysis thread or through the work queue to one worker thread per processor.
// Thread rule: the analysis thread calls everything except Cancel, which any thread may call.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/database/LogFileStateSet.h"
#include "engine/processors/DataProcLink.h"
#include "engine/visits/AnalysisWorkQueue.h"
#include "engine/visits/AnalysisWorkers.h"
#include "engine/visits/HitPreparer.h"
#include "engine/visits/UserMap.h"
#include "foundation/run/RunContext.h"
#include "loginput/LogReadAhead.h"
#include "platform/FileLock.h"
#include "records/HitRecord.h"
#include "records/VisitRecord.h"

namespace qvx {

class CAnalysisDatabase;
class CCustomReportTable;
class CDNSCache;
class CGeoIPLocator;
class CLogReader;
class CLogDownloadCache;
class COptions;
class CProfile;
class CReportContents;
class CTimeRangeCache;
struct LogFormat;
struct TimeRangeValues;

namespace platform {
class IHostResolver;
}

// One log of a load-balanced source as the merged loop reads it: the file, the archive member
// (empty for a file that is no archive), the expected bytes of log data (0 when the time-range
// cache shows no hit of the run's range) and the 1-based source number (0 for one source).
struct MergedLogEntry {
  std::string path;
  std::string member;
  int64_t estimate = 0;
  int32_t sourceNumber = 0;
  uint32_t firstHit = 0;  // set by SortLogsByFirstHit
};
using MergedLogGroups = std::vector<std::vector<MergedLogEntry>>;

// What a run uses of the program's caches and definitions (held by the program options object
// above the engine). Each must outlive the analyzer; a null one is left out: no time-range
// cache reads every log, no download cache counts no log as downloaded, no locator leaves
// geolocation as it is, no tables leaves them out of the settings snapshot, no default
// contents keeps the profile's report contents.
struct AnalysisServices {
  CTimeRangeCache* timeRangeCache = nullptr;
  CLogDownloadCache* downloadCache = nullptr;
  CGeoIPLocator* geoLocator = nullptr;
  CDNSCache* dnsCache = nullptr;  // filled by the reverse-DNS pass, read by the log readers
  // Resolves addresses for the reverse-DNS pass; null takes the system's resolver.
  platform::IHostResolver* hostResolver = nullptr;
  const std::vector<CCustomReportTable>* tables = nullptr;
  const CReportContents* defaultContents = nullptr;
};

// The SHA-1 of a log's first bytes (at most 2048) and the number of bytes it covers (-1 when the
// file could not be read): a log's identity in the time-range cache and the log file states.
struct LogHeadDigest {
  uint8_t digest[20] = {};
  int32_t length = 0;
};

// What one run did, for tools and tests.
struct RunStatistics {
  int64_t logs = 0;         // logs (or archive members) opened and read
  int64_t skipped = 0;      // logs passed over: read completely before, or outside the time range
  int64_t lines = 0;        // lines read past each log's resume line, current at each percent
  int64_t hits = 0;         // hits handed to ProcessLogHit
  int64_t visits = 0;       // visits handed to the processors
  int32_t saveRetries = 0;  // waits for a busy database
  int32_t flushes = 0;      // intermediate saves made because the memory was high
  double queueWaitSeconds = 0;  // time the analysis thread waited on a full work queue
  double readWaitSeconds = 0;   // time it waited for lines parsed ahead (CLogReadAhead)
  bool continued = false;   // the stored data was continued
  bool saved = false;       // the final save stored the run's data
};

// The texts of a run whose database another run is using: the wait, giving up after the wait,
// and a save that finds the stored log states changed (each error text follows the path).
inline constexpr char kDatabaseWaitStage[] = "Waiting for another analysis of this profile";
inline constexpr char kDatabaseInUseText[] = " is in use by another analysis";
inline constexpr char kDatabaseChangedText[] =
    " was changed by another analysis; the data of this run was not saved";
inline constexpr char kNotAnalysisDatabaseText[] = " is not an analysis database";

// The text thrown when the visit store cannot hold the simultaneous visitors.
inline constexpr char kTooManyVisitorsMessage[] =
    "Too much memory is required to analyze the log files because of a very large number of "
    "simultaneous visitors.\n\nYou can fix the issue by reducing the visitor session timeout or "
    "enabling the \"Use adaptive session timeout for very high traffic sites\" setting in Program "
    "Options > Analysis > General.";

// What the progress line shows while the analysis is in a phase of its own.
struct ProgressPhase {
  int32_t kind = 0;  // 1 the action text with a percent, 3 "Processing advanced statistics"
  int32_t totalWeight = 0;
  int32_t doneWeight = 0;
  std::string detail;
  std::string actionText;
};

class CAnalyzer;

// Calls visit with the path of every file pattern names (wildcards in its last part, '*.*' every
// name; names in byte order; with subfolders every folder below, each once) until a cancel.
void SearchLogFiles(const CAnalyzer& analyzer, const std::string& pattern, bool subfolders,
                    const std::function<void(const std::string&)>& visit);

// The log list's '#' entries as MatchLogFileName takes them: '/' separators, and the source
// groups' separators and numbers taken for ';'.
std::string ExclusionPatterns(const std::string& list);

// The worker threads (lanes) the table sets of a multithreaded analysis share, for a machine of
// processorCount processors: three for every four of them, at least one.
std::size_t TableSetLanes(int32_t processorCount);

// The table sets 0..count-1 split into at most laneCount lanes, each lane's sets in ascending
// order. Without times (times.size() != count) the lanes take neighbouring sets, as many each as
// can be. With them (what each set took, without the work a lane does once for all its sets,
// which is `shared`), the longest sets come first and each goes to the lane with the least time
// so far, so that no lane holds up the others.
std::vector<std::vector<std::size_t>> SplitTableSets(std::size_t count, std::size_t laneCount,
                                                     std::span<const uint64_t> times,
                                                     uint64_t shared);

class CAnalyzer : public IVisitReceiver {
 public:
  using ProcessorList = std::vector<std::unique_ptr<CDataProcessor>>;

  // The steps of a run that later stages provide: making the processor list and saving what the
  // processors gathered so far (a memory flush). Either may be empty (no processors, no saving).
  struct Hooks {
    std::function<ProcessorList(CAnalyzer&)> buildProcessors;
    std::function<void(CAnalyzer&)> saveIntermediateData;
  };

  // Settings of the run that tools and tests may change before the first hit.
  struct RunSettings {
    int64_t openBytesLimit = 0x10000000;         // open-visit bytes of the visit store
    uint64_t memoryFlushThreshold = 0x18000000;  // analysis-pool bytes that make a flush
    // The bytes the analysis pools have taken from the heap; the process-wide count by default.
    std::function<uint64_t()> memoryInUse;
    // What the run holds on the C heap beyond what the heap held when the run began its
    // processing: the pools and everything else that grows with the data (the tables' interned
    // keys and their indexes, open and queued visits). Above heapFlushThreshold the run saves
    // too, provided the heap grew by a quarter of the threshold since the processors were
    // (re)built: below that the memory is held by what a save does not free, and saving again
    // would not lower it. heapInUse gives the heap's bytes (platform::HeapBytesInUse by
    // default; 0 turns the test off).
    uint64_t heapFlushThreshold = 0x6000000;
    std::function<uint64_t()> heapInUse;
    // Attempts to open a database another process holds, and the wait between two.
    int32_t saveAttempts = 30;
    int32_t saveRetryDelayMs = 1000;
    // How long a run waits for another run of the same database to end (the lock below) before
    // it gives up with an error; negative waits until that run ends or this one is cancelled.
    int32_t databaseWaitMs = -1;
    // Threads that parse the lines of a log ahead of the analysis thread, besides one that
    // reads it (CLogReadAhead); 0 reads and parses on the analysis thread; -1 chooses by the
    // CPU count when the run is multithreaded (none for a single-threaded run).
    int32_t parseThreads = -1;
  };

  // profile and options must outlive the analyzer; sink (may be null) receives progress, stage
  // and errors. Resets the profile's filter caches. With services, the profile's report contents
  // are brought up to the current table definitions (a copy of the defaults without
  // CustomReportContents).
  CAnalyzer(CProfile& profile, COptions& options, IProgressSink* sink = nullptr,
            const AnalysisServices* services = nullptr);
  // Stops any worker, then frees the processors, the queue and the open visits.
  ~CAnalyzer() override;
  CAnalyzer(const CAnalyzer&) = delete;
  CAnalyzer& operator=(const CAnalyzer&) = delete;

  CRunContext& Context() { return m_context; }
  CProfile& Profile() { return m_profile; }
  const CProfile& Profile() const { return m_profile; }
  const COptions& Options() const { return m_options; }
  // The options for processors that update the options' caches (the agent tables).
  COptions& MutableOptions() { return m_options; }
  // The named values the processors of the run publish and read.
  CDataProcLink& Link() { return m_link; }

  // Sets the cancel flag, stores the error "Cancel" (unless an error is stored already: the
  // first one is what the run failed of) and stops every worker between hits and visits. Any
  // thread.
  void Cancel();
  bool IsCancelled() const override { return m_context.IsCancelled(); }
  // True once Cancel was called in this run: the user (or a signal) asked to stop. A failure
  // sets only the context's flag, so this tells a cancel from a failure whatever error text is
  // stored. Any thread.
  bool IsCancelRequested() const { return m_cancelRequested.load(); }
  void SetProgress(const std::string& text, int percent, bool force);
  void SetStage(const std::string& text);
  void SetError(const std::string& message, const std::string& caption,
                const std::string& helpTopic);
  std::string GetErrorMessage() const;

  // Multithreaded when the option is on and the process may run on more than one processor;
  // tools and tests may force either way before processors are built.
  bool IsMultithreaded() const { return m_multithreaded; }
  void SetMultithreaded(bool on) { m_multithreaded = on; }
  bool IsDeferredHitFiltering() const { return m_deferredHitFiltering; }
  void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
  // The report run after the data is saved; a text it throws ends the run with caption "Report".
  void SetAfterAnalysis(std::function<void(CAnalyzer&)> afterAnalysis) {
    m_afterAnalysis = std::move(afterAnalysis);
  }
  void SetRunSettings(const RunSettings& settings);
  // Called with every hit the log loops hand to ProcessLogHit, before it, and the number of the
  // source it came from (0 for a profile of one source).
  void SetHitTrace(std::function<void(const HitRecord&, int32_t)> trace) {
    m_hitTrace = std::move(trace);
  }

  // Builds the processors (hook) and, when multithreaded, the queue and the workers.
  void StartProcessing();
  // Closes every open visit and, when multithreaded, waits until the workers have received all.
  // A worker's failure becomes the run's error (caption "Analysis") and cancels it.
  void FinishProcessing();

  // One hit of a log (after the time checks). False when the hit filter dropped it. Throws
  // CTextException with kTooManyVisitorsMessage when the visit store is full, std::bad_alloc
  // when memory runs out. prepared: the hit went through a preparer of MakeHitPreparer already.
  bool ProcessLogHit(HitRecord& hit, bool prepared = false);
  // The same for a prepared hit in the packed form a log read ahead gives it
  // (CLogReadAhead::ReadNextPackedHit), which the visit store copies as it is.
  bool ProcessLogHit(const PackedHit& hit);
  // A preparer for a thread of its own that reads ahead (CLogReadAhead), doing for each hit
  // there what ProcessLogHit does first (index file, file kind, spider flag).
  CLogReadAhead::HitPreparer MakeHitPreparer();
  // Saves, frees and rebuilds the processors when the analysis pools hold more than the
  // threshold; the open visits stay. flushed is set when that happened.
  void FlushIfMemoryHigh(bool& flushed);

  // IVisitReceiver: every visit the store closes. True when the work queue took it.
  bool HandOverVisit(std::unique_ptr<VisitRecord>& visit, bool finish) override;
  void BeginFlushProgress() override;
  void ReportFlushProgress(int percent) override;

  // Close-time work on a visit: tracking-code robot marks, deferred filtering, the visit
  // referrer and page view durations.
  void FinishVisit(VisitRecord& visit);

  // The worker lanes of the processor list: the table sets split into TableSetLanes lanes
  // (SplitTableSets, by the times the sets of the same list took before a memory flush when
  // known), which share their work for a visit (ShareWorkOnOneThread: later sets count under the
  // key values an earlier set of the lane made); every other processor in a lane of its own.
  std::vector<WorkerLane> PlanWorkerLanes();
  // Makes the work queue (one consumer per lane) and starts a worker per lane.
  void StartWorkers();
  // Stops the workers and keeps the times of their table sets (m_setTimes).
  void StopWorkers();
  void KeepSetTimes();

  // ----- the run (AnalyzerRun.cpp) -----
  // The whole run: geolocation, time range, time-range cache, log list, database, AnalyzeLogs.
  // The outcome is the cancel flag and the stored error.
  void RunAnalysis();
  // Chooses the database of the run, takes its lock (the flock of its ".lock" file, held until
  // the run ends, report run included, so that two runs never analyse into one database at
  // once; while another run holds it this one waits, as long as RunSettings::databaseWaitMs
  // allows) and decides whether its stored data is continued. A database named for the run
  // (CProfile::analysisDatabasePath) that exists but is no analysis database is refused with the
  // error "<path> is not an analysis database" and left as it is. Failures store the error and
  // cancel the run.
  void OpenAnalysisDatabase();
  // True while the run holds its database's lock (from OpenAnalysisDatabase to the end of
  // RunAnalysis): the report run then reads the database without testing the lock.
  bool HoldsDatabaseLock() const { return m_databaseLock.IsLocked(); }
  // Processors, the log loop, the final save and the report run.
  void AnalyzeLogs(const std::string& logList);
  // Saves the cache info, the log file states and every processor's data into the database.
  // Intermediate saves (a memory flush) leave a mark that keeps the database from being
  // continued until a final save removes it, since their log states count lines whose hits
  // still sit in open visits. Throws CTextException with "Cannot create folder ", "Cannot open
  // cache file ", "Cannot create cache file " or "Cannot save data to cache file " and the path;
  // a failed save keeps what the database held before it. After OpenAnalysisDatabase a save
  // first checks that the stored log states are still those the run began from (or saved last)
  // and throws kDatabaseChangedText with the path when another run changed them.
  enum class SaveKind { kIntermediate, kFinal };
  void SaveIntermediateData(SaveKind kind);
  // True when the stored data of database (open) may be continued; sets the first and last hit
  // time and the log flags from it. With timesOnly only the times are read. resaveNeeded (may
  // be null) is set when the stored profile or options copies differ from the current ones.
  bool LoadCacheInfo(CAnalysisDatabase& database, bool timesOnly, bool* resaveNeeded);
  // True when every log file state still fits its file; marks grown and touched logs incomplete.
  bool ValidateLogStates();
  // False when the log is recorded complete. Otherwise true with the lines read so far (0
  // without record) and whether no hit was seen yet (unchanged without record).
  bool GetLogState(const std::string& location, const std::string& member, int64_t& lines,
                   bool& noHitYet) const;
  void SetLogState(const std::string& location, const std::string& member, bool downloaded,
                   int64_t lines, bool complete, bool noHitYet, const LogHeadDigest& digest);
  // True when the log's record is not complete and the file still has the size and write time
  // the record holds: an earlier run read the log to its end, bar a last line without its line
  // end, and it has not changed since.
  bool IsLogUnchangedSinceState(const std::string& location, const std::string& member,
                                bool downloaded) const;
  // After a log was read to its end: heldBack when its reader held back a last line without its
  // line end, tookLastLine when such a line was taken as it stands (IsLogUnchangedSinceState).
  // Either state reaches the database even when the run brings no new hit.
  void NoteLastLine(const std::string& location, const std::string& member, bool heldBack,
                    bool tookLastLine);
  const LogFileStateSet& LogStates() const { return m_logStates; }
  const std::string& DatabasePath() const { return m_databasePath; }
  bool IsStoredDataContinued() const { return m_storedDataContinued; }
  bool IsResaveNeeded() const { return m_resaveNeeded; }
  bool IsDatabaseDeletedAtEnd() const { return m_deleteDatabaseAtEnd; }
  // The per-run flag of an overridden time range: the run uses a temporary database.
  void SetTimeRangeOverridden(bool on) { m_timeRangeOverridden = on; }
  const RunStatistics& Statistics() const { return m_statistics; }
  // Log flags: an ISA Server/Forefront TMG log was read; a reader lower-cased file names.
  bool LogFlagA() const { return m_logFlagA; }
  bool LogFlagB() const { return m_logFlagB; }
  const AnalysisServices& Services() const { return m_services; }

  // ----- log search (AnalyzerLogSearch.cpp) -----
  // Finds the files of pattern (wildcards in its last part, '*.*' every name; names in byte
  // order; with subfolders every folder below, each once), leaves out those the list's '#'
  // entries exclude and analyses each. found is set when a file was accepted.
  void AnalyzeMatchingLogs(const std::string& pattern, const LogFormat* format, bool& found,
                           bool subfolders, const std::string& list);
  // The log format of a source group: the numbered source's for several sources (null beyond
  // the list), else the main source's.
  const LogFormat* GetSourceLogFormat(int32_t sourceNumber) const;

  // ----- time-range checks (AnalyzerLogSearch.cpp) -----
  // True when path lies directly in the download cache's download folder.
  bool IsDownloadedLog(const std::string& path) const;
  // False when the time-range cache knows the log holds no hit of the run's time range; fills
  // digest from the cache entry (length -1 without one).
  bool LookupLogTimeRange(const std::string& key, const std::string& member,
                          const LogFormat* format, bool downloaded, LogHeadDigest& digest);
  // The time-range cache's entry of the log (false on a miss or without the cache).
  bool LookupCachedTimes(const std::string& key, const std::string& member,
                         const LogFormat* format, bool downloaded, TimeRangeValues& values) const;
  void StoreLogTimeRange(const std::string& key, const std::string& member, const LogFormat* format,
                         bool downloaded, int32_t firstTime, int32_t lastTime,
                         const LogHeadDigest& digest);
  void RemoveLogTimeRange(const std::string& key, const std::string& member,
                          const LogFormat* format);

  // ----- the single-log loop (AnalyzerLogLoop.cpp) -----
  // Reads one log (or one member of a zip archive) from its resume line to its end. Its open
  // visits stay open for the next log of the source (AnalyzeLogs closes them between sources
  // and at the end); a log whose first hit is earlier than the last hit read closes them first.
  void AnalyzeLog(const LogFormat* format, const std::string& path, const std::string& member);
  // Analyses each member of a zip archive in turn.
  void AnalyzeZipLogEntries(const std::string& path, const LogFormat* format);
  // Opens reader on the log from resumeLine; false (the error stored with caption "Log", the run
  // cancelled) when it cannot be opened.
  bool OpenLogForRun(CLogReader& reader, const std::string& path, const std::string& member,
                     int64_t resumeLine);
  // Hands a hit of a log on to ProcessLogHit (and the hit trace); a failure becomes the run's
  // error (caption "Analysis") and cancels the run.
  void HandOnHit(HitRecord& hit, int32_t sourceNumber);
  // The same for a prepared hit of a log read ahead (never traced: a traced log's hits are not
  // prepared ahead).
  void HandOnHit(const PackedHit& hit);
  // Inside a catch handler: the failure of a hit becomes the run's error and cancels the run.
  void FailHit();
  // The parser threads the single-log loop reads ahead with (RunSettings::parseThreads); 0 none.
  int32_t ReadAheadParsers() const;
  // The SHA-1 of the log's head (length -1 when it cannot be read).
  static void DigestLogHead(const std::string& path, LogHeadDigest& digest);
  // A log's identity: its remote location when it is a copy in the download folder the download
  // cache knows (downloaded set), else its path.
  void GetLogKey(const std::string& path, std::string& key, bool& downloaded) const;

  // ----- the reverse-DNS pass (AnalyzerDnsPass.cpp) -----
  // Reads the log (each member of a zip archive in turn) once before it is analysed and resolves
  // the client addresses the DNS cache does not hold, at most DNSThreads at once. showName puts
  // the file's name in the stage text.
  void PerformDnsLookup(const std::string& path, const LogFormat* format, bool showName,
                        const std::string& member);

  // ----- merged analysis of load-balanced sources (AnalyzerMergedLoop.cpp) -----
  // Collects every source's logs, runs the reverse-DNS pass over them, orders each source's logs
  // by first hit and reads them all at once in time order. found is set when a log was listed.
  void AnalyzeBalancedLogs(const std::string& logList, bool& found);
  // One group per source group of the list, in list order, with the logs its patterns find.
  void CollectLogFiles(const std::string& logList, MergedLogGroups& groups, bool& found);
  // Adds the logs of one pattern (zip archives as their members) to group.
  void FindLogFiles(const std::string& pattern, std::vector<MergedLogEntry>& group, bool& found,
                    bool subfolders, int32_t sourceNumber, const std::string& logList);
  // The time of the log's first hit, 0 without one (or when it cannot be opened: then the error
  // is stored and the run cancelled).
  uint32_t GetFirstHitTime(const std::string& path, const LogFormat* format,
                           const std::string& member);
  // Orders each group by first hit time (unsigned), logs of one time in the order found.
  void SortLogsByFirstHit(MergedLogGroups& groups);
  // Reads one log of every group at a time and hands on the earliest pending hit of all; ties go
  // to the lower group. Visits are closed only when every log was read.
  void AnalyzeMergedLogs(const MergedLogGroups& groups);

  CUserMap& UserMap() { return m_userMap; }
  const ProcessorList& Processors() const { return m_processors; }
  CAnalysisWorkQueue* WorkQueue() { return m_queue.get(); }
  const ProgressPhase& Phase() const { return m_phase; }
  int32_t FirstHitTime() const { return m_firstHitTime; }
  int32_t LastHitTime() const { return m_lastHitTime; }
  bool HasNewData() const { return m_newData; }
  // The image, page and download lists framed by blanks (" gif jpg "); the run context keeps
  // the image and page lists.
  const std::string& ImageList() const { return m_context.ImageList(); }
  const std::string& PageList() const { return m_context.PageList(); }
  const std::string& DownloadList() const { return m_downloadList; }

 private:
  void DetectDeferredHitFiltering();
  void DispatchHit(const PackedHit& hit);
  void QueueVisit(std::unique_ptr<VisitRecord>& visit);
  void WidenHitTimes(int32_t time);
  // Closes every open visit (unless the run is cancelled): the visits carried from one log to
  // the next end here.
  void CloseOpenVisits();
  // The size and write time of a log as its record holds them (the download cache's for a
  // downloaded copy).
  void GetLogFileFacts(const std::string& location, bool downloaded, int64_t& size,
                       uint64_t& writeTime) const;
  void BuildProcessors();
  void StopProcessing();
  // Opens the database for a save, waiting while another process holds it. False when it did
  // not open (or the run was cancelled: then cancelled is set).
  bool OpenDatabaseForSave(CAnalysisDatabase& database, bool& cancelled);
  // Takes the database's lock, waiting while another run holds it. False when the run was
  // cancelled or gave up waiting (the error stored). A lock file that cannot be made (a
  // read-only folder) is no reason to stop: true without the lock, and a save reports it.
  bool LockDatabase();

  CRunContext m_context;
  std::atomic<bool> m_cancelRequested{false};
  CProfile& m_profile;
  COptions& m_options;
  ProgressPhase m_phase;
  std::string m_downloadList;
  CHitPreparer m_preparer;  // the analysis thread's
  bool m_deferredHitFiltering = false;
  bool m_multithreaded = false;
  bool m_newData = false;
  int32_t m_firstHitTime = 0;
  int32_t m_lastHitTime = 0;
  Hooks m_hooks;
  std::function<void(CAnalyzer&)> m_afterAnalysis;
  std::function<void(const HitRecord&, int32_t)> m_hitTrace;
  std::unique_ptr<HitRecord> m_unpacked;  // a packed tracking-image hit as a record
  int32_t m_currentSource = 0;            // the source group the one-by-one loop reads
  // The time of the last hit the one-by-one loop handed on while its visits stay open (0 when
  // none is open): a log whose first hit is earlier closes them first.
  int32_t m_lastHitRead = 0;
  // A log state changed that the database must get even without a new hit (a last line held
  // back, or taken at last).
  bool m_logStatesChanged = false;
  // The logs whose last line this run held back (their state keys).
  std::set<std::string> m_heldBackLogs;
  RunSettings m_runSettings;
  // The heap's bytes as the processing began and after the processors were last built.
  uint64_t m_heapAtStart = 0;
  uint64_t m_heapAfterBuild = 0;
  // Whether the memory the run holds calls for an intermediate save.
  bool MemoryHigh() const;
  AnalysisServices m_services;
  // The run (RunAnalysis and what it calls).
  bool m_running = false;
  bool m_logFlagA = false;
  bool m_logFlagB = false;
  bool m_timeRangeOverridden = false;
  bool m_deleteDatabaseAtEnd = false;
  bool m_storedDataContinued = false;
  bool m_resaveNeeded = false;
  bool m_allTime = true;
  int32_t m_rangeStart = 0;
  int32_t m_rangeEnd = 0;
  std::string m_databasePath;
  platform::FileLock m_databaseLock;
  // The log states stored in the database as the run found them, then as it last saved them
  // (StoredStatesText); unset until OpenAnalysisDatabase.
  std::optional<std::string> m_storedStates;
  LogFileStateSet m_logStates;
  RunStatistics m_statistics;
  CDataProcLink m_link;  // before the processors: they unregister from it when deleted
  ProcessorList m_processors;
  CUserMap m_userMap;
  // Declared after the processors and the store: destroyed first, so workers stop before
  // what they read goes.
  std::unique_ptr<CAnalysisWorkQueue> m_queue;
  CAnalysisWorkers m_workers;
  // What each table set took in the workers' last run (by its place among the sets), without the
  // work its lane shared, and that shared work: the lanes after a memory flush are planned by it.
  std::vector<uint64_t> m_setTimes;
  uint64_t m_sharedSetTime = 0;
};

}  // namespace qvx
