// Ordered list of analyzer nodes keyed by text, with a node count and an optional cache of the
// last lookup. Belongs to one processor; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/lists/AnalyzerStrNode.h"
#include "foundation/lists/HList.h"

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
  // addressing with linear probing; a slot holds the node and 15 bits of the text's hash, so most
  // probes of other texts are told apart without reading their node.
  class TextIndex {
   public:
    explicit TextIndex(size_t capacity);
    CAnalyzerStrNode* Find(const char* text, uint64_t hash) const;
    // Adds node unless a node with its text is already there.
    void AddIfAbsent(CAnalyzerStrNode* node, uint64_t hash);
    // Makes the text's entry point at replacement, or drops it when replacement is null.
    void Replace(const CAnalyzerStrNode* node, uint64_t hash, CAnalyzerStrNode* replacement);
    // Adds every entry of other (whose texts are all distinct and absent here).
    void AddAll(const TextIndex& other);
    size_t Size() const { return m_used; }
    size_t Capacity() const { return m_slots.size(); }

   private:
    // 8 bytes, so a probe reads one place. Zero is an empty slot. User-space addresses of 64-bit
    // Linux have the top bit clear and normally fit in 48 bits: such a node is stored with the
    // top bit set and the tag in bits 48 to 62. A node above 48 bits is stored as its plain
    // address (top bit clear, no tag) and is always compared by its text.
    using Slot = uint64_t;
    static constexpr uint64_t kTagged = uint64_t{1} << 63;
    static constexpr uint64_t kAddressMask = (uint64_t{1} << 48) - 1;
    static CAnalyzerStrNode* NodeOf(Slot s) {
      return reinterpret_cast<CAnalyzerStrNode*>(
          static_cast<uintptr_t>((s & kTagged) != 0 ? s & kAddressMask : s));
    }
    // Whether s may hold a node with this tag (a plain address may hold any).
    static bool MayHold(Slot s, uint64_t tag) {
      return (s & kTagged) == 0 || (s & ~kAddressMask) == tag;
    }
    static Slot MakeSlot(uint64_t tag, const CAnalyzerStrNode* node) {
      const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node));
      return (bits & ~kAddressMask) == 0 ? tag | bits : bits;
    }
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
