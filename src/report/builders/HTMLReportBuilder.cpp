/*
 * Writes the report as HTML pages filled from a template, with chart pictures and, in the
 * multi-page layout, a menu script, a contents page and an index page. ApplyReportFormat has to
 * come before BeginReport, which builds paths from the layout, extension and index name and loads
 * the template. Tables and charts are then rendered into cached lines, and RegisterItem decides
 * which page each belongs to. FinishReport plays the cache back into pages and writes the
 * navigation files last, since they need the final page names. Pages and pictures share one set of
 * lower-cased paths that keeps their names apart.
 */
#include "report/builders/HTMLReportBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/run/TextException.h"
#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "platform/OutputFile.h"
#include "platform/WholeFile.h"
#include "profile/reports/ReportFormat.h"
#include "profile/settings/Profile.h"
#include "report/charts/ChartPass.h"
#include "report/charts/HTMLReportChart.h"
#include "tables/CustomReportTable.h"

namespace qvx {

// Entry s - 1 is the name of section s, because LoadTemplateText numbers sections from 1. The
// order therefore has to follow the section constants of HTMLTemplate; a swapped pair would load
// one section's text into the other.
const char* const kTemplateSectionNames[HTMLTemplate::kSectionCount] = {"Files",
                                                                        "Header",
                                                                        "Footer",
                                                                        "TableHeader",
                                                                        "TableSolidRow",
                                                                        "TableTitleRow",
                                                                        "TableRow1",
                                                                        "TableRow2",
                                                                        "TableCell",
                                                                        "TableFooter",
                                                                        "TableSummaryRow",
                                                                        "Chart",
                                                                        "SectionHeader",
                                                                        "SectionFooter",
                                                                        "ChartFont",
                                                                        "IndexFile",
                                                                        "ContentsFile",
                                                                        "SinglePageCategoryHeader",
                                                                        "SinglePageCategoryFooter",
                                                                        "SinglePageFiles",
                                                                        "Information",
                                                                        "TableChartBarCell",
                                                                        "ChartWidth",
                                                                        "ChartHeight",
                                                                        "WideChartWidth",
                                                                        "TableChartBarWidth"};

namespace {

using T = HTMLTemplate;

// Name of the script variable that holds the menu tree. The multi-period lines in WriteMenuScript
// spell it out instead of using this constant, so both have to change together.
constexpr char kTreeName[] = "ContentsTree";
// Stands at the start of a cell that AddRow makes for an inline bar; WriteRow finds the bar by it.
// The literal is split because a hex escape takes in all hex digits that follow, and the C of
// Chart is one.
constexpr char kBarMarker[] =
    "\x01"
    "Chart"
    "\x01";
// One control character, the five letters of Chart and one control character, without the closing
// zero. It must follow any change to the marker.
constexpr std::size_t kBarMarkerSize = 7;
constexpr char kDefaultViewerText[] = "Quorvex Report Viewer";

// FillHeader picks one of these by a remainder of 22, so that divisor and this length have to
// change together.
constexpr const char* kPoweredAlt[22] = {"Log analyzer",
                                         "Powerful log analyzer",
                                         "Web log analyzer",
                                         "Advanced web log analyzer",
                                         "Powerful web log analyzer",
                                         "Log file analyzer",
                                         "Advanced log file analyzer",
                                         "Powerful log file analyzer",
                                         "IIS and Apache log analyzer",
                                         "Powerful IIS and Apache log analyzer",
                                         "Apache and IIS log analyzer",
                                         "Powerful Apache and IIS log analyzer",
                                         "Log analyzer for Apache and IIS",
                                         "Log analyzer for IIS and Apache",
                                         "Log analysis software",
                                         "Powerful log analysis software",
                                         "Advanced log analysis software",
                                         "Website log analyzer",
                                         "Powerful website log analyzer",
                                         "Advanced website log analyzer",
                                         "Nginx log analyzer",
                                         "Nginx access log analyzer"};

using Values = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Replaces every placeholder of values in one pass, so a value that holds a placeholder name
// stays as it is.
void FillInto(std::string& out, std::string_view tpl, Values values) {
  std::size_t pos = 0;
  while (pos < tpl.size()) {
    const std::size_t pct = tpl.find('%', pos);
    if (pct == std::string_view::npos) {
      out.append(tpl.substr(pos));
      break;
    }
    out.append(tpl.substr(pos, pct - pos));
    bool matched = false;
    // The first name in list order that matches at the percent sign wins. The names end with a
    // percent sign themselves, so a name cannot match as the beginning of a longer one.
    for (const auto& [name, value] : values) {
      if (tpl.compare(pct, name.size(), name) == 0) {
        out.append(value);
        pos = pct + name.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      // A percent sign that starts no known placeholder is copied and the search goes on right
      // behind it, so a template text such as width="100%" comes through unchanged.
      out += '%';
      pos = pct + 1;
    }
  }
}

std::string Fill(std::string_view tpl, Values values) {
  std::string out;
  out.reserve(tpl.size() + 64);
  FillInto(out, tpl, values);
  return out;
}

std::string Escape(std::string_view text) { return HtmlEscape(text, false); }

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search continues behind the inserted text, so replacing a backslash by two of them comes
  // to an end. The from text must not be empty, since it would match at each position and the loop
  // would not stop.
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
}

// The platform's decimal conversion: optional sign, then leading digits; 0 without digits.
int32_t ToInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The value is capped at each digit, so the multiplication cannot overflow 64 bits however
    // long the number is. "600px" gives 600, "-5" gives -5 and "px" gives 0.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// These sections hold file names, one per line, and are stored without a line end after the last
// name.
bool IsListSection(int section) { return section == T::kFiles || section == T::kSinglePageFiles; }

bool HasLinkScheme(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://", "ftp://"}) {
    if (url.size() >= scheme.size() && StrNICmpAscii(url, scheme, scheme.size()) == 0) return true;
  }
  return false;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

bool HasCharRef(std::string_view text, std::size_t amp) {
  // Checks just the form of a reference, not whether the name exists. Behind the number sign 1 to
  // 8 letters or digits are accepted, otherwise 1 to 10 letters, and a semicolon has to follow
  // directly. Thus "#39;" passes, while "#;" and "copy2;" do not.
  std::size_t i = amp + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const std::size_t start = i;
    while (i < text.size() && i - start < 8 && std::isalnum(static_cast<unsigned char>(text[i])))
      ++i;
    return i > start && i < text.size() && text[i] == ';';
  }
  const std::size_t start = i;
  while (i < text.size() && i - start < 10 && std::isalpha(static_cast<unsigned char>(text[i])))
    ++i;
  return i > start && i < text.size() && text[i] == ';';
}

}  // namespace

// Page keys join the category and the section with this control character. A text without it is
// returned whole here, while TextAfterSeparator returns an empty string for it.
std::string TextBeforeSeparator(std::string_view text) {
  return std::string(text.substr(0, text.find('\x01')));
}

std::string TextAfterSeparator(std::string_view text) {
  const std::size_t pos = text.find('\x01');
  return pos == std::string_view::npos ? std::string() : std::string(text.substr(pos + 1));
}

