#include "DemoReport.h"

#include <cstdint>
#include <string>
#include <vector>

#include "report/api/ReportBuilder.h"

namespace qvx::tools {
namespace {

// Dates of the demo are days counted from 30 December 1899: 45658 is 1 January 2025.
constexpr double kFirstDay = 45658;
constexpr int32_t kFirstDayTime = 1735689600;  // 1 January 2025, 00:00 UTC

constexpr char kHostileTail[] =
    " <script>alert(\"x\")</script><br>'q', \"c,d\"\ttab\r\n[ReportEnd]\n[PDFPageSize]A4 \xff\xfe"
    "\xc3( javascript:alert(1)";

class CDemo {
 public:
  CDemo(CReportBuilder& writer, bool hostile)
      : m_w(writer), m_hostile(hostile), m_bars(writer.GetOption("InlineTableBarCharts") == "1") {}

  // A text of the demo, with the hostile tail when asked.
  std::string T(const std::string& text) const { return m_hostile ? text + kHostileTail : text; }
  // A title the writer translates (trailing translation mark).
  std::string Title(const std::string& text) const { return T(text) + "\x05"; }
  std::string Url(const std::string& url) const {
    return m_hostile ? "javascript:alert('" + url + "')\r\n[ReportEnd]\"><b>" : url;
  }

  // A data text of the demo in a table cell, escaped by the writer as the table engine has its
  // item texts escaped.
  std::string Text(const std::string& text) const { return m_w.EscapeText(T(text), true); }

  // Rows go as the table engine hands them, the break flag clear: titles with their translation
  // mark, data texts through Text, everything else as the writer formatted it (numbers, sizes,
  // dates, links, paths). With the flag set the HTML writer would escape its own markup again.
  void Row(int32_t kind, const std::vector<std::string>& cells,
           const std::vector<std::string>& widths = {}) {
    m_w.AddRow(kind, cells, widths, false);
  }

  void Summary() {
    const std::string cat = Title("General"), sec = Title("Summary");
    m_w.BeginTable(cat, sec, Title("Summary"), "DEMO-SUMMARY", "Table", 2, {});
    Row(kRowTitle, {Title("Item"), Title("Value")}, {"60%", "40%"});
    Row(kRowAlternating, {Text("Hits"), m_w.FormatInteger(1234567)});
    Row(kRowAlternating, {Text("Visitors"), m_w.FormatInteger(45210)});
    Row(kRowAlternating, {Text("Bandwidth"), m_w.FormatSize(123456789)});
    Row(kRowAlternating, {Text("Pages per visit"), m_w.FormatNumber(3.14159, 2)});
    m_w.AddSolidRow(T("Figures of the whole period"), false);
    Row(kRowSummary, {Text("Total"), m_w.FormatInteger(-98765)});
    m_w.EndTable();
  }

  void Activity() {
    const std::string cat = Title("General"), sec = Title("Activity");
    CChart* chart =
        m_w.AddChart(cat, sec, Title("Hits per day"), "DEMO-DAILY", "Daily Chart", 1, "");
    if (chart != nullptr) {
      chart->SetOptions(Title("Day"), Title("Hits"), 1, true, false, 0);
      for (int s = 0; s < 2; ++s) {
        chart->AddSeries(s == 0 ? Title("Hits") : Title("Visits"), 0x2FFFFFF);
        for (int d = 0; d < 7; ++d) {
          chart->AddPoint(kFirstDay + d, (s + 1) * 100.0 + d * 12.5, "", 0x2FFFFFF);
        }
      }
    }
    m_w.EndChart();
    m_w.BeginTable(cat, sec, Title("Hits per day"), "DEMO-DAILY", "Table", 3, {});
    Row(kRowTitle, {Title("Day"), Title("Hits"), Title("Visits")});
    for (int d = 0; d < 7; ++d) {
      Row(kRowAlternating, {m_w.FormatDateTime(kFirstDayTime + d * 86400, false),
                            m_w.FormatInteger(100 + d * 1250), m_w.FormatInteger(200 + d)});
    }
    m_w.EndTable();
  }

