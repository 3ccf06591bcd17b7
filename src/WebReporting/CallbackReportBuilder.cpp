/*
 * Turns the calls of a report run into numbered text events for one callback, where the order of
 * the events tells the receiver what belongs together. Table rows pass through AddRow, which drops
 * hidden columns and adds the inline chart cell, and then WriteRow, which joins the cells with
 * tabs. The Format methods build link markup and remember it in a set, and EscapeText later lets
 * only remembered markup through unchanged. WriteTableBegin resets the per-table state, so it has
 * to run before SetLayoutValues and the rows of that table.
 */
#include "WebReporting/CallbackReportBuilder.h"

#include <cstdio>

#include "WebReporting/ReportingSession.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "profile/settings/Profile.h"
#include "tables/CustomReportTable.h"

namespace qvx {

namespace {

// The closing blank is part of the prefix, so a longer tag name that begins with the same letters
// does not match.
constexpr char kLinkStart[] = "<link ";
constexpr int32_t kPathLengthLimit = 2000;

std::string Flag(bool value) { return value ? "1" : "0"; }

// The cast keeps a colour with its top bit set from going out negative: -1 becomes 4294967295.
std::string ColourText(int color) { return std::to_string(static_cast<uint32_t>(color)); }

// Six decimals and an exponent: 1234.5 becomes 1.234500E+03. Any finite double stays below 20
// characters in this form, so the buffer cannot cut it.
std::string ValueText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%E", value);
  return buffer;
}

}  // namespace

// --- chart -----------------------------------------------------------------------------------

CCallbackReportChart::CCallbackReportChart(CCallbackReportBuilder& writer, int chartType,
                                           const std::string& title, bool threeD)
    : m_writer(writer) {
  SendEvent(11, "");
  SendEvent(12, std::to_string(chartType));
  // The title goes out as given because CreateChart has already translated and encoded it; axis,
  // series and point texts arrive raw and are translated in their own methods.
  SendEvent(13, title);
  SendEvent(14, Flag(threeD));
}

void CCallbackReportChart::SetOptions(const std::string& xAxisName, const std::string& yAxisName,
                                      int xAxisType, bool showLegend, bool verticalXLabels,
                                      int truncateType) {
  SendEvent(16, m_writer.TranslateAndEncode(xAxisName));
  SendEvent(17, m_writer.TranslateAndEncode(yAxisName));
  SendEvent(18, std::to_string(xAxisType));
  SendEvent(19, Flag(showLegend));
  SendEvent(20, Flag(verticalXLabels));
  SendEvent(21, std::to_string(truncateType));
}

// No event closes a series: its points follow it until the next 22 or the chart's 15, so AddPoint
// belongs after the AddSeries it is meant for.
void CCallbackReportChart::AddSeries(const std::string& name, int color) {
  SendEvent(22, "");
  SendEvent(23, m_writer.TranslateAndEncode(name));
  SendEvent(24, ColourText(color));
}

void CCallbackReportChart::AddPoint(double x, double y, const std::string& text, int color) {
  SendEvent(26, "");
  SendEvent(27, ValueText(x));
  SendEvent(28, ValueText(y));
  SendEvent(29, m_writer.TranslateAndEncode(text));
  SendEvent(30, ColourText(color));
  SendEvent(31, "");
}

void CCallbackReportChart::SetRegionalSettings(const char* dateFormat, char decimalSeparator,
                                               char thousandSeparator) {
  SendEvent(32, dateFormat != nullptr ? dateFormat : "");
  // A zero character as separator reaches the callback as an empty text, since the receiver sees a
  // NUL-terminated string.
  SendEvent(33, std::string(1, decimalSeparator));
  SendEvent(34, std::string(1, thousandSeparator));
}

void CCallbackReportChart::SendEvent(int code, const std::string& text) {
  m_writer.SendEvent(code, text);
}

// --- writer ----------------------------------------------------------------------------------

CCallbackReportBuilder::CCallbackReportBuilder() = default;

CCallbackReportBuilder::~CCallbackReportBuilder() = default;

// The pointer handed over belongs to the string of the current call, so a receiver that keeps the
// text has to copy it before returning.
void CCallbackReportBuilder::SendEvent(int code, const std::string& text) {
  if (m_callback != nullptr) InvokeCallback(m_callback, code, text.c_str());
}

