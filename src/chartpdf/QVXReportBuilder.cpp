/*
 * Turns a tagged report text and a template into laid-out pages and then has them exported as a
 * PDF. ReadTag feeds tags to ManualBuild, which fills the variables, makes bands from the template
 * and queues them. Headers wait in a chain until their first content is known, so that the group
 * lands on one page where it fits. Positions are relative to the band until Place moves its items
 * onto the current page. The template and the report text have to be set before BuildReport; the
 * reading position, the page position and the chain are state shared by these steps.
 */
#include "chartpdf/QVXReportBuilder.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "chartpdf/PdfPostStep.h"
#include "chartpdf/QVXChart.h"

namespace qvx::chartpdf {
namespace {

// The name between the brackets and the code the switches compare with; the codes must agree with
// the kTag constants.
struct TagName {
  const char* name;
  int32_t code;
};

// The 61 tags of the PDF dialect.
constexpr TagName kTagNames[] = {
    {"ReportBegin", 1},
    {"ReportProfileName", 2},
    {"ReportDomainName", 3},
    {"ReportTitle", 4},
    {"ReportGenerationTime", 5},
    {"ReportTimeRange", 6},
    {"/ReportBegin", 7},
    {"ReportEnd", 8},
    {"TableBegin", 9},
    {"TableTitle", 10},
    {"TableColumnCount", 11},
    {"/TableBegin", 12},
    {"TableEnd", 13},
    {"TableSolidRow", 14},
    {"TableWidths", 15},
    {"TableTitleRow", 16},
    {"TableSummaryRow", 17},
    {"TableRow1", 18},
    {"TableRow2", 19},
    {"SectionBegin", 20},
    {"SectionTitle", 21},
    {"/SectionBegin", 22},
    {"SectionEnd", 23},
    {"CategoryBegin", 24},
    {"CategoryTitle", 25},
    {"/CategoryBegin", 26},
    {"CategoryEnd", 27},
    {"ChartBegin", 28},
    {"ChartType", 29},
    {"ChartTitle", 30},
    {"Chart3D", 31},
    {"ChartDateFormat", 32},
    {"/ChartBegin", 33},
    {"ChartEnd", 34},
    {"ChartOptions", 35},
    {"ChartXAxisName", 36},
    {"ChartYAxisName", 37},
    {"ChartXAxisType", 38},
    {"ChartShowLegend", 39},
    {"ChartVertXLabels", 40},
    {"ChartTruncateType", 41},
    {"/ChartOptions", 43},
    {"Series", 44},
    {"SeriesName", 45},
    {"SeriesColor", 46},
    {"/Series", 47},
    {"Point", 48},
    {"PointX", 49},
    {"PointY", 50},
    {"PointText", 51},
    {"PointColor", 52},
    {"/Point", 53},
    {"ChartRegSettings", 54},
    {"ChartDecimalSep", 55},
    {"ChartThousandSep", 56},
    {"/ChartRegSettings", 57},
    {"PDFOptions", 58},
    {"PDFPageSize", 59},
    {"PDFShowContents", 60},
    {"PDFEmbedFonts", 61},
    {"/PDFOptions", 62},
};
// Catches a tag added or dropped by accident. The codes run from 1 to 62 without a 42, hence 61.
static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) == 61);

// A number after optional blanks and '+'; 0 when the text does not start with one.
template <typename T>
T ReadNumber(const std::string& text) {
  T value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && *begin == ' ') ++begin;
  // from_chars takes neither blanks nor a leading plus, so both are stepped over by hand.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  (void)ptr;
  // Text after the number is ignored ('12px' reads as 12), and a number out of range gives 0, not
  // the nearest limit.
  return ec == std::errc() ? value : 0;
}

// Decimal text; anything that is not a number counts as 0.
int ReadInteger(const std::string& text) { return ReadNumber<int>(text); }

// A real with "." as the decimal point ('4.250000E+001' is 42.5); 0 when unreadable or not
// finite.
double ReadReal(const std::string& text) {
  // from_chars also accepts 'inf' and 'nan', which would spoil later sums.
  const double value = ReadNumber<double>(text);
  return std::isfinite(value) ? value : 0;
}

// The fallback stands in for a missing tag alone. A tag with an empty value returns the empty
// text, which is why BuildChart tests its separators once more.
std::string Field(const std::map<int32_t, std::string>& block, int32_t code,
                  const std::string& fallback = {}) {
  const auto it = block.find(code);
  return it == block.end() ? fallback : it->second;
}

// Bytes of the form 10xxxxxx continue a character begun earlier, so counting the other bytes
// counts characters.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Text for pango and the PDF: invalid UTF-8 replaced.
std::string ValidUtf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  // GLib returns a new string that has to be freed here.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// The longest run of characters without blank or TAB, in characters.
std::size_t LongestWord(const std::string& text) {
  std::size_t best = 0;
  std::size_t run = 0;
  for (char c : text) {
    // A '\r' is a line break inside a cell, so it ends a word as a blank does.
    if (c == ' ' || c == '\t' || c == '\r') {
      run = 0;
    } else if (!IsUtf8Continuation(c)) {
      // 'ab cdé' gives 3, because the second byte of é does not lengthen the run.
      best = std::max(best, ++run);
    }
  }
  return best;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += IsUtf8Continuation(c) ? 0 : 1;
  return count;
}

