#include "tableengine/LongVisitTurn.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace qvx {
namespace {

// The turn's array goes from one long visit to the next with its memory, unless a visit longer
// than kKeptHits grew it: that one is freed when its visit is done. Visits that are not long
// never get it.
TEST(LongVisitArray, KeepsALongVisitsArrayButNotAVeryLongOnes) {
  using Lent = CLongVisitArray<std::vector<int>>;
  constexpr int kLong = CLongVisitTurn::kLongVisitHits + 1;
  constexpr int kVeryLong = static_cast<int>(Lent::kKeptHits) + 1;
  std::vector<int> items;
  // Makes a visit's values in the array lent for it; returns the room the array came with.
  const auto make = [&items](int hits) {
    const CLongVisitTurn turn(hits, true);
    const Lent lent(turn, items);
    const std::size_t room = items.capacity();
    items.assign(static_cast<std::size_t>(hits), 7);
    return room;
  };
  make(kLong + 100);
  EXPECT_GE(make(kLong), static_cast<std::size_t>(kLong + 100));
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(make(CLongVisitTurn::kLongVisitHits), 0u);  // not long: its own array
  EXPECT_GE(make(kVeryLong), static_cast<std::size_t>(kLong + 100));
  EXPECT_EQ(make(kLong), 0u);
}

}  // namespace
}  // namespace qvx
