// PDF report speed: renders a tagged report text of about 200 A4 pages with 20 charts (ten
// categories of two sections, each a chart and a table of 500 rows) through the chart library
// and the shipped template, and prints pages per second and peak memory (target: at least 30
// pages per second on one core). Reference from the same run: the same report without its
// charts.
//   build/release/bin/bench_PdfReportBench [ROWS-PER-TABLE]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/files/PathUtils.h"
#include "report/charts/ChartLibrary.h"

namespace {

// Progress is not shown; the work always goes on.
int Progress(const char*, int, int) { return 1; }

// One item of the report text: Line("Chart3D", "0") gives "[Chart3D]0" and a carriage return;
// without a value only the tag stands before it.
std::string Line(const std::string& tag, const std::string& value = {}) {
  return "[" + tag + "]" + value + "\r";
}

// Builds the whole text in memory from fixed formulas, so equal arguments give equal reports and
// runs can be compared. The default 500 rows make 20 tables with 10,000 rows in all. The charts
// flag changes nothing but the chart blocks, so the difference between the two reports is the cost
// of the charts.
std::string MakeReport(int rowsPerTable, bool charts) {
  std::string text =
      Line("PDFOptions") + Line("PDFPageSize", "A4") + Line("PDFShowContents", "1") +
      Line("PDFEmbedFonts", "0") + Line("/PDFOptions") + Line("ReportBegin") +
      Line("ReportProfileName", "Bench shop") + Line("ReportDomainName", "www.bench.example") +
      Line("ReportTitle", "Report for Bench shop") +
      Line("ReportGenerationTime", "Generated on Sat Feb 01, 2025 - 08:30:00") +
      Line("ReportTimeRange", "Time range: 01/01/2025 - 01/31/2025") + Line("/ReportBegin");
  for (int c = 0; c < 10; ++c) {
    text += Line("CategoryBegin") + Line("CategoryTitle", "Category " + std::to_string(c + 1)) +
            Line("/CategoryBegin");
    for (int s = 0; s < 2; ++s) {
      text += Line("SectionBegin") + Line("SectionTitle", "Section " + std::to_string(s + 1)) +
              Line("/SectionBegin");
      if (charts) {
        // The type cycles through 1 to 4: category index 3 with section index 1 gives 1 + 4 % 4 =
        // 1. The two sections of a category never share a type.
        text += Line("ChartBegin") + Line("ChartType", std::to_string(1 + (c + s) % 4)) +
                Line("ChartTitle", "Hits per day") + Line("Chart3D", "0") + Line("/ChartBegin") +
                Line("ChartRegSettings") + Line("ChartDateFormat", "mm/dd") +
                Line("ChartDecimalSep", ".") + Line("ChartThousandSep", ",") +
                Line("/ChartRegSettings") + Line("ChartOptions") + Line("ChartXAxisName", "Day") +
                Line("ChartYAxisName", "Hits") + Line("ChartXAxisType", "1") +
                Line("ChartShowLegend", "1") + Line("/ChartOptions");
        for (int series = 0; series < 2; ++series) {
          text += Line("Series") + Line("SeriesName", "Series " + std::to_string(series)) +
                  Line("SeriesColor", "50331647") + Line("/Series");
          // 31 points for each of two series, 62 per chart. x rises by one per point; y stays
          // between 100 and 229. For series 1 and p = 3, y is 100 + 40 + 111 % 90 = 161, written
          // as "1.610000E+02".
          for (int p = 0; p < 31; ++p) {
            char x[32], y[32];
            std::snprintf(x, sizeof(x), "%E", 45658.0 + p);
            std::snprintf(y, sizeof(y), "%E", 100.0 + series * 40 + (p * 37) % 90);
            text += Line("Point") + Line("PointX", x) + Line("PointY", y) + Line("PointText", "") +
                    Line("PointColor", "50331647") + Line("/Point");
          }
        }
        text += Line("ChartEnd");
      }
      // Widths, title row, data rows and summary all hold four cells parted by tabs, matching
      // TableColumnCount; a new column has to be added to each of them.
      text += Line("TableBegin") + Line("TableTitle", "Top pages") + Line("TableColumnCount", "4") +
              Line("/TableBegin") + Line("TableWidths", "50%\t0\t0\t0") +
              Line("TableTitleRow", "Page\tHits\tVisits\tBandwidth");
      for (int r = 0; r < rowsPerTable; ++r) {
        // Rows alternate between the two row tags, starting with TableRow1. Row 3 reads
        // page-3.html, 99949, 4997 and 3.5 MB.
        text += Line(r % 2 ? "TableRow2" : "TableRow1",
                     "http://www.bench.example/section/page-" + std::to_string(r) + ".html\t" +
                         std::to_string(100000 - r * 17) + "\t" + std::to_string(5000 - r) + "\t" +
                         std::to_string(r % 900) + ".5 MB");
      }
      // The totals are fixed text, not sums of the rows; the first one also puts an HTML entity
      // through the renderer.
      text += Line("TableSummaryRow", "Total\t1&nbsp;234\t5\t6 MB") + Line("TableEnd") +
              Line("SectionEnd");
    }
    text += Line("CategoryEnd");
  }
  return text + Line("ReportEnd");
}

// Asks pdfinfo for the page count. Its error output is dropped, so a missing tool or an unreadable
// PDF gives 0 pages, and main then prints 0.0 pages/s.
int PageCount(const std::string& path) {
  const std::string command = "pdfinfo '" + path + "' 2>/dev/null | awk '/^Pages:/{print $2}'";
  FILE* pipe = ::popen(command.c_str(), "r");
  int pages = 0;
  if (pipe != nullptr) {
    if (std::fscanf(pipe, "%d", &pages) != 1) pages = 0;
    ::pclose(pipe);
  }
  return pages;
}

// Times the rendering call alone, as the text is built beforehand. A failure ends the program
// here, so callers always get a valid time.
double Render(const std::string& text, const std::string& path, const std::string& tpl) {
  const auto start = std::chrono::steady_clock::now();
  if (!qvx::CreatePdfFromStream(text.c_str(), path, tpl, &Progress)) {
    std::fprintf(stderr, "bench_PdfReportBench: rendering failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is not a number into 0, which leaves tables with only their title and
  // summary rows.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 500;
  const std::string tpl = qvx::GetProgramFolderPath("Template/") + "Report.frt";
  // The process id in the name keeps runs at the same time out of each other's files.
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("pdfbench-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(folder);
  try {
    qvx::LoadChartLibrary();
  } catch (...) {
    std::fprintf(stderr, "bench_PdfReportBench: cannot load the chart library\n");
    return 1;
  }
  const std::string full = MakeReport(rows, true);
  const std::string plain = MakeReport(rows, false);
  // The time of this first run is dropped, so one-time costs do not fall on the plain report. It
  // has no charts, so whatever their first use costs is part of tFull.
  Render(plain, folder + "/warm.pdf", tpl);  // fonts and caches
  const double tPlain = Render(plain, folder + "/plain.pdf", tpl);
  const double tFull = Render(full, folder + "/full.pdf", tpl);
  // Pages are counted after both timed runs, so pdfinfo adds nothing to the times.
  const int pagesPlain = PageCount(folder + "/plain.pdf");
  const int pagesFull = PageCount(folder + "/full.pdf");
  // The peak covers the whole process up to here: both texts and all three renderings, not just
  // the full report.
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("report with 20 charts:   %d pages in %.3f s = %.1f pages/s (target >= 30)\n",
              pagesFull, tFull, pagesFull / tFull);
  std::printf("reference, no charts:    %d pages in %.3f s = %.1f pages/s\n", pagesPlain, tPlain,
              pagesPlain / tPlain);
  std::printf("text %.1f MB; PDF %.1f MB; peak memory %.1f MB\n", full.size() / 1e6,
              std::filesystem::file_size(folder + "/full.pdf") / 1e6, usage.ru_maxrss / 1024.0);
  // Has to come after the page counts and the file_size call above, which still read the PDFs.
  std::filesystem::remove_all(folder);
  return 0;
}
