/*
 * Records the calls a report makes on its builder and charts as lines of text instead of rendering
 * them. Each call of interest goes to a log, with raw arguments separated by '|', and those that
 * carry report content also go to a dump of tab-separated, escaped fields. A chart made by
 * CreateChart receives the builder's own log and dump, so its series and points fall between the
 * builder's chart and end lines. Most formatting methods lead to EscapeText, where the escape mode
 * decides whether HTML escaping is applied.
 */
#include "common/RecordingReportBuilder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"

namespace qvx::tools {
namespace {

// The format must take exactly one double. The buffer is ample for the %g and %.15g used here;
// snprintf would cut anything longer.
std::string Number(double value, const char* format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Formats in UTC, so the result does not depend on the machine's time zone: 86400 with %Y-%m-%d
// gives 1970-01-02. A time gmtime_r cannot convert gives an empty string, and so does a result
// that does not fit the buffer, because strftime then returns 0.
std::string Utc(int64_t time, const char* format) {
  const auto t = static_cast<std::time_t>(time);
  std::tm parts{};
  if (gmtime_r(&t, &parts) == nullptr) return {};
  char buffer[128];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, n);
}

}  // namespace

// Matches the exact lower-case words. On any other text mode keeps its value and the result is
// false.
bool ParseEscapeMode(std::string_view text, EscapeMode& mode) {
  if (text == "tsv") {
    mode = EscapeMode::kTsv;
  } else if (text == "html") {
    mode = EscapeMode::kHtml;
  } else {
    return false;
  }
  return true;
}

// Written to the log only; the dump does not show axis or legend settings. Flags appear as 0 or 1.
void CRecordingChart::SetOptions(const std::string& xAxisName, const std::string& yAxisName,
                                 int xAxisType, bool showLegend, bool verticalXLabels,
                                 int truncateType) {
  m_log.push_back("SetOptions|" + xAxisName + "|" + yAxisName + "|" + std::to_string(xAxisType) +
                  "|" + std::to_string(showLegend) + "|" + std::to_string(verticalXLabels) + "|" +
                  std::to_string(truncateType));
}

// The log keeps the raw name and the colour as a decimal number, so 0x0000FF reads 255. The dump
// has no colour, and its name is HTML-escaped before DumpField protects the tabs and line ends.
void CRecordingChart::AddSeries(const std::string& name, int color) {
  m_log.push_back("AddSeries|" + name + "|" + std::to_string(color));
  m_dump.push_back("series\t" +
                   DumpField(m_mode == EscapeMode::kHtml ? HtmlEscape(name, false) : name));
}

// The log rounds to six significant digits while the dump keeps fifteen: 46327.125 is 46327.1 in
// the log and 46327.125 in the dump.
void CRecordingChart::AddPoint(double x, double y, const std::string& text, int color) {
  m_log.push_back("AddPoint|" + Number(x, "%g") + "|" + Number(y, "%g") + "|" + text + "|" +
                  std::to_string(color));
  m_dump.push_back("point\t" + Number(x, "%.15g") + "\t" + Number(y, "%.15g") + "\t" +
                   DumpField(m_mode == EscapeMode::kHtml ? HtmlEscape(text, false) : text));
  // Only a point clears this; a chart with series but no points still counts as empty.
  m_empty = false;
}

// Prepares a text for one dump field. DumpField comes last, so whatever the earlier steps yield,
// no raw tab or line end can split the field or the line.
std::string CRecordingReportBuilder::Plain(const std::string& text) {
  const std::string plain = EncodeText(text);
  return DumpField(m_mode == EscapeMode::kHtml ? HtmlEscape(plain, false) : plain);
}

void CRecordingReportBuilder::BeginSection(const std::string& title) {
  log.push_back("Section|" + title);
}

void CRecordingReportBuilder::EndSection() { log.push_back("EndSection"); }

// Tables and charts close with the same dump line, so a reader has to remember which of the two
// was opened.
void CRecordingReportBuilder::EndTable() {
  log.push_back("EndTable");
  dump.push_back("end");
}

// Destroys the chart, so the pointer handed out by CreateChart must not be used after this call.
void CRecordingReportBuilder::EndChart() {
  log.push_back("EndChart");
  dump.push_back("end");
  m_chart.reset();
}

// Returns null and records nothing when charts are switched off, so callers must be ready for
// that. Category, section and date format reach the log only.
CChart* CRecordingReportBuilder::CreateChart(const std::string& category,
                                             const std::string& section, const std::string& title,
                                             const std::string& tableGuid,
                                             const std::string& itemKind, int chartType,
                                             const std::string& dateFormat) {
  if (!charts) return nullptr;
  log.push_back("Chart|" + category + "|" + section + "|" + title + "|" + tableGuid + "|" +
                itemKind + "|" + std::to_string(chartType) + "|" + dateFormat);
  dump.push_back("chart\t" + Plain(tableGuid) + "\t" + Plain(itemKind) + "\t" +
                 std::to_string(chartType) + "\t" + Plain(title));
  // The builder keeps ownership. A further call replaces the chart and leaves the earlier pointer
  // invalid. The header lines are written first, so the chart's own lines follow them.
  m_chart = std::make_unique<CRecordingChart>(log, dump, m_mode);
  return m_chart.get();
}

void CRecordingReportBuilder::WriteTableBegin(const std::string& category,
                                              const std::string& section, const std::string& title,
                                              const std::string& tableGuid,
                                              const std::string& itemKind) {
  log.push_back("TableBegin|" + category + "|" + section + "|" + title + "|" + tableGuid + "|" +
                itemKind);
  // The dump puts the GUID and item kind first, unlike the log, which keeps the order of the
  // arguments.
  dump.push_back("table\t" + Plain(tableGuid) + "\t" + Plain(itemKind) + "\t" + Plain(category) +
                 "\t" + Plain(section) + "\t" + Plain(title));
}

// Both outputs use the kind that ResolveRowKind returns, not the one passed in. The final flag is
// ignored.
void CRecordingReportBuilder::WriteRow(int32_t rowKind, std::span<const std::string> cells,
                                       std::span<const std::string> widths, bool) {
  const int32_t kind = ResolveRowKind(rowKind);
  std::string line = "Row|" + std::to_string(kind);
  for (const std::string& c : cells) line += "|" + c;
  if (!widths.empty()) {
    line += "|widths:";
    // The separator goes between widths only, so 10 and 20 give "|widths:10|20". Widths do not
    // appear in the dump.
    for (std::size_t i = 0; i < widths.size(); ++i) line += (i ? "|" : "") + widths[i];
  }
  log.push_back(line);
  // Any kind other than title and summary is written as a plain row. A summary with cells a and b
  // becomes sum, a and b, separated by tabs.
  std::string out = kind == kRowTitle ? "head" : kind == kRowSummary ? "sum" : "row";
  for (const std::string& c : cells) out += "\t" + Plain(c);
  dump.push_back(out);
}

// The break flag is kept in the log only.
void CRecordingReportBuilder::WriteSolidRow(const std::string& text, bool breakFlag) {
  log.push_back("SolidRow|" + text + "|" + std::to_string(breakFlag));
  dump.push_back("solid\t" + Plain(text));
}

void CRecordingReportBuilder::SetSortInfo(uint64_t sortableColumns, int32_t sortColumn) {
  log.push_back("SortInfo|" + std::to_string(sortableColumns) + "|" + std::to_string(sortColumn));
  dump.push_back("sort\t" + std::to_string(sortableColumns) + "\t" + std::to_string(sortColumn));
}

void CRecordingReportBuilder::SetPagingInfo(int32_t pageCount, int32_t pageIndex,
                                            int32_t defaultItemsPerPage, int32_t itemsPerPage,
                                            int32_t itemCount) {
  const std::string args = std::to_string(pageCount) + "|" + std::to_string(pageIndex) + "|" +
                           std::to_string(defaultItemsPerPage) + "|" +
                           std::to_string(itemsPerPage) + "|" + std::to_string(itemCount);
  log.push_back("PagingInfo|" + args);
  std::string out = "paging\t" + args;
  // Replacing every '|' works because args holds nothing but numbers; a text argument could
  // contain the character itself.
  for (char& c : out) {
    if (c == '|') c = '\t';
  }
  dump.push_back(out);
}

// Goes to the log only, as does SetMapInfo.
void CRecordingReportBuilder::SetLayoutValues(int32_t column, int64_t maxChartValue) {
  log.push_back("LayoutValues|" + std::to_string(column) + "|" + std::to_string(maxChartValue));
}

void CRecordingReportBuilder::SetMapInfo(bool a, bool b, bool c, bool d, bool e) {
  log.push_back("MapInfo|" + std::to_string(a) + "|" + std::to_string(b) + "|" + std::to_string(c) +
                "|" + std::to_string(d) + "|" + std::to_string(e));
}

// An option that was not set reads as empty, the same as one set to an empty text. The lookup adds
// no entry.
std::string CRecordingReportBuilder::GetOption(const std::string& name) {
  const auto it = options.find(name);
  return it == options.end() ? std::string() : it->second;
}

// The key joins section and text with '|', for example "Charts|Visits". Without an entry the text
// itself comes back.
std::string CRecordingReportBuilder::Translate(const std::string& section,
                                               const std::string& text) {
  const auto it = translations.find(section + "|" + text);
  return it == translations.end() ? text : it->second;
}

// Uses the same keys as Translate, but falls back to the default text instead of the name.
std::string CRecordingReportBuilder::TranslateInSection(const std::string& section,
                                                        const std::string& name,
                                                        const std::string& defaultText) {
  const auto it = translations.find(section + "|" + name);
  return it == translations.end() ? defaultText : it->second;
}

// Translation runs before the HTML escaping, so that lookups see the unescaped text. Tabs and line
// ends are left for Plain to handle. The flag is ignored.
std::string CRecordingReportBuilder::EscapeText(const std::string& text, bool) {
  std::string resolved = TranslateAndEncode(text);
  return m_mode == EscapeMode::kHtml ? HtmlEscape(resolved, false) : resolved;
}

// The format is used as a strftime pattern, and the result is translated and escaped like any
// other text.
std::string CRecordingReportBuilder::FormatDate(int64_t time, const std::string& format) {
  return EscapeText(Utc(time, format.c_str()), false);
}

std::string CRecordingReportBuilder::FormatDateAlt(int64_t time, const std::string& format) {
  return FormatDate(time, format);
}

// Skips EscapeText: the fixed patterns yield only digits, dashes, colons and a blank, for example
// 1970-01-01 00:00:00 for time 0.
std::string CRecordingReportBuilder::FormatDateTime(int64_t time, bool withTime) {
  return Utc(time, withTime ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d");
}

std::string CRecordingReportBuilder::FormatPath(const std::string& path) {
  return ShortenPath(path, 0);  // escapes every page through EscapeText
}

// An empty referrer gives the translated "No Referrer", even when a display text is passed.
// Otherwise the display text wins if there is one.
std::string CRecordingReportBuilder::FormatReferrer(const std::string& referrer, int32_t,
                                                    const std::string& displayText, int32_t) {
  if (referrer.empty()) return EscapeText(TranslateReportText("No Referrer"), false);
  return EscapeText(displayText.empty() ? referrer : displayText, false);
}

// Gives just the escaped address, without link markup; the flags and the number have no effect.
std::string CRecordingReportBuilder::FormatLink(const std::string& url, bool, bool, int32_t) {
  return EscapeText(url, false);
}

std::string CRecordingReportBuilder::FormatText(const std::string& text) {
  return EscapeText(text, false);
}

std::string CRecordingReportBuilder::FormatLinkText(const std::string& text) {
  return EscapeText(text, false);
}

std::string CRecordingReportBuilder::FormatValueText(const std::string& item,
                                                     const std::string& displayText) {
  return EscapeText(displayText.empty() ? item : displayText, false);
}

std::string CRecordingReportBuilder::FormatVisitorText(const std::string& visitor,
                                                       const std::string& displayText) {
  return FormatValueText(visitor, displayText);
}

// The exact byte count without a unit, so 1536 stays "1536".
std::string CRecordingReportBuilder::FormatSize(uint64_t bytes) { return std::to_string(bytes); }

std::string CRecordingReportBuilder::FormatInteger(int64_t value) { return Int64ToText(value); }

// The explicit base class call does the rounding and avoids calling this override again. The
// decimal separator then becomes a point, so 1,5 is recorded as 1.5 whatever separator is set.
std::string CRecordingReportBuilder::FormatNumber(double value, int32_t decimals) {
  std::string text = CReportBuilder::FormatNumber(value, decimals);
  std::replace(text.begin(), text.end(), GetDecimalSeparator(), '.');
  return text;
}

}  // namespace qvx::tools
