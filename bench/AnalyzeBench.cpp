// Analysis runs through RunAnalysis with one counting processor on the analysis thread, timed:
//   first   the generated log into a new database;
//   re-run  the unchanged log again (nothing to read);
//   append  after appending 10,000 lines of later days to the log.
// Beside them, as the reference of the same run, the log reader alone over the same log. Prints
// lines/s of the first run (target: at least 1,200,000 on one core), the re-run's seconds (target:
// at most 0.1) and the append run's seconds above its lines' cost at the first run's rate
// (target: at most 0.1).
//
// The log is that of BenchLog.h, copied into a temporary folder of the benchmark's own (removed at
// the end) so appending leaves it as it is. The program options come from $QUORVEX_DATA, by
// default a data root in that folder.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../tools/analyze/CountingProcessor.h"
#include "BenchAnalyze.h"
#include "BenchLog.h"
#include "app/core/program/ProgramOptions.h"
#include "engine/analyzer/Analyzer.h"
#include "loginput/LogReader.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"

namespace {

namespace fs = std::filesystem;
using qvx::bench::Analyze;
using qvx::bench::Time;
using qvx::bench::Timing;

}  // namespace

int main() {
  const qvx::bench::CPrivateFolder temp("analyze");
  if (!temp.Made()) {
    std::fputs("cannot make a temporary folder\n", stderr);
    return 1;
  }
  temp.UseAsDataRootUnlessSet();
  if (!qvx::bench::PrepareLog()) {
    std::fputs("cannot make the log\n", stderr);
    return 1;
  }
  const fs::path& folder = temp.Path();
  const std::string log = (folder / "access.log").string();
  const std::string extra = (folder / "extra.txt").string();
  fs::copy_file(qvx::bench::LogPath(), log);
  if (std::system(("python3 '" QVX_LOG_GENERATOR
                   "' --lines 10000 --seed 2 --start 2031-01-01 -o '" +
                   extra + "'")
                      .c_str()) != 0) {
    std::fputs("cannot make the appended lines\n", stderr);
    return 1;
  }

  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  profile.mainLogSource.FilePath = log;
  profile.analysisDatabasePath = (folder / "bench.db").string();

  const Timing read = Time([&](Timing& t) {
    const qvx::LogReaderSettings settings = qvx::GetLogReaderSettings(profile, program.options);
    qvx::CLogReader reader(settings, qvx::LogFormat{}, false, true, 0, 0);
    reader.OpenLogFile(log);
    auto hit = std::make_unique<qvx::HitRecord>();
    int32_t percent = 0;
    bool end = false;
    while (!end) {
      if (reader.ReadNextHit(percent, t.lines, *hit, end)) ++t.hits;
    }
    reader.CloseLogFile();
    t.ok = true;
  });
  const Timing first = Analyze(program, profile);
  const Timing rerun = Analyze(program, profile);
  {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    std::ifstream in(extra, std::ios::binary);
    out << in.rdbuf();
  }
  const Timing append = Analyze(program, profile);
  if (!first.ok || !rerun.ok || !append.ok) return 1;

  // A loaded machine stretches wall time; the processor time of the (single-threaded) runs is
  // shown beside it.
  const double rate = static_cast<double>(first.lines) / first.seconds;
  const double cpuRate = static_cast<double>(first.lines) / first.cpuSeconds;
  const double appendCost = static_cast<double>(append.lines) / rate;
  const double appendCpuCost = static_cast<double>(append.lines) / cpuRate;
  std::printf("%-8s %9s %9s %10s %14s %14s\n", "run", "seconds", "cpu s", "lines", "lines/s",
              "lines/cpu s");
  auto row = [](const char* name, const Timing& t) {
    std::printf("%-8s %9.3f %9.3f %10lld %14.0f %14.0f\n", name, t.seconds, t.cpuSeconds,
                static_cast<long long>(t.lines),
                t.seconds > 0 ? static_cast<double>(t.lines) / t.seconds : 0.0,
                t.cpuSeconds > 0 ? static_cast<double>(t.lines) / t.cpuSeconds : 0.0);
  };
  row("read", read);
  row("first", first);
  row("re-run", rerun);
  row("append", append);
  std::printf(
      "first run: %.0f lines/s, %.0f lines/cpu s (target >= 1200000), %.1f%% of the "
      "reader alone\n",
      rate, cpuRate, 100.0 * rate / (static_cast<double>(read.lines) / read.seconds));
  std::printf("re-run: %.3f s, %.3f cpu s (target <= 0.1)\n", rerun.seconds, rerun.cpuSeconds);
  std::printf(
      "append run: %.3f s (%.3f cpu s), its %lld lines' cost %.3f s (%.3f cpu s), above "
      "it %.3f s (%.3f cpu s) (target <= 0.1)\n",
      append.seconds, append.cpuSeconds, static_cast<long long>(append.lines), appendCost,
      appendCpuCost, append.seconds - appendCost, append.cpuSeconds - appendCpuCost);
  return 0;
}