// Indexed by row kind minus kTagTableTitleRow, so the order must follow the tag codes. BuildTable
// forms template names from these parts, such as TableRow1Band.
constexpr const char* kRowKindNames[] = {"TitleRow", "SummaryRow", "Row1", "Row2"};

}  // namespace

std::string CleanReportText(std::string_view value) {
  std::string out;
  // A text of 500 characters stays whole; one of 501 becomes its first 497 and three dots.
  if (CharacterCount(value) > 500) {
    std::size_t chars = 0;
    std::size_t cut = 0;
    for (; cut < value.size(); ++cut) {
      if (!IsUtf8Continuation(value[cut])) {
        // Stops at the first byte of the 498th character, so the cut cannot fall inside a
        // character.
        if (chars == 497) break;
        ++chars;
      }
    }
    out.assign(value.substr(0, cut));
    out += "...";
  } else {
    out.assign(value);
  }
  for (char& c : out) {
    // TAB and the other codes below 10 become blanks, while '\n' and '\r' survive as line breaks.
    // Without the cast, a signed char would make the bytes of non-ASCII characters negative and
    // blank them too.
    if (static_cast<unsigned char>(c) < 10) c = ' ';
  }
  return out;
}

// First finds each column's natural width, the room its longest word needs, then reconciles the
// given widths with these and scales the result to fill the available width. The result has as
// many entries as given.
std::vector<double> FitColumnWidths(const std::vector<double>& given,
                                    const std::vector<TableRow>& rows, const double charWidth[4],
                                    double gap, double available) {
  const std::size_t columns = given.size();
  std::vector<double> natural(columns, 0.0);
  for (const TableRow& row : rows) {
    // Solid rows hold one text outside the columns and must not influence them; their kind would
    // also give an index outside charWidth.
    if (row.kind < kTagTableTitleRow || row.kind > kTagTableRow2) continue;
    const double width = charWidth[row.kind - kTagTableTitleRow];
    for (std::size_t c = 0; c < columns && c < row.cells.size(); ++c) {
      // A longest word of 8 characters at a width of 5 needs (8 + 2) * 5 * 1.05 = 52.5 plus the
      // gap. The limit of 60 keeps one endless word from claiming the whole table.
      const double chars =
          static_cast<double>(std::min<std::size_t>(LongestWord(row.cells[c]) + 2, 60));
      natural[c] = std::max(natural[c], chars * width * 1.05 + gap);
    }
  }
  // The columns end a hair before the full width, so rounding cannot push their sum past it.
  available *= 0.99999;
  std::vector<double> widths = given;
  double naturalSum = 0;
  for (double w : natural) naturalSum += w;
  if (naturalSum < available) {
    double remaining = available;
    double givenSum = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      // From here 0 means 'use the natural width', and the other columns share the rest in
      // proportion. With 500 available, given 0, 100, 300 and natural 80, 60, 60, the first gets
      // 80 and the others 420 * 100 / 400 = 105 and 315.
      if (widths[c] < natural[c]) widths[c] = 0;
      if (widths[c] == 0) {
        remaining -= natural[c];
      } else {
        givenSum += widths[c];
      }
    }
    for (std::size_t c = 0; c < columns; ++c) {
      if (widths[c] == 0) {
        widths[c] = natural[c];
      } else if (givenSum > 0) {
        widths[c] = remaining * widths[c] / givenSum;
      }
    }
  } else {
    // There is no room for the natural widths, so the given ones are dropped and the scaling below
    // shrinks the columns alike: 400 and 600 in 500 become 200 and 300.
    widths = natural;
  }
  double sum = 0;
  for (double w : widths) sum += w;
  // Without rows and given widths the sum is 0; the zeros then stay as they are.
  if (sum > 0) {
    for (double& w : widths) w *= available / sum;
  }
  return widths;
}

