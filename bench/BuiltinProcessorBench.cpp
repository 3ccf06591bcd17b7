// Speed of the built-in processors: the visits of a generated 1,000,000-line log are built in
// memory first, then fed on one thread to the Summary, Hosts, raw per-user data and click-overlay
// processors in turn (hits and visits as their dispatch flags take them, spiders not counted as
// visitors). Prints hits per second of each and of Summary and Hosts together (their two times
// added, and fed in one pass over the hits as the one-thread analysis feeds its processors), the
// raw data's save time and its stored bytes per million hits, beside references measured in the
// same run: one hash-map count of the requested paths over the same hits, and the walk over the
// hits alone (an empty processor fed the same way, the floor of any processor taking every hit:
// the hits lie scattered in memory, one visit's after another's). Times are the process's CPU
// time, the best of three runs of a fresh processor.
//
//   bench_BuiltinProcessorBench [LOG]   (default: the benchmarks' generated log, BenchLog.h)
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tools/common/LogVisits.h"
#include "BenchLog.h"
#include "engine/builtin/HostProcessor.h"
#include "engine/builtin/RawDataProcessor.h"
#include "engine/builtin/SummaryProcessor.h"
#include "engine/builtin/VisualPageProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/ProcessorSet.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

namespace fs = std::filesystem;

