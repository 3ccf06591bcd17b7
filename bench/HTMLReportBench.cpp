// HTML writer's speed: a multi-page report of 80 tables of 1,000 rows with 40 charts, written
// with the shipped template; beside it the CSV writer on the same rows as reference. Prints table
// rows per second (the tables alone) and the total time of the whole report. A plain program;
// exits 1 when a writer fails.
//
//   bench_HTMLReportBench [FOLDER]      (default: a new folder under /tmp)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchLog.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "profile/settings/Profile.h"
#include "report/builders/CSVReportBuilder.h"
#include "report/builders/HTMLReportBuilder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTables = 80;
constexpr int kRowsPerTable = 1000;
// Used only in the printed lines. The real number of charts comes from WriteReport, which adds one
// after each even-numbered table: 80 tables give 40. Change it together with kTables.
constexpr int kCharts = 40;
constexpr int kRepeats = 3;

using Rows = std::vector<std::vector<std::string>>;

// Formats the cells once, ahead of all timing, so the CSV and HTML runs get identical strings and
// number formatting stays out of their figures.
Rows FormatRows(qvx::CReportBuilder& w) {
  Rows rows(kRowsPerTable);
  for (int row = 0; row < kRowsPerTable; ++row) {
    // 7919 shares no factor with 100000, so the 1,000 paths are all different while their order
    // looks scattered: row 1 gives 7919, row 13 gives 102947 % 100000 = 2947.
    rows[row] = {"/products/item-" + std::to_string(row * 7919 % 100000) + ".html?ref=news",
                 w.FormatInteger(1000000 - row * 3),
                 w.FormatNumber(100.0 * (kRowsPerTable - row) / kRowsPerTable, 2),
                 w.FormatSize(static_cast<uint64_t>(row) * 4099)};
  }
  return rows;
}

// FinishReport is called in here, so a caller timing this function also counts whatever the writer
// does at the end.
void WriteReport(qvx::CReportBuilder& w, const std::string& path, const Rows& rows, bool charts) {
  w.BeginReport(path);
  const std::vector<std::string> heading = {"Page\x05", "Hits\x05", "%\x05", "Size\x05"};
  for (int table = 0; table < kTables; ++table) {
    // Neighbouring tables fall into different categories: tables 0, 8, 16 and so on share Category
    // 0, ten tables in each of the eight, while every table has a section of its own.
    const std::string category = "Category " + std::to_string(table % 8);
    const std::string section = "Section " + std::to_string(table);
    w.BeginTable(category, section, "Table " + std::to_string(table),
                 "GUID-" + std::to_string(table), "Table", 4, {});
    w.AddRow(qvx::kRowTitle, heading, {}, false);
    for (const auto& row : rows) w.AddRow(qvx::kRowAlternating, row, {}, true);
    w.EndTable();
    if (charts && table % 2 == 0) {
      // Only even tables get here, so 1 + table % 4 is 1 or 3: table 0 gives 1, table 2 gives 3,
      // table 4 gives 1 again.
      qvx::CChart* chart = w.AddChart(category, section, "Chart " + std::to_string(table),
                                      "GUID-" + std::to_string(table), "Chart", 1 + table % 4, "");
      // A null chart skips only the series and points; EndChart is still called to pair with
      // AddChart.
      if (chart != nullptr) {
        chart->SetOptions("Day\x05", "Hits\x05", 0, true, false, 0);
        chart->AddSeries("Hits\x05", 0x2FFFFFF);
        for (int p = 0; p < 30; ++p) {
          // Values stay within 100 to 149 without rising steadily: p = 1 gives 137, p = 2 gives
          // 100 + 74 % 50 = 124.
          chart->AddPoint(p, 100.0 + (p * 37 % 50), "Item " + std::to_string(p), 0x2FFFFFF);
        }
      }
      w.EndChart();
    }
  }
  w.FinishReport();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qvx-html-bench";
  fs::create_directories(folder);
  ::setenv("QUORVEX_DATA", (folder / "data/").c_str(), 0);
  qvx::COptions options;
  qvx::CProfile profile(options, nullptr);
  profile.Name = "Bench";
  profile.Domain = "www.bench.example";
  // Every builder goes through this before use. The builders get pointers to options and profile,
  // which are declared outside the try block and so outlive them.
  auto setUp = [&](qvx::CReportBuilder& w) {
    w.SetOptions(&options);
    w.SetProfile(&profile);
    w.PeriodStart = 1735689600;
    // The period is 31 * 86400 seconds long and its end is the last second inside it, hence the
    // 999.
    w.PeriodEnd = 1738367999;
  };
  const auto html = [&](qvx::CHTMLReportBuilder& w) {
    setUp(w);
    w.SetTemplateFolder(qvx::GetProgramSubfolder("Template"));
    w.DeleteOldFiles = true;
  };
  try {
    qvx::CCSVReportBuilder formatter;
    setUp(formatter);
    const Rows rows = FormatRows(formatter);
    const double totalRows = static_cast<double>(kTables) * kRowsPerTable;

    // Starting values far above any real run, so the first round always replaces them.
    double csv = 1e9, tables = 1e9, total = 1e9;
    // Each round makes new builders and sets them up before the clock starts; they are destroyed
    // at the end of the round, outside the timed spans.
    for (int i = 0; i < kRepeats; ++i) {
      qvx::CCSVReportBuilder c;
      setUp(c);
      auto start = Clock::now();
      WriteReport(c, (folder / "Report.csv").string(), rows, false);
      csv = std::min(csv, qvx::bench::SecondsSince(start));

      qvx::CHTMLReportBuilder t;
      html(t);
      start = Clock::now();
      WriteReport(t, (folder / "tables").string(), rows, false);
      tables = std::min(tables, qvx::bench::SecondsSince(start));

      qvx::CHTMLReportBuilder h;
      html(h);
      start = Clock::now();
      WriteReport(h, (folder / "full").string(), rows, true);
      total = std::min(total, qvx::bench::SecondsSince(start));
    }
    std::printf("%d tables x %d rows = %.0f rows, %d charts; best of %d runs each\n", kTables,
                kRowsPerTable, totalRows, kCharts, kRepeats);
    std::printf("CSV writer (reference): %.3f s = %.0f rows/s\n", csv, totalRows / csv);
    // With 80,000 rows the target is met at 0.16 s or less.
    std::printf("HTML writer, tables only: %.3f s = %.0f table rows/s (target at least 500000)\n",
                tables, totalRows / tables);
    std::printf("HTML writer, whole report with %d charts: %.3f s\n", kCharts, total);
  } catch (const qvx::CTextException& e) {
    // The figures are printed after the last round, so an exception in any round ends the program
    // without them.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
