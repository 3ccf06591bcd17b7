/*
 * Reads a packaged report into a CReportData in layers: archive chunks become lines, lines become
 * pairs of tag code and value, and nested readers for report, category, section and table consume
 * those pairs. All of them share one forward-only position, so each reader must stop at its own
 * closing tag for its caller to go on correctly. Values are views to be used or copied before the
 * next line is read. Once the data ends, every further read fails, which ends all the nested
 * loops.
 */
#include "ReportViewer/core/ReportPackageReader.h"

#include <cstring>

#include "foundation/text/TextUtils.h"
#include "report/builders/QVXRReportBuilder.h"
#include "report/text/TaggedText.h"

namespace qvx::viewer {
namespace {

constexpr int32_t Code(PackageTag tag) { return static_cast<int32_t>(tag); }

// The two cells of a row value: before the first TAB, and between it and the next TAB.
void SplitRow(std::string_view value, std::string_view& first, std::string_view& second) {
  // Without a TAB the whole value is the first cell and the second is empty; cells after the
  // second are dropped. "a<TAB>5<TAB>9" gives "a" and "5".
  const std::size_t tab = value.find('\t');
  first = value.substr(0, tab);
  if (tab == std::string_view::npos) {
    second = {};
    return;
  }
  const std::size_t rest = tab + 1;
  const std::size_t next = value.find('\t', rest);
  second =
      value.substr(rest, next == std::string_view::npos ? std::string_view::npos : next - rest);
}

bool IsDataRow(int32_t code) {
  return code == Code(PackageTag::kTableRow1) || code == Code(PackageTag::kTableRow2);
}

}  // namespace

// Skips leading blanks and control characters, takes one optional sign and reads digits up to the
// first other character. " 12x" gives 12, while an empty text or one without digits gives 0.
int64_t ParseReportCount(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\0' && static_cast<unsigned char>(text[i]) <= 32) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A crafted package may hold any digits: past the 64-bit range the count stays at its end.
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    // The subtraction wraps for characters below '0', so the single comparison with 9 rejects
    // everything that is not a digit.
    const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
    if (digit > 9) break;
    if (!overflow && (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
                      __builtin_add_overflow(magnitude, uint64_t{digit}, &magnitude))) {
      overflow = true;
    }
  }
  constexpr uint64_t kMax = uint64_t{INT64_MAX};
  if (negative) {
    // The negative range reaches one further than the positive one: a magnitude of
    // 9223372036854775808 is still exact here.
    if (overflow || magnitude > kMax + 1) return INT64_MIN;
    // Negated as unsigned, because that largest magnitude has no positive int64_t to negate.
    return static_cast<int64_t>(uint64_t{0} - magnitude);
  }
  if (overflow || magnitude > kMax) return INT64_MAX;
  return static_cast<int64_t>(magnitude);
}

// The buffer has one byte more than a chunk, for the NUL that ReadLine puts after the last byte
// read.
CReportPackageReader::CReportPackageReader()
    : m_tags(101), m_buffer(std::make_unique<char[]>(kChunkSize + 1)) {
  for (const PackageTagName& tag : kPackageTags) {
    // Entries with an empty name get no place in the map, so no tag text resolves to their codes.
    if (tag.name[0] != '\0') m_tags.emplace(tag.name, Code(tag.code));
  }
}

CReportPackageReader::~CReportPackageReader() = default;

// Resets all reading state, so one reader can open several packages in turn. Setting m_last to -1
// marks the buffer as used up and makes the first ReadLine fetch a chunk. The error text is
// written only for a missing file or an archive format error; after other failures it stays as the
// caller passed it.
bool CReportPackageReader::OpenEntry(const std::string& path, std::string& error) {
  m_archive.Close();
  m_entryOpen = false;
  m_next = 0;
  m_last = -1;
  m_lastLineEnd = '\0';
  m_endOfData = false;
  std::error_code ec;
  if (!m_archive.Open(path, ec)) {
    if (ec == std::errc::no_such_file_or_directory) {
      error = kFileNotFoundText;
    } else if (ec.category() == platform::ZipArchiveCategory()) {
      error = kIncorrectFormatText;
    }
    return false;
  }
  const std::size_t entry = m_archive.Find(kPackageEntryName);
  if (entry == platform::CZipReader::npos || !m_archive.OpenEntry(entry, ec)) {
    m_archive.Close();
    return false;
  }
  m_entryOpen = true;
  return true;
}