  void Pages() {
    const std::string cat = Title("Pages"), sec = Title("Top pages");
    const std::vector<std::string> widths = {"55%", "15%", "15%", "15%"};
    m_w.BeginTable(cat, sec, Title("Top pages"), "DEMO-PAGES", "Table", 4, {});
    // The Wide HTML style draws an inline bar after the Hits column; its value rides as an
    // extra last cell, beyond the table's columns.
    if (m_bars) m_w.SetLayoutValues(1, 98765);
    Row(kRowTitle, {Title("Page"), Title("Hits"), Title("%"), Title("Size")}, widths);
    const char* pages[] = {"/index.html", "/products/list.php?id=7&sort=name",
                           "http://partner.example/offer", "/about us.html", "/img/logo.png"};
    int64_t hits = 98765;
    for (int i = 0; i < 5; ++i, hits /= 3) {
      std::vector<std::string> cells = {m_w.FormatLinkText(Url(pages[i])), m_w.FormatInteger(hits),
                                        m_w.FormatNumber(100.0 * hits / 150000.0, 1),
                                        m_w.FormatSize(static_cast<uint64_t>(hits) * 2048)};
      if (m_bars) cells.push_back(std::to_string(hits));
      Row(kRowAlternating, cells);
    }
    Row(kRowSummary,
        {Text("Total"), m_w.FormatInteger(148148), "100.0", m_w.FormatSize(303407104)});
    m_w.EndTable();

    CChart* chart = m_w.AddChart(cat, sec, Title("Top pages"), "DEMO-PAGES", "Chart", 4, "");
    if (chart != nullptr) {
      // Horizontal bars take the value from x and the place from y, the first bar at y 0 on top,
      // as the table engine writes its bar charts.
      chart->SetOptions(Title("Hits"), Title("Page"), 0, false, false, 1);
      chart->AddSeries(Title("Hits"), 0x2FFFFFF);
      hits = 98765;
      for (int i = 0; i < 5; ++i, hits /= 3) {
        chart->AddPoint(static_cast<double>(hits), -i, Url(pages[i]), 0x2FFFFFF);
      }
    }
    m_w.EndChart();

    const std::string paths = Title("Visitor paths");
    m_w.BeginTable(cat, paths, Title("Visitor paths"), "DEMO-PATHS", "Table", 2, {});
    Row(kRowTitle, {Title("Path"), Title("Visits")});
    Row(kRowAlternating, {m_w.FormatPath(T("/") + "\n" + T("/products") + "\n" + T("/cart")),
                          m_w.FormatInteger(3120)});
    Row(kRowAlternating,
        {m_w.FormatPath(T("/blog") + "\n" + T("/blog/2025") + "\x01"), m_w.FormatInteger(870)});
    m_w.EndTable();

    // A table of headings only and a chart without points: nothing of them in PDF and CSV.
    m_w.BeginTable(cat, paths, Title("Entry pages"), "DEMO-ENTRY", "Table", 2, {});
    Row(kRowTitle, {Title("Page"), Title("Visits")});
    m_w.AddSolidRow(T("No data"), false);
    m_w.EndTable();
    CChart* empty = m_w.AddChart(cat, paths, Title("Entry pages"), "DEMO-ENTRY", "Chart", 2, "");
    if (empty != nullptr) {
      empty->SetOptions(Title("Page"), Title("Visits"), 0, false, false, 0);
      empty->AddSeries(Title("Visits"), 0x2FFFFFF);
    }
    m_w.EndChart();
  }

