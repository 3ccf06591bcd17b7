#include "foundation/AnalyzerStrList.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace qvx {
namespace {

// Short lists are searched through the ordered index alone; the hash table starts here.
constexpr int32_t kIndexFromCount = 64;
constexpr size_t kFirstIndexCapacity = 256;  // a power of two, above kIndexFromCount / 0.6

uint32_t TagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32) | 1u; }

}  // namespace

CAnalyzerStrList::~CAnalyzerStrList() = default;

uint64_t CAnalyzerStrList::HashText(const char* text) {
  return std::hash<std::string_view>{}(std::string_view(text != nullptr ? text : ""));
}

CAnalyzerStrList::TextIndex::TextIndex(size_t capacity) : m_slots(capacity, Slot{0, 0, 0}) {}

// The slot holding text, or the empty slot where it would go.
size_t CAnalyzerStrList::TextIndex::SlotOf(const char* text, uint64_t hash) const {
  const size_t mask = m_slots.size() - 1;
  const uint32_t tag = TagOf(hash);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& s = m_slots[slot];
    if (s.tag == 0) return slot;
    if (s.tag == tag && CompareNodeText(s.Node()->text, text) == 0) return slot;
  }
}

CAnalyzerStrNode* CAnalyzerStrList::TextIndex::Find(const char* text, uint64_t hash) const {
  const Slot& s = m_slots[SlotOf(text, hash)];
  return s.tag != 0 ? s.Node() : nullptr;
}

void CAnalyzerStrList::TextIndex::AddIfAbsent(CAnalyzerStrNode* node, uint64_t hash) {
  Slot& s = m_slots[SlotOf(node->text, hash)];
  if (s.tag != 0) return;
  s.Set(TagOf(hash), node);
  ++m_used;
}

void CAnalyzerStrList::TextIndex::Replace(const CAnalyzerStrNode* node, uint64_t hash,
                                          CAnalyzerStrNode* replacement) {
  size_t slot = SlotOf(node->text, hash);
  if (m_slots[slot].tag == 0 || m_slots[slot].Node() != node) return;
  if (replacement != nullptr) {
    m_slots[slot].Set(m_slots[slot].tag, replacement);
    return;
  }
  // Backward-shift deletion: move later entries of the probe run into the gap so that every
  // remaining entry stays reachable from its home slot.
  const size_t mask = m_slots.size() - 1;
  --m_used;
  for (size_t next = (slot + 1) & mask;; next = (next + 1) & mask) {
    if (m_slots[next].tag == 0) break;
    const size_t home = HashText(m_slots[next].Node()->text) & mask;
    // The entry at next must stay when its home lies cyclically within (slot, next].
    const bool homeInRange =
        slot <= next ? (home > slot && home <= next) : (home > slot || home <= next);
    if (homeInRange) continue;
    m_slots[slot] = m_slots[next];
    slot = next;
  }
  m_slots[slot] = Slot{0, 0, 0};
}

void CAnalyzerStrList::BuildIndex(size_t capacity) {
  // Rebuilt from the list, not from the old table, so the old table goes first and the two are
  // never held at once.
  m_index.reset();
  m_index = std::make_unique<TextIndex>(capacity);
  // In list order, so each text maps to its first node.
  for (CAnalyzerStrNode* n = m_list.Head(); n != nullptr; n = n->next) {
    m_index->AddIfAbsent(n, HashText(n->text));
  }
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
    if ((m_index->Size() + 1) * 5 > m_index->Capacity() * 3) {
      BuildIndex(m_index->Capacity() * 2);  // includes node
    } else {
      m_index->AddIfAbsent(node, HashText(node->text));
    }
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