std::unique_ptr<CReportData> CReportPackageReader::Open(const std::string& path,
                                                        std::string& error) {
  if (!OpenEntry(path, error)) return nullptr;
  auto report = std::make_unique<CReportData>();
  m_endOfData = false;
  m_error.clear();
  // Reaching the end tag is not enough: site matching needs the domain and key building the index
  // file name, so a report without either is rejected. A specific m_error, such as the one for the
  // version, takes precedence over the general format text.
  if (!Parse(*report) || report->domain.empty() || report->indexFileName.empty()) {
    report.reset();
    error = m_error.empty() ? std::string(kIncorrectFormatText) : m_error;
  }
  m_archive.Close();
  m_entryOpen = false;
  return report;
}

bool CReportPackageReader::Refill() {
  if (!m_entryOpen) return false;
  std::error_code ec;
  int64_t got = m_archive.ReadChunk(m_buffer.get(), kChunkSize, ec);
  if (got < 0) got = 0;  // a damaged entry ends where it can no longer be read
  // With nothing read m_last becomes -1, so the buffer still counts as used up and ReadLine does
  // not take old bytes for new ones.
  m_last = static_cast<std::ptrdiff_t>(got) - 1;
  m_next = 0;
  return got > 0;
}

// Copies the next line without its line end, which may be CR, LF, CR LF or NUL. It returns null
// only when size is 0 or the data ends before any character of a line; text after the last line
// end is still returned. Position and last line end are members, so a line can run across chunks
// and calls.
const char* CReportPackageReader::ReadLine(char* buffer, std::size_t size) {
  if (size == 0) return nullptr;
  std::size_t n = 0;
  for (;;) {
    if (m_next > m_last && !Refill()) break;
    // Marks the end of the chunk for the loop below. At most this is index kChunkSize, the spare
    // byte of the buffer.
    m_buffer[static_cast<std::size_t>(m_last) + 1] = '\0';
    for (;;) {
      // Tested before a byte is taken, so a full buffer consumes nothing further and the next call
      // goes on with exactly the following byte.
      if (n == size - 1) {
        // A long line comes in pieces: the rest is the next line.
        buffer[n] = '\0';
        m_lastLineEnd = n > 0 ? buffer[n - 1] : '\0';
        return buffer;
      }
      const char c = m_buffer[static_cast<std::size_t>(m_next)];
      // A NUL inside the chunk is a line end; only the one just past m_last means that more data
      // is needed.
      if (c == '\0' && m_next > m_last) break;  // this chunk is used up: the line goes on
      ++m_next;
      if (c == '\r' || c == '\0') {
        m_lastLineEnd = c;
        buffer[n] = '\0';
        return buffer;
      }
      if (c == '\n') {
        // For "a<CR><LF>b" the first call returns "a" at the CR; the second drops the LF and
        // returns "b". Setting the last line end to LF makes another LF count as an empty line.
        if (m_lastLineEnd == '\r' && n == 0) {
          // The LF of a CR LF pair, also when the pair is split across two chunks.
          m_lastLineEnd = '\n';
          continue;
        }
        m_lastLineEnd = c;
        buffer[n] = '\0';
        return buffer;
      }
      buffer[n++] = c;
      m_lastLineEnd = c;
    }
  }
  if (n == 0) return nullptr;
  buffer[n] = '\0';
  return buffer;
}

// Delivers the next line whose tag is known. Lines that are not tagged or carry an unknown tag are
// passed over silently, so extra tags in a package do no harm.
bool CReportPackageReader::ReadTaggedLine(int32_t& code, std::string_view& value) {
  if (m_endOfData) return false;
  for (;;) {
    if (ReadLine(m_line, kLineSize - 1) == nullptr) {
      // Remembered so that the callers still in their loops also stop, without trying the archive
      // again.
      m_endOfData = true;
      return false;
    }
    std::string_view tag;
    std::string_view rest;
    if (!ParseTagLine(m_line, tag, rest)) continue;
    const auto found = m_tags.find(tag);
    if (found == m_tags.end()) continue;
    code = found->second;
    value = rest;
    return true;
  }
}

