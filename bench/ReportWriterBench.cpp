// Report writers' speed: a report of 200,000 table rows written as CSV and as a packaged report
// (.qvxr), each beside gzip -6 compressing the package's Report.dat in the same run. A plain
// program: prints its figures and exits 1 when a writer fails.
//
//   bench_ReportWriterBench [FOLDER]      (default: a new folder under /tmp)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchLog.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "profile/settings/Profile.h"
#include "report/builders/CSVReportBuilder.h"
#include "report/builders/QVXRReportBuilder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 200000;
constexpr int kRowsPerTable = 5000;
// Each step runs this many times and the best time counts, so a busy machine disturbs less.
constexpr int kRepeats = 5;

using Rows = std::vector<std::vector<std::string>>;

// The rows the processors would hand over: page, hits, percent, bytes and a visitor path,
// formatted by the writer's text services.
Rows FormatRows(qvx::CReportBuilder& w) {
  Rows rows(kRows);
  for (int row = 0; row < kRows; ++row) {
    rows[row] = {
        w.FormatLinkText("/products/item-" + std::to_string(row * 7919 % 100000) +
                         ".html?ref=news"),
        w.FormatInteger(1000000 - row * 3), w.FormatNumber(100.0 * (kRows - row) / kRows, 2),
        w.FormatSize(static_cast<uint64_t>(row) * 4099), w.FormatPath("/\n/products\n/cart")};
  }
  return rows;
}

// The report: tables of five columns with a heading row each.
void WriteReport(qvx::CReportBuilder& w, const std::string& path, const Rows& rows) {
  w.BeginReport(path);
  const std::vector<std::string> heading = {"Page\x05", "Hits\x05", "%\x05", "Size\x05",
                                            "Path\x05"};
  for (int row = 0; row < kRows; ++row) {
    if (row % kRowsPerTable == 0) {
      if (row > 0) w.EndTable();
      const int table = row / kRowsPerTable;
      w.BeginTable("Category " + std::to_string(table % 7), "Section " + std::to_string(table),
                   "Table " + std::to_string(table), "GUID-" + std::to_string(table), "Table", 5,
                   {});
      w.AddRow(qvx::kRowTitle, heading, {}, false);
    }
    w.AddRow(qvx::kRowAlternating, rows[row], {}, true);
  }
  w.EndTable();
  w.FinishReport();
}

// Runs the program with its arguments (no shell); its wall time in seconds, -1 when it fails.
double TimeProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = qvx::bench::SecondsSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qvx-report-bench";
  fs::create_directories(folder);
  ::setenv("QUORVEX_DATA", (folder / "data/").c_str(), 0);
  qvx::COptions options;
  qvx::CProfile profile(options, nullptr);
  profile.Name = "Bench";
  profile.Domain = "www.bench.example";
  auto setUp = [&](qvx::CReportBuilder& w) {
    w.SetOptions(&options);
    w.SetProfile(&profile);
    w.PeriodStart = 1735689600;
    w.PeriodEnd = 1738367999;
  };
  try {
    const std::string csvPath = (folder / "Report.csv").string();
    const std::string qvxrPath = (folder / "Report.qvxr").string();
    const std::string datPath = (folder / "Report.dat").string();

    qvx::CCSVReportBuilder formatter;
    setUp(formatter);
    auto start = Clock::now();
    const Rows rows = FormatRows(formatter);
    const double formatSeconds = qvx::bench::SecondsSince(start);
    // The best time of kRepeats reports of a fresh writer of type W.
    auto bestOf = [&]<class W>(const std::string& path) {
      double best = 1e9;
      for (int i = 0; i < kRepeats; ++i) {
        W writer;
        setUp(writer);
        const auto begin = Clock::now();
        WriteReport(writer, path, rows);
        best = std::min(best, qvx::bench::SecondsSince(begin));
      }
      return best;
    };
    const double csvSeconds = bestOf.template operator()<qvx::CCSVReportBuilder>(csvPath);
    const double csvMB = static_cast<double>(fs::file_size(csvPath)) / 1e6;

    const double qvxrSeconds = bestOf.template operator()<qvx::CQVXRReportBuilder>(qvxrPath);

    const std::string unzip = "unzip -p '" + qvxrPath + "' Report.dat > '" + datPath + "'";
    if (std::system(unzip.c_str()) != 0) {
      std::fprintf(stderr, "cannot unpack %s\n", qvxrPath.c_str());
      return 1;
    }
    const double datMB = static_cast<double>(fs::file_size(datPath)) / 1e6;
    // gzip writes beside its input: Report.dat.gz, removed afterwards.
    double gzipSeconds = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
      const double s = TimeProgram({"gzip", "-6", "-k", "-f", "-n", datPath});
      if (s < 0) {
        std::fprintf(stderr, "gzip failed\n");
        return 1;
      }
      gzipSeconds = std::min(gzipSeconds, s);
    }
    const double gzMB = static_cast<double>(fs::file_size(datPath + ".gz")) / 1e6;

    std::printf(
        "rows: %d in %d tables; formatting their cells took %.3f s (not counted below); best of "
        "%d runs each\n",
        kRows, kRows / kRowsPerTable, formatSeconds, kRepeats);
    std::printf("CSV:   %.1f MB in %.3f s = %.1f MB/s (target at least 100 MB/s)\n", csvMB,
                csvSeconds, csvMB / csvSeconds);
    std::printf(".qvxr: Report.dat %.1f MB in %.3f s = %.1f MB/s (package %.2f MB)\n", datMB,
                qvxrSeconds, datMB / qvxrSeconds,
                static_cast<double>(fs::file_size(qvxrPath)) / 1e6);
    std::printf("gzip -6 on the same Report.dat: %.3f s = %.1f MB/s (%.2f MB)\n", gzipSeconds,
                datMB / gzipSeconds, gzMB);
    std::printf(".qvxr time / gzip time: %.2f (target at most 1.3)\n", qvxrSeconds / gzipSeconds);
    fs::remove(datPath + ".gz");
  } catch (const qvx::CTextException& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
