// The analysis driver's own functions: the log search with its exclusions, the log formats of
// source groups, the download-folder test, the time-range checks, the judging of stored log
// states, and the save's handling of a busy database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "engine/analyzer/AnalysisCacheInfo.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/database/LogFileStateSet.h"
#include "foundation/files/FileUtils.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "foundation/text/Sha1.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/TimeRangeCache.h"
#include "platform/FileLock.h"
#include "platform/storage/StorageFile.h"
#include "profile/reports/ReportContents.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

std::string Line(int i) {
  return "10.0.0." + std::to_string(i % 200) +
         " - - [27/Mar/2024:10:" + std::to_string(10 + i % 50) +
         ":00 +0000] \"GET /p.html HTTP/1.1\" 200 " + std::to_string(100 + i) +
         " \"-\" \"Browser/1\"\n";
}

// Lines from up to from + count - 1, so Lines(5, 30) continues exactly where Lines(30) ended.
std::string Lines(int count, int from = 0) {
  std::string text;
  for (int i = from; i < from + count; ++i) text += Line(i);
  return text;
}

// Records the logs the analyzer starts on ("Analyzing <name>") and its errors.
class StageSink : public IProgressSink {
 public:
  void OnStage(const std::string& text) override {
    // The prefix "Analyzing " has 10 characters, so what is left is the log's name; the full text
    // goes into stages as well.
    if (text.rfind("Analyzing ", 0) == 0) logs.push_back(text.substr(10));
    stages.push_back(text);
  }
  void OnProgress(const std::string&, int, bool) override {}
  void OnError(const std::string&, const std::string&, const std::string&) override {}
  std::vector<std::string> logs;
  std::vector<std::string> stages;
};

// Holds everything an analyzer refers to: options, profile, the two caches and the sink. Tests
// change the options and the profile directly and then call Make, and the analyzers they make must
// be gone before the fixture is torn down.
class AnalysisDriver : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    m_options->UseTimeRangeCache = true;
    // A fixed offset of zero in place of the system time zone keeps the hit times the same on each
    // machine.
    m_options->SystemTimeZone = false;
    m_options->TimeOffset = 0;
    m_timeRange = std::make_unique<CTimeRangeCache>(m_temp.Str() + "cache/");
    m_download = std::make_unique<CLogDownloadCache>();
    m_download->SetFolder(m_temp.Str() + "lc/");
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    // The services hold plain pointers; the fixture keeps the ownership of both caches.
    m_services.timeRangeCache = m_timeRange.get();
    m_services.downloadCache = m_download.get();
  }

  // Each call gives a new analyzer over the same profile, options, caches and sink. What one
  // analyzer leaves in them, such as cache entries or logged stages, is there for the next.
  std::unique_ptr<CAnalyzer> Make() {
    return std::make_unique<CAnalyzer>(*m_profile, *m_options, &m_sink, &m_services);
  }
  std::string Path(const std::string& relative) const { return m_temp.Str() + relative; }
  void Write(const std::string& relative, const std::string& text) const {
    m_temp.WriteFile(relative, text);
  }
  // Shifts the present modification time instead of setting it to now, so the time surely differs
  // even when the file was written a moment ago. Size and content stay as they are.
  static void Touch(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
  }

  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CTimeRangeCache> m_timeRange;
  std::unique_ptr<CLogDownloadCache> m_download;
  std::unique_ptr<CProfile> m_profile;
  AnalysisServices m_services;
  StageSink m_sink;
};