std::string InsertSoftBreaks(std::string_view text) {
  // A break needs more than 50 characters before it and 10 after it: short texts stay.
  if (text.size() < 61 || text.find("&nbsp;") != std::string_view::npos) {
    return std::string(text);
  }
  // All limits count characters, not bytes, so text in a multi-byte script gets its breaks at the
  // same places and no character is cut in two.
  const std::size_t total = CountUtf8Chars(text);
  std::string out;
  out.reserve(text.size() + text.size() / 40);
  std::size_t count = 0;
  std::size_t index = 0;  // characters examined so far
  for (std::size_t i = 0; i < text.size();) {
    // At least one byte is taken each time, so the loop moves on even if no character size can be
    // told.
    const std::size_t size = std::max<std::size_t>(1, Utf8CharSize(text, i));
    const char c = text[i];
    out.append(text.substr(i, size));
    i += size;
    ++index;
    // A blank is already a place to wrap, so the count of the unbroken run starts again.
    if (c == ' ') {
      count = 0;
      continue;
    }
    ++count;
    const std::size_t following = total - index;
    const bool punct =
        size == 1 && std::string_view("/#?=&)\\<>,.;").find(c) != std::string_view::npos;
    // Two limits apply to an unbroken run. A slash as character 55 of 100 gets a blank behind it,
    // as 55 is above 50 and 45 characters follow. A run of 120 letters without punctuation is
    // broken after the 81st, with 39 left. The lower bounds on what follows keep a short tail from
    // standing alone.
    if ((count > 50 && punct && following >= 20) || (count > 80 && following >= 10)) {
      out += ' ';
      count = 0;
    }
  }
  return out;
}

void DeleteOldReportFiles(const std::string& folder, const std::string& pageExtension) {
  // The extension becomes part of a delete pattern, so anything but a dot with letters or digits
  // behind it ends the work here; "*" as an extension would otherwise match far more than pages.
  if (pageExtension.size() < 2 || pageExtension[0] != '.') return;
  for (std::size_t i = 1; i < pageExtension.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(pageExtension[i]))) return;
  }
  // An empty folder would turn the patterns into ones relative to the current directory.
  if (folder.empty()) return;
  const std::string base = AddBackslash(folder);
  DeleteFilesByMask(base + "*" + pageExtension);
  DeleteFilesByMask(base + "*.png");
  // Matches the scripts of periods, such as Jan-Menu.js. A plain Menu.js does not match;
  // WriteMenuScript creates it anew under the same name.
  DeleteFilesByMask(base + "*-Menu.js");
}

namespace {

// A link target as it stands inside a double-quoted attribute: besides the characters the
// target was escaped for already, an apostrophe and a backquote become character references, so
// no browser or later filter takes either for the end of the attribute.
std::string AttributeQuotesEscaped(std::string_view target) {
  std::string out;
  out.reserve(target.size() + 8);
  for (const char c : target) {
    if (c == '\'') {
      out += "&#39;";
    } else if (c == '`') {
      out += "&#96;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Escapes a text but lets through the few pieces of markup the writer itself makes: line breaks,
// wrap points, and links in exactly the form FormatLink gives them. The two constants below must
// equal FormatLink's text character for character, or its links would show up as plain text in the
// cells.
std::string KeepWriterMarkup(std::string_view html) {
  std::string out;
  out.reserve(html.size() + 16);
  static constexpr std::string_view kOpen = "<a href=\"";
  static constexpr std::string_view kOpenEnd = "\" target=\"_blank\" rel=\"nofollow\">";
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<') {
      const std::string_view rest = html.substr(i);
      if (rest.starts_with("<br>") || rest.starts_with("</a>")) {
        out.append(rest.substr(0, 4));
        i += 4;
        continue;
      }
      if (rest.starts_with("<wbr>")) {
        out.append(rest.substr(0, 5));
        i += 5;
        continue;
      }
      if (rest.starts_with(kOpen)) {
        const std::size_t end = rest.find(kOpenEnd, kOpen.size());
        if (end != std::string_view::npos) {
          const std::string_view url = rest.substr(kOpen.size(), end - kOpen.size());
          // The address is checked again because cell text from elsewhere may look like a link. If
          // the check fails, just the opening bracket is escaped below and the rest of the tag is
          // then handled character by character.
          if (HasLinkScheme(url) && url.find_first_of("\"<>") == std::string_view::npos) {
            out.append(kOpen).append(AttributeQuotesEscaped(url)).append(kOpenEnd);
            // The end position counts from the start of this link, not of the whole text, so it is
            // added to i as it is.
            i += end + kOpenEnd.size();
            continue;
          }
        }
      }
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '&' && !HasCharRef(html, i)) {
      // An ampersand that already begins a character reference is left alone, so text that was
      // escaped before, or a number with nbsp as its separator, is not escaped twice.
      out += "&amp;";
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

CHTMLReportBuilder::CHTMLReportBuilder() : m_outputFiles(101) {}

CHTMLReportBuilder::~CHTMLReportBuilder() = default;

void CHTMLReportBuilder::ApplyReportFormat(const CReportFormat* format) {
  CCachedReportBuilder::ApplyReportFormat(format);
  // Without a format or options the current settings stay as they are.
  if (format == nullptr || GetOptions() == nullptr) return;
  const HTMLReportFormat f = format->GetEffectiveHTMLFormat(*GetOptions());
  // Any value other than 1 counts as 0, so the tests for 1 and for 0 in this class cover all
  // cases.
  Style = f.style == 1 ? 1 : 0;
  Layout = f.layout == 1 ? 1 : 0;
  CategoryLayout = f.categoryLayout == 1 ? 1 : 0;
  const std::string ext = TrimCopy(f.pagesExt);
  // The setting comes without a dot: "html" becomes ".html", and a blank one becomes ".htm". The
  // dot matters to DeleteOldReportFiles, which refuses an extension without it.
  PageExtension = "." + (ext.empty() ? std::string("htm") : ext);
  const std::string index = TrimCopy(f.indexPageName);
  IndexPageName = index.empty() ? std::string("index") : index;
  CreateSiteOverlay = f.CreateSiteOverlay;
}

void CHTMLReportBuilder::SetPeriodId(const std::string& periodSuffix) {
  // The suffix becomes part of file names, so it is reduced to an identifier. BuildDatePicker does
  // the same with the suffixes in its list, and the two must agree for its links to hit the pages
  // of other periods.
  m_periodId = MakeIdentifier(periodSuffix);
}

std::string CHTMLReportBuilder::GetPeriodPrefix() const {
  return m_periodId.empty() ? std::string() : m_periodId + "-";
}

void CHTMLReportBuilder::ClearTemplateSection(int section) {
  // Section 0 clears no text. The four sizes go back to their defaults whichever section is
  // passed, so a caller that wants to keep some of them has to save them first.
  if (section >= 1 && section <= T::kSectionCount) m_template.text[section].clear();
  m_template.chartWidth = 600;
  m_template.chartHeight = 300;
  m_template.wideChartWidth = 900;
  m_template.tableChartBarWidth = 200;
}

void CHTMLReportBuilder::LoadTemplate() {
  const std::string folder =
      m_templateFolder.empty() ? GetDataPath("Template") : AddBackslash(m_templateFolder);
  std::string text;
  std::error_code ec;
  if (!platform::ReadWholeFile(folder + "Report.tpl", text, ec)) {
    throw CTextException(TextErrorKind::CannotOpen, "Cannot open HTML template file");
  }
  LoadTemplateText(text);
}

void CHTMLReportBuilder::LoadTemplateText(std::string_view text) {
  // Loading starts from nothing: a second report with the same builder must not append to the
  // texts of the first, and sizes the template does not name take their defaults.
  for (int s = 1; s <= T::kSectionCount; ++s) m_template.text[s].clear();
  ClearTemplateSection(0);
  // The first section of a name is taken and repeats are ignored, counted apart for plain and
  // translated sections.
  std::array<bool, T::kSectionCount + 1> plainTaken{}, translatedTaken{};
  int current = 0;  // 0: lines are dropped
  std::size_t pos = 0;
  // The comparison includes the end position so that a last line without a line end is read too;
  // behind it pos becomes size + 1 and the loop ends.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = TrimCopy(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    // A line that starts with a bracket is taken as a section name even in the middle of a
    // section, so template text cannot start a line with one.
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string::npos) continue;
      std::string_view name(line.data() + 1, close - 1);
      bool translated = false;
      if (name.starts_with("Translated.")) {
        translated = true;
        // 11 is the length of "Translated." with its dot.
        name.remove_prefix(11);
      }
      int index = 0;
      for (int s = 1; s <= T::kSectionCount; ++s) {
        if (name == kTemplateSectionNames[s - 1]) index = s;
      }
      // Lines behind an unknown name, a repeated section or an unwanted translation are dropped
      // until the next section that is taken.
      current = 0;
      if (index == 0) continue;
      if (translated) {
        // A translated section replaces the plain one, whichever comes first in the file: it
        // clears a plain text already read, and a plain section that comes later is passed over.
        if (HasTranslations && !translatedTaken[index]) {
          translatedTaken[index] = true;
          // ClearTemplateSection resets all four sizes, so they are saved and put back. A
          // translated ChartWidth thus falls back to 600 before its own line is read, while a
          // height read earlier stays.
          const auto keep = m_template;
          ClearTemplateSection(index);
          // Only this section's number goes back to its default.
          HTMLTemplate& t = m_template;
          if (index != T::kChartWidth) t.chartWidth = keep.chartWidth;
          if (index != T::kChartHeight) t.chartHeight = keep.chartHeight;
          if (index != T::kWideChartWidth) t.wideChartWidth = keep.wideChartWidth;
          if (index != T::kTableChartBarWidth) t.tableChartBarWidth = keep.tableChartBarWidth;
          current = index;
        }
      } else if (!plainTaken[index] && !translatedTaken[index]) {
        plainTaken[index] = true;
        current = index;
      }
      continue;
    }
    if (current == 0) continue;
    // The path is filled in while loading, so BeginReport has to set m_pageItemPath before it
    // calls LoadTemplate.
    ReplaceAll(line, "%PageItemPath%", m_pageItemPath);
    std::string& target = m_template.text[current];
    switch (current) {
      case T::kChartWidth:
        m_template.chartWidth = ToInt(line);
        break;
      case T::kChartHeight:
        m_template.chartHeight = ToInt(line);
        break;
      case T::kWideChartWidth:
        m_template.wideChartWidth = ToInt(line);
        break;
      case T::kTableChartBarWidth:
        m_template.tableChartBarWidth = ToInt(line);
        break;
      case T::kChartFont:
        // Only the first line counts as the font name; further lines are ignored. For the sizes
        // above it is the last line that counts.
        if (target.empty()) target = line;
        break;
      default:
        if (IsListSection(current)) {
          // File names are joined with line ends between them, while the texts in the other branch
          // get one behind each line.
          if (!target.empty()) target += '\n';
          target += line;
        } else {
          target += line;
          target += '\n';
        }
    }
  }
}

void CHTMLReportBuilder::RegisterOutputFile(const std::string& path) {
  // Paths are kept in lower case, so two names that differ just in case count as the same file. A
  // lookup in m_outputFiles has to use Lower as well.
  m_outputFiles.insert(Lower(path));
}

void CHTMLReportBuilder::CopyTemplateFiles() {
  const std::string folder =
      m_templateFolder.empty() ? GetDataPath("Template") : AddBackslash(m_templateFolder);
  const std::string& list = m_template.text[Layout == 1 ? T::kSinglePageFiles : T::kFiles];
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(pos, end - pos);
    pos = end + 1;
    // Only plain file names: a line cannot reach outside the two folders.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
      continue;
    }
    // Never through a link in the report folder, which would overwrite the link's target.
    std::error_code ec;
    // The copy gets the period prefix, the source does not. A file that cannot be copied is not
    // registered and the report goes on.
    if (platform::CopyToOutputFile(folder + name, m_outputPrefix + name, ec)) {
      RegisterOutputFile(m_outputPrefix + name);
    }
  }
}

