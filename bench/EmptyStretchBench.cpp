// Reading input that holds no lines (zero bytes, CR bytes, LF bytes, CRLF pairs) beside reading
// ordinary log lines, in the same run: the generated access log of BenchLog.h and files of the
// same size made of each such byte, read to their end by the reader alone and through the
// read-ahead as the analysis reads them. Prints MB/s for each and the speed of each such input
// against the ordinary lines read the same way (target: at least 0.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchLog.h"
#include "loginput/LogReadAhead.h"
#include "loginput/LogReader.h"
#include "records/HitRecord.h"

namespace {

namespace fs = std::filesystem;

using qvx::bench::LogPath;

qvx::bench::CPrivateFolder& Folder() {
  static qvx::bench::CPrivateFolder folder("emptystretch");
  return folder;
}

struct Input {
  const char* name;
  const char* pattern;  // the bytes repeated; empty for the access log
  std::size_t patternSize;
};
const Input kInputs[] = {
    {"lines", "", 0}, {"zeros", "\0", 1}, {"CR", "\r", 1}, {"LF", "\n", 1}, {"CRLF", "\r\n", 2}};

std::string PathOf(const Input& input) {
  return input.patternSize == 0 ? LogPath() : Folder().Str() + input.name + ".log";
}

// Files of the access log's size made of the input's bytes.
bool PrepareInputs() {
  if (!qvx::bench::PrepareLog() || !Folder().Made()) return false;
  const auto size = static_cast<std::size_t>(fs::file_size(LogPath()));
  for (const Input& input : kInputs) {
    if (input.patternSize == 0) continue;
    std::string block;
    while (block.size() < (1u << 20)) block.append(input.pattern, input.patternSize);
    std::ofstream out(PathOf(input), std::ios::binary);
    for (std::size_t written = 0; written < size; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
    if (!out) return false;
  }
  return true;
}

std::map<std::string, double> g_mbPerSecond;

void Read(benchmark::State& state, const Input& input, bool ahead) {
  const std::string path = PathOf(input);
  const double megabytes = static_cast<double>(fs::file_size(path)) / 1e6;
  qvx::LogReaderSettings settings;
  settings.options.SystemTimeZone = false;
  auto record = std::make_unique<qvx::HitRecord>();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    qvx::CLogReader reader(settings, qvx::LogFormat{}, false, true, 0, 0);
    reader.OpenLogFile(path);
    int64_t lines = 0;
    int64_t hits = 0;
    int32_t percent = 0;
    bool end = false;
    if (ahead) {
      qvx::CLogReadAhead readAhead(reader, 2);
      while (!end) hits += readAhead.ReadNextHit(percent, lines, end) != nullptr;
      readAhead.Finish();
    } else {
      while (!end) hits += reader.ReadNextHit(percent, lines, *record, end);
    }
    reader.CloseLogFile();
    benchmark::DoNotOptimize(hits);
    const double seconds = qvx::bench::SecondsSince(start);
    state.SetIterationTime(seconds);
    state.counters["MB/s"] = benchmark::Counter(megabytes / seconds);
    g_mbPerSecond[std::string(input.name) + (ahead ? " ahead" : " reader")] = megabytes / seconds;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!PrepareInputs()) {
    std::fprintf(stderr, "cannot prepare the benchmark inputs\n");
    return 1;
  }
  qvx::bench::WarmLog();
  for (const bool ahead : {false, true}) {
    for (const Input& input : kInputs) {
      const std::string name = std::string("BM_") + (ahead ? "ReadAhead/" : "Reader/") + input.name;
      benchmark::RegisterBenchmark(
          name.c_str(), [&input, ahead](benchmark::State& state) { Read(state, input, ahead); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-6s %14s %10s %14s %10s  (target: ratio >= 0.5)\n", "input", "reader MB/s",
              "ratio", "read-ahead MB/s", "ratio");
  for (const Input& input : kInputs) {
    const double reader = g_mbPerSecond[std::string(input.name) + " reader"];
    const double ahead = g_mbPerSecond[std::string(input.name) + " ahead"];
    const double lineReader = g_mbPerSecond["lines reader"];
    const double lineAhead = g_mbPerSecond["lines ahead"];
    std::printf("%-6s %14.1f %10.2f %14.1f %10.2f\n", input.name, reader,
                lineReader > 0 ? reader / lineReader : 0, ahead,
                lineAhead > 0 ? ahead / lineAhead : 0);
  }
  return 0;
}
