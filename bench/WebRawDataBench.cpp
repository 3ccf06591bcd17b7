// Web reports rebuilt from the stored raw data. A generated log (1,000,000 lines over 60 days,
// seed 1) is analysed once with its raw visits and hits kept; then, each the best of 3:
//   (a) Last Hits of 50 rows over the 60 days, beside the same report over the last day alone:
//       newest-first reading stops after the day stream that fills the table, so the long period
//       should cost about what one day costs (target: at most 1.5 times);
//   (b) Last Visitors with a host filter keeping about 1 % of the visits, over the 60 days beside
//       one day: the peak bytes of the process's memory pools, sampled at every visit the reader
//       hands on, and the visits replayed per second. Memory is bounded by a day's block, not by
//       the period (target: at most 1.5 times the one-day peak).
//
//   bench_WebRawDataBench
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tools/common/RecordingReportBuilder.h"
#include "BenchAnalyze.h"
#include "BenchLog.h"
#include "WebReporting/SessionLists.h"
#include "WebReporting/ViewState.h"
#include "WebReporting/rawdata/LastHitsProcessor.h"
#include "WebReporting/rawdata/LastVisitorsProcessor.h"
#include "WebReporting/rawdata/RawDataFilter.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/run/RunContext.h"

namespace {

using qvx::CAnalyzerMemoryManager;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Passes every visit on, counting the visits and sampling the pools' bytes.
struct SamplingSink : qvx::IStoredVisitSink {
  explicit SamplingSink(qvx::IStoredVisitSink& inner) : m_inner(inner) {}
  bool FilterStoredVisit(int32_t day, qvx::StoredVisitRecord* visit,
                         std::span<qvx::StoredHitRecord>& hits, std::string& error) override {
    if (visit != nullptr) {
      ++visits;
      peak = std::max(peak, CAnalyzerMemoryManager::GetProcessAllocatedBytes());
    }
    return m_inner.FilterStoredVisit(day, visit, hits, error);
  }
  qvx::IStoredVisitSink& m_inner;
  uint64_t visits = 0;
  uint64_t peak = 0;
};

struct Run {
  double seconds = 1e30;
  uint64_t visits = 0;
  uint64_t peak = 0;
  bool ok = true;
};

class CReplay {
 public:
  CReplay(qvx::CProgramOptions& program, qvx::CProfile& profile, qvx::CAnalysisDatabase& db)
      : m_program(program), m_profile(profile), m_db(db) {}

  // One report of the processor over the days first to last, as a report run makes it.
  Run Once(qvx::CDataProcessor& processor, const qvx::CReportViewState& view, int32_t first,
           int32_t last) {
    qvx::CRunContext run;
    processor.SetContext(&run);
    processor.SetOptions(&m_program.options);
    processor.SetProfile(&m_profile);
    processor.SetViewStateTable(&view.tables);
    processor.Configure();
    Run result;
    const double start = CpuSeconds();
    qvx::CRawDataProcessor raw(nullptr, true, &m_program.options);
    raw.SetContext(&run);
    qvx::CStoredDataFilter filter(processor, view, m_profile);
    SamplingSink sampling(filter);
    bool corrupt = false;
    std::string error;
    result.ok = qvx::ReadStoredRawData(first, last, raw, m_db, corrupt, error, sampling,
                                       processor.GetRawReadFlag());
    qvx::tools::CRecordingReportBuilder writer;
    processor.WriteReportOnly(writer, first, last);
    result.seconds = CpuSeconds() - start;
    result.visits = sampling.visits;
    result.peak = sampling.peak;
    if (!result.ok) std::fprintf(stderr, "read failed: %s\n", error.c_str());
    return result;
  }

  // The best of three runs of a fresh processor.
  template <class Make>
  Run Best(Make&& make, const qvx::CReportViewState& view, int32_t first, int32_t last) {
    Run best;
    for (int i = 0; i < 3; ++i) {
      auto processor = make();
      const Run r = Once(*processor, view, first, last);
      best.ok = best.ok && r.ok;
      if (r.seconds < best.seconds) {
        best.seconds = r.seconds;
        best.visits = r.visits;
      }
      best.peak = best.peak == 0 ? r.peak : std::min(best.peak, r.peak);
    }
    return best;
  }

 private:
  qvx::CProgramOptions& m_program;
  qvx::CProfile& m_profile;
  qvx::CAnalysisDatabase& m_db;
};

}  // namespace

