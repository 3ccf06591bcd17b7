// Report speed of the custom report tables: every visible built-in ordinary table (read from the
// built-in definitions) counts the generated 1,000,000-line log and saves its day lists into one
// analysis database; then, on one core, a report-mode processor per table loads the 30-day
// period and writes its table and charts into the recording report writer. Prints the time per
// table (the ten slowest) and in total (target: at most 0.5 s), beside a reference measured in
// the same run: reading every record of the same streams from the database without handling it.
//
//   bench_CustomTableReportBench [LOG]   (default: see BenchLog.h)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../tools/common/LogVisits.h"
#include "BenchLog.h"
#include "common/RecordingReportBuilder.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tableengine/CustomTableProcessor.h"
#include "tables/TableDefinitions.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The rule tables of the data folder, each through its own loader.
bool LoadRuleTables(qvx::COptions& options) {
  const std::string folder = QVX_SOURCE_DATA_DIR "/Config/";
  const std::pair<const char*, std::function<bool(const std::string&)>> loaders[] = {
      {"Browsers.cfg", [&](const std::string& f) { return options.browserTable.Load(f); }},
      {"OperatingSystems.cfg", [&](const std::string& f) { return options.osTable.Load(f); }},
      {"DeviceTypes.cfg", [&](const std::string& f) { return options.deviceTable.Load(f); }},
      {"Spiders.cfg", [&](const std::string& f) { return options.spiderTable.Load(f); }},
      {"SearchEngines.cfg", [&](const std::string& f) { return options.searchEngines.Load(f); }},
      {"Domains.cfg",
       [&](const std::string& f) { return options.domains.LoadDomainDefinitions(f); }}};
  for (const auto& [file, load] : loaders) {
    if (!load(folder + file)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 && !qvx::bench::PrepareLog()) return 1;
  const std::string log = argc > 1 ? argv[1] : qvx::bench::LogPath();
  const fs::path root = fs::temp_directory_path() / "qvx-table-report-bench";
  fs::create_directories(root);
  setenv("QUORVEX_DATA", root.c_str(), 1);
  qvx::COptions options((root / "prog").string() + "/");
  if (!LoadRuleTables(options)) {
    std::fprintf(stderr, "cannot read the rule files\n");
    return 1;
  }
  qvx::TableDefinitionList definitions;
  qvx::LoadBuiltinTableDefinitions(definitions, nullptr);
  std::vector<const qvx::CCustomReportTable*> tables;
  for (const qvx::CCustomReportTable& t : definitions) {
    if (t.Enabled && t.VisibleByDefault && !t.Hardcoded && t.iTableType == qvx::kTableOrdinary) {
      tables.push_back(&t);
    }
  }
  qvx::CProfile profile(options, nullptr);
  for (const qvx::CCustomReportTable* t : tables) {
    t->GetDefaultContentsItems(profile.reportContents);
  }
  auto configure = [&](qvx::CCustomTableProcessor& p, const qvx::CCustomReportTable& t) {
    p.SetOptions(&options);
    p.SetProfile(&profile);
    p.SetTable(&t);
    p.Configure();
  };

  // Analysis: count and save.
  const std::string dbPath = (root / "bench.db").string();
  int32_t first = 0;
  int32_t last = 0;
  {
    std::vector<std::unique_ptr<qvx::CCustomTableProcessor>> analysis;
    for (const qvx::CCustomReportTable* t : tables) {
      analysis.push_back(std::make_unique<qvx::CCustomTableProcessor>(nullptr, false, false));
      configure(*analysis.back(), *t);
    }
    const int64_t hits =
        qvx::tools::AnalyzeLogVisits({log}, profile, options, [&](const qvx::VisitRecord& visit) {
          for (auto& p : analysis) p->ProcessVisit(visit);
        });
    for (const auto& [day, list] : analysis.front()->Counter().GetDayLists()) {
      first = first == 0 ? day : std::min(first, day);
    }
    last = first + 30 * 86400 - 1;  // the log's first 30 days
    qvx::CAnalysisDatabase db;
    if (!db.Open(dbPath, qvx::CAnalysisDatabase::kModeCreate, nullptr)) return 1;
    for (auto& p : analysis) {
      if (!p->SaveData(db)) return 1;
    }
    if (!db.Close()) return 1;
    std::printf("%lld hits, %zu tables, period of %d days\n", static_cast<long long>(hits),
                tables.size(), (last - first + 1) / 86400);
  }

  qvx::CAnalysisDatabase db;
  if (!db.Open(dbPath, qvx::CAnalysisDatabase::kModeReadOnly, nullptr)) return 1;

  const auto seconds = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  // Reference: every record of the tables' streams read and dropped.
  auto start = Clock::now();
  int64_t records = 0;
  for (const qvx::CCustomReportTable* t : tables) {
    std::vector<std::string> streams;
    db.ListStreams({t->Id}, streams, first, last);
    for (const std::string& stream : streams) {
      if (!db.OpenReadStream(stream, false)) return 1;
      uint32_t length = 0;
      while (db.ReadRecord(length) != nullptr) ++records;
      db.CloseReadStream();
    }
  }
  const double reference = seconds(start);

  struct Timing {
    std::string title;
    double seconds;
    std::size_t lines;
  };
  std::vector<Timing> timings;
  double total = 0;
  for (const qvx::CCustomReportTable* t : tables) {
    start = Clock::now();
    qvx::CCustomTableProcessor report(nullptr, true, false);
    configure(report, *t);
    qvx::tools::CRecordingReportBuilder builder;
    builder.SetProfile(&profile);
    bool damaged = false;
    std::string message;
    if (!report.BuildReport(db, first, last, builder, damaged, message)) {
      std::fprintf(stderr, "%s: %s\n", t->Title.c_str(), message.c_str());
      return 1;
    }
    const double taken = seconds(start);
    timings.push_back({t->Title, taken, builder.dump.size()});
    total += taken;
  }
  std::printf("reference (reading the %lld records of the same streams): %.3f s\n",
              static_cast<long long>(records), reference);
  std::printf("load and write all %zu tables: %.3f s (target at most 0.5 s)\n", timings.size(),
              total);
  std::sort(timings.begin(), timings.end(),
            [](const Timing& a, const Timing& b) { return a.seconds > b.seconds; });
  for (std::size_t i = 0; i < timings.size() && i < 10; ++i) {
    std::printf("  %-45s %8.4f s  %6zu lines\n", timings[i].title.c_str(), timings[i].seconds,
                timings[i].lines);
  }
  return 0;
}