TEST_F(AnalysisDriver, LogSearchFindsExcludesAndOrders) {
  for (const char* name :
       {"s/a.log", "s/b.log", "s/C.LOG", "s/noext", "s/x.txt", "s/sub/a.log", "s/sub/deep/z.log"}) {
    Write(name, Line(1));
  }
  // A search that followed this link would come back to s/ and list its logs again under longer
  // paths; none of the expected lists holds such a path.
  fs::create_directory_symlink(Path("s"), Path("s/sub/loop"));  // leads back to s/
  const std::string s = Path("s/");
  struct Case {
    std::string pattern;
    std::string exclusions;
    bool subfolders;
    std::vector<std::string> expected;  // in the order analysed
  };
  const std::vector<Case> cases = {
      {s + "*.log", "", false, {"s/a.log", "s/b.log"}},
      {s + "*.*", "", false, {"s/C.LOG", "s/a.log", "s/b.log", "s/noext", "s/x.txt"}},
      {s + "?.log", "", true, {"s/a.log", "s/b.log", "s/sub/a.log", "s/sub/deep/z.log"}},
      {Path("s\\*.log"), "", false, {"s/a.log", "s/b.log"}},
      {s + "*.log", ";#" + Path("S/A.LOG"), true, {"s/b.log", "s/sub/a.log", "s/sub/deep/z.log"}},
      {s + "*.log", ";#@" + s + "a.log", true, {"s/b.log", "s/sub/deep/z.log"}},
      {s + "*.log", ";# " + s + "sub/*", true, {"s/a.log", "s/b.log", "s/sub/deep/z.log"}},
      {s + "nothing*", "", true, {}},
  };
  for (const Case& c : cases) {
    // The sink is shared by all cases, so the names of the previous one have to go first.
    m_sink.logs.clear();
    auto analyzer = Make();
    bool found = false;
    analyzer->AnalyzeMatchingLogs(c.pattern, &m_profile->mainLogSource.LogFormat, found,
                                  c.subfolders, c.pattern + c.exclusions);
    std::vector<std::string> names;
    std::set<std::string> paths;
    // The sink shows bare names and the states show full paths. The names check order and repeats,
    // while the paths tell s/a.log from s/sub/a.log.
    for (const std::string& expected : c.expected) {
      names.push_back(expected.substr(expected.rfind('/') + 1));
      paths.insert(Path(expected));
    }
    std::set<std::string> keys;
    for (const LogFileState* state = analyzer->LogStates().First(); state != nullptr;
         state = state->next) {
      keys.insert(state->key);
    }
    EXPECT_EQ(m_sink.logs, names) << c.pattern << c.exclusions;
    EXPECT_EQ(keys, paths) << c.pattern << c.exclusions;
    // A pattern without a match leaves found false but is no error, as the check for a cancelled
    // run below confirms.
    EXPECT_EQ(found, !c.expected.empty()) << c.pattern;
    EXPECT_FALSE(analyzer->IsCancelled()) << analyzer->GetErrorMessage();
  }
}