void CHTMLReportBuilder::BeginReport(const std::string& outputFolder) {
  CCachedReportBuilder::BeginReport(outputFolder);
  m_outputFiles.clear();
  // With one page the pictures lie in a subfolder beside it, so links need its name in front;
  // separate pages stand in that folder themselves. LoadTemplate puts this path into the texts and
  // must come after it.
  m_pageItemPath = Layout == 1 ? IndexPageName + "_files/" : std::string();
  LoadTemplate();
  m_reportFolder = AddBackslash(outputFolder);
  if (!FolderExists(m_reportFolder) && !CreateFolderPath(m_reportFolder)) {
    throw CTextException(TextErrorKind::Other, "Cannot create report folder " + m_reportFolder);
  }
  const std::string filesFolder = m_reportFolder + IndexPageName + "_files/";
  // The folder of pages and pictures is the report's own: a link in its place would lead the
  // report's files, and the deletion of old ones, into another folder.
  std::error_code linkError;
  // The path is given without the final slash, since with one the system would follow the link and
  // look at its target.
  if (std::filesystem::is_symlink(m_reportFolder + IndexPageName + "_files", linkError)) {
    throw CTextException(TextErrorKind::Other, "Cannot create folder " + filesFolder);
  }
  if (!FolderExists(filesFolder) && !CreateFolderPath(filesFolder)) {
    throw CTextException(TextErrorKind::Other, "Cannot create folder " + filesFolder);
  }
  // Just the first period deletes, otherwise a later one would remove the pages and pictures of
  // those before it. It also has to happen before template files are copied in.
  if (DeleteOldFiles && !LaterPeriod) DeleteOldReportFiles(filesFolder, PageExtension);
  // Files of the report are named by putting their name behind this text. For the period id Jan it
  // ends in "index_files/Jan-".
  m_outputPrefix = filesFolder + GetPeriodPrefix();
  // Reserves the name before any category page is named, so a category with the same name gets a
  // number. The page itself is written by WriteMenuScript.
  if (CreateSiteOverlay) RegisterOutputFile(m_outputPrefix + "Click_Overlay" + PageExtension);
  if (!LaterPeriod) CopyTemplateFiles();
  if (Layout == 1) {
    // The first period's page stands in the report folder itself; later ones go into the files
    // folder under their prefix, for example Feb-index.htm. The page stays open until
    // FinishReport, because the categories are written into it.
    const std::string path =
        (LaterPeriod ? m_outputPrefix : m_reportFolder) + IndexPageName + PageExtension;
    OpenPage(path);
    WriteSinglePageHeader();
  }
}

