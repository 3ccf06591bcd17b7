// Output order of an analyzer list: an array of its node pointers sorted by text or by value.
// Built and read by one thread; the nodes stay owned by the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "foundation/lists/AnalyzerStrList.h"

namespace qvx {

// The sorter's quick sort over items[lo..hi] by before (a strict weak order): Hoare partition
// around the middle element, the smaller side sorted by recursion and the larger one by the loop.
// Parts that lie wholly at or after prefix are left unsorted: a partition only moves items inside
// its own part, so items[0..prefix) end up exactly as a full sort leaves them, ties included.
template <class T, class Before>
void HoareQuickSort(std::vector<T>& items, ptrdiff_t lo, ptrdiff_t hi, ptrdiff_t prefix,
                    const Before& before) {
  while (lo < hi && lo < prefix) {
    const T pivot = items[static_cast<size_t>(lo + (hi - lo) / 2)];
    ptrdiff_t i = lo;
    ptrdiff_t j = hi;
    do {
      while (before(items[static_cast<size_t>(i)], pivot)) ++i;
      while (before(pivot, items[static_cast<size_t>(j)])) --j;
      if (i > j) break;
      if (i != j) std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
      ++i;
      --j;
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) HoareQuickSort(items, lo, j, prefix, before);
      lo = i;
    } else {
      if (i < hi) HoareQuickSort(items, i, hi, prefix, before);
      hi = j;
    }
  }
}

// Puts into items[0..prefix) the items a value sort of the sorter (not by text) puts there, in
// the same order: items in list order, value(item) its value, natural order from the largest
// value down.
template <class T, class Value>
void SortPrefixByValue(std::vector<T>& items, size_t prefix, bool naturalOrder,
                       const Value& value) {
  if (items.size() < 2 || prefix == 0) return;
  const auto top = static_cast<ptrdiff_t>(items.size()) - 1;
  const auto wanted = static_cast<ptrdiff_t>(std::min(prefix, items.size()));
  if (naturalOrder) {
    HoareQuickSort(items, 0, top, wanted,
                   [&](const T& a, const T& b) { return value(a) > value(b); });
  } else {
    HoareQuickSort(items, 0, top, wanted,
                   [&](const T& a, const T& b) { return value(a) < value(b); });
  }
}

class CAnalyzerStrListSorter {
 public:
  // Fills the array with the list's nodes in list order and sorts it (not stable). Natural order
  // is values from the largest down and texts from A up; reverse turns both round. Text sorts
  // compare unsigned bytes, or with A-Z folded to a-z. Throws std::invalid_argument when the
  // list's count does not match the nodes it holds.
  CAnalyzerStrListSorter(const CAnalyzerStrList& list, bool byText, bool naturalOrder,
                         bool caseSensitive);
  // Takes nodes already in the order a sort gave them (rows selected from a larger list).
  CAnalyzerStrListSorter(std::vector<CAnalyzerStrNode*> ordered, bool sortByText, bool natural,
                         bool sensitive)
      : byText(sortByText),
        naturalOrder(natural),
        caseSensitive(sensitive),
        m_nodes(std::move(ordered)) {}

  size_t GetSize() const { return m_nodes.size(); }
  CAnalyzerStrNode* GetAt(size_t i) const { return m_nodes[i]; }
  CAnalyzerStrNode* operator[](size_t i) const { return m_nodes[i]; }
  const std::vector<CAnalyzerStrNode*>& Nodes() const { return m_nodes; }

  bool byText;
  bool naturalOrder;
  bool caseSensitive;

 private:
  bool Before(const CAnalyzerStrNode* a, const CAnalyzerStrNode* b) const;

  std::vector<CAnalyzerStrNode*> m_nodes;
};

}  // namespace qvx