TEST_F(AnalysisDriver, SourceLogFormatsAndDownloadedLogs) {
  m_profile->mainLogSource.LogFormat.Format = LogFormat::kApache;
  {
    auto analyzer = Make();
    // While the profile has a single source, the group number makes no difference: 0, 1 and 7 all
    // give the main source's format.
    for (const int32_t n : {0, 1, 7}) {
      EXPECT_EQ(analyzer->GetSourceLogFormat(n), &m_profile->mainLogSource.LogFormat) << n;
    }
  }
  m_profile->mainLogSource.Source = CLogSource::kSeveral;
  // The vector gets its size before addresses of its elements are taken; resizing it later could
  // move them and make the expected pointers below invalid.
  m_profile->logSources.resize(2);
  auto analyzer = Make();
  // With several sources the numbers count from 1, so 1 is logSources[0]. Both 0 and 3 lie outside
  // the two groups and give null instead of falling back to the main source.
  const struct {
    int32_t n;
    const LogFormat* expected;
  } formats[] = {{0, nullptr},
                 {1, &m_profile->logSources[0].LogFormat},
                 {2, &m_profile->logSources[1].LogFormat},
                 {3, nullptr}};
  for (const auto& c : formats) EXPECT_EQ(analyzer->GetSourceLogFormat(c.n), c.expected) << c.n;

  const std::string folder = m_download->GetDownloadFolder();
  // A log counts as downloaded only when it lies directly in the download folder: a subfolder, the
  // parent folder, another spelling of the folder's case and a bare name all fail.
  const struct {
    std::string path;
    bool downloaded;
  } paths[] = {{folder + "a.log", true},
               {folder + "sub/a.log", false},
               {Path("lc/a.log"), false},
               {Path("lc/downloadcache/a.log"), false},
               {"a.log", false}};
  for (const auto& c : paths) EXPECT_EQ(analyzer->IsDownloadedLog(c.path), c.downloaded) << c.path;

  // A downloaded copy is remembered under its remote location and judged through the cache.
  ASSERT_TRUE(m_download->EnsureFolders());
  // The folder is spelled out here and has to be the one GetDownloadFolder returned, since the
  // search below goes through that path.
  Write("lc/DownloadCache/access.log", Lines(4));
  const std::string remote = "http://logs.example/access.log";
  m_download->AddEntry(remote, folder + "access.log", "stamp-1");
  bool found = false;
  analyzer->AnalyzeMatchingLogs(folder + "*.log", &m_profile->logSources[0].LogFormat, found, false,
                                folder + "*.log");
  ASSERT_TRUE(found);
  const LogFileState* state = analyzer->LogStates().First();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->key, remote);
  EXPECT_TRUE(state->downloaded);
  EXPECT_TRUE(state->complete);
  EXPECT_EQ(state->size, GetFileSize64(folder + "access.log"));
  EXPECT_TRUE(analyzer->ValidateLogStates());
  // The copy is still on disk, but the state is keyed by its remote location. Without the cache
  // entry it can no longer be matched to a file and the stored states stop being valid.
  m_download->RemoveEntry(remote);
  EXPECT_FALSE(analyzer->ValidateLogStates());
}

TEST_F(AnalysisDriver, TimeRangeChecks) {
  m_profile->TimeRangeType = kRangeCustom;
  m_profile->StartTime = 1711500000;
  m_profile->EndTime = 1711600000;
  const int32_t start = m_profile->StartTime;
  const int32_t end = m_profile->EndTime;
  const std::string log = Path("t.log");
  Write("t.log", Lines(3));
  const LogFormat& format = m_profile->mainLogSource.LogFormat;
  LogHeadDigest stored;
  // A recognisable digest, bytes A0 to B3, with length 77. It does not come from t.log, so finding
  // it again proves that the lookup handed back what was stored.
  for (int i = 0; i < 20; ++i) stored.digest[i] = static_cast<uint8_t>(0xA0 + i);
  stored.length = 77;

  // The times of a log's first and last hit, and whether the lookup must ask for the log to be
  // read. The range includes both of its ends: a log ending exactly at start is read, one ending
  // at start - 1 is skipped.
  struct Case {
    int32_t first;
    int32_t last;
    bool read;
  };
  const Case cases[] = {
      {0, 0, false},               // no hit at all
      {start - 100, start, true},  // ends exactly at the range start
      {start - 100, start - 1, false},
      {end, end + 100, true},
      {end + 1, end + 100, false},
      {start + 10, start + 20, true},
  };
  auto analyzer = Make();
  for (const Case& c : cases) {
    // Each case stores under the same log, member and format, so it replaces the entry of the case
    // before.
    analyzer->StoreLogTimeRange(log, "", &format, false, c.first, c.last, stored);
    LogHeadDigest found;
    EXPECT_EQ(analyzer->LookupLogTimeRange(log, "", &format, false, found), c.read)
        << c.first << ".." << c.last;
    // The digest comes back whether the log is to be read or skipped.
    EXPECT_EQ(found.length, 77);
    EXPECT_TRUE(std::equal(found.digest, found.digest + 20, stored.digest));
  }
  // A member has an entry of its own; a removed entry, a changed file and a switched-off cache
  // all read the log.
  analyzer->StoreLogTimeRange(log, "m1", &format, false, 0, 0, stored);
  LogHeadDigest found;
  // The entry without a member was last stored with hits inside the range and would ask for
  // reading, so a skip here can only come from the entry of m1.
  EXPECT_FALSE(analyzer->LookupLogTimeRange(log, "m1", &format, false, found));
  EXPECT_TRUE(analyzer->LookupLogTimeRange(log, "m2", &format, false, found));
  // A length of -1 says that no stored digest was found; it replaces what the earlier lookup left
  // in found.
  EXPECT_EQ(found.length, -1);
  analyzer->RemoveLogTimeRange(log, "m1", &format);
  EXPECT_TRUE(analyzer->LookupLogTimeRange(log, "m1", &format, false, found));
  analyzer->StoreLogTimeRange(log, "", &format, false, 0, 0, stored);
  // The unnamed stream is closed at the end of the statement, so the new size is on disk before
  // the lookup compares the file with its entry.
  std::ofstream(log, std::ios::app) << Line(9);
  EXPECT_TRUE(analyzer->LookupLogTimeRange(log, "", &format, false, found));
  EXPECT_EQ(found.length, -1);
  // Stored again for the grown file, so the entry would match and skip the log; the result below
  // then depends on the switched-off option alone.
  analyzer->StoreLogTimeRange(log, "", &format, false, 0, 0, stored);
  m_options->UseTimeRangeCache = false;
  EXPECT_TRUE(analyzer->LookupLogTimeRange(log, "", &format, false, found));

  // Without a time range only a log without any hit is skipped.
  m_options->UseTimeRangeCache = true;
  m_profile->TimeRangeType = kRangeAll;
  auto all = Make();
  all->StoreLogTimeRange(log, "", &format, false, 0, 0, stored);
  EXPECT_FALSE(all->LookupLogTimeRange(log, "", &format, false, found));
  // Hits at 5 and 6 lie far before the custom range used above, yet the log is read because the
  // profile now covers all times.
  all->StoreLogTimeRange(log, "", &format, false, 5, 6, stored);
  EXPECT_TRUE(all->LookupLogTimeRange(log, "", &format, false, found));
}

