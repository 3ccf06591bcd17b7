// analyze [--db FILE] [--workers N] [--parse-threads N] [--flush-bytes N] [--heap-flush-bytes N]
//         [--stop-after N [--kill]] [--memory-limit N] [--totals] [--trace] [--resolver FILE]
//         [--dump ID|TITLE|all [--period FIRST LAST] [--escape tsv|html]]
//         [--report [--command-line] [--cancel-report PERCENT] [--hold start|written FILE]]
//         PROFILE.pfl [LOG...]
//
// Runs the profile's analysis (RunAnalysis) with the program options of the data root
// ($QUORVEX_DATA) into its analysis database, or into FILE with --db. LOG... replace the main
// source's path list (joined by ';'; for a profile of several sources the first source's). The
// processors are the real list: a processor set per group of shown tables (about 2c sets), the
// goal and tracking processors, and the click-overlay and raw-data processors when the profile
// asks for them. --workers N sets the CPU count c (1: one thread, no work queue); without it c is
// the CPUs the process may run on when the option MultithreadedAnalysis is on. --parse-threads N
// reads each log ahead of the analysis thread with N parser threads (0: the analysis thread reads
// and parses; without it a multithreaded run chooses by c). --flush-bytes N
// saves intermediate data whenever the analysis pools hold more than N bytes (pools and open
// visits); --heap-flush-bytes N saves it whenever the run holds more than N bytes of the C heap
// (the run's own heap test with N for its threshold); --stop-after N cancels the run once N lines
// were read (--kill: the process kills itself with SIGKILL instead). --memory-limit N sets the
// run's memory limit to N bytes: the pool memory of the process beyond which a report table's
// loading stops (the Hosts table then merges its period in bounded passes). --totals prints the
// Summary's stored days, then their sum:
//   YYYY-MM-DD<TAB>hits<TAB>visits<TAB>bytes
//   total<TAB>hits<TAB>visits<TAB>bytes
// --trace prints every hit handed on, "YYYY-MM-DD HH:MM:SS<TAB>source number<TAB>client
// host<TAB>path". --resolver FILE resolves host names with a fake resolver: one
// "address<TAB>name<TAB>delay ms" per line, unlisted addresses failing at once; standard error
// then adds "dns lookups=N max-concurrent=N" before its last line. --dump runs the report pass
// after the analysis and prints the chosen tables (by id, by title, or all) with their charts in
// the recording writer's dump form, over FIRST..LAST or the first to the last analysed day.
// --report runs the report run after the analysis as an interactive run does: page titles (into
// the data root's page-title cache), every report of the profile, and opening the report when
// the profile's ShowReport is set. Standard output then gets, in order,
//   progress<TAB>PERCENT<TAB>TEXT     each progress text of the report run
//   written<TAB>PATH                  each finished report
//   report<TAB>PATH<TAB>0|1           what is opened, and whether it is a page for the browser
// (the last only when the run was not cancelled). A failed run's "caption<TAB>message" line
// then ends with "<TAB>help topic" when the error has one, and a report that could not be
// opened fails the run as well. --command-line runs it as the batch mode does: nothing is
// opened. --cancel-report PERCENT cancels the run once
// a report shows "Creating ...: P%" with P at least PERCENT (and above 0); --hold start FILE prints
// "holding" and waits as the report run begins until FILE exists (at most 60 s); --hold
// written FILE does so after the first finished report.
// Standard error ends with
//   logs=N skipped=N lines=N hits=N visits=N continued=0|1 saved=0|1
// preceded by "caption<TAB>message" when the run failed or was cancelled (exit 1). Exit 2 for a
// wrong command line or an unknown table.
#include <time.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "../common/OutputCheck.h"
#include "ReportDump.h"
#include "RunExtras.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/ProcessorList.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/files/FileUtils.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/run/ProgressSink.h"
#include "foundation/run/RunContext.h"
#include "platform/HeapUsage.h"
#include "profile/settings/Profile.h"
#include "report/run/ReportRun.h"
#include "tableengine/TableProcessorFactory.h"

