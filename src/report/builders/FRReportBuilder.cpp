/*
 * Collects the report as tagged text lines for the PDF writer. Frame lines go through WriteTag and
 * AppendRawLine straight into m_lines, while table and chart lines go through AppendLine into the
 * cache. FinishReport has the base class call the category, section and item hooks, which add the
 * cached lines to m_lines between their frame tags, and Complete ends the list. After that m_lines
 * holds the whole report in order.
 */
#include "report/builders/FRReportBuilder.h"

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "foundation/text/DateUtils.h"
#include "profile/settings/Profile.h"
#include "report/text/ReportHeader.h"
#include "report/text/TaggedText.h"
#include "report/text/TextWriterForms.h"

namespace qvx {
namespace {

// A value as the PDF dialect carries it: on one line and in UTF-8.
std::string PdfValue(std::string_view value) {
  // Line breaks go first and the UTF-8 check runs on the result, so the returned value is both on
  // one line and valid.
  std::string out = value.find_first_of("\r\n") == std::string_view::npos ? std::string(value)
                                                                          : BlankLineBreaks(value);
  return IsValidUtf8(out) ? out : MakeValidUtf8(out);
}

}  // namespace

CFRReportBuilder::CFRReportBuilder() { m_lines.reserve(10); }

CFRReportBuilder::~CFRReportBuilder() = default;

void CFRReportBuilder::WriteTagCounted(const std::string& tag, const std::string& value) {
  AppendLine(MakeTagLine(tag, PdfValue(value)));
  // Chart lines are added by EndChart without passing here, so the count covers table lines only.
  ++m_countedLines;
}

void CFRReportBuilder::AppendRawLine(std::string_view line) { m_lines.emplace_back(line); }

void CFRReportBuilder::WriteTag(const std::string& tag, const std::string& value) {
  AppendRawLine(MakeTagLine(tag, PdfValue(value)));
}

void CFRReportBuilder::BeginReport(const std::string& outputPath) {
  CCachedReportBuilder::BeginReport(outputPath);
  m_outputPath = outputPath;
  WriteReportBegin();
}

void CFRReportBuilder::WriteReportBegin() {
  // Without a profile the name and domain tags are still written with empty values, so the block
  // keeps the same lines.
  const CProfile* profile = GetProfile();
  WriteTag("ReportBegin", "");
  WriteTag("ReportProfileName", profile != nullptr ? profile->Name : "");
  WriteTag("ReportDomainName", profile != nullptr ? profile->Domain : "");
  WriteTag("ReportTitle", GetReportTitle());
  WriteTag("ReportGenerationTime", GenerationTimeText(*this));
  WriteTag("ReportTimeRange", TimeRangeText(*this));
  WriteTag("/ReportBegin", "");
}

void CFRReportBuilder::FinishReport() {
  // The cached items must be in m_lines before Complete adds the ReportEnd line.
  CCachedReportBuilder::FinishReport();
  Complete();
}

void CFRReportBuilder::Complete() {
  WriteTag("ReportEnd", "");
  EnsureOutputFolder(m_outputPath);
}

std::string CFRReportBuilder::GetOption(const std::string& name) {
  // Answered before the base class is asked, so no setting can turn the bars on for this writer.
  if (name == "InlineTableBarCharts") return "0";
  return CCachedReportBuilder::GetOption(name);
}

std::string CFRReportBuilder::FormatPath(const std::string& path) { return ShortenPath(path, 500); }

std::string CFRReportBuilder::FormatReferrer(const std::string& referrer, int32_t,
                                             const std::string& displayText, int32_t) {
  return FormatReferrerForTextWriter(*this, referrer, displayText);
}

std::string CFRReportBuilder::FormatLink(const std::string& url, bool wantTitle, bool parenthesised,
                                         int32_t) {
  const std::string shown = GetProfile() != nullptr ? GetProfile()->MakeFullURL(url) : url;
  return ComposeLinkText(*this, shown, wantTitle ? LookUpPageTitle(url) : std::string(),
                         parenthesised);
}

std::string CFRReportBuilder::EscapeText(const std::string& text, bool breakFlag) {
  return EscapeForTextWriter(*this, text, breakFlag);
}

std::string CFRReportBuilder::FormatInteger(int64_t value) {
  return FormatGroupedInteger(value, GetThousandSeparator());
}

void CFRReportBuilder::WriteTableBegin(const std::string& category, const std::string& section,
                                       const std::string& title, const std::string& tableGuid,
                                       const std::string& itemKind) {
  // The row colours and the TableWidths line start afresh with each table; without the reset a
  // second table would get no widths.
  ResetRowAlternation();
  m_widthsWritten = false;
  RegisterItem(category, section, MakeItemKey(tableGuid, itemKind));
  WriteTagCounted("TableBegin", "");
  WriteTagCounted("TableTitle", TranslateAndEncode(title));
  WriteTagCounted("TableColumnCount", FormatInteger(VisibleColumnCount));
  WriteTagCounted("/TableBegin", "");
}

void CFRReportBuilder::WriteRow(int32_t rowKind, std::span<const std::string> cells,
                                std::span<const std::string> widths, bool breakFlag) {
  const auto count = static_cast<std::size_t>(VisibleColumnCount < 0 ? 0 : VisibleColumnCount);
  // The widths go out once, just before the first row of whatever kind. Three columns without
  // widths give three zeros joined by tabs; with the widths 60% and 40% the third field stays
  // empty.
  if (!m_widthsWritten) {
    std::string value;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) value += '\t';
      if (widths.empty()) {
        value += '0';
      } else if (i < widths.size()) {
        for (char c : widths[i]) {
          // A tab separates the columns, so one inside a value would shift the fields behind it.
          if (c != '\t') value += c;
        }
      }
    }
    WriteTagCounted("TableWidths", value);
    m_widthsWritten = true;
  }
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined += '\t';
    // The separator is already written, so a missing cell leaves an empty field and the row keeps
    // its column count.
    if (i >= cells.size()) continue;
    for (char c : EscapeText(cells[i], breakFlag)) {
      if (c != '\t') joined += c;
    }
  }
  const int32_t kind = ResolveRowKind(rowKind);
  // The test uses the kind the caller passed, while the tag follows the resolved kind. Whatever is
  // neither title nor summary counts as data.
  if (rowKind != kRowTitle && rowKind != kRowSummary) MarkItemUsed();
  WriteTagCounted(RowTagOfKind(kind), joined);
}