// Without contents of its own a profile shows what the program shows; with them, items of
// tables that no longer exist go.
TEST_F(AnalysisDriver, ReportContentsFollowTheProgramAndTheTables) {
  CReportContents program;
  program.AddItem("G1", "Table", 1, 1, 1, 1, true);
  m_services.defaultContents = &program;
  m_profile->reportContents.AddItem("Gone", "Table", 1, 1, 1, 1, true);
  // The returned analyzer is dropped at once. Making it is enough to bring the profile's report
  // contents up to date, so the checks look at the profile.
  Make();
  EXPECT_TRUE(m_profile->reportContents.IsItemShown("G1", "Table"));
  EXPECT_FALSE(m_profile->reportContents.IsItemShown("Gone", "Table"));

  m_profile->CustomReportContents = true;
  // The first part left the program's items in the profile; they are cleared so that the profile's
  // own list holds just the item without a table.
  m_profile->reportContents.RemoveAll();
  m_profile->reportContents.AddItem("Gone", "Table", 1, 1, 1, 1, true);
  Make();
  EXPECT_FALSE(m_profile->reportContents.IsItemShown("Gone", "Table"));
}

// What shapes the stored data is in the two fingerprint texts; what does not (a destination's
// e-mail address) is not.
TEST_F(AnalysisDriver, FingerprintsFollowWhatShapesTheData) {
  // Makes a new analyzer for each pair of texts, so that every change to the options or the
  // profile made since the last call is taken in.
  auto texts = [this] {
    auto analyzer = Make();
    std::string settings;
    std::string definitions;
    BuildCacheFingerprints(*analyzer, settings, definitions);
    return std::make_pair(settings, definitions);
  };
  const auto base = texts();
  // Searching backwards from position 0 can match at the very start only, so this is a test for a
  // prefix.
  EXPECT_EQ(base.first.rfind("[AnalysisEngine]\nEngineVersion=7.1\n", 0), 0u)
      << base.first.substr(0, 60);
  // Unchanged settings must give identical texts twice; otherwise the comparisons below would
  // report changes that nobody made.
  EXPECT_EQ(texts(), base);
  struct Change {
    const char* what;
    std::function<void()> apply;
    bool settingsChange;
    bool definitionsChange;
  };
  const std::vector<Change> changes = {
      {"e-mail address", [this] { m_profile->mainReportDest.EmailTo = "b@example.com"; }, false,
       false},
      {"session timeout", [this] { m_options->UserExpireMinutes = 45; }, true, false},
      {"time zone",
       [this] {
         m_profile->CustomAnalysisSettings = true;
         m_profile->analysisSettings.iTimeZone = 2;
         m_profile->analysisSettings.fTimeOffset = 2;
       },
       true, false},
      {"search engine", [this] { m_options->searchEngines.ParseLine("Finder=find.example;q"); },
       false, true},
      {"spider rule", [this] { m_options->spiderTable.ParseLine("testbot=Test Bot"); }, false,
       true},
      {"city database", [this] { m_options->GeoIPCityDatabasePath.clear(); }, false, true},
      {"no city database again", [this] { m_options->GeoIPCityDatabasePath.clear(); }, false,
       false},
  };
  // Changes add up and are not undone, so each one is compared with the state just before it and
  // not with base. That is why clearing the city database path a second time counts as no change.
  auto previous = base;
  for (const Change& change : changes) {
    change.apply();
    const auto now = texts();
    EXPECT_EQ(now.first != previous.first, change.settingsChange) << change.what;
    EXPECT_EQ(now.second != previous.second, change.definitionsChange) << change.what;
    previous = now;
  }
}

