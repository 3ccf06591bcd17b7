// Row nodes of the custom report tables: a text key, a sort value and an array of column values
// laid out by the table processor, optionally with per-day values or nested sub-rows. All node
// memory comes from the processor's pool; used by one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/lists/AnalyzerStrList.h"
#include "foundation/lists/DailyStrNode.h"

namespace qvx {

// The table processor's column layout (one record per column); opaque here.
struct ValueSlot;

// The column values of a row: n zeroed 64-bit values from the pool, n given by the layout.
class CCustomDataNode {
 public:
  CCustomDataNode(CAnalyzerMemoryManager& pool, uint32_t n, const ValueSlot* columnLayout);

  int64_t* values = nullptr;          // null when n is 0
  const ValueSlot* layout = nullptr;  // not owned; shared by all rows of a processor
};

class CCustomTableNode : public CAnalyzerStrNode, public CCustomDataNode {
 public:
  CCustomTableNode(CAnalyzerMemoryManager& pool, uint32_t n, const ValueSlot* columnLayout)
      : CCustomDataNode(pool, n, columnLayout) {}
  // A new node in pool memory. Throws std::bad_alloc when the pool cannot get memory.
  static CCustomTableNode* Init(CAnalyzerMemoryManager& pool, uint32_t n,
                                const ValueSlot* columnLayout) {
    return new (pool) CCustomTableNode(pool, n, columnLayout);
  }
};

// A row that also keeps one value per day.
class CCustomTableDailyNode : public CDailyStrNode, public CCustomDataNode {
 public:
  CCustomTableDailyNode(CAnalyzerMemoryManager& pool, uint32_t n, const ValueSlot* columnLayout)
      : CDailyStrNode(pool), CCustomDataNode(pool, n, columnLayout) {}
  static CCustomTableDailyNode* Init(CAnalyzerMemoryManager& pool, uint32_t n,
                                     const ValueSlot* columnLayout) {
    return new (pool) CCustomTableDailyNode(pool, n, columnLayout);
  }
};

// A row that keeps numerator, denominator and ratio per day.
class CCustomTableRatioDailyNode : public CDailyTripleIntStrNode, public CCustomDataNode {
 public:
  CCustomTableRatioDailyNode(CAnalyzerMemoryManager& pool, uint32_t n,
                             const ValueSlot* columnLayout)
      : CDailyTripleIntStrNode(pool), CCustomDataNode(pool, n, columnLayout) {}
  static CCustomTableRatioDailyNode* Init(CAnalyzerMemoryManager& pool, uint32_t n,
                                          const ValueSlot* columnLayout) {
    return new (pool) CCustomTableRatioDailyNode(pool, n, columnLayout);
  }
};

// A top-level row of a grouped table with its sub-rows in a nested list that owns them.
class CCustomTableGroupedNode : public CAnalyzerStrNode, public CCustomDataNode {
 public:
  CCustomTableGroupedNode(CAnalyzerMemoryManager& pool, uint32_t n, const ValueSlot* columnLayout)
      : CCustomDataNode(pool, n, columnLayout) {}
  static CCustomTableGroupedNode* Init(CAnalyzerMemoryManager& pool, uint32_t n,
                                       const ValueSlot* columnLayout) {
    return new (pool) CCustomTableGroupedNode(pool, n, columnLayout);
  }

  CAnalyzerStrList children;  // created without lookup cache
};

}  // namespace qvx