void CCallbackReportBuilder::BeginReport(const std::string& outputPath) {
  CReportBuilder::BeginReport(outputPath);
  // Decided once per report and before any cell is formatted, because FormatText chooses between
  // goal link and plain text by this flag.
  DetectTrackedAndGoalTables();
  SendEvent(41, FormatInteger(IsDashboard() ? 1 : 0));
  SendEvent(44, FormatInteger(m_rawDataAvailable ? 1 : 0));
}

void CCallbackReportBuilder::DetectTrackedAndGoalTables() {
  // Cleared first so that each early return below leaves goal links off, also when the same writer
  // begins another report.
  m_goalLinks = false;
  const CProfile* profile = GetProfile();
  if (profile == nullptr || !profile->PaidSearchAndGoals) return;
  bool anyGoal = false;
  for (const CConversionGoal& goal : profile->conversionGoals) anyGoal |= goal.Enabled;
  if (!anyGoal || GetTableDefinitions() == nullptr) return;
  // Goal names become links only if a per-goal table has something to show for this profile: a
  // table, a chart or a daily view. The first such table settles it.
  for (const CCustomReportTable& table : *GetTableDefinitions()) {
    if (table.iTableType != kTablePerGoal) continue;
    bool showTable = false;
    bool showChart = false;
    bool showDaily = false;
    table.GetReportItems(*profile, showTable, showChart, showDaily, false);
    if (showTable || showChart || showDaily) {
      m_goalLinks = true;
      return;
    }
  }
}

void CCallbackReportBuilder::SendChartMode(int32_t mode) {
  SendEvent(40, FormatInteger(mode));
  m_chartMode = mode;
}

// GetOption answers from the kept style, so the style has to be sent before a processor asks for
// inline bar charts; until then the initial value 1 counts.
void CCallbackReportBuilder::SendViewStyle(int32_t style) {
  SendEvent(42, FormatInteger(style));
  m_viewStyle = style;
}

// Sends the closing 15 only while a chart is held, so a second call does nothing.
void CCallbackReportBuilder::EndChart() {
  if (!m_chart) return;
  m_chart->SendEvent(15, "");
  m_chart.reset();
}

CChart* CCallbackReportBuilder::CreateChart(const std::string&, const std::string& section,
                                            const std::string& title, const std::string& tableGuid,
                                            const std::string&, int chartType,
                                            const std::string& dateFormat) {
  const COptions* options = GetOptions();
  std::string format = dateFormat;
  // The caller's format wins, then the one from the options unless the system format is chosen. If
  // both leave it empty, null is passed on below and event 32 carries an empty text.
  if (format.empty() && options != nullptr && !options->SystemDateFormat) {
    format = options->DateFormat;
  }
  // Freeing a chart sends no event, so EndChart has to be called first for the previous chart to
  // get its 15.
  m_chart.reset();
  SendEvent(35, TranslateAndEncode(section));
  // The constructor itself sends 11 to 14, which is why the section goes out before it and the
  // identifier and regional settings after it.
  m_chart = std::make_unique<CCallbackReportChart>(*this, chartType, TranslateAndEncode(title),
                                                   options != nullptr && options->Use3DCharts);
  SendEvent(38, tableGuid);
  m_chart->SetRegionalSettings(format.empty() ? nullptr : format.c_str(), GetDecimalSeparator(),
                               GetThousandSeparator());
  // The writer keeps ownership: the pointer is good until EndChart, the next CreateChart or the
  // end of the writer.
  return m_chart.get();
}

