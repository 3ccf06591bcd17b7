// Per-day tables inside report rows: a small hash table from a day number to that day's values,
// with entries in pool memory. Belongs to one node; no lock.
#pragma once

#include <cstdint>

#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

// One value per day.
struct DayValueEntry {
  DayValueEntry* next;
  uint32_t day;
  int64_t amount;
};

// Three values per day; ratio tables keep the numerator in valueA, the denominator in valueB and
// the computed ratio in valueC.
struct DayTripleEntry {
  DayTripleEntry* next;
  uint32_t day;
  int64_t valueA;
  int64_t valueB;
  int64_t valueC;
};

// Bucket counts the table grows through; it never grows beyond the last.
inline constexpr uint32_t kDayTableBucketCounts[] = {2, 5, 19, 79, 317};

// Entry is DayValueEntry or DayTripleEntry. The table starts without buckets, because most rows
// have few days, and grows when it holds as many entries as the next size has buckets.
template <class Entry>
class DayTable {
 public:
  explicit DayTable(CAnalyzerMemoryManager* memory) : pool(memory) {}
  DayTable(const DayTable&) = delete;
  DayTable& operator=(const DayTable&) = delete;
  // Frees the bucket array; the entries stay in the pool.
  ~DayTable() { delete[] buckets; }

  uint32_t BucketCount() const { return sizeIndex < 0 ? 0 : kDayTableBucketCounts[sizeIndex]; }

  Entry* Find(uint32_t day) const {
    if (buckets == nullptr) return nullptr;
    for (Entry* e = buckets[day % BucketCount()]; e != nullptr; e = e->next) {
      if (e->day == day) return e;
    }
    return nullptr;
  }

  // The entry of day; a missing one is created from the pool with every value 0 and *created
  // set. Throws std::bad_alloc when the pool cannot get memory.
  Entry* FindOrAdd(uint32_t day, bool* created) {
    if (Entry* e = Find(day)) {
      *created = false;
      return e;
    }
    auto* e = static_cast<Entry*>(pool->Alloc(sizeof(Entry)));
    *e = Entry{};
    e->day = day;
    if (sizeIndex < 0 ||
        (sizeIndex < 4 && entryCount + 1 >= kDayTableBucketCounts[sizeIndex + 1])) {
      Grow();
    }
    Entry*& head = buckets[day % BucketCount()];
    e->next = head;
    head = e;
    ++entryCount;
    *created = true;
    return e;
  }

  // Calls f(entry) for every entry, bucket by bucket.
  template <class F>
  void ForEach(F&& f) const {
    const uint32_t n = BucketCount();
    for (uint32_t b = 0; b < n; ++b) {
      for (Entry* e = buckets[b]; e != nullptr; e = e->next) f(*e);
    }
  }

  CAnalyzerMemoryManager* pool;  // where entries come from; must outlive the table
  Entry** buckets = nullptr;     // heap, null while the table is empty
  uint32_t entryCount = 0;
  int8_t sizeIndex = -1;  // index into kDayTableBucketCounts; -1 without buckets

 private:
  void Grow() {
    const uint32_t oldCount = BucketCount();
    ++sizeIndex;
    const uint32_t newCount = kDayTableBucketCounts[sizeIndex];
    auto** fresh = new Entry*[newCount]();
    for (uint32_t b = 0; b < oldCount; ++b) {
      Entry* e = buckets[b];
      while (e != nullptr) {
        Entry* following = e->next;
        Entry*& head = fresh[e->day % newCount];
        e->next = head;
        head = e;
        e = following;
      }
    }
    delete[] buckets;
    buckets = fresh;
  }
};

// a / b rounded to the nearest integer with halves going up (a >= 0, b > 0); 0 when b is 0.
// With a negative a the quotient is truncated toward zero.
int64_t DivRound64(int64_t a, int64_t b);

// For every entry: valueC = DivRound64(valueA * multiplier, valueB), or 0 when valueB is 0.
void ComputeDailyAverages(DayTable<DayTripleEntry>& table, int64_t multiplier);

}  // namespace qvx
