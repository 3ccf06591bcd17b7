// Ordered list of analyzer nodes keyed by text, with a node count and an optional cache of the
// last lookup. Belongs to one processor; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/AnalyzerStrNode.h"
#include "foundation/HList.h"

namespace qvx {

class CAnalyzerStrList {
 public:
  explicit CAnalyzerStrList(bool cache = false) : cacheLookups(cache) {}
  CAnalyzerStrList(const CAnalyzerStrList&) = delete;
  CAnalyzerStrList& operator=(const CAnalyzerStrList&) = delete;
  // Runs every node's destructor; the nodes' pool memory is not released, so the list must be
  // destroyed before its pool is freed.
  ~CAnalyzerStrList();

  // The first node in list order whose text equals text byte for byte, or null. With
  // cacheLookups set, a repeated text is answered from the last node found without searching.
  CAnalyzerStrNode* Find(const char* text);
  // Inserts node (its text set, in no list) after the nodes with an equal text and counts it.
  // The list takes ownership: its destructor runs the node's destructor.
  void Insert(CAnalyzerStrNode* node);
  // Unlinks this very node (not deleted; its destructor is now the caller's); false when it is
  // not in the list. A removed node is never answered from the lookup cache afterwards.
  bool Remove(CAnalyzerStrNode* node);

  // The nodes in ascending text order: walk from Head() along `next`.
  CAnalyzerStrNode* Head() const { return m_list.Head(); }
  // The ordered list itself, for searches from a key on (HList::Locate). Change the list only
  // through Insert and Remove, so the count and the lookup structures stay exact.
  const HList<CAnalyzerStrNode>& List() const { return m_list; }

 private:
  // Lists that grow long also keep a hash table from text to the first node with that text, so
  // a lookup costs a few memory reads instead of a descent through the ordered index. Open
  // addressing with linear probing; a slot holds the node and 32 bits of the text's hash, so most
  // probes of other texts are told apart without reading their node.
  class TextIndex {
   public:
    explicit TextIndex(size_t capacity);
    CAnalyzerStrNode* Find(const char* text, uint64_t hash) const;
    // Adds node unless a node with its text is already there.
    void AddIfAbsent(CAnalyzerStrNode* node, uint64_t hash);
    // Makes the text's entry point at replacement, or drops it when replacement is null.
    void Replace(const CAnalyzerStrNode* node, uint64_t hash, CAnalyzerStrNode* replacement);
    size_t Size() const { return m_used; }
    size_t Capacity() const { return m_slots.size(); }

   private:
    // 12 bytes: the tag and the node pointer in two halves, so a probe reads one place.
    struct Slot {
      uint32_t tag;  // 0: empty
      uint32_t low;
      uint32_t high;
      CAnalyzerStrNode* Node() const {
        return reinterpret_cast<CAnalyzerStrNode*>(
            static_cast<uintptr_t>(uint64_t{high} << 32 | low));
      }
      void Set(uint32_t newTag, CAnalyzerStrNode* node) {
        const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node));
        tag = newTag;
        low = static_cast<uint32_t>(bits);
        high = static_cast<uint32_t>(bits >> 32);
      }
    };
    size_t SlotOf(const char* text, uint64_t hash) const;
    std::vector<Slot> m_slots;
    size_t m_used = 0;
  };
  static uint64_t HashText(const char* text);
  void BuildIndex(size_t capacity);

  HList<CAnalyzerStrNode> m_list;  // ascending by text, owns its nodes

 public:
  int32_t count = 0;  // nodes in the list; kept exact by Insert and Remove
  bool cacheLookups;
  CAnalyzerStrNode keyNode;  // the probe of ordered lookups; its text is set only during one
  CAnalyzerStrNode* lastHit = nullptr;

 private:
  std::unique_ptr<TextIndex> m_index;
};

}  // namespace qvx
