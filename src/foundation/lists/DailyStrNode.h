// Analyzer nodes that also keep a value per day (daily charts and ratio tables). Pool-allocated
// like every analyzer node; used by one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/lists/AnalyzerStrNode.h"
#include "foundation/lists/DayTable.h"

namespace qvx {

// A row with one 64-bit value per day.
class CDailyStrNode : public CAnalyzerStrNode {
 public:
  // pool: where the day entries come from; must outlive the node.
  explicit CDailyStrNode(CAnalyzerMemoryManager& pool) : days(&pool) {}

  // Adds amount to day's value, creating the day with that amount when it is missing.
  virtual void AddDayValue(uint32_t day, int64_t amount) {
    bool created = false;
    DayValueEntry* e = days.FindOrAdd(day, &created);
    e->amount = AddSaturated(e->amount, amount);
  }

  DayTable<DayValueEntry> days;
};

// A row with three 64-bit values per day: numerator, denominator and the computed ratio.
class CDailyTripleIntStrNode : public CAnalyzerStrNode {
 public:
  explicit CDailyTripleIntStrNode(CAnalyzerMemoryManager& pool) : days(&pool) {}

  // which 0, 1 or 2 adds amount to valueA, valueB or valueC of day (a missing day starts at 0);
  // any other which only makes sure the day exists.
  virtual void AddDayValue(uint32_t day, int64_t amount, int which) {
    bool created = false;
    DayTripleEntry* e = days.FindOrAdd(day, &created);
    switch (which) {
      case 0:
        e->valueA = AddSaturated(e->valueA, amount);
        break;
      case 1:
        e->valueB = AddSaturated(e->valueB, amount);
        break;
      case 2:
        e->valueC = AddSaturated(e->valueC, amount);
        break;
      default:
        break;
    }
  }

  DayTable<DayTripleEntry> days;
};

}  // namespace qvx