// Stored log states against the files as they are now.
TEST_F(AnalysisDriver, LogStatesAreJudgedAgainstTheirFiles) {
  enum class Change { kNone, kAppend, kTouch, kNewHead, kGzGrown, kShrunk, kGone };
  // One stored state, the change made to its file afterwards, and the verdict expected.
  struct Case {
    const char* name;
    Change change;
    bool noHitYet;
    bool valid;
    bool stillComplete;  // GetLogState says there is nothing more to read
    int64_t lines;       // the resume line after judging
  };
  const Case cases[] = {
      {"same.log", Change::kNone, false, true, true, 0},
      {"grown.log", Change::kAppend, false, true, false, 10},
      {"touched.log", Change::kTouch, false, true, false, 10},
      {"newhead.log", Change::kNewHead, false, false, false, 0},
      {"grown.log.gz", Change::kGzGrown, false, false, false, 0},
      {"shrunk.log", Change::kShrunk, true, true, false, 0},
      {"shrunk2.log", Change::kShrunk, false, false, false, 0},
      {"gone.log", Change::kGone, true, true, true, 0},  // passed over
      {"gone2.log", Change::kGone, false, false, false, 0},
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    Write(c.name, c.change == Change::kShrunk ? std::string(70000, 'x') : Lines(10));
    auto analyzer = Make();
    LogHeadDigest digest;
    // The digest and the state have to be taken before the file is changed below: they stand for
    // what an earlier run saw.
    Sha1OfFileHead(kSha1FileHeadMax, digest.length, digest.digest, path,
                   c.change == Change::kGzGrown);
    analyzer->SetLogState(path, "", false, 10, true, c.noHitYet, digest);
    switch (c.change) {
      case Change::kNone:
        break;
      // Both get one more line; the .gz file is told apart by its name and by the flag passed to
      // the digest above.
      case Change::kAppend:
      case Change::kGzGrown:
        std::ofstream(path, std::ios::app) << Line(11);
        break;
      case Change::kTouch:
        Touch(path, 5);
        break;
      case Change::kNewHead:
        // Replaces the first byte and keeps the length, so the size gives nothing away. The
        // touched time shows that the file changed, and the head digest shows that it is not the
        // same log.
        Write(c.name, "X" + Lines(10).substr(1));
        Touch(path, 5);
        break;
      case Change::kShrunk:
        fs::resize_file(path, 100);
        break;
      case Change::kGone:
        fs::remove(path);
        break;
    }
    EXPECT_EQ(analyzer->ValidateLogStates(), c.valid) << c.name;
    // Invalid states leave no resume point to ask about.
    if (!c.valid) continue;
    // Starts at a value no case expects, so a call that fails to set the line is noticed.
    int64_t lines = -1;
    bool noHitYet = false;
    // GetLogState returns true when there is something left to read, hence the negation.
    EXPECT_EQ(!analyzer->GetLogState(path, "", lines, noHitYet), c.stillComplete) << c.name;
    // The resume line is compared just for logs that still have something to read; the zeros in
    // the other rows are placeholders.
    if (!c.stillComplete) {
      EXPECT_EQ(lines, c.lines) << c.name;
    }
  }
}

