// Loading the Hosts table of a report period with many distinct clients: the load into the
// totals list without a memory limit (the reference) beside the bounded load a small memory limit
// forces, each in its own child process so its peak resident memory is its own. Both print the
// load time, the peak memory and "Unique IPs", which must agree; the reference also the time of
// writing the Top Hosts table (only its shown rows sorted) beside a full sort of the hosts.
// Usage: bench_HostsReportLoadBench [HOSTS] [LIMIT_MB] (2,000,000 hosts and 64 MB by default).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/builtin/HostProcessor.h"
#include "engine/builtin/SummaryProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/lists/AnalyzerStrListSorter.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kFirstDay = 1704067200;  // 2024-01-01
constexpr int kDays = 3;

// Writes the hosts' day records: host i on day 0, every second host on day 1, every third on
// day 2; each day's hosts in text order as the analysis stores them.
void WriteDatabase(const std::string& path, int64_t hosts) {
  qvx::CAnalysisDatabase db;
  if (!db.Open(path, qvx::CAnalysisDatabase::kModeCreate, nullptr)) std::exit(1);
  qvx::CHostProcessor writer(nullptr, false);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(hosts));
  char text[32];
  for (int64_t i = 0; i < hosts; ++i) {
    std::snprintf(text, sizeof text, "10.%lld.%lld.%lld", static_cast<long long>(i >> 16),
                  static_cast<long long>((i >> 8) & 255), static_cast<long long>(i & 255));
    names.emplace_back(text);
  }
  std::vector<int64_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
  std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return names[static_cast<std::size_t>(a)] < names[static_cast<std::size_t>(b)];
  });
  for (int d = 0; d < kDays; ++d) {
    const int32_t day = kFirstDay + d * 86400;
    if (!db.OpenDayWriteStream({qvx::kHostsFolder}, day)) std::exit(1);
    for (const int64_t i : order) {
      if (i % (d + 1) != 0) continue;
      const int64_t values[5] = {0, i % 13 + 1, i % 3 + 1, (i % 97) * 1000, 'u' * 256 + 's'};
      if (!writer.WriteRecord(db, 3, names[static_cast<std::size_t>(i)].c_str(), values, 5, day)) {
        std::exit(1);
      }
    }
    if (!db.CloseStreams()) std::exit(1);
  }
  if (!db.Close()) std::exit(1);
}

// Loads the period in a child process; prints the figures.
void Measure(const char* name, const std::string& path, const std::string& folder, uint64_t limit) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    qvx::COptions options(folder);
    qvx::CProfile profile(options, nullptr);
    profile.reportContents.AddItem(qvx::kHostsTableId, "Table", 0, 0x11A, 0x1A, qvx::kColHits,
                                   true);
    qvx::CRunContext run;
    run.limits.memoryLimit = limit;
    qvx::CHostProcessor report(nullptr, true);
    report.SetOptions(&options);
    report.SetProfile(&profile);
    report.SetContext(&run);
    report.Configure();
    qvx::CAnalysisDatabase db;
    if (!db.Open(path, qvx::CAnalysisDatabase::kModeReadOnly, nullptr)) std::_Exit(1);
    bool damaged = false;
    std::string message;
    const auto start = Clock::now();
    const bool loaded =
        report.LoadData(db, kFirstDay, kFirstDay + kDays * 86400 - 1, damaged, message);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-10s loaded=%d bounded=%d seconds=%.2f unique-ips=%s", name, loaded ? 1 : 0,
                report.IsBoundedLoad() ? 1 : 0, seconds,
                report.GetNamedValue(qvx::kUniqueIPsName).c_str());
    if (!report.IsBoundedLoad()) {
      // The tables' rows: the Top Hosts table written (its shown prefix sorted) beside the full
      // sort of the totals list that gave the rows before.
      const auto written = Clock::now();
      qvx::CReportBuilder builder;
      report.WriteReport(builder);
      const double writeSeconds = std::chrono::duration<double>(Clock::now() - written).count();
      const auto sorted = Clock::now();
      const qvx::CAnalyzerStrListSorter sorter(report.GetTotals(), false, true, true);
      const double sortSeconds = std::chrono::duration<double>(Clock::now() - sorted).count();
      std::printf(" table-seconds=%.3f full-sort-seconds=%.3f (%zu nodes)", writeSeconds,
                  sortSeconds, sorter.GetSize());
    }
    std::fflush(stdout);
    std::_Exit(loaded ? 0 : 2);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf(" peak-rss-mb=%.0f exit=%d\n", static_cast<double>(usage.ru_maxrss) / 1024.0,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t hosts = argc > 1 ? std::atoll(argv[1]) : 2000000;
  const uint64_t limitMb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64;
  char folder[] = "/tmp/qvx-hostsload-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/hosts.db";
  WriteDatabase(path, hosts);
  std::printf("hosts=%lld days=%d limit=%llu MB\n", static_cast<long long>(hosts), kDays,
              static_cast<unsigned long long>(limitMb));
  Measure("reference", path, folder, qvx::kAnalyzerMemoryLimit);
  Measure("bounded", path, folder, limitMb << 20);
  std::filesystem::remove_all(folder);
  return 0;
}
