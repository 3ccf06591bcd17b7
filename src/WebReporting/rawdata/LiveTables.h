// What the live tables of the stored raw data (Last Hits, Last Visitors, visitor details) share:
// pool-backed containers, the text pool that keeps one copy of each text they hold, the set of
// the newest N entries, and the rules that turn stored values into cells. Used by the one
// thread that runs the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/lists/AnalyzerMemoryManager.h"
#include "records/StoredRecords.h"

namespace qvx {

class CDataProcessor;
class CReportBuilder;

// A standard allocator over a memory pool: nothing is given back one by one; the memory goes
// with the pool, which must outlive the container.
template <class T>
class PoolAllocator {
 public:
  using value_type = T;
  explicit PoolAllocator(CAnalyzerMemoryManager* pool) noexcept : m_pool(pool) {}
  template <class U>
  PoolAllocator(const PoolAllocator<U>& other) noexcept : m_pool(other.Pool()) {}
  T* allocate(std::size_t n) { return static_cast<T*>(m_pool->Alloc(n * sizeof(T))); }
  void deallocate(T*, std::size_t) noexcept {}
  CAnalyzerMemoryManager* Pool() const noexcept { return m_pool; }
  template <class U>
  bool operator==(const PoolAllocator<U>& other) const noexcept {
    return m_pool == other.Pool();
  }

 private:
  CAnalyzerMemoryManager* m_pool;
};

// One copy of each distinct text, with its index, in a pool of 131,072-byte blocks. Compact
// moves the texts still in use into a fresh pool, so replaced entries leave no garbage behind.
class CLiveTextPool {
 public:
  CLiveTextPool();
  ~CLiveTextPool();
  CLiveTextPool(const CLiveTextPool&) = delete;
  CLiveTextPool& operator=(const CLiveTextPool&) = delete;

  // The pooled copy of text (found by exact bytes, or made); one shared "" for null or empty.
  const char* PoolText(const char* text);
  // Bytes the pool handed out for texts and index nodes.
  uint64_t BytesHandedOut() const { return m_pool->GetBytesHandedOut(); }
  // Starts a fresh pool, lets repool pass every text still held through PoolText, then frees
  // the old pool.
  void Compact(const std::function<void()>& repool);

 private:
  using Index = std::set<std::string_view, std::less<>, PoolAllocator<std::string_view>>;
  void Start();

  std::unique_ptr<CAnalyzerMemoryManager> m_pool;
  std::unique_ptr<Index> m_index;
};

// The newest rowLimit entries offered, in ascending time, an entry offered later going after
// those of equal time. A full set takes an entry only when it is later than the oldest, which
// it then replaces in place. After more than 1,000 replacements, once the text pool holds more
// than 1 MiB, the pool is compacted. Entry has PoolTexts(CLiveTextPool&), which passes each of
// its texts through PoolText; entries live in the given pool.
template <class Entry>
class CNewestEntries {
 public:
  explicit CNewestEntries(CAnalyzerMemoryManager* pool) : m_entries(Allocator(pool)) {}

  // A row limit below 1 keeps nothing.
  void SetRowLimit(int32_t rowLimit) { m_rowLimit = rowLimit; }
  bool IsFull() const { return static_cast<int64_t>(m_entries.size()) >= m_rowLimit; }
  std::size_t Size() const { return m_entries.size(); }
  CLiveTextPool& Texts() { return m_texts; }

  // Offers an entry of the time; fill(Entry&) copies the values into the entry taken.
  template <class Fill>
  void Offer(int32_t time, Fill&& fill) {
    if (m_rowLimit < 1) return;
    if (!IsFull()) {
      fill(m_entries.emplace(time, Entry{})->second);
      return;
    }
    if (time <= m_entries.begin()->first) return;
    auto node = m_entries.extract(m_entries.begin());
    node.key() = time;
    fill(node.mapped());
    m_entries.insert(std::move(node));
    if (++m_replacements > 1000 && m_texts.BytesHandedOut() > 1048576) {
      m_texts.Compact([this] {
        for (auto& kept : m_entries) kept.second.PoolTexts(m_texts);
      });
      m_replacements = 0;
    }
  }

  // The kept entries, newest first.
  std::vector<const Entry*> NewestFirst() const {
    std::vector<const Entry*> out;
    out.reserve(m_entries.size());
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) out.push_back(&it->second);
    return out;
  }

 private:
  using Allocator = PoolAllocator<std::pair<const int32_t, Entry>>;
  std::multimap<int32_t, Entry, std::less<>, Allocator> m_entries;
  int32_t m_rowLimit = 0;
  int32_t m_replacements = 0;
  CLiveTextPool m_texts;
};

// The rows of a live table: the non-zero "TableItemsPerPage" of its view-state entry, else the
// option "MaxReportItems".
int32_t LiveTableRowLimit(const CDataProcessor& processor, const char* tableId);

// Column titles, each marked for translation.
std::vector<std::string> MarkedTitles(std::initializer_list<const char*> titles);

// Begins a live table of the category "Log Details" with its title row and its paging: no page
// count, page 1, itemCount items, the table's rows per page (LiveTableRowLimit) and
// "MaxReportItems". section and title are marked texts.
void BeginLiveTable(CReportBuilder& writer, const CDataProcessor& processor,
                    const std::string& section, const std::string& title, const char* tableId,
                    const std::vector<std::string>& titles, int32_t itemCount);

// The cells of a hit that Last Hits and a visitor's hits both show.
struct HitCells {
  std::string dateTime, method, url, status, referrer, browser, os, user, virtualHost, timeTaken,
      kilobytes;
};
HitCells MakeHitCells(CReportBuilder& writer, const StoredHitRecord& hit);

// "-" for an empty text, else the writer's escaped text; with blank set every blank as
// "&nbsp;".
std::string MakeCellText(CReportBuilder& writer, std::string_view text, bool blank);
// A link to the referrer showing "http://<host>/..." (the bare link in plain text), the host
// lowered; "-" when the referrer has no host.
std::string MakeReferrerCell(CReportBuilder& writer, std::string_view referrer);
// The browser name with its first "%VersionSep%" as one blank.
std::string MakeBrowserCell(CReportBuilder& writer, std::string_view browser);
// The country name of the code's first two letters, translated, else the translated "Unknown".
std::string MakeCountryCell(CReportBuilder& writer, std::string_view code, bool blank);

}  // namespace qvx
