// A search engine of a page with the phrases that brought visits through it. Pool-allocated like
// every analyzer node; used by one thread at a time.
#pragma once

#include "foundation/lists/AnalyzerStrList.h"

namespace qvx {

// A search engine of a page, with the search phrases that brought visits through it.
class CSENode : public CAnalyzerStrNode {
 public:
  // memory: where phrase nodes come from; must outlive the node.
  explicit CSENode(CAnalyzerMemoryManager& memory) : pool(&memory) {}

  CAnalyzerStrList phrases;  // created without lookup cache, owns its nodes
  CAnalyzerMemoryManager* pool;
};

}  // namespace qvx