namespace {

int Usage() {
  std::fputs(
      "usage: analyze [--db FILE] [--workers N] [--parse-threads N] [--flush-bytes N] "
      "[--heap-flush-bytes N] [--stop-after N [--kill]] [--memory-limit N] "
      "[--totals] [--trace] [--resolver FILE] [--dump ID|TITLE|all [--period FIRST LAST] "
      "[--escape tsv|html]] [--report [--command-line] [--cancel-report PERCENT] [--hold "
      "start|written FILE]] "
      "PROFILE.pfl "
      "[LOG...]\n",
      stderr);
  return 2;
}

bool ParseCount(const char* text, long long min, long long max, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value >= min && value <= max;
}

// Stops the run once enough lines were read; progress comes on the analysis thread. Once the
// report run has begun, prints its progress texts.
class StopSink : public qvx::IProgressSink {
 public:
  void OnStage(const std::string&) override {}
  void OnProgress(const std::string& text, int percent, bool) override {
    if (reporting) {
      std::printf("progress\t%d\t%s\n", percent, text.c_str());
      if (cancelReport > 0 && percent >= cancelReport && text.rfind("Creating ", 0) == 0 &&
          analyzer != nullptr && !analyzer->IsCancelled()) {
        analyzer->Cancel();
      }
      return;
    }
    if (analyzer == nullptr || stopAfter < 0 || analyzer->Statistics().lines < stopAfter) return;
    if (kill) std::raise(SIGKILL);
    if (!analyzer->IsCancelled()) analyzer->Cancel();
  }
  void OnError(const std::string&, const std::string&, const std::string&) override {}