namespace {

// CPU seconds of this process (the machine's other load does not count).
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Feeds every visit to the processor as a worker does; the CPU seconds it took.
double Feed(qvx::CDataProcessor& processor,
            const std::vector<std::unique_ptr<qvx::VisitRecord>>& visits) {
  const std::atomic<bool> stop{false};
  const double start = CpuSeconds();
  qvx::FeedVisits(processor, processor.GetFlags(), visits.data(),
                  static_cast<int32_t>(visits.size()), stop);
  return CpuSeconds() - start;
}

// Feeds every visit to both processors in one pass: each hit to each in turn, then the visit,
// as the analysis thread does when it runs the processors itself.
double FeedBoth(qvx::CDataProcessor& first, qvx::CDataProcessor& second,
                const std::vector<std::unique_ptr<qvx::VisitRecord>>& visits) {
  const uint32_t flags[2] = {first.GetFlags(), second.GetFlags()};
  qvx::CDataProcessor* processors[2] = {&first, &second};
  const double start = CpuSeconds();
  for (const auto& visit : visits) {
    if (((flags[0] | flags[1]) & qvx::kReceivesHits) != 0) {
      for (const qvx::PackedHit* hit = visit->hitList.head; hit; hit = hit->next) {
        for (int i = 0; i < 2; ++i) {
          if (qvx::WantsHit(flags[i], hit->Status(), hit->IsSpider())) {
            processors[i]->ProcessHit(*hit);
          }
        }
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (qvx::WantsVisit(flags[i], visit->spiderVisit)) processors[i]->ProcessVisit(*visit);
    }
  }
  return CpuSeconds() - start;
}

// A processor that takes every hit and visit and does nothing with them.
class CEmptyProcessor : public qvx::CDataProcessor {
 public:
  CEmptyProcessor() : qvx::CDataProcessor(nullptr, false, false) {
    m_flags = qvx::kReceivesHits | qvx::kReceivesVisits;
  }
};

// The best of three runs of a fresh processor; the last one stays in kept.
template <class Make>
double BestOfThree(const Make& make, std::unique_ptr<qvx::CDataProcessor>& kept,
                   const std::vector<std::unique_ptr<qvx::VisitRecord>>& visits) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    kept.reset();
    kept = make();
    const double seconds = Feed(*kept, visits);
    if (run == 0 || seconds < best) best = seconds;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory a processor frees stays with the process for the next run's processor: each run then
  // measures the processor's own work, not how often the system zero-fills fresh pages (a cost
  // that varies many times over between machines, and with where the heap happened to end).
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  if (argc <= 1 && !qvx::bench::PrepareLog()) return 1;
  const std::string log = argc > 1 ? argv[1] : qvx::bench::LogPath();
  const fs::path root = fs::temp_directory_path() / "qvx-builtin-bench-root";
  fs::create_directories(root);
  setenv("QUORVEX_DATA", root.c_str(), 1);
  qvx::COptions options((root / "prog").string() + "/");
  if (!qvx::bench::LoadRuleFiles(options)) {
    std::fprintf(stderr, "cannot read the rule files\n");
    return 1;
  }
  qvx::CProfile profile(options, nullptr);
  profile.Domain = "www.example.com";

  std::vector<std::unique_ptr<qvx::VisitRecord>> visits;
  const int64_t hits = qvx::tools::ReadLogVisits(
      {log}, profile, options,
      [&](std::unique_ptr<qvx::VisitRecord> visit) { visits.push_back(std::move(visit)); });
  std::printf("%lld hits in %zu visits\n", static_cast<long long>(hits), visits.size());

  double cpu = CpuSeconds();
  std::unordered_map<std::string, int64_t> paths;
  for (const auto& visit : visits) {
    for (const qvx::PackedHit* hit = visit->hitList.head; hit; hit = hit->next) {
      ++paths[hit->Path()];
    }
  }
  const double reference = CpuSeconds() - cpu;
  const auto rate = [&](double seconds) { return seconds > 0 ? hits / seconds : 0.0; };
  auto made = [&](auto* p) {
    p->SetOptions(&options);
    p->SetProfile(&profile);
    p->Configure();
    return std::unique_ptr<qvx::CDataProcessor>(p);
  };
  std::unique_ptr<qvx::CDataProcessor> summary;
  const double summarySeconds = BestOfThree(
      [&] { return made(new qvx::CSummaryProcessor(nullptr, false)); }, summary, visits);
  std::unique_ptr<qvx::CDataProcessor> hosts;
  const double hostsSeconds =
      BestOfThree([&] { return made(new qvx::CHostProcessor(nullptr, false)); }, hosts, visits);
  double bothSeconds = 0;
  for (int run = 0; run < 3; ++run) {
    const auto first = made(new qvx::CSummaryProcessor(nullptr, false));
    const auto second = made(new qvx::CHostProcessor(nullptr, false));
    const double seconds = FeedBoth(*first, *second, visits);
    if (run == 0 || seconds < bothSeconds) bothSeconds = seconds;
  }
  std::unique_ptr<qvx::CDataProcessor> empty;
  const double walkSeconds =
      BestOfThree([&] { return made(new CEmptyProcessor()); }, empty, visits);
  std::unique_ptr<qvx::CDataProcessor> overlay;
  const double overlaySeconds = BestOfThree(
      [&] { return made(new qvx::CVisualPageProcessor(nullptr, false)); }, overlay, visits);
  std::unique_ptr<qvx::CDataProcessor> rawHeld;
  const double rawSeconds = BestOfThree(
      [&] { return made(new qvx::CRawDataProcessor(nullptr, false, &options)); }, rawHeld, visits);
  auto* raw = static_cast<qvx::CRawDataProcessor*>(rawHeld.get());

  const fs::path dbPath = root / "raw.db";
  cpu = CpuSeconds();
  {
    qvx::CAnalysisDatabase db;
    if (!db.Open(dbPath.string(), qvx::CAnalysisDatabase::kModeCreate, nullptr) ||
        !raw->SaveData(db) || !db.Close()) {
      std::fprintf(stderr, "cannot save the raw data\n");
      return 1;
    }
  }
  const double saveSeconds = CpuSeconds() - cpu;
  const auto rawBytes = static_cast<double>(fs::file_size(dbPath));

  std::printf("reference (hash-map path count): %.0f hits/s\n", rate(reference));
  std::printf("reference (hit walk alone):      %.0f hits/s\n", rate(walkSeconds));
  std::printf("Summary:             %12.0f hits/s\n", rate(summarySeconds));
  std::printf("Hosts:               %12.0f hits/s\n", rate(hostsSeconds));
  std::printf("Summary and Hosts:   %12.0f hits/s (target 5000000); in one pass %.0f hits/s\n",
              rate(summarySeconds + hostsSeconds), rate(bothSeconds));
  std::printf("raw per-user data:   %12.0f hits/s (target 1500000); save %.0f hits/s\n",
              rate(rawSeconds), rate(saveSeconds));
  std::printf("click overlay:       %12.0f hits/s\n", rate(overlaySeconds));
  std::printf("raw data stored:     %12.0f bytes per million hits (%zu texts, pool %.0f MB)\n",
              rawBytes * 1e6 / static_cast<double>(hits), raw->GetTextCount(),
              static_cast<double>(raw->GetMemoryUsed()) / 1e6);
  fs::remove(dbPath);
  return 0;
}