void CCallbackReportBuilder::AddRow(int32_t rowKind, std::span<const std::string> cells,
                                    std::span<const std::string> widths, bool breakFlag) {
  static const std::string kEmpty;
  const int32_t columns = GetColumnCount();
  // With an inline chart the last column only supplies the chart's value. For 4 columns and chart
  // column 1, the cells are 0, 1, chart, 2; for chart column 3, walked is 3, chartAfter becomes 2
  // and the cells are 0, 1, 2, chart. With -1 all 4 columns are walked and no index matches
  // chartAfter.
  const int32_t walked = m_inlineChartColumn != -1 ? columns - 1 : columns;
  // The table engine names the value column itself (the last one): the cell then follows the
  // last column walked, taking the value column's place.
  const int32_t chartAfter =
      m_inlineChartColumn >= walked && walked > 0 ? walked - 1 : m_inlineChartColumn;
  const bool withWidths = !widths.empty();
  const auto cellOf = [&](int32_t i) -> const std::string& {
    return i >= 0 && static_cast<std::size_t>(i) < cells.size() ? cells[i] : kEmpty;
  };
  // The buffers are moved out of the members and back after the row, so their capacity serves row
  // after row.
  std::vector<std::string> visibleCells = std::move(m_rowCells);
  std::vector<std::string> visibleWidths = std::move(m_rowWidths);
  visibleCells.clear();
  visibleWidths.clear();
  for (int32_t i = 0; i < walked; ++i) {
    // Hiding the column the chart follows drops the chart cell too, since the test for it comes
    // later in the same pass.
    if (IsColumnHidden(i)) continue;
    visibleCells.push_back(cellOf(i));
    if (withWidths) {
      visibleWidths.push_back(static_cast<std::size_t>(i) < widths.size() ? widths[i] : kEmpty);
    }
    if (i == chartAfter) {
      // The literal is split because a hex escape takes every hex digit after it: written in one
      // piece, the C of Chart would become part of the character code.
      visibleCells.push_back(std::string("\x01"
                                         "Chart\x01") +
                             cellOf(columns - 1));
      // The extra cell needs a width of its own, or the widths of all later columns would shift by
      // one.
      if (withWidths) visibleWidths.emplace_back("0%");
    }
  }
  WriteRow(rowKind, visibleCells, visibleWidths, breakFlag);
  m_rowCells = std::move(visibleCells);
  m_rowWidths = std::move(visibleWidths);
}

void CCallbackReportBuilder::EndTable() { SendEvent(4, ""); }

void CCallbackReportBuilder::SetSortInfo(uint64_t sortableColumns, int32_t sortColumn) {
  // The signed cast makes a value with its top bit set go out negative: all 64 bits set reads as
  // -1.
  SendEvent(36, "SortableColumns=" + std::to_string(static_cast<int64_t>(sortableColumns)) +
                    "\nSortColumn=" + std::to_string(sortColumn));
}

void CCallbackReportBuilder::SetPagingInfo(int32_t pageCount, int32_t pageIndex, int32_t itemCount,
                                           int32_t itemsPerPage, int32_t defaultItemsPerPage) {
  // These numbers bypass FormatInteger, so an item count of 12345 goes out without a thousands
  // separator.
  SendEvent(37,
            "PageCount=" + std::to_string(pageCount) + "\nPageIndex=" + std::to_string(pageIndex) +
                "\nDefaultItemsPerPage=" + std::to_string(defaultItemsPerPage) + "\nItemsPerPage=" +
                std::to_string(itemsPerPage) + "\nItemCount=" + std::to_string(itemCount));
}

void CCallbackReportBuilder::SetLayoutValues(int32_t column, int64_t maxChartValue) {
  // AddRow reads this column for every row of the table. WriteTableBegin sets it back to -1, so a
  // value set before the table begins is lost.
  m_inlineChartColumn = column;
  m_inlineChartMaximum = maxChartValue;
  SendEvent(
      43, "Column=" + std::to_string(column) + "\nMaxChartValue=" + std::to_string(maxChartValue));
}

void CCallbackReportBuilder::SetMapInfo(bool mapSupported, bool chartSupported, bool showMap,
                                        bool mapFallback, bool switchableDailyActivity) {
  SendEvent(39, "MapSupported=" + Flag(mapSupported) + "\nChartSupported=" + Flag(chartSupported) +
                    "\nShowMap=" + Flag(showMap) + "\nMapFallback=" + Flag(mapFallback) +
                    "\nSwitchableDailyActivity=" + Flag(switchableDailyActivity));
}

std::string CCallbackReportBuilder::GetOption(const std::string& name) {
  if (name == "InlineTableBarCharts") return m_viewStyle == 1 ? "1" : "0";
  return CReportBuilder::GetOption(name);
}

// --- link markup and texts -------------------------------------------------------------------

