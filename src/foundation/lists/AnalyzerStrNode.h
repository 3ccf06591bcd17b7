// Text-keyed analyzer nodes kept in pooled ordered lists: the base row node and the interned
// text node. Nodes belong to one processor and are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/lists/HList.h"

namespace qvx {

// Compares two node texts byte by byte as unsigned characters; a null text counts as empty.
inline int CompareNodeText(const char* a, const char* b) {
  return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

// A row of a processor's results: a text key and its main number. Nodes live in pool memory:
// create them with `new (pool) CAnalyzerStrNode` (or a subclass). `delete` on a node runs its
// destructor only, so lists that own nodes release what a node holds on the heap while the
// node's memory goes back with the pool.
class CAnalyzerStrNode : public HListSimpleNode<CAnalyzerStrNode> {
 public:
  CAnalyzerStrNode() = default;
  CAnalyzerStrNode(const CAnalyzerStrNode&) = delete;
  CAnalyzerStrNode& operator=(const CAnalyzerStrNode&) = delete;
  virtual ~CAnalyzerStrNode() = default;

  static void* operator new(std::size_t size, CAnalyzerMemoryManager& pool) {
    return pool.Alloc(size);
  }
  static void operator delete(void*, CAnalyzerMemoryManager&) noexcept {}
  static void operator delete(void*) noexcept {}

  int CompareKey(const CAnalyzerStrNode& other) const { return CompareNodeText(text, other.text); }
  // Stores a pooled copy of text as the node's key; only while the node is in no list.
  void SetText(std::string_view newText, CAnalyzerMemoryManager& pool) {
    text = pool.CopyText(newText);
  }

  int64_t value = 0;           // hits, visits, bytes ...: the numeric sort key
  const char* text = nullptr;  // the list key, a C string in pool memory
};

// A processor's interned text: each distinct text is stored once, in an HList keyed by text.
class CCustomTableSimpleStrNode : public HListSimpleNode<CCustomTableSimpleStrNode> {
 public:
  CCustomTableSimpleStrNode() = default;
  CCustomTableSimpleStrNode(const CCustomTableSimpleStrNode&) = delete;
  CCustomTableSimpleStrNode& operator=(const CCustomTableSimpleStrNode&) = delete;
  virtual ~CCustomTableSimpleStrNode() = default;

  static void* operator new(std::size_t size, CAnalyzerMemoryManager& pool) {
    return pool.Alloc(size);
  }
  static void operator delete(void*, CAnalyzerMemoryManager&) noexcept {}
  static void operator delete(void*) noexcept {}

  int CompareKey(const CCustomTableSimpleStrNode& other) const {
    return CompareNodeText(text, other.text);
  }
  // Copies text with its terminating zero into the pool and keeps the copy.
  void SetText(std::string_view newText, CAnalyzerMemoryManager& pool) {
    text = pool.CopyText(newText);
  }

  const char* text = nullptr;
};

}  // namespace qvx
