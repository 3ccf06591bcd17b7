// Counting speed of the custom report tables: the visits of a generated 1,000,000-line log are
// built in memory first, then fed on one thread to the counter of every visible built-in
// ordinary table (read from the built-in definitions, not listed here), each with its own pool.
// Prints hits per second for all tables together and for the ten slowest, beside a reference
// measured in the same run: one hash-map count of the requested paths over the same hits.
//
//   bench_TableProcessorBench [LOG]   (default: /tmp/i20-bench/access-1m.log, made with
//   python3 ../shared/tools/gen_access_log.py --lines 1000000 --seed 1 when missing)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tools/common/LogVisits.h"
#include "BenchLog.h"
#include "foundation/AnalyzerMemoryManager.h"
#include "foundation/Options.h"
#include "profile/Profile.h"
#include "tableengine/CustomTableCounter.h"
#include "tables/TableDefinitions.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const std::string log = argc > 1 ? argv[1] : "/tmp/i20-bench/access-1m.log";
  if (!fs::exists(log)) {
    fs::create_directories(fs::path(log).parent_path());
    const std::string generator =
        std::string(QVX_SOURCE_DATA_DIR) + "/../../shared/tools/gen_access_log.py";
    if (std::system(
            ("python3 '" + generator + "' --lines 1000000 --seed 1 -o '" + log + "'").c_str()) !=
        0) {
      return 1;
    }
  }
  const fs::path root = fs::temp_directory_path() / "qvx-table-bench-root";
  fs::create_directories(root);
  setenv("QUORVEX_DATA", root.c_str(), 1);
  qvx::COptions options((root / "prog").string() + "/");
  if (!qvx::bench::LoadRuleFiles(options)) {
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
  std::printf("%lld hits in %zu visits\n", static_cast<long long>(hits), visits.size());

  // Reference: count the requested paths of the same hits in a hash map.
  auto start = Clock::now();
  std::unordered_map<std::string, int64_t> paths;
  for (const auto& visit : visits) {
    for (const qvx::PackedHit* hit = visit->hitList.head; hit; hit = hit->next) {
      ++paths[hit->Path()];
    }
  }
  const double reference = qvx::bench::SecondsSince(start);

  struct Timing {
    std::string title;
    double seconds;
  };
  std::vector<Timing> timings;
  double total = 0;
  for (const qvx::CCustomReportTable& table : tables) {
    if (!table.Enabled || !table.VisibleByDefault || table.Hardcoded ||
        table.iTableType != qvx::kTableOrdinary) {
      continue;
    }
    qvx::CAnalyzerMemoryManager pool;
    auto counter = std::make_unique<qvx::CCustomTableCounter>(options, pool, false);
    counter->Configure(table, &profile, "");
    start = Clock::now();
    for (const auto& visit : visits) counter->ProcessVisit(*visit);
    const double seconds = qvx::bench::SecondsSince(start);
    counter.reset();
    timings.push_back({table.Title, seconds});
    total += seconds;
  }
  const auto rate = [&](double seconds) { return seconds > 0 ? hits / seconds : 0.0; };
  std::printf("reference (hash-map path count): %.0f hits/s\n", rate(reference));
  std::printf("all %zu tables together: %.0f hits/s (%.3f s; target 1600000 hits/s)\n",
              timings.size(), rate(total), total);
  std::sort(timings.begin(), timings.end(),
            [](const Timing& a, const Timing& b) { return a.seconds > b.seconds; });
  for (std::size_t i = 0; i < timings.size() && i < 10; ++i) {
    std::printf("  %-45s %12.0f hits/s\n", timings[i].title.c_str(), rate(timings[i].seconds));
  }
  return 0;
}
