// analyze [--db FILE] [--workers N] [--flush-bytes N] [--stop-after N [--kill]] [--totals]
//         [--trace] [--resolver FILE]
//         [--dump ID|TITLE|all [--period FIRST LAST] [--escape tsv|html]] PROFILE.pfl [LOG...]
//
// Runs the profile's analysis (RunAnalysis) with the program options of the data root
// ($QUORVEX_DATA) into its analysis database, or into FILE with --db. LOG... replace the main
// source's path list (joined by ';'; for a profile of several sources the first source's). The
// processors are the real list: a processor set per group of shown tables (about 2c sets), the
// goal and tracking processors, and the click-overlay and raw-data processors when the profile
// asks for them. --workers N sets the CPU count c (1: one thread, no work queue); without it c is
// the CPUs the process may run on when the option MultithreadedAnalysis is on. --flush-bytes N
// saves intermediate data whenever the analysis pools hold more than N bytes (pools and open
// visits); --stop-after N cancels the run once N lines were read (--kill: the process kills
// itself with SIGKILL instead). --totals prints the Summary's stored days, then their sum:
//   YYYY-MM-DD<TAB>hits<TAB>visits<TAB>bytes
//   total<TAB>hits<TAB>visits<TAB>bytes
// --trace prints every hit handed on, "YYYY-MM-DD HH:MM:SS<TAB>source number<TAB>client
// host<TAB>path". --resolver FILE resolves host names with a fake resolver: one
// "address<TAB>name<TAB>delay ms" per line, unlisted addresses failing at once; standard error
// then adds "dns lookups=N max-concurrent=N" before its last line. --dump runs the report pass
// after the analysis and prints the chosen tables (by id, by title, or all) with their charts in
// the recording writer's dump form, over FIRST..LAST or the first to the last analysed day.
// Standard error ends with
//   logs=N skipped=N lines=N hits=N visits=N continued=0|1 saved=0|1
// preceded by "caption<TAB>message" when the run failed or was cancelled (exit 1). Exit 2 for a
// wrong command line or an unknown table.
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
#include "app/core/ProgramOptions.h"
#include "engine/AnalysisDatabase.h"
#include "engine/Analyzer.h"
#include "engine/ProcessorList.h"
#include "foundation/AnalyzerMemoryManager.h"
#include "foundation/FileUtils.h"
#include "foundation/ProgressSink.h"
#include "profile/Profile.h"
#include "tableengine/TableProcessorFactory.h"

namespace {

int Usage() {
  std::fputs(
      "usage: analyze [--db FILE] [--workers N] [--flush-bytes N] [--stop-after N [--kill]] "
      "[--totals] [--trace] [--resolver FILE] [--dump ID|TITLE|all [--period FIRST LAST] "
      "[--escape tsv|html]] PROFILE.pfl [LOG...]\n",
      stderr);
  return 2;
}

bool ParseCount(const char* text, long long min, long long max, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value >= min && value <= max;
}

// Stops the run once enough lines were read; progress comes on the analysis thread.
class StopSink : public qvx::IProgressSink {
 public:
  void OnStage(const std::string&) override {}
  void OnProgress(const std::string&, int, bool) override {
    if (analyzer == nullptr || stopAfter < 0 || analyzer->Statistics().lines < stopAfter) return;
    if (kill) std::raise(SIGKILL);
    if (!analyzer->IsCancelled()) analyzer->Cancel();
  }
  void OnError(const std::string&, const std::string&, const std::string&) override {}

  qvx::CAnalyzer* analyzer = nullptr;
  long long stopAfter = -1;
  bool kill = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string databasePath;
  long long workers = 0;
  long long flushBytes = -1;
  StopSink sink;
  bool totals = false;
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
    } else if (arg == "--flush-bytes" && hasValue) {
      if (!ParseCount(argv[++i], 0, INT64_MAX, flushBytes)) return Usage();
    } else if (arg == "--stop-after" && hasValue) {
      if (!ParseCount(argv[++i], 0, INT64_MAX, sink.stopAfter)) return Usage();
    } else if (arg == "--kill") {
      sink.kill = true;
    } else if (arg == "--totals") {
      totals = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty() || (sink.kill && sink.stopAfter < 0)) return Usage();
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
    sink.analyzer = &analyzer;
    if (extras.trace) qvx::tools::InstallHitTrace(analyzer);
    if (workers > 0) analyzer.SetMultithreaded(workers > 1);
    if (flushBytes >= 0) {
      // The processors' pools and the open visits are what the run holds.
      qvx::CAnalyzer::RunSettings settings;
      settings.memoryFlushThreshold = static_cast<uint64_t>(flushBytes);
      settings.memoryInUse = [&analyzer] {
        return qvx::CAnalyzerMemoryManager::GetProcessAllocatedBytes() +
               static_cast<uint64_t>(analyzer.UserMap().OpenBytes());
      };
      analyzer.SetRunSettings(settings);
    }
    qvx::CTableProcessorFactory factory;
    analyzer.SetHooks(qvx::ProcessorListHooks(factory));

    analyzer.RunAnalysis();
    statistics = analyzer.Statistics();
    if (analyzer.IsCancelled()) {
      const qvx::RunError error = analyzer.Context().GetError();
      std::fprintf(stderr, "%s\t%s\n", error.caption.c_str(), error.message.c_str());
      status = 1;
    }
    if (totals && qvx::tools::PrintSummaryTotals(analyzer) != 0) status = 1;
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