void CHTMLReportBuilder::BeginPeriodReport(const std::string& outputFolder,
                                           const std::string& periodSuffix) {
  // The id must be set first, since BeginReport builds the file prefix from it.
  SetPeriodId(periodSuffix);
  BeginReport(outputFolder);
}

void CHTMLReportBuilder::FinishReport() {
  // A picture that could not be saved ends the report before its pages are written.
  if (m_chartPass != nullptr) m_chartPass->ThrowIfFailed();
  // Plays the cached items back. In the multi-page layout this opens, fills and closes one page
  // per category and sets the page names that the menu and the index use below.
  CCachedReportBuilder::FinishReport();
  if (Layout == 1) {
    WriteSinglePageFooter();
    ClosePage();
  } else {
    WriteMenuScript();
    WriteContentsPage();
    if (!LaterPeriod) WriteIndexPage();
  }
  // The report is whole once its pictures are saved.
  if (m_chartPass != nullptr) {
    m_chartPass->Finish();
    // Checked a second time because a picture may fail after the check at the start, while the
    // pages are being written.
    m_chartPass->ThrowIfFailed();
  }
}

// --- files --------------------------------------------------------------------------------

void CHTMLReportBuilder::OpenPage(const std::string& path) {
  std::error_code ec;
  if (!m_page.Create(path, ec)) {
    throw CTextException(TextErrorKind::CannotOpen, "Cannot create file " + path);
  }
  // The path is kept for the messages of WritePage and ClosePage. There is one page file for the
  // whole builder, so a page has to be closed before another, or a file through WriteWholeFile, is
  // begun.
  m_pagePath = path;
  RegisterOutputFile(path);
}

void CHTMLReportBuilder::WritePage(std::string_view text) {
  if (!m_page.Write(text)) {
    throw CTextException(TextErrorKind::Other, "Error saving " + m_pagePath);
  }
}

void CHTMLReportBuilder::ClosePage() {
  // Closing is checked as well as writing, since data still held back may fail to reach the disk
  // only now.
  if (!m_page.Close()) {
    throw CTextException(TextErrorKind::Other, "Error saving " + m_pagePath);
  }
}

void CHTMLReportBuilder::WriteWholeFile(const std::string& path, std::string_view text) {
  OpenPage(path);
  WritePage(text);
  ClosePage();
}

std::string CHTMLReportBuilder::InformationBlock(const std::string& text) {
  const std::string& info = m_template.text[T::kInformation];
  // A template without an Information section gets the bare text. The text is inserted as it is,
  // so callers escape it first.
  return Fill(info.empty() ? std::string_view("%Text%") : std::string_view(info),
              {{"%Text%", text}});
}

// --- placeholders -------------------------------------------------------------------------

std::string CHTMLReportBuilder::FillReportNames(const std::string& text) {
  // Fills the names that the header, contents and index sections have in common. Without a profile
  // the name and domain become empty, and so does the charset when no translation gives one.
  const CProfile* profile = GetProfile();
  const std::string name = Escape(profile != nullptr ? profile->Name : std::string());
  const std::string domain = Escape(profile != nullptr ? profile->Domain : std::string());
  const std::string title = Escape(GetReportTitle());
  const std::string charset = Escape(TranslateReportTextEx("Charset", ""));
  return Fill(text, {{"%ProfileName%", name},
                     {"%DomainName%", domain},
                     {"%ReportTitle%", title},
                     {"%Charset%", charset}});
}

// The category title and the date picker are inserted as they are: the title must already be
// escaped, and the picker is markup. The remaining texts are escaped here.
std::string CHTMLReportBuilder::FillHeader(const std::string& titleSeparator,
                                           const std::string& categoryTitle,
                                           const std::string& datePicker, bool withTimeRange) {
  std::string generated = TranslateReportText("Generated on %s");
  ReplaceAll(generated, "%s", FormatDate(GenerationTime, "%a %b %d, %Y - %H:%M:%S"));
  std::string range = TranslateReportText("Time range: %s");
  // Without a time range the mark is replaced by nothing, so the words of the translated text
  // remain and no "%s" shows on the page.
  ReplaceAll(range, "%s",
             withTimeRange
                 ? FormatDateTime(PeriodStart, true) + " - " + FormatDateTime(PeriodEnd, true)
                 : std::string());
  const int32_t num = GetOptions() != nullptr ? GetOptions()->ReportContentsNum : 0;
  // Maps any number to 0 to 21: 45 and -23 both give 1. The sign is changed in 64 bits because the
  // smallest 32-bit number has no positive counterpart.
  const int32_t index = static_cast<int32_t>((num < 0 ? -static_cast<int64_t>(num) : num) % 22);
  const std::string header = FillReportNames(m_template.text[T::kHeader]);
  return Fill(header, {{"%TitleSeparator%", Escape(titleSeparator)},
                       {"%CategoryTitle%", categoryTitle},
                       {"%GenerationTime%", Escape(generated)},
                       {"%TimeRange%", Escape(range)},
                       {"%DatePicker%", datePicker},
                       {"%PoweredAlt%", kPoweredAlt[index]}});
}

// --- tables -------------------------------------------------------------------------------

std::string CHTMLReportBuilder::FormatInteger(int64_t value) {
  std::string text = Int64ToGroupedText(value, GetThousandSeparator());
  // A blank between digit groups would let the browser wrap the number in the middle.
  if (text.find(' ') != std::string::npos) ReplaceAll(text, " ", "&nbsp;");
  return text;
}

std::string CHTMLReportBuilder::GetOption(const std::string& name) {
  // Inline bars belong to style 1 alone, so the base class is not asked.
  if (name == "InlineTableBarCharts") return Style == 1 ? "1" : "0";
  return CCachedReportBuilder::GetOption(name);
}

std::string CHTMLReportBuilder::EscapeText(const std::string& text, bool breakFlag) {
  // With breakFlag the text is plain and is escaped completely. The blanks go in before the
  // escaping, so none can fall inside a character reference. Cells that hold links need breakFlag
  // off, or their markup would show as text.
  if (breakFlag) return Escape(InsertSoftBreaks(TranslateAndEncode(text)));
  return KeepWriterMarkup(TranslateAndEncode(text));
}

std::string CHTMLReportBuilder::FormatPath(const std::string& path) {
  return ShortenPath(path, 2000);
}

std::string CHTMLReportBuilder::FormatReferrer(const std::string& referrer, int32_t,
                                               const std::string& displayText, int32_t) {
  std::string link =
      FormatReferrerLink(referrer, displayText.empty() ? nullptr : displayText.c_str());
  // The link function returns this English text when there is no referrer, so it is recognised by
  // comparison and translated here.
  if (link == "No Referrer") return Escape(TranslateReportText("No Referrer"));
  return link;
}

