#include "app/core/batch/AnalysisRunner.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "app/core/program/ActivityLog.h"
#include "app/core/batch/BatchProgressSink.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/ProcessorList.h"
#include "engine/database/AnalysisDatabase.h"
#include "platform/Console.h"
#include "profile/settings/Profile.h"
#include "report/run/ReportRun.h"
#include "tableengine/TableProcessorFactory.h"

namespace qvx {

namespace {

constexpr auto kCancelPollInterval = std::chrono::milliseconds(50);
// How long a quiet run (-s, or one the scheduler started) waits for another run of the same
// profile's database before it fails: nobody is there to cancel it, and the scheduler runs one
// task at a time.
constexpr int32_t kQuietDatabaseWaitMs = 5 * 60 * 1000;
constexpr char kCancelMessage[] = "Cancel";

}  // namespace

CAnalysisRunner::CAnalysisRunner(CProgramOptions& program, std::FILE* progressStream,
                                 std::function<bool()> cancelRequested)
    : m_program(program),
      m_progressStream(progressStream),
      m_cancelRequested(cancelRequested ? std::move(cancelRequested)
                                        : std::function<bool()>(platform::TerminationRequested)) {}

CAnalysisRunner::CAnalysisRunner(CProgramOptions& program, IProgressSink& sink,
                                 std::function<bool()> cancelRequested, bool opensReport)
    : m_program(program),
      m_sink(&sink),
      m_opensReport(opensReport),
      m_cancelRequested(std::move(cancelRequested)) {}

AnalysisOutcome CAnalysisRunner::RunProfileAnalysis(CProfile& profile,
                                                    const RunOverrides& overrides, bool quiet) {
  AnalysisOutcome outcome;
  if (m_cancelRequested()) {
    outcome.kind = AnalysisOutcome::Kind::kCancelled;
    outcome.error.message = kCancelMessage;
    return outcome;
  }
  // Another program may have saved the caches since they were loaded.
  m_program.downloadCache.ReloadIfMoved();
  m_program.dnsCache.ReloadIfMoved(m_program.options.DNSCacheExpires,
                                   m_program.options.DNSCacheDays);
  profile.analysisDatabasePath = overrides.databasePath;

  std::FILE* const stream = m_sink != nullptr ? nullptr : m_progressStream;
  CBatchProgressSink batchSink(stream,
                               stream == nullptr ? CBatchProgressSink::Mode::kQuiet
                                                 : CBatchProgressSink::ModeFor(stream, quiet),
                               stream == nullptr ? 0 : platform::TerminalColumns(stream));
  IProgressSink& sink = m_sink != nullptr ? *m_sink : batchSink;
  std::mutex mutex;  // guards running and done
  std::condition_variable doneChanged;
  CAnalyzer* running = nullptr;  // the analyzer while it may be cancelled
  bool done = false;
  bool cancelled = false;
  RunError error;
  std::vector<std::string> reportPaths;
  ReportRunOutcome reportOutcome;

  {
    std::jthread thread([&] {
      try {
        AnalysisServices services = m_program.GetAnalysisServices();
        CAnalyzer analyzer(profile, m_program.options, &sink, &services);
        CTableProcessorFactory factory;
        analyzer.SetHooks(ProcessorListHooks(factory));
        analyzer.SetTimeRangeOverridden(overrides.overridden);
        CWebServerPublisher publisher;
        CAnalyzer::RunSettings runSettings;
        if (quiet) runSettings.databaseWaitMs = kQuietDatabaseWaitMs;
        analyzer.SetRunSettings(runSettings);
        ReportRunSettings reportSettings;
        reportSettings.pageTitleCache = &m_program.pageTitleCache;
        // A run under another name or destination must not change what the web shows.
        reportSettings.publisher = overrides.publishingKept ? nullptr : &publisher;
        reportSettings.factory = &factory;
        reportSettings.commandLineMode = !m_opensReport;
        // Called on this thread; the paths are printed once the run has ended.
        reportSettings.reportWritten = [&reportPaths](const std::string& path) {
          reportPaths.push_back(path);
        };
        reportSettings.reportDelivered = reportSettings.reportWritten;
        reportSettings.quiet = quiet;
        if (m_activityLog != nullptr) {
          reportSettings.errorRecord = [log = m_activityLog](const std::string& text) {
            log->AddRecord(text, 1);
          };
        }
        InstallReportRun(analyzer, reportSettings, &reportOutcome);
        // Withdrawn before the analyzer goes, also when the run throws.
        struct Publication {
          std::mutex& mutex;
          CAnalyzer*& running;
          ~Publication() {
            const std::lock_guard lock(mutex);
            running = nullptr;
          }
        } publication{mutex, running};
        {
          const std::lock_guard lock(mutex);
          running = &analyzer;
        }
        analyzer.RunAnalysis();
        if (analyzer.IsDatabaseDeletedAtEnd() && !analyzer.DatabasePath().empty()) {
          // The temporary database of an overridden run is gone; its lock file goes too, so
          // that such runs leave nothing behind.
          std::remove(GetDatabaseLockPath(analyzer.DatabasePath()).c_str());
        }
        cancelled = analyzer.IsCancelled();
        error = analyzer.Context().GetError();
      } catch (const std::exception& e) {
        cancelled = true;
        error = {e.what(), "Analysis", ""};
      }
      const std::lock_guard lock(mutex);
      done = true;
      doneChanged.notify_all();
    });

    std::unique_lock lock(mutex);
    while (!done) {
      doneChanged.wait_for(lock, kCancelPollInterval);
      // Cancelled again whenever the flag is clear: the run clears it once as it starts.
      if (running != nullptr && !running->IsCancelled() && m_cancelRequested()) running->Cancel();
    }
  }
  batchSink.Finish();
  profile.analysisDatabasePath.clear();
  TidyUp();

  outcome.reportPaths = std::move(reportPaths);
  outcome.destinationPassedOver = reportOutcome.destinationPassedOver;
  if (error.message.empty() && !cancelled) return outcome;
  if (error.message.empty() || error.message == kCancelMessage) {
    outcome.kind = AnalysisOutcome::Kind::kCancelled;
    outcome.error.message = kCancelMessage;
  } else {
    outcome.kind = AnalysisOutcome::Kind::kError;
    outcome.error = std::move(error);
  }
  return outcome;
}

void CAnalysisRunner::TidyUp() {
  COptions& options = m_program.options;
  for (CAgentTable* table :
       {&options.osTable, &options.browserTable, &options.deviceTable, &options.spiderTable}) {
    table->ClearCache();
  }
  // A failed save only loses what this run added to the cache.
  if (m_program.downloadCache.IsChanged()) m_program.downloadCache.Save();
  if (m_program.dnsCache.IsChanged()) m_program.dnsCache.Save();
  options.ignoreLists.hostResultCache.clear();
  m_program.geoIPLocator.ClearCache();
}

}  // namespace qvx
