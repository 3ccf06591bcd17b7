// Visit building throughput: the generated access log read three ways in one run, each in a
// child process of its own so its peak resident memory is its own:
//   read    the log reader alone;
//   direct  reading, ProcessLogHit, the visit store and direct hand-over to one no-op processor;
//   queued  the same through the work queue to 8 no-op processors on their own threads;
//   ahead   as queued, the log read, parsed and its hits prepared (index file, file kind, spider)
//           and packed ahead on threads of their own (CLogReadAhead), as the multithreaded
//           analyzer does.
// Each run is made three times, in turns, with the log in the page cache; its best time is
// printed: hits/s, the wall and processor time (of the process and of the analysis thread alone)
// added to reading, peak open-visit bytes, peak queued batches and peak resident memory.
// "bench_VisitBuildBench direct" runs one of them alone, for a profiler.
// Targets: visit building adds at most 60% to the reading time on one core (direct), the
// multithreaded run no more than that with 4 or more cores.
//
// The log is that of BenchLog.h. The program options come from $QUORVEX_DATA, by default a data
// root in a temporary folder of the benchmark's own (removed at the end), given the source tree's
// rule files when it has none.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchLog.h"
#include "app/core/program/ProgramOptions.h"
#include "engine/analyzer/Analyzer.h"
#include "loginput/LogReadAhead.h"
#include "loginput/LogReader.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"

namespace {

namespace fs = std::filesystem;

using qvx::bench::LogPath;

class NoOpProcessor : public qvx::CDataProcessor {
 public:
  NoOpProcessor() : CDataProcessor(nullptr, false, false) {
    SetFlags(qvx::kReceivesHits | qvx::kReceivesVisits);
  }
  void ProcessVisit(const qvx::VisitRecord& visit) override { m_sum += visit.hitCount; }
  void ProcessHit(const qvx::PackedHit& hit) override { m_sum += hit.Status(); }