std::string CCallbackReportBuilder::Remember(std::string markup) {
  // The set holds the exact text. Markup altered after this call no longer passes EscapeText,
  // which is why PassText remembers its extended version again.
  m_markups.insert(markup);
  return markup;
}

std::string CCallbackReportBuilder::MakeMarkup(
    std::initializer_list<std::pair<const char*, std::string>> attributes) {
  std::string markup = "<link";
  for (const auto& [name, value] : attributes) {
    markup += ' ';
    markup += name;
    markup += "=\"";
    // Escaping also matters to EscapeText, which takes the first '>' after the start as the end of
    // the markup.
    markup += HtmlEscape(value, false);
    markup += '"';
  }
  markup += '>';
  return Remember(std::move(markup));
}

std::string CCallbackReportBuilder::FormatPath(const std::string& path) {
  return ShortenPath(path, kPathLengthLimit);
}

std::string CCallbackReportBuilder::FormatReferrer(const std::string& referrer, int32_t itemLink,
                                                   const std::string& displayText, int32_t) {
  if (referrer.empty()) return TranslateReportText("No Referrer");
  const std::string& text = displayText.empty() ? referrer : displayText;
  // The tracked item is the referrer itself even when another text is displayed, so the link to a
  // further report does not depend on the display text.
  if (itemLink != 0)
    return MakeMarkup({{"url", referrer}, {"text", text}, {"trackeditem", referrer}});
  return MakeMarkup({{"url", referrer}, {"text", text}});
}

std::string CCallbackReportBuilder::FormatLink(const std::string& url, bool, bool,
                                               int32_t itemLink) {
  const CProfile* profile = GetProfile();
  const std::string full = profile != nullptr ? profile->MakeFullURL(url) : url;
  // Address and text use the full URL, while the tracked item keeps the URL as it was passed in.
  // Without a profile both are the same.
  if (itemLink != 0) return MakeMarkup({{"url", full}, {"text", full}, {"trackeditem", url}});
  return MakeMarkup({{"url", full}, {"text", full}});
}

std::string CCallbackReportBuilder::FormatText(const std::string& text) {
  if (m_goalLinks) return MakeMarkup({{"goal", text}, {"text", text}});
  // The references made here survive a later EscapeText with the flag clear, because that path
  // leaves '&' alone.
  return HtmlEscape(text, false);
}

std::string CCallbackReportBuilder::FormatLinkText(const std::string& text) {
  const CProfile* profile = GetProfile();
  const std::string full = profile != nullptr ? profile->MakeFullURL(text) : text;
  return MakeMarkup({{"url", full}, {"text", full}, {"trackedfile", text}});
}

std::string CCallbackReportBuilder::FormatValueText(const std::string& item,
                                                    const std::string& displayText) {
  const std::string& shown = displayText.empty() ? item : displayText;
  // Only the shown text is translated; the tracked item stays raw, so it is the same in every
  // report language.
  return MakeMarkup({{"text", TranslateAndEncode(shown)}, {"trackeditem", item}});
}

std::string CCallbackReportBuilder::FormatVisitorText(const std::string& visitor,
                                                      const std::string& displayText) {
  const std::string& shown = displayText.empty() ? visitor : displayText;
  return MakeMarkup({{"text", TranslateAndEncode(shown)}, {"trackedvisitor", visitor}});
}

std::string CCallbackReportBuilder::PassText(const std::string& text,
                                             const std::string& filterText) {
  if (filterText.empty()) return text;
  // Existing markup gets the filter as one more attribute just before its closing '>'; other text
  // is wrapped in new markup. The prefix test comes first and proves the text is not empty, which
  // back() needs.
  if (text.starts_with(kLinkStart) && text.back() == '>') {
    std::string markup = text;
    markup.insert(markup.size() - 1, " filter=\"" + HtmlEscape(filterText, false) + "\"");
    return Remember(std::move(markup));
  }
  // The text is cell text this writer escaped already: its character references stay.
  std::string markup = "<link text=\"" + HtmlEscape(TranslateAndEncode(text), true) +
                       "\" filter=\"" + HtmlEscape(filterText, false) + "\">";
  return Remember(std::move(markup));
}

