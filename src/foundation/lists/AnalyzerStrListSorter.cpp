/*
 * Copies a list's node pointers into an array and sorts that array, leaving the list's own order
 * as it is. The constructor does all the work: it checks the walk against the list's count, then
 * quick-sorts through Before, which reads the three flags set first. Equal nodes may end up in
 * either order.
 */
#include "foundation/lists/AnalyzerStrListSorter.h"

#include <stdexcept>

namespace qvx {
namespace {

// Folding goes to lower case, so '_' (95) sorts before 'B' (66, folded to 98) but after it in a
// case-sensitive sort.
int CompareFoldedAscii(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  for (;; ++x, ++y) {
    unsigned cx = *x;
    unsigned cy = *y;
    if (cx >= 'A' && cx <= 'Z') cx += 'a' - 'A';
    if (cy >= 'A' && cy <= 'Z') cy += 'a' - 'A';
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == 0) return 0;
  }
}

}  // namespace

CAnalyzerStrListSorter::CAnalyzerStrListSorter(const CAnalyzerStrList& list, bool sortByText,
                                               bool natural, bool sensitive)
    : byText(sortByText), naturalOrder(natural), caseSensitive(sensitive) {
  // Must precede the cast below, which would turn -1 into a huge reserve size.
  if (list.count < 0) throw std::invalid_argument("list count is negative");
  m_nodes.reserve(static_cast<size_t>(list.count));
  CAnalyzerStrNode* node = list.Head();
  for (int32_t i = 0; i < list.count; ++i) {
    if (node == nullptr) throw std::invalid_argument("list holds fewer nodes than its count");
    m_nodes.push_back(node);
    node = node->next;
  }
  if (node != nullptr) throw std::invalid_argument("list holds more nodes than its count");
  if (m_nodes.size() > 1) {
    const auto top = static_cast<ptrdiff_t>(m_nodes.size()) - 1;
    HoareQuickSort(
        m_nodes, 0, top, top + 1,
        [this](const CAnalyzerStrNode* a, const CAnalyzerStrNode* b) { return Before(a, b); });
  }
}

bool CAnalyzerStrListSorter::Before(const CAnalyzerStrNode* a, const CAnalyzerStrNode* b) const {
  // Strict comparisons give false for equal nodes, so the partition scans stop at the pivot.
  if (!byText) return naturalOrder ? a->value > b->value : a->value < b->value;
  const int c =
      caseSensitive ? CompareNodeText(a->text, b->text) : CompareFoldedAscii(a->text, b->text);
  return naturalOrder ? c < 0 : c > 0;
}

}  // namespace qvx