 private:
  int64_t m_sum = 0;
};

struct Figures {
  double seconds = 0;
  double cpuSeconds = 0;      // of the whole process: all threads
  double mainCpuSeconds = 0;  // of the analysis thread alone
  int64_t hits = 0;
  int64_t peakOpenBytes = 0;
  int32_t peakBatches = 0;
  long peakRssKb = 0;
};

// Processor time so far of the process (or of the calling thread): a loaded machine stretches
// wall time, not this.
double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// mode 0 read, 1 direct, 2 queued, 3 ahead.
Figures Run(int mode) {
  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  qvx::LogReaderSettings settings;
  settings.options.SystemTimeZone = false;
  auto hit = std::make_unique<qvx::HitRecord>();
  Figures f;

  std::unique_ptr<qvx::CAnalyzer> analyzer;
  if (mode > 0) {
    analyzer = std::make_unique<qvx::CAnalyzer>(profile, program.options);
    analyzer->SetMultithreaded(mode >= 2);
    const int processors = mode >= 2 ? 8 : 1;
    analyzer->SetHooks({[processors](qvx::CAnalyzer&) {
                          qvx::CAnalyzer::ProcessorList list;
                          for (int i = 0; i < processors; ++i) {
                            list.push_back(std::make_unique<NoOpProcessor>());
                          }
                          return list;
                        },
                        {}});
  }
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  const double mainCpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  if (analyzer) analyzer->StartProcessing();
  qvx::CLogReader reader(settings, qvx::LogFormat{}, false, true, 0, 0);
  reader.OpenLogFile(LogPath());
  std::unique_ptr<qvx::CLogReadAhead> ahead;
  if (mode == 3) {
    ahead = std::make_unique<qvx::CLogReadAhead>(
        reader, analyzer->ReadAheadParsers(), [&analyzer] { return analyzer->MakeHitPreparer(); });
  }
  int64_t lines = 0;
  int32_t percent = 0;
  bool end = false;
  while (!end) {
    if (ahead) {
      // Prepared ahead, the hits come packed and go into the visits as they are.
      const qvx::PackedHit* packed = ahead->ReadNextPackedHit(percent, lines, end);
      if (packed == nullptr) continue;
      analyzer->ProcessLogHit(*packed);
    } else {
      if (!reader.ReadNextHit(percent, lines, *hit, end)) continue;
      if (analyzer) analyzer->ProcessLogHit(*hit);
    }
    ++f.hits;
    if (analyzer) f.peakOpenBytes = std::max(f.peakOpenBytes, analyzer->UserMap().OpenBytes());
  }
  if (ahead) ahead->Finish();
  reader.CloseLogFile();
  if (analyzer) {
    analyzer->UserMap().FlushAll();
    if (analyzer->WorkQueue() != nullptr) f.peakBatches = analyzer->WorkQueue()->PeakPublished();
    analyzer->FinishProcessing();
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpuSeconds = CpuSeconds() - cpuStart;
  f.mainCpuSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  f.peakRssKb = usage.ru_maxrss;
  return f;
}

// Runs the mode in a child process and reads its figures back through a pipe.
bool RunInChild(int mode, Figures& f) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    int status = 0;
    try {
      const Figures child = Run(mode);
      status = write(fds[1], &child, sizeof child) == static_cast<ssize_t>(sizeof child) ? 0 : 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "VisitBuildBench: %s\n", e.what());
      status = 1;
    }
    _exit(status);
  }
  close(fds[1]);
  const bool read_ok = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return read_ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const qvx::bench::CPrivateFolder temp("visits");
  if (!temp.Made()) {
    std::fputs("cannot make a temporary folder\n", stderr);
    return 1;
  }
  temp.UseAsDataRootUnlessSet();
  // The rule files of the source tree, so spider lookups cost what they cost in a real run.
  const fs::path config = fs::path(std::getenv("QUORVEX_DATA")) / "Config";
  fs::create_directories(config);
  for (const auto& entry : fs::directory_iterator(std::string(QVX_SOURCE_DATA_DIR) + "/Config")) {
    if (entry.path().extension() == ".cfg" && !fs::exists(config / entry.path().filename())) {
      fs::copy_file(entry.path(), config / entry.path().filename());
    }
  }
  if (!qvx::bench::PrepareLog()) {
    std::fprintf(stderr, "cannot make the log\n");
    return 1;
  }
  const char* names[] = {"read", "direct", "queued", "ahead"};
  // With a run's name only that run, in this process (for a profiler).
  for (int mode = 0; argc > 1 && mode < 4; ++mode) {
    if (std::string(argv[1]) != names[mode]) continue;
    const Figures f = Run(mode);
    std::printf("%s %.3f s, cpu %.3f s, analysis thread cpu %.3f s\n", names[mode], f.seconds,
                f.cpuSeconds, f.mainCpuSeconds);
    return 0;
  }
  // Each run kRounds times, the runs of a round one after the other; a run's best time counts
  // (with the highest peaks of its rounds), so a moment of other load on the machine does not
  // decide a ratio.
  constexpr int kRounds = 3;
  qvx::bench::WarmLog();
  Figures figures[4];
  for (int round = 0; round < kRounds; ++round) {
    for (int mode = 0; mode < 4; ++mode) {
      Figures f;
      if (!RunInChild(mode, f)) {
        std::fprintf(stderr, "run %s failed\n", names[mode]);
        return 1;
      }
      Figures& best = figures[mode];
      if (round == 0 || f.seconds < best.seconds) {
        f.peakRssKb = std::max(f.peakRssKb, best.peakRssKb);
        f.peakBatches = std::max(f.peakBatches, best.peakBatches);
        best = f;
      } else {
        best.peakRssKb = std::max(best.peakRssKb, f.peakRssKb);
        best.peakBatches = std::max(best.peakBatches, f.peakBatches);
      }
    }
  }
  std::printf("log %s, %lld hits, %ld processors usable, best of %d runs each\n", LogPath().c_str(),
              static_cast<long long>(figures[0].hits), sysconf(_SC_NPROCESSORS_ONLN), kRounds);
  std::printf("%-7s %8s %12s %9s %8s %9s %8s %9s %16s %13s %12s\n", "run", "seconds", "hits/s",
              "vs read", "cpu s", "vs read", "main s", "vs read", "peak open bytes", "peak batches",
              "peak RSS MB");
  for (int mode = 0; mode < 4; ++mode) {
    const Figures& f = figures[mode];
    std::printf("%-7s %8.3f %12.0f %+8.1f%% %8.3f %+8.1f%% %8.3f %+8.1f%% %16lld %13d %12.1f\n",
                names[mode], f.seconds, static_cast<double>(f.hits) / f.seconds,
                100.0 * (f.seconds / figures[0].seconds - 1.0), f.cpuSeconds,
                100.0 * (f.cpuSeconds / figures[0].cpuSeconds - 1.0), f.mainCpuSeconds,
                100.0 * (f.mainCpuSeconds / figures[0].mainCpuSeconds - 1.0),
                static_cast<long long>(f.peakOpenBytes), f.peakBatches,
                static_cast<double>(f.peakRssKb) / 1024.0);
  }
  return 0;
}