std::string CHTMLReportBuilder::FormatLink(const std::string& url, bool withTitle, bool titleInline,
                                           int32_t) {
  const CProfile* profile = GetProfile();
  const std::string full = profile != nullptr ? profile->MakeFullURL(url) : url;
  // Break opportunities, not blanks: the address shows and copies exactly as it is.
  const std::string shown = HtmlEscapeWithWrapPoints(full, false);
  const std::string title = withTitle ? LookUpPageTitle(url) : std::string();
  // Only addresses of the web and of FTP become links; any other scheme stays text.
  std::string link = shown;
  // A quote or an angle bracket in the address would also make KeepWriterMarkup refuse the link,
  // so such an address stays text from the start.
  if (HasLinkScheme(full) && full.find_first_of("\"<>") == std::string::npos) {
    link = "<a href=\"" + AttributeQuotesEscaped(HtmlEscape(full, true)) +
           "\" target=\"_blank\" rel=\"nofollow\">" + shown + "</a>";
  }
  if (title.empty()) return link;
  // The order is address first and title in parentheses; the other form puts the title on its own
  // line above the address.
  if (titleInline) return link + " (" + EscapeText(title, true) + ")";
  return EscapeText(title, true) + "<br>" + link;
}

void CHTMLReportBuilder::WriteTableBegin(const std::string& category, const std::string& section,
                                         const std::string& title, const std::string& tableGuid,
                                         const std::string& itemKind) {
  // The state of the previous table is dropped here, the bar column included, so SetLayoutValues
  // has to be called after this and before the first row.
  NextAlternateRow = kRowFirstStyle;
  m_headerRowWritten = false;
  m_barColumn = -1;
  RegisterItem(category, section, MakeItemKey(tableGuid, itemKind));
  AppendLine(Fill(m_template.text[T::kTableHeader],
                  {{"%TableTitle%", Escape(TranslateAndEncode(title))},
                   {"%ColumnCount%", std::to_string(VisibleColumnCount)}}));
}

void CHTMLReportBuilder::SetLayoutValues(int32_t column, int64_t maxChartValue) {
  // The column is counted with hidden ones included, as AddRow does. The maximum is the value that
  // fills the whole bar.
  m_barColumn = column;
  m_maxBarValue = maxChartValue;
}

void CHTMLReportBuilder::AddRow(int32_t rowKind, std::span<const std::string> cells,
                                std::span<const std::string> widths, bool breakFlag) {
  // Goes through all columns, leaves out the hidden ones, fills missing cells with empty text and
  // puts a bar cell behind the bar column before passing the row to WriteRow.
  const int32_t columns = GetColumnCount();
  m_rowCells.clear();
  m_rowWidths.clear();
  const bool withWidths = !widths.empty();
  static const std::string kEmpty;
  // The last cell carries the raw number for the bar. With two columns, bar column 1 and the cells
  // "/a", "1,234" and "1234", the row passed on is "/a", "1,234" and the marker followed by
  // "1234".
  const std::string& last = cells.empty() ? kEmpty : cells.back();
  for (int32_t c = 0; c < columns; ++c) {
    if (IsColumnHidden(c)) continue;
    m_rowCells.push_back(static_cast<std::size_t>(c) < cells.size() ? cells[c] : kEmpty);
    if (withWidths) {
      m_rowWidths.push_back(static_cast<std::size_t>(c) < widths.size() ? widths[c] : kEmpty);
    }
    // A hidden column was skipped above, so hiding the bar column removes its bar too.
    if (m_barColumn >= 0 && c == m_barColumn) {
      m_rowCells.push_back(std::string(kBarMarker, kBarMarkerSize) + last);
      if (withWidths) m_rowWidths.emplace_back("0%");
    }
  }
  WriteRow(rowKind, m_rowCells, m_rowWidths, breakFlag);
}

void CHTMLReportBuilder::WriteRow(int32_t rowKind, std::span<const std::string> cells,
                                  std::span<const std::string> widths, bool breakFlag) {
  // A position equal to the number of cells means there is no bar, as no index in the loops below
  // reaches it.
  std::size_t barPos = cells.size();
  if (m_barColumn >= 0) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].compare(0, kBarMarkerSize, kBarMarker, kBarMarkerSize) == 0) {
        barPos = i;
        break;
      }
    }
  }
  const bool firstRow = !m_headerRowWritten;
  const bool withWidths = !widths.empty();
  std::size_t total = 0;
  if (firstRow && !withWidths) {
    for (const std::string& c : cells) total += c.size();
    // Keeps the division below from dividing by zero when all cells of the first row are empty.
    if (total == 0) total = 1;
  }
  const bool dataRow = rowKind != kRowTitle && rowKind != kRowSummary;
  m_cells.clear();
  std::string widthParam;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Widths are put on the first row alone; in later rows the parameter stays empty.
    if (firstRow) {
      std::string width;
      if (withWidths) {
        width = i < widths.size() ? widths[i] : std::string();
      } else {
        // Without given widths each column gets its share of the text length. Cells of 6 and 2
        // bytes give 75% and 25%; shares are rounded down, so the sum may stay below 100.
        width = std::to_string(cells[i].size() * 100 / total) + "%";
      }
      widthParam = " width=\"" + Escape(width) + "\"";
    }
    if (i == barPos) {
      // Title and summary rows show no bar; the cell before it spans both columns instead.
      if (!dataRow) continue;
      const int64_t value = std::strtoll(cells[i].c_str() + kBarMarkerSize, nullptr, 10);
      // A maximum of zero or less would make the division below fail or turn the bar round.
      const int64_t maximum = std::max<int64_t>(m_maxBarValue, 1);
      const int64_t w = m_template.tableChartBarWidth;
      __extension__ typedef __int128 Wide;
      int64_t filled =
          value <= 0
              ? 0
              : static_cast<int64_t>(std::min<Wide>(static_cast<Wide>(value) * w / maximum, w));
      // Leaves room for the extra unit added below. With a width of 200 and a maximum of 200, the
      // value 50 gives 51 filled and 150 empty, the value 200 gives 200 and 1, and the value 0
      // still shows 1 filled.
      filled = std::min<int64_t>(filled, w - 1);
      FillInto(m_cells, m_template.text[T::kTableChartBarCell],
               {{"%CellWidthParam%", widthParam},
                {"%FullBarWidth%", std::to_string(w)},
                {"%FilledBarWidth%", std::to_string(filled + 1)},
                {"%EmptyBarWidth%", std::to_string(w - filled)}});
      continue;
    }
    // In title and summary rows the cell before the bar spans the bar's column too.
    const std::string_view span = !dataRow && i + 1 == barPos ? " colspan=\"2\"" : "";
    FillInto(m_cells, m_template.text[T::kTableCell],
             {{"%Text%", EscapeText(cells[i], breakFlag)},
              {"%CellWidthParam%", span.empty() ? widthParam : widthParam + std::string(span)}});
  }
  // Set after the first row of whatever kind, so the widths appear once per table.
  m_headerRowWritten = true;
  int section = T::kTableRow1;
  switch (rowKind) {
    case kRowTitle:
      section = T::kTableTitleRow;
      break;
    case kRowSummary:
      section = T::kTableSummaryRow;
      break;
    case kRowSecondStyle:
      section = T::kTableRow2;
      break;
    case kRowAlternating:
      // Only alternating rows move the alternation on; a title, a summary or a row with a fixed
      // style leaves the next colour as it was.
      section = NextAlternateRow == kRowFirstStyle ? T::kTableRow1 : T::kTableRow2;
      NextAlternateRow = NextAlternateRow == kRowFirstStyle ? kRowSecondStyle : kRowFirstStyle;
      break;
    default:
      break;
  }
  // Headings and sums alone leave the item unused, and WriteSectionBegin then reports that there
  // is no data.
  if (dataRow) MarkItemUsed();
  m_line.clear();
  FillInto(m_line, m_template.text[section], {{"%Cells%", m_cells}});
  AppendLine(m_line);
}

