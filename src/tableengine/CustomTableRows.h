// The rows a custom table's report items show: the window of rows of one page (items of the
// sorted list, or the periods of hours, weekdays or of the report period), the matching of
// period rows to their nodes, and the value array of any node of the table's lists. Functions
// over one processor; the processor's thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/lists/AnalyzerStrListSorter.h"

namespace qvx {

class CAnalyzerStrNode;
class CCustomTableProcessor;

// Which rows a page shows. Item rows count 0..count - 1; period rows are period indexes from
// start to end (hours 0..23, weekdays 0..6, or the periods of the report period).
struct RowWindow {
  int64_t start = 0;  // first and last row of all
  int64_t end = -1;
  int64_t first = 0;  // first and last row shown
  int64_t last = -1;
  int64_t count = 0;  // rows in all
  int32_t pages = 0;
  bool periodic = false;  // rows are periods
  bool calendar = false;  // periods of the report period (page 1 shows the latest)
};

// The window of page (in/out: below 1, or past the last page, becomes 1) with rowLimit rows per
// page (below 1 counts as 1) over the sorted list, whose rows are of dataType.
// children: the sorter holds a grouped row's children (else the whole-period rows, which a
// bounded load holds only in part).
RowWindow ComputeRowWindow(CCustomTableProcessor& processor, const CAnalyzerStrListSorter& sorter,
                           uint64_t dataType, int32_t rowLimit, int32_t& page,
                           bool children = false);

// The value array of a node of a custom table's lists; null for any other node.
int64_t* NodeValues(CAnalyzerStrNode* node);

// Walks the nodes of a sorter in key order (period keys sort in time order) and finds the node
// of each period row, asked for in ascending order.
class CPeriodCursor {
 public:
  explicit CPeriodCursor(const CAnalyzerStrListSorter& sorter) : m_sorter(sorter) {}
  // The node whose decoded key is period; null when the period has none.
  CAnalyzerStrNode* NodeFor(int64_t period);

 private:
  const CAnalyzerStrListSorter& m_sorter;
  std::size_t m_at = 0;
};

// The working cells of a table writer: a fixed array whose every index is checked, so an index
// outside it is an internal error (std::invalid_argument), never a write past it.
template <typename T, std::size_t N>
class CheckedCells {
 public:
  T& operator[](std::size_t i) {
    if (i >= N) throw std::invalid_argument("table cell index out of range");
    return m_cells[i];
  }
  std::span<const T> First(std::size_t n) const {
    if (n > N) throw std::invalid_argument("table cell count out of range");
    return std::span<const T>(m_cells.data(), n);
  }

 private:
  std::array<T, N> m_cells{};
};

// "-" for an empty date, week, month or year row; "0" for an empty hour or weekday row.
const char* EmptyPeriodCell(uint64_t dataType);
// The text with every space replaced by "&nbsp;".
std::string SpacesToNbsp(std::string_view text);

}  // namespace qvx