// Stops after the first wanted tag and does not count nesting, so it suits only blocks that do not
// contain their own kind. It also returns at the end of the data, which callers notice at their
// next read.
void CReportPackageReader::SkipTo(int32_t wanted) {
  int32_t code = 0;
  std::string_view value;
  while (ReadTaggedLine(code, value)) {
    if (code == wanted) return;
  }
}

// The first known tag has to be the format version, with exactly the value "1.0". Only the report
// end tag gives success, so a package cut short is refused even if all its pages so far were read.
bool CReportPackageReader::Parse(CReportData& report) {
  int32_t code = 0;
  std::string_view value;
  if (!ReadTaggedLine(code, value) || code != Code(PackageTag::kFormatVersion)) return false;
  if (value != "1.0") {
    m_error = kUnsupportedFormatText;
    return false;
  }
  while (ReadTaggedLine(code, value)) {
    if (code == Code(PackageTag::kReportBegin)) {
      ReadReportBegin(report);
    } else if (code == Code(PackageTag::kCategoryBegin)) {
      ReadCategory(report);
    } else if (code == Code(PackageTag::kReportEnd)) {
      return true;
    }
  }
  return false;
}

void CReportPackageReader::ReadReportBegin(CReportData& report) {
  int32_t code = 0;
  std::string_view value;
  while (ReadTaggedLine(code, value)) {
    switch (static_cast<PackageTag>(code)) {
      case PackageTag::kReportBeginClose:
        return;
      case PackageTag::kReportDomainName: {
        std::string domain(value);
        for (char& c : domain) c = ToLowerAscii(c);
        if (!domain.empty() && domain.back() == '/') domain.pop_back();
        if (domain.starts_with("http://")) {
          report.siteUrl = domain;
          report.domain = domain.substr(7);
        } else if (domain.starts_with("https://")) {
          report.siteUrl = domain;
          report.domain = domain.substr(8);
        } else {
          report.domain = domain;
          report.siteUrl = "http://" + domain;
        }
        break;
      }
      case PackageTag::kReportTitle:
        report.title = value;
        break;
      case PackageTag::kReportIndexFileName:
        report.indexFileName = value;
        break;
      case PackageTag::kReportLowerCaseUrls:
        // Only the exact text "true" switches the option on; "True" or "1" leaves it off.
        report.lowerCaseUrls = value == "true";
        break;
      case PackageTag::kReportLowerCaseQueries:
        report.lowerCaseQueries = value == "true";
        break;
      case PackageTag::kReportShowFileQueryParameters: {
        const int64_t mode = ParseReportCount(value);
        // A number that does not fit becomes 0 instead of being cut to some other valid mode.
        // ApplyQueryMode removes the query for 0, as it does for 3.
        report.queryMode = mode < INT32_MIN || mode > INT32_MAX ? 0 : static_cast<int32_t>(mode);
        break;
      }
      case PackageTag::kReportFileQueryParameters:
        report.queryParameters = value;
        break;
      case PackageTag::kReportPageExts:
        report.pageExtensions = value;
        break;
      case PackageTag::kReportHTMLIndexPageName:
        report.htmlStartPageName = value;
        break;
      default:
        break;
    }
  }
}

// Reads the category's heading first, since the title decides whether its sections are read.
// Categories with another title are skipped up to their end tag.
void CReportPackageReader::ReadCategory(CReportData& report) {
  int32_t code = 0;
  std::string_view value;
  std::string title;
  while (ReadTaggedLine(code, value) && code != Code(PackageTag::kCategoryBeginClose)) {
    if (code == Code(PackageTag::kCategoryTitle)) title = value;
  }
  if (title != "VisualReport") {
    SkipTo(Code(PackageTag::kCategoryEnd));
    return;
  }
  while (ReadTaggedLine(code, value)) {
    if (code == Code(PackageTag::kSectionBegin)) {
      ReadSection(report);
    } else if (code == Code(PackageTag::kCategoryEnd)) {
      return;
    }
  }
}