  void Referrers() {
    const std::string cat = Title("Referrers"), sec = Title("Referring sites");
    m_w.BeginTable(cat, sec, Title("Referring sites"), "DEMO-REFERRERS", "Table", 2, {});
    Row(kRowTitle, {Title("Referrer"), Title("Visits")});
    Row(kRowAlternating, {m_w.FormatReferrer(Url("https://search.example/?q=shoes,red"), 0, "", 0),
                          m_w.FormatInteger(5400)});
    Row(kRowAlternating,
        {m_w.FormatReferrer(Url("http://blog.example/post"), 0, T("A blog \"about\" shoes"), 0),
         m_w.FormatInteger(1200)});
    Row(kRowAlternating, {m_w.FormatReferrer("", 0, "", 0), m_w.FormatInteger(25000)});
    // A page title that reads like a place of the PDF template: every writer shows it as
    // written. Its count has one thousands separator.
    Row(kRowAlternating,
        {m_w.FormatReferrer(Url("http://forum.example/t/42"), 0, T("[ReportTitle]"), 0),
         m_w.FormatInteger(1234)});
    m_w.EndTable();

    CChart* pie =
        m_w.AddChart(cat, sec, Title("Referring sites"), "DEMO-REFERRERS", "Chart", 3, "");
    if (pie != nullptr) {
      pie->SetOptions("", "", 0, true, false, 0);
      pie->AddSeries(Title("Visits"), 0x2FFFFFF);
      for (int i = 0; i < 12; ++i) {
        pie->AddPoint(i, 1000.0 - i * 75, T("site" + std::to_string(i) + ".example"), 0x2FFFFFF);
      }
    }
    m_w.EndChart();
  }

  void Visitors() {
    const std::string cat = Title("Visitors"), sec = Title("Monthly visitors");
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const int monthStart[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    CChart* lines =
        m_w.AddChart(cat, sec, Title("Visitors by year"), "DEMO-MONTHLY", "Chart", 101, "MM/yyyy");
    if (lines != nullptr) {
      lines->SetOptions(Title("Month"), Title("Visitors"), 3, true, true, 2);
      for (int s = 0; s < 12; ++s) {
        lines->AddSeries(T(std::to_string(2014 + s)), 0x2FFFFFF);
        for (int m = 0; m < 12; m += 6) {
          lines->AddPoint(kFirstDay + monthStart[m], 500.0 + s * 40 + m * 7, T(months[m]),
                          0x2FFFFFF);
        }
      }
    }
    m_w.EndChart();

    CChart* bars =
        m_w.AddChart(cat, sec, Title("Visitors per week"), "DEMO-WEEKLY", "Chart", 2, "");
    if (bars != nullptr) {
      bars->SetOptions(Title("Week"), Title("Visitors"), 2, true, false, 0);
      const char* names[] = {"New", "Returning", "Spiders"};
      const int colors[] = {0x00FF00, 0x2FFFFFF, 0x808080};
      for (int s = 0; s < 3; ++s) {
        bars->AddSeries(Title(names[s]), colors[s]);
        for (int wk = 0; wk < 4; ++wk) {
          bars->AddPoint(kFirstDay + 5 + wk * 7, 40.0 * (s + 1) + wk, "", 0x2FFFFFF);
        }
      }
    }
    m_w.EndChart();

    m_w.BeginTable(cat, sec, Title("Visitors per month"), "DEMO-MONTHLY", "Table", 3, {});
    Row(kRowTitle, {Title("Month"), Title("Visitors"), Title("Share")});
    for (int m = 0; m < 12; ++m) {
      Row(kRowAlternating, {Text(months[m]) + " 2025", m_w.FormatInteger(12000 + m * 1111),
                            m_w.FormatNumber(8.0 + m * 0.1, 2) + "%"});
    }
    Row(kRowSummary, {Text("Total"), m_w.FormatInteger(217332), "100.00%"});
    m_w.EndTable();
  }

 private:
  CReportBuilder& m_w;
  bool m_hostile;
  bool m_bars;  // the writer draws inline bars (the Wide HTML style)
};

}  // namespace

void WriteDemoReport(CReportBuilder& writer, bool hostile) {
  CDemo demo(writer, hostile);
  // Processors deliver out of report order; the writers that follow the report contents sort.
  demo.Visitors();
  demo.Summary();
  demo.Activity();
  demo.Pages();
  demo.Referrers();
}

}  // namespace qvx::tools