CQVXReportBuilder::CQVXReportBuilder(PlotvanePdfProgressFn callback) : m_callback(callback) {
  // ParseTagLine rejects names that are not registered here.
  for (const TagName& tag : kTagNames) m_tags.Add(tag.name, tag.code);
  m_pango = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // Points are the layout's units: fonts are sized in them and metrics are not rounded to
  // device pixels, so what was measured is what is drawn.
  pango_cairo_context_set_resolution(m_pango, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(m_pango, options);
  // The context has taken its own copy of the options.
  cairo_font_options_destroy(options);
  m_layout = pango_layout_new(m_pango);
  // A word wider than its line is broken inside, so in a narrow cell it adds lines, which
  // TextHeight then counts.
  pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
}

CQVXReportBuilder::~CQVXReportBuilder() {
  // The font descriptions belong to this cache; its keys point to memos of the template and are
  // not freed.
  for (auto& [memo, font] : m_fonts) pango_font_description_free(font);
  g_object_unref(m_layout);
  g_object_unref(m_pango);
}

void CQVXReportBuilder::LoadTemplate(const std::string& path) {
  std::string error;
  // Failure leaves as an exception, which RenderPdfReport turns into 0.
  if (!m_template.Load(path, error)) throw std::runtime_error("report template: " + error);
  m_templateLoaded = true;
}

void CQVXReportBuilder::LoadTemplateText(std::string_view text) {
  std::string error;
  if (!m_template.Parse(text, error)) throw std::runtime_error("report template: " + error);
  m_templateLoaded = true;
}

std::string CQVXReportBuilder::Variable(const std::string& name) const {
  // An unknown name gives an empty text here, whereas Substitute leaves its place in the text as
  // it stands.
  const auto it = m_variables.find(name);
  return it == m_variables.end() ? std::string() : it->second;
}

// --- reading the text ---

bool CQVXReportBuilder::ReadLine(std::string_view& line) {
  // Tested before a line is cut, so a line break at the very end yields no extra empty line.
  if (m_pos >= m_text.size()) return false;
  const std::size_t end = m_text.find_first_of("\r\n", m_pos);
  if (end == std::string_view::npos) {
    line = m_text.substr(m_pos);
    m_pos = m_text.size();
    return true;
  }
  line = m_text.substr(m_pos, end - m_pos);
  m_pos = end + 1;
  // '\r', '\n' and the pair '\r\n' all count as one line end; without this step the pair would
  // produce an additional empty line.
  if (m_text[end] == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n') ++m_pos;
  return true;
}

bool CQVXReportBuilder::ParseTagLine(std::string_view line, Tag& tag) const {
  // A tag has to start in the first column. The refusals here and below leave tag untouched, so
  // ReadTag can try the next line with it.
  if (line.empty() || line[0] != '[') return false;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  const std::optional<int32_t> code = m_tags.Find(line.substr(1, close - 1));
  if (!code) return false;
  tag.code = *code;
  const std::string_view value = line.substr(close + 1);
  tag.value.clear();
  tag.value.reserve(value.size());
  std::size_t i = 0;
  // Decodes two sequences while copying: the non-breaking blank becomes kNbspMarker and the line
  // break '\r'. Other text that starts with & or < is copied as it is. Near the end of the value
  // compare sees fewer characters and simply reports a difference.
  for (std::size_t at = value.find_first_of("&<"); at != std::string_view::npos;
       at = value.find_first_of("&<", i)) {
    tag.value.append(value.substr(i, at - i));
    if (value.compare(at, 6, "&nbsp;") == 0) {
      tag.value += kNbspMarker;
      i = at + 6;
    } else if (value.compare(at, 4, "<br>") == 0) {
      tag.value += '\r';
      i = at + 4;
    } else {
      tag.value += value[at];
      i = at + 1;
    }
  }
  tag.value.append(value.substr(i));
  return true;
}

bool CQVXReportBuilder::ReadTag(Tag& tag, bool advance) {
  const std::size_t start = m_pos;
  std::string_view line;
  bool found = false;
  // Lines that are no tag or carry an unknown name are skipped without a message.
  while (ReadLine(line)) {
    if (ParseTagLine(line, tag)) {
      found = true;
      break;
    }
  }
  // With advance false the position goes back, so the next call reads the same tag again.
  if (!advance) m_pos = start;
  return found;
}

std::map<int32_t, std::string> CQVXReportBuilder::ReadBlock(int32_t closeCode) {
  std::map<int32_t, std::string> block;
  Tag tag;
  // Ends at the closing tag or at the end of the text, so a block that is not closed takes in the
  // tags after it.
  while (ReadTag(tag)) {
    if (tag.code == closeCode) break;
    // A tag that occurs twice in the block keeps its last value.
    block[tag.code] = std::move(tag.value);
  }
  return block;
}

// --- progress ---

bool CQVXReportBuilder::Callback(const std::string& text, int percent, bool force) {
  if (m_callback == nullptr) return true;
  // Any result but 1 cancels, and the flag holds until the next BuildReport: a later 1 does not
  // undo it.
  if (m_callback(text.c_str(), percent, force ? 1 : 0) != 1) m_cancelled = true;
  return !m_cancelled;
}

void CQVXReportBuilder::ReportBuildProgress(bool force) {
  // Measured by the reading position: 500 of 2000 bytes give 25. An empty text counts as finished,
  // which also avoids dividing by 0.
  const int percent =
      m_text.empty() ? 100 : static_cast<int>(static_cast<double>(m_pos) * 100 / m_text.size());
  // A percent already reported is held back unless forced, so many small tables do not call back
  // without news.
  if (percent != m_lastPercent || force) {
    Callback("Processing PDF report: " + std::to_string(percent) + "%", percent, force);
  }
  m_lastPercent = percent;
}

void CQVXReportBuilder::ReportExportProgress(int percent, bool force) {
  // Shares m_lastPercent with the build progress, so an export value equal to the last build value
  // needs force to get through.
  if (percent != m_lastPercent || force) {
    Callback("Saving PDF report: " + std::to_string(percent) + "%", percent, force);
  }
  m_lastPercent = percent;
}

// --- building ---

void CQVXReportBuilder::BuildReport() {
  m_chainOpen = false;
  m_chain.clear();
  m_lastPercent = 0;
  // Has to be reset before the first progress call, which may set it again.
  m_cancelled = false;
  ReportBuildProgress(true);
  m_categoryShown = false;
  m_pageWidth = m_template.PageWidth;
  m_pageHeight = m_template.PageHeight;

  Tag tag;
  // Looks ahead without moving: a different first tag must still be there for the next test and
  // for ManualBuild.
  if (ReadTag(tag, false) && tag.code == kTagPDFOptions) {
    ReadTag(tag);
    const auto block = ReadBlock(kTagPDFOptionsClose);
    if (block.count(kTagPDFPageSize) != 0) {
      // Any size other than A4 means Letter; without the tag the template's own size stays.
      const bool a4 = Field(block, kTagPDFPageSize) == "A4";
      m_pageWidth = a4 ? kA4Width : kLetterWidth;
      m_pageHeight = a4 ? kA4Height : kLetterHeight;
    }
    if (block.count(kTagPDFShowContents) != 0) {
      m_showContents = ReadInteger(Field(block, kTagPDFShowContents)) > 0;
    }
    if (block.count(kTagPDFEmbedFonts) != 0) {
      m_embedFonts = ReadInteger(Field(block, kTagPDFEmbedFonts)) > 0;
    }
  }
  if (ReadTag(tag, false) && tag.code == kTagReportBegin) {
    ReadTag(tag);
    const auto block = ReadBlock(kTagReportBeginClose);
    const std::pair<int32_t, const char*> names[] = {
        {kTagReportProfileName, "ReportProfileName"},
        {kTagReportDomainName, "ReportDomainName"},
        {kTagReportTitle, "ReportTitle"},
        {kTagReportGenerationTime, "ReportGenerationTime"},
        {kTagReportTimeRange, "ReportTimeRange"}};
    for (const auto& [code, name] : names) {
      // The names are set even when their tag is missing: an empty value removes the place from a
      // template text, while an unset name would stay visible in its brackets.
      m_variables[name] = CleanReportText(Field(block, code));
    }
  }
  // Paper sizes other than the template's keep its margins.
  m_availableWidth = m_pageWidth - m_template.MarginLeft - m_template.MarginRight;
  // Emptied before NewPage, which would otherwise add a footer to a page left from an earlier run.
  m_pages.clear();
  NewPage();
  ManualBuild();
  // Text after the end tag is not read; moving to the end makes the final progress show 100.
  m_pos = m_text.size();
  if (!m_cancelled) ReportBuildProgress(true);
}

void CQVXReportBuilder::ManualBuild() {
  if (const TemplateBand* title = m_template.Band("ReportTitleBand")) ShowNow(MakeBand(*title));
  Tag tag;
  // Cancelling takes effect between tags. Progress is reported at the end of a table or chart, so
  // the one being built is still finished.
  while (!m_cancelled && ReadTag(tag)) {
    switch (tag.code) {
      case kTagCategoryBegin: {
        const auto block = ReadBlock(kTagCategoryBeginClose);
        const std::string title = CleanReportText(Field(block, kTagCategoryTitle));
        if (const TemplateBand* band = m_template.Band("CategoryHeaderBand")) {
          // Set before MakeBand, which copies the value into the band. A header waiting in the
          // chain thus keeps its own title when the variable changes.
          m_variables["CategoryTitle"] = title;
          BandInstance instance = MakeBand(*band);
          // After the first category a new page is asked for, whatever the template says.
          instance.startNewPage = instance.startNewPage || m_categoryShown;
          QueueHeader(std::move(instance), 1);
          m_categoryShown = true;
        }
        break;
      }
      case kTagCategoryEnd:
        ShowFooter(m_template.Band("CategoryFooterBand"));
        break;
      case kTagSectionBegin: {
        const auto block = ReadBlock(kTagSectionBeginClose);
        const std::string title = CleanReportText(Field(block, kTagSectionTitle));
        if (const TemplateBand* band = m_template.Band("SectionHeaderBand")) {
          m_variables["SectionTitle"] = title;
          QueueHeader(MakeBand(*band), 2);
        }
        break;
      }
      case kTagSectionEnd:
        ShowFooter(m_template.Band("SectionFooterBand"));
        break;
      case kTagTableBegin:
        BuildTable();
        break;
      case kTagChartBegin:
        BuildChart();
        break;
      case kTagReportEnd:
        // The chain goes first: placing it may still open pages, and the footer belongs on the
        // last one.
        Flush();
        FinishPage();
        return;
      default:
        break;
    }
  }
  Flush();
  FinishPage();
}

void CQVXReportBuilder::BuildTable() {
  const auto head = ReadBlock(kTagTableBeginClose);
  const std::string title = CleanReportText(Field(head, kTagTableTitle));
  // Counts past what a page could ever show are cut: every column is a cell object per row.
  constexpr int kMaxColumns = 4096;
  // A missing count means one column, while a count that is no number gives none.
  const int columns =
      std::clamp(ReadInteger(Field(head, kTagTableColumnCount, "1")), 0, kMaxColumns);
  if (const TemplateBand* band = m_template.Band("TableHeaderBand")) {
    m_variables["TableTitle"] = title;
    QueueHeader(MakeBand(*band), 3);
  }
  std::vector<double> widths(static_cast<std::size_t>(columns), 0.0);
  std::vector<TableRow> rows;
  Tag tag;
  // All rows are read before the first is shown, since the widths depend on their cells. Without
  // an end tag the table runs to the end of the text.
  while (ReadTag(tag) && tag.code != kTagTableEnd) {
    switch (tag.code) {
      case kTagTableWidths: {
        std::string_view rest = tag.value;
        for (int c = 0; c < columns; ++c) {
          const std::size_t tab = rest.find('\t');
          std::string field(rest.substr(0, tab));
          while (!field.empty() && field.front() == ' ') field.erase(0, 1);
          while (!field.empty() && field.back() == ' ') field.pop_back();
          // '25%' of an available width of 500 gives 125. A field without the percent sign gives
          // 0, which FitColumnWidths takes as a wish for the natural width.
          widths[static_cast<std::size_t>(c)] =
              !field.empty() && field.back() == '%'
                  ? ReadInteger(field.substr(0, field.size() - 1)) / 100.0 * m_availableWidth
                  : 0;
          if (tab == std::string_view::npos) break;
          rest.remove_prefix(tab + 1);
        }
        break;
      }
      case kTagTableSolidRow: {
        TableRow row{kTagTableSolidRow, {}};
        // Exactly one cell whatever the column count; front() in the rendering below relies on it.
        row.cells.push_back(CleanReportText(tag.value));
        rows.push_back(std::move(row));
        break;
      }
      case kTagTableTitleRow:
      case kTagTableSummaryRow:
      case kTagTableRow1:
      case kTagTableRow2: {
        TableRow row{tag.code, {}};
        // Fixes the cell count to the columns: missing fields stay empty and surplus ones are
        // dropped, so cells and widths can share an index.
        row.cells.resize(static_cast<std::size_t>(columns));
        std::string_view rest = tag.value;
        for (int c = 0; c < columns; ++c) {
          const std::size_t tab = rest.find('\t');
          row.cells[static_cast<std::size_t>(c)] = CleanReportText(rest.substr(0, tab));
          if (tab == std::string_view::npos) break;
          rest.remove_prefix(tab + 1);
        }
        rows.push_back(std::move(row));
        break;
      }
      default:
        break;
    }
  }

  // Fit the widths to the sample memos' character widths.
  double charWidth[4] = {0, 0, 0, 0};
  const TemplateMemo* samples[4] = {};
  for (int k = 0; k < 4; ++k) {
    samples[k] = m_template.Memo(std::string("Table") + kRowKindNames[k] + "SampleMemo");
    if (samples[k] != nullptr) {
      const std::string& text = samples[k]->text;
      const std::size_t firstLine = CharacterCount(text.substr(0, text.find('\r')));
      // A sample 100 wide with 20 characters in its first line gives 5 per character. With a
      // missing or empty sample the value is 0, and its rows ask for no more than the gap.
      charWidth[k] = firstLine == 0 ? 0 : samples[k]->width / static_cast<double>(firstLine);
    }
  }
  // The padding of the Row2 sample serves for all row kinds.
  const double gap = samples[3] != nullptr ? samples[3]->paddingX : 0;
  widths = FitColumnWidths(widths, rows, charWidth, gap, m_availableWidth);

  // Render the rows.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const TableRow& row = rows[r];
    // The first row, and a second one of another kind such as a data row after a title row, join
    // the waiting headers, so a header is not stranded at the foot of a page when the group fits
    // on one. Later rows are placed one by one, and pages may break between them.
    const bool joins = r == 0 || (r == 1 && row.kind != rows[0].kind);
    if (!joins) Flush();
    if (row.kind == kTagTableSolidRow) {
      const TemplateBand* band = m_template.Band("TableSolidRowBand");
      if (band == nullptr) continue;
      m_variables["SolidRowCellText"] = row.cells.front();
      if (joins) {
        QueueContent(MakeBand(*band));
      } else {
        ShowNow(MakeBand(*band));
      }
      continue;
    }
    const int k = row.kind - kTagTableTitleRow;
    const TemplateBand* band = m_template.Band(std::string("Table") + kRowKindNames[k] + "Band");
    const TemplateMemo* sample = samples[k];
    // Rows whose kind has no band or sample in the template are left out.
    if (band == nullptr || sample == nullptr) continue;
    std::vector<PageItem> cells;
    cells.reserve(row.cells.size());
    double left = 0;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      PageItem cell;
      cell.kind = PageItem::Kind::Text;
      cell.memo = sample;
      cell.x = left * 1.0000001;
      cell.y = sample->top;
      // The last cell takes whatever is left, including the sliver by which FitColumnWidths stays
      // under the full width.
      cell.width = c + 1 == row.cells.size() ? std::max(0.0, m_availableWidth - cell.x) : widths[c];
      cell.height = sample->height;
      std::string text = row.cells[c];
      // Done after the widths have been fitted, so the marker affects the drawn text alone.
      std::replace(text.begin(), text.end(), kNbspMarker, ' ');
      // The mark is taken off at the start of the cell and after line breaks: '[url]abc\r[url]def'
      // becomes 'abc\rdef'. Elsewhere in a line it stays.
      if (text.starts_with("[url]")) text.erase(0, 5);
      for (std::size_t at = text.find("\r[url]"); at != std::string::npos;
           at = text.find("\r[url]", at + 1)) {
        text.erase(at + 1, 5);
      }
      cell.text = std::move(text);
      cells.push_back(std::move(cell));
      left += widths[c];
    }
    if (joins) {
      QueueContent(MakeBand(*band, cells));
    } else {
      ShowNow(MakeBand(*band, cells));
    }
  }
  // With no or few rows the header is still waiting in the chain at this point.
  Flush();
  ShowFooter(m_template.Band("TableFooterBand"));
  ReportBuildProgress(false);
}