int main() {
  const qvx::bench::CPrivateFolder temp("webraw");
  if (!temp.Made()) {
    std::fputs("cannot make a temporary folder\n", stderr);
    return 1;
  }
  temp.UseAsDataRootUnlessSet();
  const std::string log = temp.Str() + "access.log";
  std::fputs("making the 60-day log ...\n", stderr);
  if (std::system(
          ("python3 '" QVX_LOG_GENERATOR "' --lines 1000000 --days 60 --seed 1 -o '" + log + "'")
              .c_str()) != 0) {
    std::fputs("cannot make the log\n", stderr);
    return 1;
  }
  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  profile.mainLogSource.FilePath = log;
  profile.analysisDatabasePath = temp.Str() + "bench.db";
  const qvx::bench::Timing analysis = qvx::bench::Analyze(program, profile, true);
  if (!analysis.ok) return 1;
  std::printf("analysis with raw data: %lld lines, %lld visits, %.1f s\n",
              static_cast<long long>(analysis.lines), static_cast<long long>(analysis.visits),
              analysis.seconds);

  qvx::CAnalysisDatabase db;
  if (!db.Open(profile.analysisDatabasePath, qvx::CAnalysisDatabase::kModeReadOnly, nullptr)) {
    std::fprintf(stderr, "cannot open the database: %s\n", db.GetLastError().c_str());
    return 1;
  }
  std::vector<std::string> streams;
  db.ListStreams({qvx::kRawDataFolder}, streams, 0, 0);
  if (streams.empty()) {
    std::fputs("no raw data stored\n", stderr);
    return 1;
  }
  // The stream names are the days ("YYYYMMDD.dat"): the first and the last day.
  const auto dayOf = [](const std::string& path) {
    const std::string name = path.substr(path.rfind('\\') + 1);
    tm date{};
    date.tm_year = std::stoi(name.substr(0, 4)) - 1900;
    date.tm_mon = std::stoi(name.substr(4, 2)) - 1;
    date.tm_mday = std::stoi(name.substr(6, 2));
    return static_cast<int32_t>(timegm(&date));
  };
  const int32_t first = dayOf(streams.front());
  const int32_t last = dayOf(streams.back());

  CReplay replay(program, profile, db);
  qvx::CReportViewState plain;
  plain.tables[qvx::kLastHitsTableId].ItemsPerPage = 50;
  const auto lastHits = [] { return std::make_unique<qvx::CLastHitsProcessor>(); };
  const Run hitsPeriod = replay.Best(lastHits, plain, first, last);
  const Run hitsDay = replay.Best(lastHits, plain, last, last);

  qvx::CReportViewState filtered;
  for (const char* mask : {"*.1", "*.2", "*.3"}) {
    qvx::CFilter filter;
    filter.Filter = qvx::kFilterHost;
    filter.Mask = mask;
    filtered.filters.push_back(filter);
  }
  const auto lastVisitors = [] { return std::make_unique<qvx::CLastVisitorsProcessor>(); };
  const Run visitorsPeriod = replay.Best(lastVisitors, filtered, first, last);
  const Run visitorsDay = replay.Best(lastVisitors, filtered, last, last);
  // The share the filter keeps: the visits handed on with and without it, over the whole period
  // (a processor that never fills reads every day).
  struct Counting : qvx::CLastVisitorsProcessor {
    void ProcessStoredVisit(const qvx::StoredVisitRecord&, qvx::StoredHitList) override { ++count; }
    uint64_t count = 0;
  };
  const auto countVisits = [&](const qvx::CReportViewState& view) {
    Counting counting;
    replay.Once(counting, view, first, last);
    return counting.count;
  };
  const uint64_t everyVisit = countVisits(qvx::CReportViewState{});
  const uint64_t keptVisits = countVisits(filtered);
  db.Close();
  if (!hitsPeriod.ok || !hitsDay.ok || !visitorsPeriod.ok || !visitorsDay.ok) return 1;

  std::printf(
      "(a) Last Hits, 50 rows: 60 days %.4f cpu s, last day alone %.4f cpu s: %.2f "
      "times (target <= 1.5)\n",
      hitsPeriod.seconds, hitsDay.seconds, hitsPeriod.seconds / hitsDay.seconds);
  std::printf(
      "(b) Last Visitors, host filter keeping %.2f %% of %llu visits: peak pool bytes "
      "60 days %llu, one day %llu: %.2f times (target <= 1.5); %.0f visits replayed/s "
      "over 60 days, %.0f over one day\n",
      everyVisit > 0 ? 100.0 * static_cast<double>(keptVisits) / static_cast<double>(everyVisit)
                     : 0.0,
      static_cast<unsigned long long>(everyVisit),
      static_cast<unsigned long long>(visitorsPeriod.peak),
      static_cast<unsigned long long>(visitorsDay.peak),
      static_cast<double>(visitorsPeriod.peak) / static_cast<double>(visitorsDay.peak),
      static_cast<double>(visitorsPeriod.visits) / visitorsPeriod.seconds,
      static_cast<double>(visitorsDay.visits) / visitorsDay.seconds);
  return 0;
}