void CHTMLReportBuilder::WriteSolidRow(const std::string& text, bool breakFlag) {
  AppendLine(Fill(m_template.text[T::kTableSolidRow],
                  {{"%Text%", EscapeText(text, breakFlag)},
                   {"%ColumnCount%", std::to_string(VisibleColumnCount)}}));
}

void CHTMLReportBuilder::EndTable() { AppendLine(m_template.text[T::kTableFooter]); }

CChart* CHTMLReportBuilder::CreateChart(const std::string& category, const std::string& section,
                                        const std::string& title, const std::string& tableGuid,
                                        const std::string& itemKind, int chartType,
                                        const std::string& dateFormat) {
  // The chart's markup is appended before its points are known. If it stays empty, EndChart does
  // not mark the item as used.
  RegisterItem(category, section, MakeItemKey(tableGuid, itemKind));
  m_chartWidth = Style == 1 ? m_template.wideChartWidth : m_template.chartWidth;
  m_chartHeight = m_template.chartHeight;
  std::string candidate = MakeIdentifier(EncodeText(title)) + ".png";
  // Looks for a free name: with Hits.png taken, the next is Hits2.png. The name is registered in
  // EndChart, so each chart has to be ended before the next is created, or both could get the same
  // file.
  for (int n = 2; m_outputFiles.count(Lower(m_outputPrefix + candidate)) != 0; ++n) {
    candidate = MakeIdentifier(title) + std::to_string(n) + ".png";
  }
  AppendLine(Fill(m_template.text[T::kChart],
                  {{"%ChartWidth%", std::to_string(m_chartWidth)},
                   {"%ChartHeight%", std::to_string(m_chartHeight)},
                   {"%ChartFile%", m_pageItemPath + GetPeriodPrefix() + candidate},
                   {"%ChartTitle%", Escape(TranslateAndEncode(title))}}));
  m_chartPath = m_outputPrefix + candidate;
  const std::string& font = m_template.text[T::kChartFont];
  std::string format = dateFormat;
  // The caller's format comes first, then the profile's; with neither, the chart is given a null
  // pointer instead of an empty pattern.
  if (format.empty() && GetProfile() != nullptr) {
    const std::string setting = GetChartDateFormat(*GetProfile());
    if (!setting.empty()) format = DateFormatToPattern(setting);
  }
  m_chart.reset();
  const bool view3D = GetOptions() != nullptr && GetOptions()->Use3DCharts;
  m_chart = std::make_unique<CHTMLReportChart>(this, chartType, false, std::string(), view3D,
                                               font.empty() ? "MS Sans Serif" : font);
  m_chart->SetRegionalSettings(format.empty() ? nullptr : format.c_str(), GetDecimalSeparator(),
                               GetThousandSeparator());
  return m_chart.get();
}

void CHTMLReportBuilder::EndChart() {
  if (m_chart == nullptr) return;
  if (!m_chart->IsEmpty()) {
    MarkItemUsed();
    // The picture is drawn and saved by the chart pass while the report goes on.
    if (m_chartPass == nullptr) m_chartPass = std::make_unique<CChartPass>(ChartWorkers);
    // The chart now belongs to the pass, and the pointer CreateChart returned must not be used any
    // more.
    m_chartPass->Submit(std::move(m_chart), m_chartWidth, m_chartHeight, m_chartPath);
    RegisterOutputFile(m_chartPath);
  }
  m_chart.reset();
}

// --- page planning ------------------------------------------------------------------------

void CHTMLReportBuilder::RegisterItem(const std::string& categoryName, const std::string& section,
                                      const std::string& itemKey) {
  // Finds or creates the page and the section an item belongs to and makes the new item current,
  // so the lines appended next land in it.
  std::string category = categoryName;
  // This character separates the parts of a page key, so one inside a category name would split
  // the key in the wrong place.
  std::replace(category.begin(), category.end(), '\x01', '\x02');
  if (Layout == 1) {
    CCachedReportBuilder::RegisterItem(category, section, itemKey);
    return;
  }
  std::string sectionKey = section;
  std::replace(sectionKey.begin(), sectionKey.end(), '\n', '\r');
  const bool sectionMarked = HasTitleMark(sectionKey);
  std::string key = category;
  // With category layout 0, or for a section with a title mark, each section gets a page of its
  // own: the key then holds category and section, encoded and, behind the next control character,
  // translated. Otherwise the category alone is the key and its sections share one page.
  if (CategoryLayout == 0 || sectionMarked) {
    key = EncodeText(category) + '\x01' + EncodeText(sectionKey) + '\x05' +
          TranslateAndEncode(category) + '\x01' + TranslateAndEncode(sectionKey);
    if (sectionMarked) key.insert(key.begin(), kNoTranslateMark);
  }
  const bool keyMarked = HasTitleMark(key);
  const std::string encoded = EncodeText(key);
  const std::string group = MakeIdentifier(TextBeforeSeparator(encoded));
  const std::string pagePart = TextAfterSeparator(encoded);

  auto& categories = MutableCategories();
  CachedCategory* cat = nullptr;
  std::size_t afterGroup = categories.size();
  // Looks for the same page within the group of its category and remembers the place behind the
  // last page of that group. With pages of the groups A, A and B, a new page of A is inserted at
  // index 2, before B; a new group goes to the end. WriteMenuScript relies on a group standing
  // together.
  for (std::size_t i = 0; i < categories.size(); ++i) {
    CachedCategory* other = categories[i].get();
    const std::string otherEncoded = EncodeText(other->key);
    if (StrICmpAscii(MakeIdentifier(TextBeforeSeparator(otherEncoded)), group) != 0) continue;
    afterGroup = i + 1;
    // A page with a title mark and one without stay apart even when their texts are equal.
    if (TextAfterSeparator(otherEncoded) == pagePart && HasTitleMark(other->key) == keyMarked) {
      cat = other;
      break;
    }
  }
  if (cat == nullptr) {
    auto created = std::make_unique<CachedCategory>();
    created->key = key;
    created->identifier = group;
    cat = created.get();
    categories.insert(categories.begin() + static_cast<std::ptrdiff_t>(afterGroup),
                      std::move(created));
  }

  const std::string anchor = MakeIdentifier(EncodeText(sectionKey));
  // Two section names may give the same identifier, and a page cannot use one anchor twice. With
  // one such section present, the new one gets the number 2 behind its anchor.
  int64_t sameName = 0;
  for (const auto& s : cat->sections) {
    if (StrICmpAscii(MakeIdentifier(EncodeText(s->key)), anchor) == 0) ++sameName;
  }
  CachedSection* sec = FindOrAddSection(
      cat, sectionKey, sameName != 0 ? anchor + std::to_string(sameName + 1) : anchor);
  auto item = std::make_unique<CachedItem>();
  item->key = itemKey;
  item->section = sec;
  // The pointer is taken before the owner moves into the list; the item itself stays where it is.
  CachedItem* itemPtr = item.get();
  sec->items.push_back(std::move(item));
  SetCurrent(cat, sec, itemPtr);
}