  qvx::CAnalyzer* analyzer = nullptr;
  long long stopAfter = -1;
  bool kill = false;
  bool reporting = false;
  long long cancelReport = -1;
};

// Prints "holding" and waits until path exists, at most 60 seconds.
void HoldUntil(const std::string& path) {
  std::printf("holding\n");
  std::fflush(stdout);
  for (int i = 0; i < 6000 && !qvx::FileExists(path); ++i) {
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: memory the analysis frees goes back to the system.
  qvx::platform::KeepFreedHeapMemoryReturnable();
  std::string databasePath;
  long long workers = 0;
  long long parseThreads = -1;
  long long flushBytes = -1;
  long long heapFlushBytes = -1;
  long long memoryLimit = -1;
  StopSink sink;
  bool totals = false;
  bool report = false;
  std::string holdFile;
  bool holdAtStart = false;
  bool commandLine = false;
  qvx::tools::RunExtras extras;
  qvx::tools::DumpRequest dump;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    bool bad = false;
    if (qvx::tools::ParseRunExtra(argc, argv, i, extras, bad)) {
      if (bad) return Usage();
    } else if (const int took = qvx::tools::ParseDumpOption(argc, argv, i, dump); took != 0) {
      if (took < 0) return Usage();
    } else if (arg == "--db" && hasValue) {
      databasePath = argv[++i];
    } else if (arg == "--workers" && hasValue) {
      if (!ParseCount(argv[++i], 1, 64, workers)) return Usage();
    } else if (arg == "--parse-threads" && hasValue) {
      if (!ParseCount(argv[++i], 0, 16, parseThreads)) return Usage();
    } else if (arg == "--flush-bytes" && hasValue) {
      if (!ParseCount(argv[++i], 0, INT64_MAX, flushBytes)) return Usage();
    } else if (arg == "--heap-flush-bytes" && hasValue) {
      if (!ParseCount(argv[++i], 0, INT64_MAX, heapFlushBytes)) return Usage();
    } else if (arg == "--memory-limit" && hasValue) {
      if (!ParseCount(argv[++i], 0, INT64_MAX, memoryLimit)) return Usage();
    } else if (arg == "--stop-after" && hasValue) {
      if (!ParseCount(argv[++i], 0, INT64_MAX, sink.stopAfter)) return Usage();
    } else if (arg == "--kill") {
      sink.kill = true;
    } else if (arg == "--totals") {
      totals = true;
    } else if (arg == "--report") {
      report = true;
    } else if (arg == "--command-line") {
      commandLine = true;
    } else if (arg == "--cancel-report" && hasValue) {
      if (!ParseCount(argv[++i], 1, 100, sink.cancelReport)) return Usage();
    } else if (arg == "--hold" && i + 2 < argc) {
      const std::string when = argv[++i];
      if (when != "start" && when != "written") return Usage();
      holdAtStart = when == "start";
      holdFile = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty() || (sink.kill && sink.stopAfter < 0)) return Usage();
  if (!report && (sink.cancelReport > 0 || !holdFile.empty() || commandLine)) return Usage();
  if (dump.table.empty() && (!dump.first.empty() || dump.escape != qvx::tools::EscapeMode::kTsv)) {
    return Usage();
  }

  int status = 0;
  qvx::tools::CFakeResolver resolver;
  qvx::RunStatistics statistics;
  try {
    qvx::CProgramOptions program;
    program.LoadAll();
    qvx::CProfile profile(program.options, &program.tableDefinitions);
    profile.LoadFromFile(args[0]);
    if (args.size() > 1) {
      std::string list;
      for (std::size_t i = 1; i < args.size(); ++i) list += (i > 1 ? ";" : "") + args[i];
      qvx::tools::ReplaceLogList(profile, list);
    }
    profile.analysisDatabasePath = databasePath;
    if (workers > 0) {
      // c = N: one thread without a queue for 1, else one worker per list entry.
      program.options.processorCount = static_cast<int32_t>(workers);
      program.options.MultithreadedAnalysis = workers > 1;
    }

    qvx::AnalysisServices services = program.GetAnalysisServices();
    if (!extras.resolverFile.empty()) {
      std::string error;
      if (!resolver.Load(extras.resolverFile, error)) {
        std::fprintf(stderr, "analyze: %s\n", error.c_str());
        return 2;
      }
      services.hostResolver = &resolver;
    }
    qvx::CAnalyzer analyzer(profile, program.options, &sink, &services);
    if (memoryLimit >= 0)
      analyzer.Context().limits.memoryLimit = static_cast<uint64_t>(memoryLimit);
    sink.analyzer = &analyzer;
    if (extras.trace) qvx::tools::InstallHitTrace(analyzer);
    if (workers > 0) analyzer.SetMultithreaded(workers > 1);
    qvx::CAnalyzer::RunSettings settings;
    settings.parseThreads = static_cast<int32_t>(parseThreads);
    if (flushBytes >= 0) {
      // The processors' pools and the open visits are what the run holds.
      settings.memoryFlushThreshold = static_cast<uint64_t>(flushBytes);
      settings.memoryInUse = [&analyzer] {
        return qvx::CAnalyzerMemoryManager::GetProcessAllocatedBytes() +
               static_cast<uint64_t>(analyzer.UserMap().OpenBytes());
      };
    }
    if (heapFlushBytes >= 0) settings.heapFlushThreshold = static_cast<uint64_t>(heapFlushBytes);
    analyzer.SetRunSettings(settings);
    qvx::CTableProcessorFactory factory;
    analyzer.SetHooks(qvx::ProcessorListHooks(factory));
    qvx::ReportRunSettings reportSettings;
    qvx::ReportRunOutcome outcome;
    qvx::CWebServerPublisher publisher;
    if (report) {
      reportSettings.pageTitleCache = &program.pageTitleCache;
      reportSettings.publisher = &publisher;
      reportSettings.factory = &factory;
      reportSettings.commandLineMode = commandLine;
      // The written lines name files inside the run's own folder, so it stays.
      reportSettings.keepRunFolder = true;
      bool first = true;
      reportSettings.reportWritten = [&holdFile, holdAtStart,
                                      first](const std::string& path) mutable {
        std::printf("written\t%s\n", path.c_str());
        std::fflush(stdout);
        if (first && !holdAtStart && !holdFile.empty()) HoldUntil(holdFile);
        first = false;
      };
      // The report run as the after-analysis hook; the printed progress begins with it.
      analyzer.SetAfterAnalysis([&](qvx::CAnalyzer& run) {
        sink.reporting = true;
        if (holdAtStart) HoldUntil(holdFile);
        qvx::CReportRun reportRun(run, reportSettings);
        reportRun.AfterAnalysis();
        outcome = reportRun.Outcome();
      });
    }

    analyzer.RunAnalysis();
    statistics = analyzer.Statistics();
    if (analyzer.IsCancelled() || (report && analyzer.Context().HasError())) {
      // The report run's errors carry their help topic, and a report that could not be
      // opened is an error without a cancel.
      const qvx::RunError error = analyzer.Context().GetError();
      std::fprintf(stderr, "%s\t%s", error.caption.c_str(), error.message.c_str());
      if (report && !error.helpTopic.empty()) std::fprintf(stderr, "\t%s", error.helpTopic.c_str());
      std::fputc('\n', stderr);
      status = 1;
    }
    if (totals && qvx::tools::PrintSummaryTotals(analyzer) != 0) status = 1;
    if (report && !analyzer.IsCancelled()) {
      std::printf("report\t%s\t%d\n", outcome.reportPath.c_str(), outcome.webPage ? 1 : 0);
    }
    if (!analyzer.IsCancelled()) {
      if (!dump.table.empty()) {
        const int written = qvx::tools::WriteReportDump(analyzer, factory, dump);
        if (written != 0) status = written;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "analyze: %s\n", e.what());
    status = 1;
  }
  if (!qvx::tools::OutputWritten("analyze")) status = 1;
  if (!extras.resolverFile.empty()) std::fprintf(stderr, "%s\n", resolver.Summary().c_str());
  std::fprintf(stderr,
               "logs=%lld skipped=%lld lines=%lld hits=%lld visits=%lld continued=%d saved=%d\n",
               static_cast<long long>(statistics.logs), static_cast<long long>(statistics.skipped),
               static_cast<long long>(statistics.lines), static_cast<long long>(statistics.hits),
               static_cast<long long>(statistics.visits), statistics.continued ? 1 : 0,
               statistics.saved ? 1 : 0);
  return status;
}