void CQVXReportBuilder::BuildChart() {
  const auto head = ReadBlock(kTagChartBeginClose);
  const int type = ReadInteger(Field(head, kTagChartType, "1"));
  const std::string title = CleanReportText(Field(head, kTagChartTitle));
  // 3-D is on when the tag is missing; 0, a negative number or unreadable text turns it off.
  const bool view3D = head.count(kTagChart3D) == 0 || ReadInteger(Field(head, kTagChart3D)) > 0;
  // The chart itself gets an empty title. The real one goes into the ChartTitle variable, where
  // the band's texts can show it.
  CQVXChart chart(type, false, "", view3D, m_template.Variable("ChartFontName"));
  m_variables["ChartTitle"] = title;
  Tag tag;
  // Settings act in the order of the text. AddPoint uses the axis type, truncation and date format
  // in force at that moment, so options have to precede the points.
  while (ReadTag(tag) && tag.code != kTagChartEnd) {
    switch (tag.code) {
      case kTagChartOptions: {
        const auto b = ReadBlock(kTagChartOptionsClose);
        chart.SetOptions(ValidUtf8(Field(b, kTagChartXAxisName)),
                         ValidUtf8(Field(b, kTagChartYAxisName)),
                         ReadInteger(Field(b, kTagChartXAxisType)),
                         ReadInteger(Field(b, kTagChartShowLegend)) > 0,
                         ReadInteger(Field(b, kTagChartVertXLabels)) > 0,
                         ReadInteger(Field(b, kTagChartTruncateType)));
        break;
      }
      case kTagChartRegSettings: {
        const auto b = ReadBlock(kTagChartRegSettingsClose);
        const std::string decimal = Field(b, kTagChartDecimalSep, ".");
        const std::string thousand = Field(b, kTagChartThousandSep, ",");
        const std::string pattern = ValidUtf8(Field(b, kTagChartDateFormat));
        // A separator is a single byte, so the first one is taken. The test for empty covers a tag
        // given without a value.
        chart.SetRegionalSettings(pattern.c_str(), decimal.empty() ? '.' : decimal[0],
                                  thousand.empty() ? ',' : thousand[0]);
        break;
      }
      case kTagSeries: {
        const auto b = ReadBlock(kTagSeriesClose);
        chart.AddSeries(ValidUtf8(Field(b, kTagSeriesName)),
                        ReadInteger(Field(b, kTagSeriesColor)));
        break;
      }
      case kTagPoint: {
        const auto b = ReadBlock(kTagPointClose);
        chart.AddPoint(ValidUtf8(Field(b, kTagPointText)), ReadInteger(Field(b, kTagPointColor)),
                       ReadReal(Field(b, kTagPointX)), ReadReal(Field(b, kTagPointY)));
        break;
      }
      default:
        break;
    }
  }
  const TemplateBand* band = m_template.Band("ChartBand");
  const TemplatePicture* picture = m_template.Picture("ChartPicture");
  if (band != nullptr && picture != nullptr) {
    double width = picture->width, height = picture->height;
    // A picture without a size of its own takes it from the template's variables.
    if (width <= 0) width = ReadReal(m_template.Variable("ChartWidth"));
    if (height <= 0) height = ReadReal(m_template.Variable("ChartHeight"));
    m_variables["ChartWidth"] = std::to_string(static_cast<long>(std::lround(width)));
    m_variables["ChartHeight"] = std::to_string(static_cast<long>(std::lround(height)));
    PageItem item;
    item.kind = PageItem::Kind::Chart;
    item.x = picture->left;
    item.y = picture->top;
    item.width = width;
    item.height = height;
    // Limited before the conversion: 60000 fits an int and stays under kMaxSide, so an oversized
    // picture still gets a chart.
    const ChartRect rect{0, 0, static_cast<int>(std::lround(std::clamp(width, 0.0, 60000.0))),
                         static_cast<int>(std::lround(std::clamp(height, 0.0, 60000.0)))};
    // DrawToMetafile runs the layout again, so the rules are applied twice. For a line chart with
    // a single x this matters: this run adds the helper points, and the next one finds two ends
    // and fixes the axis range.
    chart.Layout(rect);
    cairo_surface_t* surface = chart.DrawToMetafile(rect);
    // The item is copied on its way into the band, so ownership is shared and the last copy
    // releases the surface. Without a surface the band is still shown.
    if (surface != nullptr) item.chart.reset(surface, cairo_surface_destroy);
    QueueContent(MakeBand(*band, {std::move(item)}));
    // Closes the chain, so that what follows the chart is not tied to its headers.
    Flush();
  }
  ReportBuildProgress(false);
}

