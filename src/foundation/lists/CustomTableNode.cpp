/*
 * Takes a row's column values from the pool as one zeroed block, which no destructor here frees.
 */
#include "foundation/lists/CustomTableNode.h"

#include <cstring>

namespace qvx {

CCustomDataNode::CCustomDataNode(CAnalyzerMemoryManager& pool, uint32_t n,
                                 const ValueSlot* columnLayout)
    : layout(columnLayout) {
  if (n > 0) {
    values = static_cast<int64_t*>(pool.Alloc(sizeof(int64_t) * n));
    std::memset(values, 0, sizeof(int64_t) * n);
  }
}

}  // namespace qvx
