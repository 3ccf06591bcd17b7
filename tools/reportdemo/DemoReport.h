// The fixed demo report of reportdemo: what processors would write into a report writer.
#pragma once

namespace qvx {

class CReportBuilder;

namespace tools {

// Writes the demo's tables and charts into writer, between its BeginReport and FinishReport:
// several categories and sections; tables with title, data, summary and solid rows; links,
// referrers (one titled "[ReportTitle]", as written), visitor paths, grouped numbers and sizes; a
// line, bar, pie, horizontal-bar and multi-line chart with dates and several series; a table and a
// chart without data. With hostile set every text also carries markup, "javascript:" addresses,
// quotes, commas, TABs, CR LF before tag lines and bytes that are not UTF-8.
void WriteDemoReport(CReportBuilder& writer, bool hostile);

// The demo's report language, as language-file text: a blank as thousands separator, so the
// writers that group numbers write 1234 as "1 234" (the PDF and HTML writers as "1&nbsp;234").
inline constexpr char kDemoLanguageText[] = "[Report]\nThousandSeparator=\" \"\n";

}  // namespace tools
}  // namespace qvx
