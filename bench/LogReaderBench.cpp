// Log reader throughput: the same generated access log, plain, GZip and BZip2, read into hit
// records, each beside the system tool that only counts or unpacks it (wc -l, gzip -dc,
// bzip2 -dc), timed in the same run. Prints lines/s, MB/s (unpacked bytes) and the ratios.
//
// The log is that of BenchLog.h. The .gz and .bz2 copies are made beside it with gzip and bzip2
// when missing.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchLog.h"
#include "loginput/LogReader.h"
#include "records/HitRecord.h"

namespace {

namespace fs = std::filesystem;

using qvx::bench::LogPath;

// True only for a zero status: a command that exits with another code, is killed by a signal or
// cannot be started counts as failed.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool PrepareLogs() {
  if (!qvx::bench::PrepareLog()) return false;
  const std::string log = LogPath();
  if (!fs::exists(log + ".gz") && !Shell("gzip -k -6 '" + log + "'")) return false;
  if (!fs::exists(log + ".bz2") && !Shell("bzip2 -k '" + log + "'")) return false;
  return true;
}

struct Figures {
  double seconds = 0;
  int64_t lines = 0;
};
// Results by "reader" or "tool" plus the file suffix, such as "reader.gz" or "tool" for plain
// input. Report fills it while the benchmarks run and main reads it afterwards; a repeated run
// overwrites its entry.
std::map<std::string, Figures> g_figures;

void Report(benchmark::State& state, const std::string& name, double seconds, int64_t lines) {
  // The size of the plain log for every input, so MB/s counts unpacked bytes and compares across
  // the formats.
  const double bytes = static_cast<double>(fs::file_size(LogPath()));
  state.SetIterationTime(seconds);
  // A counter without flags is printed as given, so the rate is worked out here: 1,000,000 lines
  // in 0.5 s show as 2,000,000.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines) / seconds);
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6 / seconds);
  g_figures[name] = {seconds, lines};
}

void ReadHits(benchmark::State& state, const std::string& suffix) {
  const std::string path = LogPath() + suffix;
  qvx::LogReaderSettings settings;
  settings.options.SystemTimeZone = false;
  auto rec = std::make_unique<qvx::HitRecord>();
  for (auto _ : state) {
    // Building the reader, opening the file and closing it are all timed; the hit record is
    // allocated once, outside the loop.
    const auto start = std::chrono::steady_clock::now();
    qvx::CLogReader reader(settings, qvx::LogFormat{}, false, true, 0, 0);
    reader.OpenLogFile(path);
    int64_t lines = 0, hits = 0;
    int32_t percent = 0;
    bool end = false;
    while (!end) {
      // A false return only means no hit this time; the loop runs until end is set. The line count
      // reported is what the reader leaves in lines.
      if (reader.ReadNextHit(percent, lines, *rec, end)) ++hits;
    }
    reader.CloseLogFile();
    benchmark::DoNotOptimize(hits);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(state, "reader" + suffix, seconds, lines);
    state.counters["hits"] = static_cast<double>(hits);
  }
}

void RunTool(benchmark::State& state, const std::string& tool, const std::string& suffix) {
  // The time includes starting the shell and the tool.
  const std::string command = tool + " '" + LogPath() + suffix + "' > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!Shell(command)) state.SkipWithError(("failed: " + command).c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The tool's output is thrown away, so the line count is a constant. The table in main uses
    // only the tool's seconds.
    Report(state, "tool" + suffix, seconds, 1000000);
  }
}

void BM_PlainReader(benchmark::State& s) { ReadHits(s, ""); }
void BM_PlainWcL(benchmark::State& s) { RunTool(s, "wc -l", ""); }
void BM_GzipReader(benchmark::State& s) { ReadHits(s, ".gz"); }
void BM_GzipDc(benchmark::State& s) { RunTool(s, "gzip -dc", ".gz"); }
void BM_Bzip2Reader(benchmark::State& s) { ReadHits(s, ".bz2"); }
void BM_Bzip2Dc(benchmark::State& s) { RunTool(s, "bzip2 -dc", ".bz2"); }

// UseManualTime takes the seconds Report sets. Each tool is registered before its reader, so in an
// unfiltered run the reader finds a file that was read once already.
BENCHMARK(BM_PlainWcL)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipDc)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipReader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Dc)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Reader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!PrepareLogs()) {
    std::fprintf(stderr, "cannot prepare the benchmark log %s\n", LogPath().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-6s %14s %10s %12s %8s  (target)\n", "input", "reader lines/s", "reader MB/s",
              "tool seconds", "ratio");
  const double mb = static_cast<double>(fs::file_size(LogPath())) / 1e6;
  struct Row {
    const char* name;
    const char* suffix;
    const char* target;
  } rows[] = {{"plain", "", ">= 2,000,000 lines/s"},
              {"gzip", ".gz", "ratio <= 1.3"},
              {"bzip2", ".bz2", "ratio <= 1.1"}};
  for (const Row& row : rows) {
    auto reader = g_figures.find(std::string("reader") + row.suffix);
    auto tool = g_figures.find(std::string("tool") + row.suffix);
    // A benchmark filter can leave out either side; without both there is no ratio, so the row is
    // dropped.
    if (reader == g_figures.end() || tool == g_figures.end()) continue;
    const Figures& r = reader->second;
    // Reader seconds over tool seconds: 1.2 s beside 1.0 s prints 1.20. The target is only
    // printed, and a miss does not change the exit code.
    std::printf("%-6s %14.0f %10.1f %12.3f %8.2f  (%s)\n", row.name,
                static_cast<double>(r.lines) / r.seconds, mb / r.seconds, tool->second.seconds,
                r.seconds / tool->second.seconds, row.target);
  }
  // RUSAGE_SELF leaves out the tools, which run as child processes. Linux gives ru_maxrss in
  // kilobytes, hence the division by 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