void CFRReportBuilder::WriteSolidRow(const std::string& text, bool breakFlag) {
  WriteTagCounted("TableSolidRow", EscapeText(text, breakFlag));
}

void CFRReportBuilder::EndTable() { WriteTagCounted("TableEnd", ""); }

CChart* CFRReportBuilder::CreateChart(const std::string& category, const std::string& section,
                                      const std::string& title, const std::string& tableGuid,
                                      const std::string& itemKind, int chartType,
                                      const std::string& dateFormat) {
  RegisterItem(category, section, MakeItemKey(tableGuid, itemKind));
  std::string format = dateFormat;
  // A format given by the caller wins; otherwise the profile's setting is converted to a pattern,
  // and the format stays empty when that is empty too.
  if (format.empty() && GetProfile() != nullptr) {
    const std::string profileFormat = GetChartDateFormat(*GetProfile());
    if (!profileFormat.empty()) format = DateFormatToPattern(profileFormat);
  }
  m_chart.reset();
  const bool view3D = GetOptions() != nullptr && GetOptions()->Use3DCharts;
  m_chart = std::make_unique<CFRReportChart>(chartType, this, TranslateAndEncode(title), view3D);
  m_chart->WriteRegionalSettings(format.c_str(), GetDecimalSeparator(), GetThousandSeparator());
  return m_chart.get();
}

void CFRReportBuilder::EndChart() {
  if (m_chart != nullptr && !m_chart->IsEmpty()) {
    MarkItemUsed();
    // The closing tag is added to the chart before its lines are taken, so it moves into the item
    // with them.
    m_chart->AddLine("ChartEnd", "");
    // Chart lines do not pass through WriteTagCounted, so their values are put on one line and
    // into UTF-8 here.
    for (const std::string& line : m_chart->TakeLines()) AppendLine(PdfValue(line));
  }
  // Runs for an empty chart too; the pointer CreateChart returned is invalid from here on.
  m_chart.reset();
}

void CFRReportBuilder::WriteCategoryBegin(CachedCategory* category) {
  WriteTag("CategoryBegin", "");
  WriteTag("CategoryTitle", TranslateAndEncode(category->key));
  WriteTag("/CategoryBegin", "");
}

void CFRReportBuilder::WriteCategoryEnd(CachedCategory*) { WriteTag("CategoryEnd", ""); }

void CFRReportBuilder::WriteSectionBegin(CachedSection* section) {
  WriteTag("SectionBegin", "");
  WriteTag("SectionTitle", TranslateAndEncode(section->key));
  WriteTag("/SectionBegin", "");
}

void CFRReportBuilder::WriteSectionEnd(CachedSection*) { WriteTag("SectionEnd", ""); }

// The line got its tag when it was cached, so it is added as it stands; WriteTag would tag it
// twice.
void CFRReportBuilder::WriteItem(CachedCategory*, std::string_view line) { AppendRawLine(line); }

}  // namespace qvx