// A database another process holds makes the save wait and try again; a cancel ends the wait
// at once; a held lock file is a failure to open, and the first error is what the run keeps.
class AnalysisDriverSave : public AnalysisDriver {
 protected:
  // Leaves a database holding 30 analysed lines and a log with 5 more that no run has read. In the
  // tests below 5 hits therefore mean that a run continued the stored data, and 35 that it started
  // afresh.
  void SetUp() override {
    AnalysisDriver::SetUp();
    Write("logs/a.log", Lines(30));
    m_profile->mainLogSource.FilePath = Path("logs/a.log");
    m_profile->analysisDatabasePath = Path("t.db");
    auto first = Make();
    first->RunAnalysis();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a database
    // that was not saved.
    ASSERT_TRUE(first->Statistics().saved) << first->GetErrorMessage();
    std::ofstream(Path("logs/a.log"), std::ios::app) << Lines(5, 30);
  }

  // A child that reads the database (as the web server does), so no writer may open it, until
  // it is killed or the time is up.
  pid_t HoldDatabase(int milliseconds) {
    // The child reports through this pipe once its open attempt is over. The parent blocks on it,
    // so the analysis cannot start before the database is held.
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      platform::StorageFile storage;
      const bool open = storage.Open(Path("t.db"), platform::StorageFile::OpenMode::kReadOnly, "x");
      // A failed open is reported too, so the parent does not wait for the whole sleep to learn of
      // it.
      const char ready = open ? '1' : '0';
      // The child leaves through _exit, which skips the exit handlers and the buffered output it
      // inherited from the test process.
      if (::write(fds[1], &ready, 1) != 1) ::_exit(2);
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      storage.Close(false);
      ::_exit(0);
    }
    ::close(fds[1]);
    char ready = '0';
    // The parent has closed its own writing end, so a child that dies early ends the read with 0
    // bytes instead of blocking it forever.
    if (::read(fds[0], &ready, 1) != 1) ready = '0';
    ::close(fds[0]);
    // An ASSERT would not compile in a function that returns a value. The pid is returned even
    // after a failure, so that the caller can still reap the child.
    EXPECT_EQ(ready, '1');
    return pid;
  }
  // Blocks until the child has ended, so a holder with a long sleep must be killed first.
  static void Reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

TEST_F(AnalysisDriverSave, BusyDatabaseIsWaitedFor) {
  // The database is held for 500 ms and a retry comes after 100 ms, so the first save attempt can
  // fail and a later one succeed.
  const pid_t holder = HoldDatabase(500);
  auto analyzer = Make();
  CAnalyzer::RunSettings settings;
  settings.saveRetryDelayMs = 100;
  analyzer->SetRunSettings(settings);
  analyzer->RunAnalysis();
  Reap(holder);
  EXPECT_FALSE(analyzer->IsCancelled()) << analyzer->GetErrorMessage();
  EXPECT_TRUE(analyzer->Statistics().saved);
  EXPECT_TRUE(analyzer->Statistics().continued);
  EXPECT_GE(analyzer->Statistics().saveRetries, 1);
  // Just the appended lines: waiting for the save neither lost them nor counted the first 30
  // again.
  EXPECT_EQ(analyzer->Statistics().hits, 5);
}