// --- bands ---

std::string CQVXReportBuilder::Substitute(const std::string& text) const {
  // One pass: a value put into the text is never read again for places.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('[', i);
    if (open == std::string::npos) break;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    // The name runs from the first '[' to the next ']'. In 'a [b [Page]' it is 'b [Page', which is
    // no variable, so that text stays whole.
    const std::string name = text.substr(open + 1, close - open - 1);
    const auto it = m_variables.find(name);
    if (it != m_variables.end()) {
      out += it->second;
    } else {
      out.append(text, open, close - open + 1);
    }
    i = close + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

double CQVXReportBuilder::TextHeight(const TemplateMemo& memo, const std::string& text,
                                     double width) {
  // One description per memo, made at first use and kept under the memo's address, so the
  // template's memos must not move while the builder uses them.
  PangoFontDescription*& font = m_fonts[&memo];
  if (font == nullptr) {
    font = pango_font_description_new();
    pango_font_description_set_family(font, memo.font.c_str());
    pango_font_description_set_size(font, static_cast<int>(memo.size * PANGO_SCALE));
    pango_font_description_set_weight(font, memo.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, memo.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  }
  pango_layout_set_font_description(m_layout, font);
  // Pango counts in units of 1/PANGO_SCALE. The lower limit keeps the width positive, as -1 would
  // switch wrapping off.
  pango_layout_set_width(m_layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
  pango_layout_set_text(m_layout, text.c_str(), static_cast<int>(text.size()));
  int w = 0, h = 0;
  pango_layout_get_size(m_layout, &w, &h);
  return static_cast<double>(h) / PANGO_SCALE;
}

CQVXReportBuilder::BandInstance CQVXReportBuilder::MakeBand(const TemplateBand& band,
                                                            const std::vector<PageItem>& extra) {
  // The band is a snapshot: texts are filled from the variables now and heights grown to fit,
  // while positions stay relative to the band. extra brings the caller's own items, table cells or
  // a chart, which follow the band's memos.
  BandInstance instance;
  instance.band = &band;
  instance.height = band.height;
  instance.startNewPage = band.startNewPage;
  if (band.background) {
    PageItem fill;
    fill.kind = PageItem::Kind::Fill;
    fill.width = m_availableWidth;
    fill.height = band.height;
    fill.colour = *band.background;
    // Stands first in the list, where front() below finds it again.
    instance.items.push_back(fill);
  }
  std::vector<PageItem> items;
  for (int index : band.memos) {
    const TemplateMemo& memo = m_template.Memos()[static_cast<std::size_t>(index)];
    // Sample memos are patterns for table cells and do not appear themselves.
    if (!memo.visible || memo.name.ends_with("SampleMemo")) continue;
    PageItem item;
    item.kind = PageItem::Kind::Text;
    item.memo = &memo;
    item.x = memo.left;
    item.y = memo.top;
    // A memo without a width reaches to the right edge of the available width.
    item.width = memo.width > 0 ? memo.width : m_availableWidth - memo.left;
    item.height = memo.height;
    item.text = Substitute(memo.text);
    if (memo.name == "CategoryTitleMemo" || memo.name == "SectionTitleMemo") {
      // An outline entry is one line, so a title with line breaks gives its first line.
      const std::string title = ValidUtf8(item.text.substr(0, item.text.find('\r')));
      instance.marks.push_back({memo.name == "CategoryTitleMemo" ? 1 : 2, title, memo.top});
    }
    items.push_back(std::move(item));
  }
  for (int index : band.pictures) (void)index;  // pictures only show what is put into them
  items.insert(items.end(), extra.begin(), extra.end());
  // Texts that do not fit grow their memo and the band, up to one page's height.
  const double maxHeight =
      m_pageHeight - m_template.MarginTop - m_template.MarginBottom - band.height;
  for (PageItem& item : items) {
    if (item.kind == PageItem::Kind::Text) {
      item.text = ValidUtf8(item.text);
      const double inner = item.width - 2 * item.memo->paddingX;
      // A memo narrower than one character shows nothing readable: it is not grown.
      if (item.memo->stretch && !item.text.empty() && inner >= item.memo->size) {
        // A line of at most this many characters fits without measuring: no glyph of the
        // template's fonts is wider than its size.
        const bool fits = item.text.find('\r') == std::string::npos &&
                          static_cast<double>(item.text.size()) * item.memo->size <= inner &&
                          item.memo->size * 1.3 + 2 * item.memo->paddingY <= item.height;
        // The shortcut counts bytes, which are never fewer than the characters, so a text with é
        // is at worst measured without need.
        if (!fits) {
          const double need = TextHeight(*item.memo, item.text, inner) + 2 * item.memo->paddingY;
          if (need > item.height) {
            // A memo of height 14 at y 2 that needs 40 grows by 26, and the band then reaches at
            // least 42. A memo already above the limit gives a negative value and stays as it is.
            const double grow = std::min(need, maxHeight) - item.height;
            if (grow > 0) {
              item.height += grow;
              instance.height = std::max(instance.height, item.y + item.height);
            }
          }
        }
      }
    }
  }
  // At this point the list holds the background at most. It has to cover the grown band, so this
  // must happen before the texts are added.
  if (!instance.items.empty()) instance.items.front().height = instance.height;
  for (PageItem& item : items) {
    // Cells of a row share the row's height.
    if (!extra.empty() && item.kind == PageItem::Kind::Text &&
        item.memo->name.ends_with("SampleMemo")) {
      item.height = std::max(item.height, instance.height - item.y);
    }
    instance.items.push_back(std::move(item));
  }
  return instance;
}

void CQVXReportBuilder::QueueHeader(BandInstance band, int level) {
  // A header that need not stay with its content is placed at once, after any bands still waiting.
  if (!band.band->keepWithNext) {
    ShowNow(std::move(band));
    return;
  }
  // m_chainLevel is the level of the header that opened the chain. A category (1) takes in
  // sections (2) and tables (3); a header of the same or a higher rank than the first starts a new
  // chain.
  if (m_chainOpen && level > m_chainLevel) {
    m_chain.push_back(std::move(band));
    return;
  }
  Flush();
  m_chainOpen = true;
  m_chainLevel = level;
  m_chain.push_back(std::move(band));
}

void CQVXReportBuilder::QueueContent(BandInstance band) {
  // The chain stays open, so several rows can join; the caller ends it with Flush.
  if (m_chainOpen) {
    m_chain.push_back(std::move(band));
  } else {
    ShowNow(std::move(band));
  }
}

void CQVXReportBuilder::Flush() {
  if (!m_chainOpen) return;
  // PlaceGroup moves the items out of the bands, so the emptied bands must be cleared before
  // anything new is queued.
  PlaceGroup(m_chain);
  m_chain.clear();
  m_chainOpen = false;
}

void CQVXReportBuilder::ShowNow(BandInstance band) {
  // Waiting bands go first, or this one would overtake them.
  Flush();
  std::vector<BandInstance> group;
  group.push_back(std::move(band));
  PlaceGroup(group);
}

void CQVXReportBuilder::ShowFooter(const TemplateBand* band) {
  // Needed even without a footer band: otherwise the header of an empty section would stay tied to
  // what follows.
  Flush();
  if (band == nullptr) return;
  const double bottom =
      m_pageHeight - m_template.MarginBottom -
      (m_template.Band("PageFooterBand") ? m_template.Band("PageFooterBand")->height : 0);
  // A footer without objects is mere spacing: with 10 left and a height of 12 it is dropped
  // instead of opening a page.
  if (!band->HasObjects() && bottom - m_y < band->height) return;
  ShowNow(MakeBand(*band));
}

void CQVXReportBuilder::PlaceGroup(std::vector<BandInstance>& group) {
  if (group.empty()) return;
  const TemplateBand* footer = m_template.Band("PageFooterBand");
  const double bottom = m_pageHeight - m_template.MarginBottom - (footer ? footer->height : 0);
  double total = 0;
  for (const BandInstance& band : group) total += band.height;
  // The group moves as a whole: at y 600 with the bottom at 700, a total of 120 starts a new page.
  // On an empty page no further one is opened, even if asked for. The first band's startNewPage
  // decides for the group.
  if (!m_pageEmpty && (group.front().startNewPage || m_y + total > bottom)) NewPage();
  for (BandInstance& band : group) {
    // Splits a group taller than a page between its bands. A single band too tall for an empty
    // page is placed there all the same.
    if (!m_pageEmpty && m_y + band.height > bottom) NewPage();
    Place(band);
  }
}

void CQVXReportBuilder::Place(BandInstance& band) {
  ReportPage& page = m_pages.back();
  const double x = m_template.MarginLeft;
  for (PageItem& item : band.items) {
    // Relative positions become page positions. The items are moved out, so a band can be placed
    // once.
    item.x += x;
    item.y += m_y;
    page.items.push_back(std::move(item));
  }
  for (OutlineMark& mark : band.marks) {
    mark.y += m_y;
    page.marks.push_back(std::move(mark));
  }
  m_y += band.height;
  m_pageEmpty = false;
}

void CQVXReportBuilder::NewPage() {
  // Runs before the new page is added, because FinishPage writes to the last page and takes its
  // number from the page count.
  if (!m_pages.empty()) FinishPage();
  m_pages.emplace_back();
  m_y = m_template.MarginTop;
  m_pageEmpty = true;
}

void CQVXReportBuilder::FinishPage() {
  const TemplateBand* footer = m_template.Band("PageFooterBand");
  if (footer == nullptr || m_pages.empty()) return;
  // Set before MakeBand, which puts the number into the footer's texts.
  m_variables["Page"] = std::to_string(m_pages.size());
  BandInstance band = MakeBand(*footer);
  // A fixed place above the bottom margin, kept free by PlaceGroup; m_y is not touched. The method
  // must run once per page, or the footer would appear twice.
  const double y = m_pageHeight - m_template.MarginBottom - footer->height;
  for (PageItem& item : band.items) {
    item.x += m_template.MarginLeft;
    item.y += y;
    m_pages.back().items.push_back(std::move(item));
  }
}

int RenderPdfReport(const char* reportText, const char* pdfPath, const char* templatePath,
                    PlotvanePdfProgressFn callback) {
  if (reportText == nullptr || pdfPath == nullptr || templatePath == nullptr) return 0;
  try {
    CQVXReportBuilder builder(callback);
    builder.LoadTemplate(templatePath);
    builder.SetReportData(reportText);
    builder.BuildReport();
    // A cancelled report returns 1 as well, without ExportPDF being called.
    if (builder.Cancelled()) return 1;
    return builder.ExportPDF(pdfPath) ? 1 : 0;
  } catch (...) {
    // Exceptions end here, a template that cannot be loaded among them, so callers see nothing but
    // 1 or 0.
    return 0;
  }
}

}  // namespace qvx::chartpdf
