/*
 * Holds the text pool behind the live tables and the helpers that turn stored values into table
 * cells. Entries keep plain pointers into the pool, so a text stays valid only until the pool is
 * compacted or destroyed, and compaction must pass every kept pointer through PoolText again. The
 * table helpers take one row limit from view state or options, use it for paging, and give empty
 * values a common look.
 */
#include "WebReporting/rawdata/LiveTables.h"

#include <cstring>

#include "engine/processors/DataProcessor.h"
#include "foundation/options/Options.h"
#include "foundation/rules/CountryCodes.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"

namespace qvx {

namespace {

constexpr uint32_t kTextPoolBlockSize = 131072;
constexpr uint32_t kTextPoolLowWaterMark = 32;

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte characters pass
// through unchanged.
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

CLiveTextPool::CLiveTextPool() { Start(); }

CLiveTextPool::~CLiveTextPool() {
  // The index's nodes live in the pool: the index goes first.
  m_index.reset();
  m_pool.reset();
}

void CLiveTextPool::Start() {
  // The pool has to exist before the index, whose allocator keeps a bare pointer to it.
  m_pool = std::make_unique<CAnalyzerMemoryManager>(kTextPoolBlockSize, kTextPoolLowWaterMark);
  m_index = std::make_unique<Index>(PoolAllocator<std::string_view>(m_pool.get()));
}

const char* CLiveTextPool::PoolText(const char* text) {
  // Lies outside the pool, so empty texts take no pool memory and the pointer outlives every
  // compaction.
  static const char kEmpty[] = "";
  if (text == nullptr || text[0] == '\0') return kEmpty;
  const std::string_view view(text);
  const auto found = m_index->find(view);
  if (found != m_index->end()) return found->data();
  const char* copy = m_pool->CopyText(view);
  // The index must refer to the pooled copy, not to the caller's text, which may be gone by the
  // next lookup.
  m_index->insert(std::string_view(copy, view.size()));
  return copy;
}

void CLiveTextPool::Compact(const std::function<void()>& repool) {
  // The old pool is kept alive while repool runs, because the entries' pointers still lead into it
  // and PoolText reads from them. Two entries that shared a text share it again: the first call
  // copies it and the second finds that copy.
  std::unique_ptr<CAnalyzerMemoryManager> oldPool = std::move(m_pool);
  std::unique_ptr<Index> oldIndex = std::move(m_index);
  Start();
  repool();
  // The old index goes before the old pool, since its nodes lie in that pool's memory.
  oldIndex.reset();
  oldPool.reset();
}

int32_t LiveTableRowLimit(const CDataProcessor& processor, const char* tableId) {
  if (const TableViewSettingsMap* view = processor.GetViewStateTable(); view != nullptr) {
    const int32_t items = GetStrStatsValue2(*view, tableId);
    // Zero counts as not set and falls through to the option. A negative value is returned as it
    // is, and a set given such a limit keeps nothing.
    if (items != 0) return items;
  }
  const COptions* options = processor.GetOptions();
  return options != nullptr ? options->MaxReportItems : 50;
}

std::vector<std::string> MarkedTitles(std::initializer_list<const char*> titles) {
  std::vector<std::string> marked;
  marked.reserve(titles.size());
  for (const char* title : titles) marked.push_back(AppendTitleMark(title));
  return marked;
}

void BeginLiveTable(CReportBuilder& writer, const CDataProcessor& processor,
                    const std::string& section, const std::string& title, const char* tableId,
                    const std::vector<std::string>& titles, int32_t itemCount) {
  // The column count comes from the titles, so each row added later needs as many cells as there
  // are titles.
  writer.BeginTable(AppendTitleMark("Log Details"), section, title, tableId, kItemTable,
                    static_cast<int32_t>(titles.size()), {});
  writer.AddRow(kRowTitle, titles, {}, false);
  const COptions* options = processor.GetOptions();
  writer.SetPagingInfo(-1, 1, itemCount, LiveTableRowLimit(processor, tableId),
                       options != nullptr ? options->MaxReportItems : 50);
}

std::string MakeCellText(CReportBuilder& writer, std::string_view text, bool blank) {
  if (text.empty()) return "-";
  // Blanks are replaced after escaping, so that the inserted "&nbsp;" does not itself go through
  // EscapeText.
  std::string cell = writer.EscapeText(std::string(text), true);
  return blank ? ReplaceAllText(cell, " ", "&nbsp;") : cell;
}

// Empty texts become "-", but the two numbers are always formatted, so zero stays a number.
// Kilobytes are cut, not rounded: 1,500 bytes give 1 and 1,023 give 0.
HitCells MakeHitCells(CReportBuilder& writer, const StoredHitRecord& h) {
  return {
      .dateTime = MakeCellText(writer, writer.FormatDateTime(h.time, true), true),
      .method = MakeCellText(writer, StoredText(h.method), false),
      .url = MakeCellText(writer, StoredText(h.path), false),
      .status = MakeCellText(writer, Int64ToText(h.status), false),
      .referrer = MakeReferrerCell(writer, StoredText(h.referrer)),
      .browser = MakeBrowserCell(writer, StoredText(h.browser)),
      .os = MakeCellText(writer, StoredText(h.os), false),
      .user = MakeCellText(writer, StoredText(h.user), false),
      .virtualHost = MakeCellText(writer, StoredText(h.virtualHost), false),
      .timeTaken = writer.FormatInteger(h.timeTaken),
      .kilobytes = writer.FormatInteger(h.bytes / 1024),
  };
}

std::string MakeReferrerCell(CReportBuilder& writer, std::string_view referrer) {
  std::string host(GetUrlHost(referrer));
  for (char& c : host) c = ToLower(c);
  if (host.empty()) return MakeCellText(writer, {}, false);
  // Only the shown text uses the lowered host; the referrer itself is passed on with its case
  // unchanged.
  const std::string shown = writer.IsPlainText() ? std::string() : "http://" + host + "/...";
  return writer.FormatReferrer(std::string(referrer), 0, shown, 0);
}

std::string MakeBrowserCell(CReportBuilder& writer, std::string_view browser) {
  std::string name(browser);
  // "Name%VersionSep%12" becomes "Name 12"; a name without the marker is left as it is.
  const std::size_t marker = name.find("%VersionSep%");
  if (marker != std::string::npos) name.replace(marker, std::strlen("%VersionSep%"), " ");
  return MakeCellText(writer, name, false);
}

std::string MakeCountryCell(CReportBuilder& writer, std::string_view code, bool blank) {
  // An empty code is fine here, as substr from 0 then gives an empty text. "USA" is cut and
  // lowered to "us".
  std::string lower(code.substr(0, 2));
  for (char& c : lower) c = ToLower(c);
  std::string name;
  if (const COptions* options = writer.GetOptions(); options != nullptr && !lower.empty()) {
    const SectionLookup lookup = [&writer](std::string_view section, std::string_view key) {
      return writer.TranslateInSection(std::string(section), std::string(key), "");
    };
    name = GetCountryName(lower.c_str(), &lookup, options->domains);
  }
  // Reached with an empty name when there are no options, when the code is empty or when the
  // lookup finds nothing, so the cell shows "Unknown" rather than "-" in these cases.
  if (name.empty()) name = writer.TranslateReportText("Unknown");
  return MakeCellText(writer, name, blank);
}

}  // namespace qvx
