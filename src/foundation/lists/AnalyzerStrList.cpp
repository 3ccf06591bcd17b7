#include "foundation/lists/AnalyzerStrList.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "foundation/text/KeyedHash.h"

namespace qvx {
namespace {

// Short lists are searched through the ordered index alone; the hash table starts here.
constexpr int32_t kIndexFromCount = 64;
constexpr size_t kFirstIndexCapacity = 256;  // a power of two, above kIndexFromCount / 0.6

// The slot tag: 15 bits of the hash that the home slot does not use, with the tagged mark.
uint64_t TagOf(uint64_t hash) { return uint64_t{1} << 63 | (hash >> 32 & 0x7FFF) << 48; }

}  // namespace

CAnalyzerStrList::~CAnalyzerStrList() = default;

uint64_t CAnalyzerStrList::HashText(const char* text) {
  return HashLogText(std::string_view(text != nullptr ? text : ""));
}

CAnalyzerStrList::TextIndex::TextIndex(size_t capacity) : m_slots(capacity, Slot{0}) {}

// The slot holding text, or the empty slot where it would go.
size_t CAnalyzerStrList::TextIndex::SlotOf(const char* text, uint64_t hash) const {
  const size_t mask = m_slots.size() - 1;
  const uint64_t tag = TagOf(hash);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot s = m_slots[slot];
    if (s == 0) return slot;
    if (MayHold(s, tag) && CompareNodeText(NodeOf(s)->text, text) == 0) return slot;
  }
}

CAnalyzerStrNode* CAnalyzerStrList::TextIndex::Find(const char* text, uint64_t hash) const {
  const Slot s = m_slots[SlotOf(text, hash)];
  return s != 0 ? NodeOf(s) : nullptr;
}

void CAnalyzerStrList::TextIndex::AddIfAbsent(CAnalyzerStrNode* node, uint64_t hash) {
  Slot& s = m_slots[SlotOf(node->text, hash)];
  if (s != 0) return;
  s = MakeSlot(TagOf(hash), node);
  ++m_used;
}

void CAnalyzerStrList::TextIndex::AddAll(const TextIndex& other) {
  const size_t mask = m_slots.size() - 1;
  for (const Slot s : other.m_slots) {
    if (s == 0) continue;
    // The texts are distinct: only the first free slot from home is needed, no comparison.
    const uint64_t hash = HashText(NodeOf(s)->text);
    size_t slot = hash & mask;
    while (m_slots[slot] != 0) slot = (slot + 1) & mask;
    m_slots[slot] = MakeSlot(TagOf(hash), NodeOf(s));
    ++m_used;
  }
}

void CAnalyzerStrList::TextIndex::Replace(const CAnalyzerStrNode* node, uint64_t hash,
                                          CAnalyzerStrNode* replacement) {
  size_t slot = SlotOf(node->text, hash);
  if (m_slots[slot] == 0 || NodeOf(m_slots[slot]) != node) return;
  if (replacement != nullptr) {
    m_slots[slot] = MakeSlot(TagOf(hash), replacement);
    return;
  }
  // Backward-shift deletion: move later entries of the probe run into the gap so that every
  // remaining entry stays reachable from its home slot.
  const size_t mask = m_slots.size() - 1;
  --m_used;
  for (size_t next = (slot + 1) & mask;; next = (next + 1) & mask) {
    if (m_slots[next] == 0) break;
    const size_t home = HashText(NodeOf(m_slots[next])->text) & mask;
    // The entry at next must stay when its home lies cyclically within (slot, next].
    const bool homeInRange =
        slot <= next ? (home > slot && home <= next) : (home > slot || home <= next);
    if (homeInRange) continue;
    m_slots[slot] = m_slots[next];
    slot = next;
  }
  m_slots[slot] = Slot{0};
}

void CAnalyzerStrList::BuildIndex(size_t capacity) {
  auto index = std::make_unique<TextIndex>(capacity);
  if (m_index) {
    // Copied from the old table, whose slots are read in memory order: faster than walking the
    // list node by node, and each text keeps its first node.
    index->AddAll(*m_index);
  } else {
    // In list order, so each text maps to its first node.
    for (CAnalyzerStrNode* n = m_list.Head(); n != nullptr; n = n->next) {
      index->AddIfAbsent(n, HashText(n->text));
    }
  }
  m_index = std::move(index);
}

CAnalyzerStrNode* CAnalyzerStrList::Find(const char* text) {
  if (cacheLookups && lastHit != nullptr && CompareNodeText(lastHit->text, text) == 0) {
    return lastHit;
  }
  CAnalyzerStrNode* found = nullptr;
  if (m_index) {
    found = m_index->Find(text, HashText(text));
  } else {
    keyNode.text = text;
    found = m_list.Find(&keyNode);
    keyNode.text = nullptr;
  }
  if (cacheLookups && found != nullptr) lastHit = found;
  return found;
}

void CAnalyzerStrList::Insert(CAnalyzerStrNode* node) {
  m_list.Insert(node);
  ++count;
  if (m_index) {
    // Kept below 60 % full so probe runs stay short.
    if ((m_index->Size() + 1) * 5 > m_index->Capacity() * 3) BuildIndex(m_index->Capacity() * 2);
    m_index->AddIfAbsent(node, HashText(node->text));
  } else if (count >= kIndexFromCount) {
    BuildIndex(kFirstIndexCapacity);
  }
}

bool CAnalyzerStrList::Remove(CAnalyzerStrNode* node) {
  CAnalyzerStrNode* following = node != nullptr ? node->next : nullptr;
  if (!m_list.Remove(node)) return false;
  --count;
  if (lastHit == node) lastHit = nullptr;
  if (m_index) {
    // The text's first node is now the removed node's equal successor, if it has one.
    const bool equalNext =
        following != nullptr && CompareNodeText(following->text, node->text) == 0;
    m_index->Replace(node, HashText(node->text), equalNext ? following : nullptr);
  }
  return true;
}

}  // namespace qvx