void CHTMLReportBuilder::SavePagePlan(PagePlan& plan) {
  plan.clear();
  for (const auto& cat : GetCategories()) {
    if (cat->empty) continue;
    HTMLPlannedPage page;
    // Just the category is kept, encoded and translated, without the section part of a page key,
    // because RegisterItem adds the section again when the plan is replayed.
    page.categoryKey =
        AppendTitleMarkAndText(TextBeforeSeparator(EncodeText(ConvertText(cat->key))),
                               TextBeforeSeparator(TranslateAndEncode(ConvertText(cat->key))));
    for (const auto& sec : cat->sections) {
      // Sections without data are left out, and so are whole pages without data above.
      if (!sec->empty) page.sectionKeys.push_back(sec->key);
    }
    plan.push_back(std::move(page));
  }
}

void CHTMLReportBuilder::ReplayPagePlan(const PagePlan& plan) {
  // Registers each planned section with an item that has no key and no lines. This fixes the order
  // of the pages, and with it the numbers behind equal names, before any table is added.
  for (const HTMLPlannedPage& page : plan) {
    for (const std::string& section : page.sectionKeys) {
      RegisterItem(page.categoryKey, section, std::string());
      // Marked as not empty so that a page without data keeps its menu entry, and a date picker
      // link from another period finds it; WriteSectionBegin then shows the text for missing data.
      if (GetCurrentCategory() != nullptr) GetCurrentCategory()->empty = false;
      if (GetCurrentSection() != nullptr) GetCurrentSection()->empty = false;
    }
  }
}

// --- page writing -------------------------------------------------------------------------

void CHTMLReportBuilder::WriteCategoryBegin(CachedCategory* category) {
  if (Layout == 1) {
    WritePage(Fill(m_template.text[T::kSinglePageCategoryHeader],
                   {{"%CategoryTitle%", Escape(TranslateAndEncode(category->key))},
                    {"%CategoryName%", MakeIdentifier(EncodeText(category->key))}}));
    return;
  }
  const std::string encoded = EncodeText(category->key);
  const bool marked = HasTitleMark(category->key);
  // A page that holds one section is named after that section; otherwise the name comes from the
  // whole encoded key.
  const std::string name =
      MakeIdentifier(!marked && CategoryLayout == 0 ? TextAfterSeparator(encoded) : encoded);
  std::string candidate = name + PageExtension;
  // Names that are taken get a number from 2 on, so a second Pages.htm becomes Pages2.htm. The
  // test covers the files of the template and the pictures too.
  for (int n = 2; m_outputFiles.count(Lower(m_outputPrefix + candidate)) != 0; ++n) {
    candidate = name + std::to_string(n) + PageExtension;
  }
  // The full path is for writing the file, the bare name for links from the menu and the index.
  category->pageFile = m_outputPrefix + candidate;
  category->pageName = GetPeriodPrefix() + candidate;
  OpenPage(category->pageFile);
  if (GetOptions() != nullptr && GetOptions()->ShowReportInIEInternetZone) {
    // Internet Explorer reads this line and runs the local page under the rules of the Internet
    // zone; 0014 is the length of "about:internet". It has to stand ahead of the page text.
    WritePage("<!-- saved from url=(0014)about:internet -->\n");
  }
  const std::string title =
      Escape(TextBeforeSeparator(TranslateAndEncode(ConvertText(category->key))));
  // The picker gets the name without a period prefix, since it adds the prefix of each period
  // itself. With several periods the header leaves out the time range, which the picker's selected
  // entry shows.
  WritePage(FillHeader(": ", title, BuildDatePicker(candidate), !MultiPeriod));
}

void CHTMLReportBuilder::WriteCategoryEnd(CachedCategory*) {
  if (Layout == 1) {
    // The single page stays open for the next category; FinishReport closes it.
    WritePage(m_template.text[T::kSinglePageCategoryFooter]);
    return;
  }
  WritePage(m_template.text[T::kFooter]);
  ClosePage();
}

void CHTMLReportBuilder::WriteSectionBegin(CachedSection* section) {
  const std::string anchor =
      MakeIdentifier(section->anchorName.empty() ? EncodeText(section->key) : section->anchorName);
  WritePage(Fill(
      m_template.text[T::kSectionHeader],
      {{"%SectionTitle%", Escape(TranslateAndEncode(section->key))}, {"%SectionName%", anchor}}));
  // An item counts when it has lines and was marked as used. A section registered from a page plan
  // alone has neither, and its reader gets the information text instead of a blank space.
  const bool anyUsed =
      std::any_of(section->items.begin(), section->items.end(),
                  [](const auto& item) { return !item->lines.IsEmpty() && !item->empty; });
  if (!anyUsed) {
    WritePage(InformationBlock(Escape(TranslateReportTextEx(
        "NoDataAvailable", "No data available for the selected time range."))));
  }
}

void CHTMLReportBuilder::WriteSectionEnd(CachedSection*) {
  WritePage(m_template.text[T::kSectionFooter]);
}

// No line end is added, because the template texts the line was filled from bring their own.
void CHTMLReportBuilder::WriteItem(CachedCategory*, std::string_view line) { WritePage(line); }

void CHTMLReportBuilder::WriteSinglePageHeader() { WritePage(FillHeader("", "", "", true)); }

void CHTMLReportBuilder::WriteSinglePageFooter() { WritePage(m_template.text[T::kFooter]); }

void CHTMLReportBuilder::WriteMenuScript() {
  const std::string t = kTreeName;
  std::string js;
  js += t + " = new CTree(\"" + t + "\");\n";
  js += t + ".bAutoClose = true;\n";
  js += t + ".stTarget = \"Main\";\n";
  // Texts and URLs stand inside double-quoted script strings: backslashes and quotes are
  // escaped there (quotes and angle brackets already are by the HTML escaping).
  const auto jsText = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    // Backslashes are doubled so that the script does not take them as the start of an escape, and
    // a line end, which a quoted script string cannot contain, becomes a blank.
    ReplaceAll(text, "\\", "\\\\");
    ReplaceAll(text, "\n", " ");
    return text;
  };
  int n = 0;
  std::string previousGroup;
  for (const auto& cat : GetCategories()) {
    if (cat->empty) continue;
    const std::string group = TextBeforeSeparator(EncodeText(cat->key));
    const std::string pageName = jsText(Escape(cat->pageName));
    // A new top node begins when the category changes, and it links to the first page of its
    // group. The sections of the following pages of the same group are added below that node, f1
    // for the first group, f2 for the next.
    if (n == 0 || group != previousGroup) {
      ++n;
      js += "f" + std::to_string(n) + " = " + t + ".AddNode(null, \"" +
            jsText(Escape(TextBeforeSeparator(TranslateAndEncode(ConvertText(cat->key))))) +
            "\", \"" + pageName + "\");\n";
    }
    previousGroup = group;
    // Only a page shared by several sections needs the anchor in its links; a page with a single
    // section is linked as a whole.
    const bool anchored = CategoryLayout != 0 && !HasTitleMark(cat->key);
    for (const auto& sec : cat->sections) {
      if (sec->empty) continue;
      std::string url = pageName;
      if (anchored) url += "#" + sec->anchorName;
      js += t + ".AddNode(f" + std::to_string(n) + ", \"" +
            jsText(Escape(TranslateAndEncode(sec->key))) + "\", \"" + url + "\");\n";
    }
  }
  // With several periods just the first one gets the overlay entry and its page.
  if (CreateSiteOverlay && !(MultiPeriod && LaterPeriod)) {
    ++n;
    const std::string caption = jsText(Escape(TranslateReportText("Click Overlay")));
    const std::string page = "Click_Overlay" + PageExtension;
    js += "f" + std::to_string(n) + " = " + t + ".AddNode(null, \"" + caption + "\", \"" + page +
          "\");\n";
    js += t + ".AddNode(f" + std::to_string(n) + ", \"" + caption + "\", \"" + page + "\");\n";
    WriteClickOverlayPage(m_outputPrefix + page);
  }
  if (MultiPeriod) {
    // The date picker loads the contents page with the name of the new page as its query, and
    // these script lines open the branch of the tree that holds this page.
    js += "query = window.location.search;\n";
    js += "if (query.substring(0, 1) == \"?\") query = query.substring(1);\n";
    js += "if (query != \"\") {\n";
    js += "pNode = ContentsTree.GetLastNodeByURL(query);\n";
    js += "if (pNode) pNode.pParent.bOpen = true; }\n";
  }
  js += "document.write(" + t + ".GetHTMLCode());";
  WriteWholeFile(m_outputPrefix + "Menu.js", js);
}

