// Speed and memory of the cached report writer: 80 tables of 10,000 rows of six cells (page
// texts, integers, sizes and percentages through the writer's text services) are written into a
// cached writer whose back end renders each row as one tab-separated line and, at the end,
// only counts the bytes it is given. The tables arrive in reverse definition order and come out
// in report order. Prints rows per second on one core (thread CPU time, the best of three) and
// the peak heap memory in use during the run (every allocation of the process counted by its
// usable size) beside the bytes the cache collected.
//
// Reference, measured in the same run: the same rows formatted and rendered by the same writer
// in direct mode with the lines counted at once instead of cached, which is what the cache adds
// to. Goal: at least 1,000,000 rows per second; peak memory at most twice the collected bytes.

#include <malloc.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "report/text/CachedReportBuilder.h"
#include "tables/CustomReportTable.h"

namespace {

using namespace qvx;

constexpr int kTables = 80;
constexpr int kRows = 10000;
constexpr int kCategories = 8;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Heap bytes in use and their peak, counted by the replaced operator new and delete below.
std::atomic<uint64_t> g_heapInUse{0};
std::atomic<uint64_t> g_heapPeak{0};

void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const uint64_t now = g_heapInUse += malloc_usable_size(p);
  uint64_t peak = g_heapPeak.load(std::memory_order_relaxed);
  while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  g_heapInUse -= malloc_usable_size(p);
  std::free(p);
}

// Renders rows as tab-separated lines; caches them, or with countDirectly counts them at once.
class CCountingWriter : public CCachedReportBuilder {
 public:
  explicit CCountingWriter(bool countDirectly) : m_countDirectly(countDirectly) {}
  uint64_t written = 0;

  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override {
    RegisterItem(category, section, MakeItemKey(tableGuid, itemKind));
    Put("<table " + EscapeText(title, false) + ">");
  }
  void WriteRow(int32_t rowKind, std::span<const std::string> cells, std::span<const std::string>,
                bool) override {
    m_line.clear();
    m_line += static_cast<char>('0' + ResolveRowKind(rowKind));
    for (const std::string& cell : cells) {
      m_line += '\t';
      m_line += cell;
    }
    Put(m_line);
    if (rowKind != kRowTitle) MarkItemUsed();
  }
  void EndTable() override { Put("</table>"); }
  void WriteCategoryBegin(CachedCategory* category) override { written += category->key.size(); }
  void WriteCategoryEnd(CachedCategory*) override {}
  void WriteSectionBegin(CachedSection* section) override { written += section->key.size(); }
  void WriteSectionEnd(CachedSection*) override {}
  void WriteItem(CachedCategory*, std::string_view line) override { written += line.size(); }

 private:
  void Put(std::string_view line) {
    if (m_countDirectly) {
      written += line.size();
    } else {
      AppendLine(line);
    }
  }
  bool m_countDirectly;
  std::string m_line;
};

struct Result {
  double seconds = 0;
  uint64_t collected = 0;
  uint64_t written = 0;
  uint64_t peakAdded = 0;
};

Result Run(const CProfile& profile, const TableDefinitionList& tables, bool countDirectly) {
  Result result;
  const uint64_t before = g_heapInUse.load();
  g_heapPeak.store(before);
  const double start = ThreadSeconds();
  {
    CCountingWriter writer(countDirectly);
    writer.SetProfile(&profile);
    writer.SetTableDefinitions(&tables);
    writer.SetDirectMode(countDirectly);
    writer.BeginReport("");
    const std::vector<std::string> heading = {"Page", "Hits", "Size", "Share", "Visits", "Mark"};
    std::vector<std::string> cells(6);
    for (int t = kTables - 1; t >= 0; --t) {
      const CCustomReportTable& table = tables[static_cast<std::size_t>(t)];
      writer.BeginTable(AppendTitleMark(table.Category), AppendTitleMark(table.Title),
                        AppendTitleMark(table.Title), table.Id, kItemTable, 6, {});
      writer.AddRow(kRowTitle, heading, {}, false);
      for (int r = 0; r < kRows; ++r) {
        const int64_t hits = 1000000 - int64_t{r} * 97;
        cells[0] = writer.FormatText("/section" + std::to_string(t) + "/page-" + std::to_string(r) +
                                     ".html");
        cells[1] = writer.FormatInteger(hits);
        cells[2] = writer.FormatSize(static_cast<uint64_t>(hits) * 5417);
        cells[3] = writer.FormatNumber(static_cast<double>(hits) / 1e5, 2);
        cells[4] = writer.FormatInteger(hits / 3);
        cells[5] = writer.EscapeText(r % 2 == 0 ? "Entry\x05" : "\x06Exit", false);
        writer.AddRow(kRowAlternating, cells, {}, false);
      }
      writer.EndTable();
    }
    result.collected = writer.GetTotalSize();
    writer.FinishReport();
    result.written = writer.written;
    result.peakAdded = g_heapPeak.load() - before;
  }
  result.seconds = ThreadSeconds() - start;
  return result;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

int main() {
  COptions options;
  CProfile profile(options, nullptr);
  TableDefinitionList tables;
  for (int t = 0; t < kTables; ++t) {
    CCustomReportTable table;
    table.Id = "BENCH-" + std::to_string(t);
    table.Category = "Category " + std::to_string(t % kCategories);
    table.Title = "Table " + std::to_string(t);
    table.Translate = true;
    profile.reportContents.AddItem(table.Id, kItemTable, 0, 0, 0, 0, true);
    tables.push_back(std::move(table));
  }

  Result best;
  Result reference;
  for (int pass = 0; pass < 3; ++pass) {
    const Result direct = Run(profile, tables, true);
    const Result cached = Run(profile, tables, false);
    if (pass == 0 || direct.seconds < reference.seconds) reference = direct;
    if (pass == 0 || cached.seconds < best.seconds) best = cached;
  }
  const double rows = static_cast<double>(kTables) * kRows;
  std::printf("rows: %d tables x %d rows x 6 cells\n", kTables, kRows);
  std::printf("cached writer:           %10.0f rows/s  (%.3f s, %llu bytes written)\n",
              rows / best.seconds, best.seconds, static_cast<unsigned long long>(best.written));
  std::printf("reference, not cached:   %10.0f rows/s  (%.3f s)\n", rows / reference.seconds,
              reference.seconds);
  std::printf("collected bytes:         %10llu\n", static_cast<unsigned long long>(best.collected));
  std::printf("peak heap added:         %10llu  (%.2f x collected)\n",
              static_cast<unsigned long long>(best.peakAdded),
              static_cast<double>(best.peakAdded) / static_cast<double>(best.collected));
  std::printf("reference peak heap:     %10llu\n",
              static_cast<unsigned long long>(reference.peakAdded));
  return 0;
}
