// Output order of an analyzer list: an array of its node pointers sorted by text or by value.
// Built and read by one thread; the nodes stay owned by the list.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/lists/AnalyzerStrList.h"

namespace qvx {

class CAnalyzerStrListSorter {
 public:
  // Fills the array with the list's nodes in list order and sorts it (not stable). Natural order
  // is values from the largest down and texts from A up; reverse turns both round. Text sorts
  // compare unsigned bytes, or with A-Z folded to a-z. Throws std::invalid_argument when the
  // list's count does not match the nodes it holds.
  CAnalyzerStrListSorter(const CAnalyzerStrList& list, bool byText, bool naturalOrder,
                         bool caseSensitive);

  size_t GetSize() const { return m_nodes.size(); }
  CAnalyzerStrNode* GetAt(size_t i) const { return m_nodes[i]; }
  CAnalyzerStrNode* operator[](size_t i) const { return m_nodes[i]; }
  const std::vector<CAnalyzerStrNode*>& Nodes() const { return m_nodes; }

  bool byText;
  bool naturalOrder;
  bool caseSensitive;

 private:
  bool Before(const CAnalyzerStrNode* a, const CAnalyzerStrNode* b) const;
  void QuickSort(ptrdiff_t lo, ptrdiff_t hi);

  std::vector<CAnalyzerStrNode*> m_nodes;
};

}  // namespace qvx
