/*
 * Streams the report as tagged lines into the single entry of a ZIP package. BeginReport opens the
 * package and writes the header, each table opens the category and section it belongs to, and
 * FinishReport closes what is open and commits the package. Lines pass through WriteLine, which
 * drops them while the package is not open, so the methods between start and finish need no error
 * handling of their own. A format has to be applied before BeginReport, because the header already
 * names the HTML index page.
 */
#include "report/builders/QVXRReportBuilder.h"

#include <ctime>

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "foundation/text/DateUtils.h"
#include "profile/reports/ReportFormat.h"
#include "profile/settings/Profile.h"
#include "report/text/ReportHeader.h"
#include "report/text/TaggedText.h"

namespace qvx {
namespace {}  // namespace

CQVXRReportBuilder::CQVXRReportBuilder() = default;

CQVXRReportBuilder::~CQVXRReportBuilder() { m_package.Abandon(); }

// The order matters: the folder has to exist before the package is created in it, and the header
// comes last because lines written before the package is open are dropped. Clearing the category
// state makes the first table open its own category and section.
void CQVXRReportBuilder::BeginReport(const std::string& outputPath) {
  CReportBuilder::BeginReport(outputPath);
  m_outputPath = outputPath;
  EnsureOutputFolder(outputPath);
  m_categoryOpen = false;
  m_category.clear();
  m_section.clear();
  std::error_code ec;
  if (!m_package.Begin(outputPath, kPackageEntryName, ec)) {
    throw CTextException(TextErrorKind::CannotOpen, "Cannot create file " + outputPath);
  }
  WriteReportBegin();
}

void CQVXRReportBuilder::ApplyReportFormat(const CReportFormat* format) {
  CReportBuilder::ApplyReportFormat(format);
  if (format == nullptr || GetOptions() == nullptr) return;
  const HTMLReportFormat html = format->GetEffectiveHTMLFormat(*GetOptions());
  // An index page name "index" with the extension "htm" gives "index.htm". Without a format or
  // options the name keeps its former value.
  m_htmlIndexPageName = html.indexPageName + "." + html.pagesExt;
}

void CQVXRReportBuilder::WriteLine(const std::string& line) {
  if (!m_package.IsOpen()) return;
  // The viewer reads the text as UTF-8: a byte that is not is written as U+FFFD.
  if (IsValidUtf8(line)) {
    m_line.assign(line);
  } else {
    m_line = MakeValidUtf8(line);
  }
  m_line += kPackageLineEnd;
  // A failed write closes nothing yet: the writer keeps the error, drops every later line and
  // FinishReport reports it.
  if (!m_package.Write(m_line)) m_package.Abandon();
}

void CQVXRReportBuilder::WriteTag(const std::string& tag, const std::string& value) {
  if (!m_package.IsOpen()) return;
  if (value.find_first_of("\r\n") == std::string::npos) {
    WriteLine(MakeTagLine(tag, value));
  } else {
    WriteLine(MakeTagLine(tag, RemoveLineBreaks(value)));
  }
}

void CQVXRReportBuilder::WriteReportBegin() {
  const CProfile* profile = GetProfile();
  const COptions* options = GetOptions();
  WriteTag("FormatVersion", "1.0");
  WriteTag("ReportBegin", "");
  WriteTag("ReportProfileName", profile != nullptr ? profile->Name : "");
  WriteTag("ReportDomainName", profile != nullptr ? profile->Domain : "");
  WriteTag("ReportIndexFileName", profile != nullptr ? profile->IndexFile : "");
  WriteTag("ReportTitle", GetReportTitle());
  WriteTag("ReportGenerationTime", GenerationTimeText(*this));
  WriteTag("ReportTimeRange", TimeRangeText(*this));
  WriteTag("ReportLowerCaseUrls", LowerCaseUrls ? "true" : "false");
  const bool custom = profile != nullptr && profile->CustomAnalysisSettings;
  WriteTag("ReportLowerCaseQueries",
           custom && profile->analysisSettings.bConvertFileQueriesToLowerCase ? "true" : "false");
  int32_t queryMode = 0;
  if (custom) queryMode = profile->analysisSettings.iShowFileQueryParameters;
  // Mode 0 means the profile makes no choice, either because it has no custom settings or because
  // its own value is 0; the program option then decides between 3 and 1. A custom value of 2 is
  // written unchanged.
  if (queryMode == 0) queryMode = options != nullptr && options->TruncateFileAfterQuestion ? 3 : 1;
  WriteTag("ReportShowFileQueryParameters", FormatInteger(queryMode));
  if (custom)
    WriteTag("ReportFileQueryParameters", profile->analysisSettings.stFileQueryParameters);
  WriteTag("ReportPageExts", options != nullptr ? options->PageExts : "");
  WriteTag("ReportHTMLIndexPageName", m_htmlIndexPageName);
  WriteTag("/ReportBegin", "");
}

void CQVXRReportBuilder::WriteReportEnd() {
  OpenCategoryAndSection("", "", true);
  WriteTag("ReportEnd", "");
}

// The closing tags go first, as they are still part of the entry. After an earlier failed write
// they are dropped and the package is no longer open, which is how that failure surfaces here,
// before a commit is tried.
void CQVXRReportBuilder::FinishReport() {
  WriteReportEnd();
  const std::string failure = "Error saving " + m_outputPath;
  if (!m_package.IsOpen()) throw CTextException(TextErrorKind::Other, failure);
  std::error_code ec;
  if (!m_package.Commit(ec)) throw CTextException(TextErrorKind::Other, failure);
}

std::string CQVXRReportBuilder::FormatDateAlt(int64_t time, const std::string& format) {
  const auto t = static_cast<std::time_t>(time);
  std::tm parts{};
  // gmtime_r fails when the year does not fit its result; the date is then an empty text.
  if (gmtime_r(&t, &parts) == nullptr) return {};
  return FormatTm(parts, format);
}

std::string CQVXRReportBuilder::EscapeText(const std::string& text, bool) {
  return EscapePackageValue(text);
}

void CQVXRReportBuilder::BeginSection(const std::string& title) {
  WriteTag("SectionBegin", "");
  WriteTag("SectionTitle", EscapeText(title, false));
  WriteTag("/SectionBegin", "");
}

void CQVXRReportBuilder::EndSection() { WriteTag("SectionEnd", ""); }

void CQVXRReportBuilder::EndTable() { WriteTag("TableEnd", ""); }

// Works from the names of the previous table. After General/Pages, a table in General/Files ends
// and begins only a section, while one in Visitors/Pages ends both and opens both again, although
// the section name is the same. A further table in General/Pages writes nothing here.
void CQVXRReportBuilder::OpenCategoryAndSection(const std::string& category,
                                                const std::string& section, bool closeOnly) {
  const bool otherCategory = category != m_category;
  // The section is ended before its category so that the tags stay nested. Nothing is ended before
  // the first table, since no category is open yet.
  if (m_categoryOpen && (closeOnly || otherCategory || section != m_section)) EndSection();
  if (m_categoryOpen && (closeOnly || otherCategory)) WriteTag("CategoryEnd", "");
  // The remembered names and the open flag stay as they are, so the closing call belongs at the
  // end of the report; BeginReport resets them.
  if (closeOnly) return;
  if (!m_categoryOpen || otherCategory) {
    WriteTag("CategoryBegin", "");
    WriteTag("CategoryTitle", EscapeText(category, false));
    WriteTag("/CategoryBegin", "");
    BeginSection(section);
  } else if (section != m_section) {
    BeginSection(section);
  }
  m_categoryOpen = true;
  m_category = category;
  m_section = section;
}

void CQVXRReportBuilder::WriteTableBegin(const std::string& category, const std::string& section,
                                         const std::string& title, const std::string&,
                                         const std::string&) {
  ResetRowAlternation();
  OpenCategoryAndSection(category, section, false);
  WriteTag("TableBegin", "");
  WriteTag("TableTitle", EscapeText(title, false));
  WriteTag("TableColumnCount", FormatInteger(VisibleColumnCount));
  WriteTag("/TableBegin", "");
}

// The row always has VisibleColumnCount columns, whatever the number of cells: with 3 columns and
// the cells "a" and "b" the text is "a", TAB, "b", TAB, and cells past the count are left out.
// Escaping turns a TAB inside a cell into "%09", so a real TAB only ever separates columns.
void CQVXRReportBuilder::WriteRow(int32_t rowKind, std::span<const std::string> cells,
                                  std::span<const std::string>, bool) {
  if (!m_package.IsOpen()) return;
  const int32_t kind = ResolveRowKind(rowKind);
  std::string line = "[";
  line += RowTagOfKind(kind);
  line += ']';
  const auto count = static_cast<std::size_t>(VisibleColumnCount < 0 ? 0 : VisibleColumnCount);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line += '\t';
    if (i < cells.size()) line += EscapeText(cells[i], false);
  }
  WriteLine(line);
}

void CQVXRReportBuilder::WriteSolidRow(const std::string& text, bool) {
  WriteTag("TableSolidRow", EscapeText(text, false));
}

}  // namespace qvx