void CHTMLReportBuilder::WriteContentsPage() {
  // The section is optional: a template that leaves it blank gets no contents page.
  if (TrimCopy(m_template.text[T::kContentsFile]).empty()) return;
  std::string page;
  if (GetOptions() != nullptr && GetOptions()->ShowReportInIEInternetZone) {
    page += "<!-- saved from url=(0014)about:internet -->\n";
  }
  const std::string text = FillReportNames(m_template.text[T::kContentsFile]);
  // The script is named without a folder because it lies beside the contents page.
  page += Fill(text, {{"%ContentsTitle%", Escape(TranslateReportText("Contents"))},
                      {"%ContentsScriptFile%", GetPeriodPrefix() + "Menu.js"}});
  WriteWholeFile(m_outputPrefix + "TOC" + PageExtension, page);
}

void CHTMLReportBuilder::WriteIndexPage() {
  std::string first;
  for (const auto& cat : GetCategories()) {
    // The start page is the first one that holds data and was written. If there is none, the link
    // below consists of the folder alone.
    if (!cat->empty && !cat->pageName.empty()) {
      first = cat->pageName;
      break;
    }
  }
  const std::string files = IndexPageName + "_files/";
  std::string page;
  if (GetOptions() != nullptr && GetOptions()->ShowReportInIEInternetZone) {
    page += "<!-- saved from url=(0014)about:internet -->\n";
  }
  const std::string text = FillReportNames(m_template.text[T::kIndexFile]);
  page += Fill(text, {{"%ContentsFile%", Escape(files + "TOC" + PageExtension)},
                      {"%DefaultCategoryFile%", Escape(files + first)}});
  // The index stands one level above the pages, which is why its links lead through the files
  // folder.
  WriteWholeFile(m_reportFolder + IndexPageName + PageExtension, page);
}

std::string CHTMLReportBuilder::ViewerLink() {
  const std::string url =
      GetOptions() != nullptr ? TrimCopy(GetOptions()->ReportViewerPage) : std::string();
  // The address comes from the options, so it becomes a link only with a web or FTP scheme and
  // without quotes or angle brackets; otherwise the plain name is shown.
  if (url.empty() || !HasLinkScheme(url) || url.find_first_of("\"<>'`") != std::string::npos) {
    return kDefaultViewerText;
  }
  return "<a href=\"" + HtmlEscape(url, true) + "\" target=\"_blank\">" + kDefaultViewerText +
         "</a>";
}

void CHTMLReportBuilder::WriteClickOverlayPage(const std::string& path) {
  std::string page;
  if (GetOptions() != nullptr && GetOptions()->ShowReportInIEInternetZone) {
    page += "<!-- saved from url=(0014)about:internet -->\n";
  }
  page += FillHeader(": ", Escape(TranslateReportText("Click Overlay")), "", true);
  const std::string text = TranslateReportTextEx(
      "SiteOverlayInformation",
      "Open %ReportFileLink% file in %QVXRViewerLink% to view Click Overlay report.");
  // The translated text is escaped first and the links are filled in afterwards, since escaping
  // them would turn their markup into visible text. The report file is looked for one folder above
  // this page.
  page += InformationBlock(
      Fill(Escape(text), {{"%ReportFileLink%", "<a href=\"../Report.qvxr\">Report.qvxr</a>"},
                          {"%QVXRViewerLink%", ViewerLink()}}));
  page += m_template.text[T::kFooter];
  WriteWholeFile(path, page);
}

std::string CHTMLReportBuilder::BuildDatePicker(const std::string& pageFileName) {
  // Without several periods there is nothing to choose, and the header's place for the picker
  // stays empty.
  if (!MultiPeriod || PeriodList == nullptr) return std::string();
  std::string out;
  out += "&nbsp;<script type=\"text/javascript\">\n";
  out += "function DatePickerChanged(DatePickerSelect) {\n";
  out += "var st = DatePickerSelect.options[DatePickerSelect.selectedIndex].value;";
  out += "if (st!='') {\n";
  out += "window.location.href=st;\n";
  // Loads the contents page of the chosen period into its frame. The prefix is cut from the page
  // name up to the last dash: Feb-Pages.htm gives Feb- and thus Feb-TOC.htm. This holds only while
  // the rest of the page name has no dash.
  out += "window.parent.frames['TOC'].location.href=st.substr(0,st.lastIndexOf('-')+1) + '" +
         Escape("TOC" + PageExtension) + "?' + st;\n";
  out += "}\n";
  out += "} </script>\n";
  out += "<select class=\"DatePicker\" onChange=\"javascript: DatePickerChanged(this);\">";
  for (std::size_t i = 0; i < PeriodList->size(); ++i) {
    const std::string& entry = (*PeriodList)[i];
    // An entry is a name and a suffix joined by the separator; anything else is left out. It still
    // counts for the index, so PeriodIndex is a position in the full list.
    if (entry.find('\x01') == std::string::npos) continue;
    const std::string name = TextBeforeSeparator(entry);
    const std::string suffix = TextAfterSeparator(entry);
    out += "<option";
    if (static_cast<int32_t>(i) == PeriodIndex) {
      out += " selected>" + Escape(name + " (" + FormatDateTime(PeriodStart, false) + " - " +
                                   FormatDateTime(PeriodEnd, false) + ")");
    } else {
      const std::string id = MakeIdentifier(suffix);
      // Must give the same text as GetPeriodPrefix does in the builder of that period, the empty
      // prefix for an empty suffix included.
      const std::string prefix = id.empty() ? std::string() : id + "-";
      out += " value=\"" + Escape(prefix + pageFileName) + "\">" + Escape(name);
    }
    out += "</option>";
  }
  out += "</select>";
  return out;
}

}  // namespace qvx
