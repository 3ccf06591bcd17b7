// Counting speed of the custom report tables: the visits of a generated 1,000,000-line log are
// built in memory first, then fed on one thread to the processor of every visible built-in
// ordinary table (read from the built-in definitions, not listed here), each with its own pool,
// through one CCustomTableGroup. Prints hits per second (CPU time of the thread, best of three)
// for all tables together and for the ten slowest, beside a reference measured in the same run:
// one hash-map count of the requested paths over the same hits.
//
//   bench_TableProcessorBench [LOG]   (default: the log of BenchLog.h, made with
//   python3 tools/loggen/gen_access_log.py --lines 1000000 --seed 1 when missing)
// The data root is a temporary folder of the benchmark's own, removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tools/common/LogVisits.h"
#include "BenchLog.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tableengine/CustomTableGroup.h"
#include "tableengine/CustomTableProcessor.h"
#include "tables/TableDefinitions.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU seconds of this thread: the whole runs are timed by the core's work, not by the wall
// clock, which other processes on a busy machine stretch.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool LoadRules(qvx::COptions& options) {
  const std::string config = QVX_SOURCE_DATA_DIR "/Config/";
  return options.browserTable.Load(config + "Browsers.cfg") &&
         options.osTable.Load(config + "OperatingSystems.cfg") &&
         options.deviceTable.Load(config + "DeviceTypes.cfg") &&
         options.spiderTable.Load(config + "Spiders.cfg") &&
         options.searchEngines.Load(config + "SearchEngines.cfg") &&
         options.domains.LoadDomainDefinitions(config + "Domains.cfg");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1 && !qvx::bench::PrepareLog()) return 1;
  const std::string log = argc > 1 ? argv[1] : qvx::bench::LogPath();
  const qvx::bench::CPrivateFolder temp("tables");
  if (!temp.Made()) return 1;
  const fs::path root = temp.Path() / "root";
  fs::create_directories(root);
  setenv("QUORVEX_DATA", root.c_str(), 1);
  qvx::COptions options((root / "prog").string() + "/");
  if (!LoadRules(options)) {
    std::fprintf(stderr, "cannot read the rule files\n");
    return 1;
  }
  qvx::TableDefinitionList tables;
  qvx::LoadBuiltinTableDefinitions(tables, nullptr);
  qvx::CProfile profile(options, nullptr);

  std::vector<std::unique_ptr<qvx::VisitRecord>> visits;
  const int64_t hits = qvx::tools::ReadLogVisits(
      {log}, profile, options,
      [&](std::unique_ptr<qvx::VisitRecord> visit) { visits.push_back(std::move(visit)); });
  // The analysis hands visits over as they close, in the order of their last hits; the plain
  // grouping gives the visits still open at the end in no order.
  std::stable_sort(visits.begin(), visits.end(),
                   [](const auto& a, const auto& b) { return a->lastTime < b->lastTime; });
  std::printf("%lld hits in %zu visits\n", static_cast<long long>(hits), visits.size());

  // Reference: count the requested paths of the same hits in a hash map (best of three).
  double reference = 0;
  for (int run = 0; run < 3; ++run) {
    const double from = CpuNow();
    std::unordered_map<std::string, int64_t> paths;
    for (const auto& visit : visits) {
      for (const qvx::PackedHit* hit = visit->hitList.head; hit; hit = hit->next) {
        ++paths[hit->Path()];
      }
    }
    const double seconds = CpuNow() - from;
    if (run == 0 || seconds < reference) reference = seconds;
  }
  // Every visit goes to each table's processor in turn through one group, which makes the
  // visit's key values once (the figure for all together, best of three); then again with a
  // clock around each table's call (the per-table figures, without making the key values).
  struct Table {
    std::string title;
    std::unique_ptr<qvx::CCustomTableProcessor> processor;
    double seconds = 0;
  };
  const auto makeTables = [&] {
    std::vector<Table> made;
    for (const qvx::CCustomReportTable& table : tables) {
      if (!table.Enabled || !table.VisibleByDefault || table.Hardcoded ||
          table.iTableType != qvx::kTableOrdinary) {
        continue;
      }
      Table t{table.Title, std::make_unique<qvx::CCustomTableProcessor>(nullptr, false, false)};
      t.processor->SetOptions(&options);
      t.processor->SetProfile(&profile);
      t.processor->SetTable(&table);
      t.processor->Configure();
      made.push_back(std::move(t));
    }
    return made;
  };
  // Best of three runs, each with new processors.
  double total = 0;
  std::vector<Table> timings;
  for (int run = 0; run < 3; ++run) {
    timings = makeTables();
    qvx::CCustomTableGroup group;
    for (Table& t : timings) group.Add(*t.processor);
    const double start = CpuNow();
    for (const auto& visit : visits) group.ProcessVisit(*visit);
    const double seconds = CpuNow() - start;
    if (run == 0 || seconds < total) total = seconds;
  }
  timings = makeTables();
  qvx::CCustomTableGroup keyMaker;
  for (const auto& visit : visits) {
    const qvx::KeyVisit& keys = keyMaker.MakeKeys(*visit);
    for (Table& t : timings) {
      const auto from = Clock::now();
      t.processor->ProcessKeyVisit(keys);
      t.seconds += Seconds(from);
    }
  }
  const auto rate = [&](double seconds) { return seconds > 0 ? hits / seconds : 0.0; };
  std::printf("reference (hash-map path count): %.0f hits/s\n", rate(reference));
  std::printf("all %zu tables together: %.0f hits/s (%.3f s; target 1600000 hits/s)\n",
              timings.size(), rate(total), total);
  std::sort(timings.begin(), timings.end(),
            [](const Table& a, const Table& b) { return a.seconds > b.seconds; });
  for (std::size_t i = 0; i < timings.size() && i < 10; ++i) {
    std::printf("  %-45s %12.0f hits/s\n", timings[i].title.c_str(), rate(timings[i].seconds));
  }
  return 0;
}