TEST_F(AnalysisDriverSave, CancelEndsTheWaitAtOnce) {
  // The holder would keep the database for 20 seconds. A run that ends within 5 was therefore
  // ended by the cancel and not by the release of the database.
  const pid_t holder = HoldDatabase(20000);
  auto analyzer = Make();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    analyzer->Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  analyzer->RunAnalysis();
  const auto waited = std::chrono::steady_clock::now() - start;
  // The thread uses the analyzer by reference, so it has to finish before the analyzer goes out of
  // scope.
  canceller.join();
  ::kill(holder, SIGKILL);
  // The kill comes first; reaping alone would wait out the rest of the 20 seconds.
  Reap(holder);
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_FALSE(analyzer->Statistics().saved);
  EXPECT_EQ(analyzer->GetErrorMessage(), "Cancel");
}

// A lock file held by another run: this run waits for it, and with a bounded wait gives up
// without judging or touching the stored data; the first error stays.
TEST_F(AnalysisDriverSave, HeldLockFileFailsTheRunAfterItsWaitAndTheFirstErrorStays) {
  platform::FileLock lock;
  std::error_code ec;
  ASSERT_TRUE(lock.Lock(Path("t.db.lock"), platform::FileLock::Mode::Exclusive,
                        platform::FileLock::Wait::No, ec));
  // The whole file as it was, so that any write by the run that gives up shows in the comparison.
  const std::string before = test::TempDir::ReadFile(Path("t.db"));
  auto analyzer = Make();
  CAnalyzer::RunSettings settings;
  // Limits the wait for the lock file, which this test holds until its end; the run has to give up
  // by itself.
  settings.databaseWaitMs = 100;
  analyzer->SetRunSettings(settings);
  analyzer->RunAnalysis();
  EXPECT_EQ(test::TempDir::ReadFile(Path("t.db")), before);
  EXPECT_FALSE(analyzer->Statistics().continued);
  EXPECT_FALSE(analyzer->Statistics().saved);
  // No hits means that the run gave up before it read the log.
  EXPECT_EQ(analyzer->Statistics().hits, 0);
  EXPECT_TRUE(analyzer->IsCancelled());
  const std::string text =
      "The analysis database " + Path("t.db") + " is in use by another analysis";
  const RunError error = analyzer->Context().GetError();
  EXPECT_EQ(error.message, text);
  EXPECT_EQ(error.caption, "Analysis");
  // A cancel after the failure must not replace the message already kept.
  analyzer->Cancel();
  EXPECT_EQ(analyzer->GetErrorMessage(), text);
}

// A run that waited for another run's lock continues what that run stored; the wait is its
// own stage.
TEST_F(AnalysisDriverSave, ReleasedLockLetsTheWaitingRunContinue) {
  // Held through a pointer so that the other thread can release the lock by destroying it.
  auto lock = std::make_unique<platform::FileLock>();
  std::error_code ec;
  ASSERT_TRUE(lock->Lock(Path("t.db.lock"), platform::FileLock::Mode::Exclusive,
                         platform::FileLock::Wait::No, ec));
  std::thread releaser([&lock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.reset();
  });
  auto analyzer = Make();
  // No wait limit is set here, unlike in the test before, so the run is still waiting when the
  // lock goes after 300 ms.
  analyzer->RunAnalysis();
  // Joined before lock leaves its scope, since the thread resets it by reference.
  releaser.join();
  EXPECT_FALSE(analyzer->IsCancelled()) << analyzer->GetErrorMessage();
  EXPECT_TRUE(analyzer->Statistics().continued);
  EXPECT_TRUE(analyzer->Statistics().saved);
  EXPECT_EQ(analyzer->Statistics().hits, 5);
  EXPECT_NE(std::find(m_sink.stages.begin(), m_sink.stages.end(),
                      "Waiting for another analysis of this profile"),
            m_sink.stages.end());
}

