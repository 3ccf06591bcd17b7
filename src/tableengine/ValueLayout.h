// The value layout of a custom report table: which of its 21 columns are present, where each
// present column's value sits in a row's value array, and the derived columns computed from the
// stored ones; also the per-data-type flags a table processor configures from. Pure functions
// over plain data; a built layout is read-only and may be shared by any thread.
#pragma once

#include <array>
#include <cstdint>

namespace qvx {

class CCustomReportTable;

// One column of the layout; records 0 to 20 are the column numbers, the index of record 21
// holds the number of values per row.
struct ValueSlot {
  bool present = false;
  int32_t index = 0;  // position of the column's value in every row's value array
  uint64_t code = 0;  // the column code
};

// Column numbers.
inline constexpr int32_t kSlotCountry = 0;
inline constexpr int32_t kSlotHits = 1;
inline constexpr int32_t kSlotIncompleteRequests = 2;
inline constexpr int32_t kSlotFailedRequests = 3;
inline constexpr int32_t kSlotPageViews = 4;
inline constexpr int32_t kSlotTotalTimeTaken = 5;
inline constexpr int32_t kSlotAverageTimeTaken = 6;
inline constexpr int32_t kSlotTotalViewTime = 7;
inline constexpr int32_t kSlotAverageViewTime = 8;
inline constexpr int32_t kSlotVisitors = 9;
inline constexpr int32_t kSlotPercentOfVisitors = 10;
inline constexpr int32_t kSlotTotalStayLength = 11;
inline constexpr int32_t kSlotAverageVisitLength = 12;
inline constexpr int32_t kSlotBounces = 13;
inline constexpr int32_t kSlotBounceRate = 14;
inline constexpr int32_t kSlotConversions = 15;
inline constexpr int32_t kSlotConversionRate = 16;
inline constexpr int32_t kSlotRankingSum = 17;
inline constexpr int32_t kSlotRankingCount = 18;
inline constexpr int32_t kSlotAverageRanking = 19;
inline constexpr int32_t kSlotBandwidth = 20;
inline constexpr int32_t kSlotCount = 21;

// The codes of the ranking sum and count columns (no title of their own).
inline constexpr uint64_t kColRankingSum = 0x80000;
inline constexpr uint64_t kColRankingCount = 0x100000;
// The six derived columns (averages and rates).
inline constexpr uint64_t kDerivedColumns = 0x254820;

using ValueLayout = std::array<ValueSlot, kSlotCount + 1>;

// The column number of a column code; -1 for any other code.
int32_t GetColumnSlot(uint64_t code);
// The code of a column number (0 for a number outside 0..20).
uint64_t GetSlotCode(int32_t slot);
// True for the derived column numbers 6, 8, 12, 14, 16 and 19.
bool IsDerivedSlot(int32_t slot);

// Fills the layout from a table's Columns: every column it names, and the columns a derived
// column or the visitor share needs, each once, in a fixed order (see the source).
void BuildValueLayout(uint64_t columns, ValueLayout& layout);
inline int32_t ValueCount(const ValueLayout& layout) { return layout[kSlotCount].index; }

// The column's value in a row's values, or null when the column is not present.
inline int64_t* GetValueSlot(int32_t slot, int64_t* values, const ValueLayout& layout) {
  return layout[slot].present ? values + layout[slot].index : nullptr;
}

// Fills the present derived columns from their stored columns (half-up division, 0 for a zero
// divisor): rates in hundredths of a percent, the ranking in tenths.
void ComputeDerivedValues(int64_t* values, const ValueLayout& layout);

// True for data types whose consecutive records usually share a key, so an item list's last
// lookup is worth remembering.
bool DataTypeUsesLastHit(uint64_t dataType);
// The sort column of a table for a sort code (its DefaultSort, or the report contents' choice):
// codes 0 and 1 and codes of no column give -1 (no sort column). ascending: SortOrder is 1.
int32_t GetSortColumn(uint64_t sortCode, int32_t sortOrder, bool& ascending);

// Rewrites a copy of a definition into the daily activity table of one of its items: main data
// Activity by date, a chart and no daily chart, the activity replacement allowed, "%TableName%"
// of its Section replaced by its former title, and the titles "Daily Activity for %Item%" (the
// table and its chart and daily chart), "Weekly ...", "Monthly ...", "Yearly Activity for
// %Item%". Returns the former MainData.
uint64_t ConvertToItemActivityTable(CCustomReportTable& table);

// True when the key of the data type is taken once per visit (visitor referrer, search, page
// and path types, search keyword, goal).
bool IsPerVisitDataType(uint64_t dataType);
// True for the six activity-by-time data types.
bool IsTimeDataType(uint64_t dataType);
// True for the data types a "one value per visitor" option applies to.
bool IsOneValuePerVisitorType(uint64_t dataType);

}  // namespace qvx
