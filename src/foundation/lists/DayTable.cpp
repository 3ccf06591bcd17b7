#include "foundation/lists/DayTable.h"

namespace qvx {

int64_t DivRound64(int64_t a, int64_t b) {
  if (b == 0) return 0;
  if (a < 0 || b < 0) {
    // INT64_MIN / -1 overflows; every other quotient truncates toward zero.
    if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
    return a / b;
  }
  const int64_t quotient = a / b;
  const int64_t remainder = a % b;
  // Compare with b / 2 rounded up, so exact halves round up.
  return remainder >= b - b / 2 ? quotient + 1 : quotient;
}

void ComputeDailyAverages(DayTable<DayTripleEntry>& table, int64_t multiplier) {
  table.ForEach([multiplier](DayTripleEntry& e) {
    const auto product =
        static_cast<int64_t>(static_cast<uint64_t>(e.valueA) * static_cast<uint64_t>(multiplier));
    e.valueC = e.valueB != 0 ? DivRound64(product, e.valueB) : 0;
  });
}

}  // namespace qvx