// A writer that ignored the lock changed the stored log states while this run analysed: the
// save keeps that writer's data and reports it instead of counting the logs twice.
TEST_F(AnalysisDriverSave, SaveRefusesStoredStatesChangedByAnotherWriter) {
  auto analyzer = Make();
  bool written = false;
  // Called during the analysis, which places the foreign write after this run has looked at the
  // stored states and before it saves its own.
  analyzer->SetHitTrace([this, &written](const HitRecord&, int32_t) {
    if (written) return;
    // Set before the work, so the write is tried once even if a step below fails. A failed ASSERT
    // leaves this callback only and the run goes on.
    written = true;
    CAnalysisDatabase database;
    LogFileStateSet states;
    ASSERT_TRUE(database.Open(Path("t.db"), CAnalysisDatabase::kModeOpenOrCreate, nullptr));
    // The states are loaded first so that the entry of a.log is written back together with the new
    // one.
    ASSERT_TRUE(states.Load(database));
    states.Set(Path("logs/b.log").c_str(), nullptr, 7, 0, 700, false, true, false, 0, 1);
    ASSERT_TRUE(states.Save(database));
    // Closed before the run goes on, so the save meets changed data and not a busy database.
    ASSERT_TRUE(database.Close());
  });
  const std::string path = Path("t.db");
  analyzer->RunAnalysis();
  ASSERT_TRUE(written);
  EXPECT_FALSE(analyzer->Statistics().saved);
  EXPECT_EQ(analyzer->GetErrorMessage(),
            "The analysis database " + path +
                " was changed by another analysis; the data of this run was not saved");
  CAnalysisDatabase database;
  LogFileStateSet states;
  ASSERT_TRUE(database.Open(path, CAnalysisDatabase::kModeReadOnly, nullptr));
  ASSERT_TRUE(states.Load(database));
  uint32_t low = 0, high = 0;
  int64_t size = 0;
  bool downloaded = false, complete = false, noHit = false;
  int32_t digestLength = 0;
  uint64_t writeTime = 0;
  uint8_t digest[20];
  // The other writer's entry is still there, so the refused save did not overwrite it.
  EXPECT_TRUE(states.Get(Path("logs/b.log").c_str(), digest, low, high, size, downloaded, complete,
                         noHit, digestLength, writeTime));
  // The low part of the line count is checked below: 30 means that the 5 lines read by the refused
  // run were not recorded.
  ASSERT_TRUE(states.Get(Path("logs/a.log").c_str(), digest, low, high, size, downloaded, complete,
                         noHit, digestLength, writeTime));
  EXPECT_EQ(low, 30u);  // as the first run left it
}

// A run over a time range other than the profile's uses a database of its own in the analysis
// cache folder and deletes it at the end, even with the analysis cache on.
TEST_F(AnalysisDriverSave, OverriddenTimeRangeUsesATemporaryDatabase) {
  m_options->LogCacheDir = Path("lc/");
  auto analyzer = Make();
  analyzer->SetTimeRangeOverridden(true);
  analyzer->RunAnalysis();
  EXPECT_FALSE(analyzer->IsCancelled()) << analyzer->GetErrorMessage();
  EXPECT_TRUE(analyzer->Statistics().saved);
  EXPECT_FALSE(analyzer->Statistics().continued);
  // All 30 + 5 lines are read again, because the temporary database starts empty and the results
  // in t.db are not used.
  EXPECT_EQ(analyzer->Statistics().hits, 35);
  // The path can still be asked for after the run, although the file itself is already deleted.
  const std::string path = analyzer->DatabasePath();
  EXPECT_EQ(path.rfind(Path("lc/AnalysisCache/Temp-"), 0), 0u) << path;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(Path("t.db")));
}

}  // namespace
}  // namespace qvx