std::string CCallbackReportBuilder::EscapeText(const std::string& text, bool breakFlag) {
  // Translation comes before the lookup below, so markup is recognised only if it leaves this call
  // unchanged.
  const std::string translated = TranslateAndEncode(text);
  if (breakFlag) return HtmlEscape(translated, false);
  // Processors hand plain log texts here with the flag clear: only markup this writer made
  // passes, so a log text that looks like markup never reaches the web page as markup.
  std::string out;
  out.reserve(translated.size() + 16);
  for (std::size_t i = 0; i < translated.size();) {
    const char c = translated[i];
    if (c == '<' && translated.compare(i, sizeof kLinkStart - 1, kLinkStart) == 0) {
      const std::size_t end = translated.find('>', i);
      // A piece that was not remembered falls through to the switch: its '<' is escaped and the
      // scan goes on with the very next character, so real markup further on is still found.
      if (end != std::string::npos && m_markups.count(translated.substr(i, end + 1 - i)) != 0) {
        out.append(translated, i, end + 1 - i);
        i = end + 1;
        continue;
      }
    }
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
    ++i;
  }
  return out;
}

std::string CCallbackReportBuilder::FormatInteger(int64_t value) {
  // With a blank as separator, 1234567 becomes 1&nbsp;234&nbsp;567, which keeps a number from
  // wrapping in the page.
  return ReplaceAllText(Int64ToGroupedText(value, GetThousandSeparator()), " ", "&nbsp;");
}

// --- rows ------------------------------------------------------------------------------------

void CCallbackReportBuilder::WriteSolidRow(const std::string& text, bool breakFlag) {
  SendEvent(5, EscapeText(text, breakFlag));
}

void CCallbackReportBuilder::WriteRow(int32_t rowKind, std::span<const std::string> cells,
                                      std::span<const std::string> widths, bool breakFlag) {
  // Every row has exactly this many fields whatever the number of cells: extra cells are dropped
  // and missing ones stay empty. A negative count is treated as 0.
  const auto n = static_cast<std::size_t>(std::max(VisibleColumnCount, 0));
  if (!m_widthsSent) {
    std::string widthText;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) widthText += '\t';
      // No widths at all gives "0" for each column, so three columns yield 0, 0, 0; a list that is
      // too short leaves the remaining fields empty.
      widthText += widths.empty() ? std::string("0") : i < widths.size() ? widths[i] : "";
    }
    SendEvent(6, widthText);
  }
  std::string row;
  for (std::size_t i = 0; i < n; ++i) {
    // The tab is added before the check for a missing cell, so two cells in a three-column row
    // still give two tabs and the fields keep their places.
    if (i > 0) row += '\t';
    if (i >= cells.size()) continue;
    std::string cell = EscapeText(cells[i], breakFlag);
    // A tab inside a cell would be read as a field border and push the later cells one column on.
    std::erase(cell, '\t');
    row += cell;
  }
  m_widthsSent = true;
  int code = 9;
  switch (rowKind) {
    case kRowTitle:
      code = 7;
      break;
    case kRowSummary:
      code = 8;
      break;
    case kRowSecondStyle:
      code = 10;
      break;
    case kRowAlternating:
      // Only this kind flips the state, so a table's alternating rows go out as 9, 10, 9 even with
      // a summary row in between. Kinds without a case of their own keep code 9.
      code = NextAlternateRow == kRowFirstStyle ? 9 : 10;
      NextAlternateRow = NextAlternateRow == kRowFirstStyle ? kRowSecondStyle : kRowFirstStyle;
      break;
    default:
      break;
  }
  SendEvent(code, row);
}

void CCallbackReportBuilder::WriteTableBegin(const std::string&, const std::string& section,
                                             const std::string& title, const std::string& tableGuid,
                                             const std::string&) {
  // Each table starts anew: its first alternating row gets code 9, its widths are sent again, and
  // the chart column of the table before no longer applies.
  NextAlternateRow = kRowFirstStyle;
  m_widthsSent = false;
  m_inlineChartColumn = -1;
  SendEvent(35, TranslateAndEncode(section));
  SendEvent(1, "");
  SendEvent(2, TranslateAndEncode(title));
  // WriteRow reads the visible column count again for each row, so it has to be set before this
  // call and stay the same until the table ends.
  SendEvent(3, FormatInteger(VisibleColumnCount));
  SendEvent(38, tableGuid);
}

}  // namespace qvx