void CReportPackageReader::ReadSection(CReportData& report) {
  int32_t code = 0;
  std::string_view value;
  std::string title;
  while (ReadTaggedLine(code, value) && code != Code(PackageTag::kSectionBeginClose)) {
    if (code == Code(PackageTag::kSectionTitle)) title = value;
  }
  // The section title is the page key, and an empty key stands for no page elsewhere in the model,
  // so such a section is skipped.
  if (title.empty()) {
    SkipTo(Code(PackageTag::kSectionEnd));
    return;
  }
  // A title that occurs again continues the same page. The reference stays valid while other nodes
  // are added, because nodes do not move.
  CPageNode& page = *report.FindOrAddPage(title);
  while (ReadTaggedLine(code, value)) {
    if (code == Code(PackageTag::kTableBegin)) {
      ReadTable(page);
    } else if (code == Code(PackageTag::kSectionEnd)) {
      return;
    }
  }
}

void CReportPackageReader::ReadTable(CPageNode& page) {
  int32_t code = 0;
  std::string_view value;
  std::string title;
  int64_t columns = 0;
  while (ReadTaggedLine(code, value) && code != Code(PackageTag::kTableBeginClose)) {
    if (code == Code(PackageTag::kTableTitle)) {
      title = value;
    } else if (code == Code(PackageTag::kTableColumnCount)) {
      columns = ParseReportCount(value);
    }
  }
  // Two columns are the least that can hold a name and its count.
  if (title.empty() || columns <= 1) {
    SkipTo(Code(PackageTag::kTableEnd));
    return;
  }
  // A table with any other title is left unread here: ReadSection's loop then passes over its
  // rows, as they are neither a table begin nor the section end.
  if (title == "Summary") {
    ReadSummaryTable(page);
  } else if (title == "Referrers") {
    ReadCountTable(page, page.referrers, &page.referrerTotal);
  } else if (title == "PrevPages") {
    ReadCountTable(page, page.prevPages, &page.prevTotal);
  } else if (title == "NextPages") {
    ReadCountTable(page, page.nextPages, nullptr);
  } else if (title == "SearchEngines") {
    ReadSearchEnginesTable(page);
  }
}

void CReportPackageReader::ReadSummaryTable(CPageNode& page) {
  int32_t code = 0;
  std::string_view value;
  while (ReadTaggedLine(code, value) && code != Code(PackageTag::kTableEnd)) {
    if (!IsDataRow(code)) continue;
    std::string_view name;
    std::string_view count;
    SplitRow(value, name, count);
    if (name == "Hits") {
      page.pageViews = ParseReportCount(count);
      // Kept equal to the views because the sorter looks at count alone.
      page.count = page.pageViews;
    } else if (name == "Visitors") {
      page.visitors = ParseReportCount(count);
    }
  }
}

// Fills one list with a node per name. A row that starts with a TAB has the empty name, which is
// kept on purpose: it stands for direct visits among referrers and for the end of a visit among
// next pages. total may be null when no sum is wanted.
void CReportPackageReader::ReadCountTable(CPageNode& page, CReportStrList& list, int64_t* total) {
  int32_t code = 0;
  std::string_view value;
  while (ReadTaggedLine(code, value) && code != Code(PackageTag::kTableEnd)) {
    if (!IsDataRow(code)) continue;
    std::string_view name;
    std::string_view cell;
    SplitRow(value, name, cell);
    const int64_t count = ParseReportCount(cell);
    page.FindOrAddNode(list, name)->count = count;
    if (total != nullptr) *total = AddSaturated(*total, count);
  }
}

// Rows belong to the engine named by the last solid row before them, and rows ahead of the first
// one are ignored. After the solid row "X" and the rows "a<TAB>3" and "b<TAB>2", engine X and the
// page's search total have both grown by 5.
void CReportPackageReader::ReadSearchEnginesTable(CPageNode& page) {
  int32_t code = 0;
  std::string_view value;
  CSENode* engine = nullptr;
  while (ReadTaggedLine(code, value) && code != Code(PackageTag::kTableEnd)) {
    if (code == Code(PackageTag::kTableSolidRow)) {
      // The whole value is the name, with no split into cells. A name seen before gives the
      // existing engine, whose count goes on growing.
      engine = page.FindOrAddSearchEngine(value);
      continue;
    }
    if (!IsDataRow(code) || engine == nullptr) continue;
    std::string_view phrase;
    std::string_view cell;
    SplitRow(value, phrase, cell);
    const int64_t count = ParseReportCount(cell);
    engine->FindOrAddPhrase(phrase)->count = count;
    engine->count = AddSaturated(engine->count, count);
    page.searchTotal = AddSaturated(page.searchTotal, count);
  }
}

}  // namespace qvx::viewer
