/*
 * Stores and finds keys by using up their 32-bit hash one byte per level, lowest byte first. Add
 * hashes the key and Insert descends until it meets a slot without a child, where it updates an
 * equal key, extends the chain or splits it into a new node. Find follows the same path, so both
 * must rotate the hash by 8 bits at each step down. A slot holds either a chain or a child, not
 * both.
 */
#include "chartpdf/HashTrie.h"

#include <array>

namespace qvx::chartpdf {
namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // One step per bit of the byte, so that hashing later takes a single lookup per byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

uint32_t RotateRight(uint32_t value, int bits) {
  bits &= 31;
  // Zero is handled apart because shifting a 32-bit value by 32 is undefined.
  return bits == 0 ? value : (value >> bits) | (value << (32 - bits));
}

}  // namespace

CStringHashTrie::CStringHashTrie(bool caseSensitive) : m_caseSensitive(caseSensitive) {}

CStringHashTrie::~CStringHashTrie() {
  if (m_root) FreeChains(*m_root);
}

void CStringHashTrie::FreeChains(Node& node) {
  // The deepest nodes may hold long chains: free them entry by entry, so a long chain cannot
  // exhaust the stack through nested destructors.
  for (Slot& slot : node.slots) {
    if (slot.child) FreeChains(*slot.child);
    // Each entry gives up its next pointer before it is deleted, so its destructor has nothing
    // further to follow.
    std::unique_ptr<Entry> entry = std::move(slot.chain);
    while (entry) entry = std::move(entry->next);
  }
}

uint32_t CStringHashTrie::Crc32NoFinalXor(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Keys that KeysEqual accepts as equal must get the same hash here, or Find would look in the
// wrong slot; an override has to keep to this as well.
uint32_t CStringHashTrie::HashOf(std::string_view key) const {
  if (m_caseSensitive) return Crc32NoFinalXor(key);
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : key) {
    crc = kCrcTable[(crc ^ static_cast<unsigned char>(UpperAscii(c))) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

bool CStringHashTrie::KeysEqual(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  if (m_caseSensitive) return a == b;
  // Only ASCII letters are folded; bytes of other characters must match exactly.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

void CStringHashTrie::Add(std::string_view key, int32_t value) {
  if (!m_root) m_root = std::make_unique<Node>();
  Insert(*m_root, HashOf(key), key, value);
}

// Expects hash already rotated for this node's depth. A hash of 0x12345678 picks slot 0x78 in the
// root, 0x56 in its child, then 0x34 and 0x12.
void CStringHashTrie::Insert(Node& node, uint32_t hash, std::string_view key, int32_t value) {
  Slot& slot = node.slots[hash & 0xFF];
  if (slot.child) {
    Insert(*slot.child, RotateRight(hash, 8), key, value);
    return;
  }
  int length = 0;
  // Looks for a duplicate and counts the chain in one pass, so updating a key in a full chain does
  // not split it.
  for (Entry* e = slot.chain.get(); e != nullptr; e = e->next.get(), ++length) {
    if (KeysEqual(e->key, key)) {
      e->value = value;
      return;
    }
  }
  if (length == 0) ++node.occupied;
  if (length >= kMaxChain && node.depth < kMaxDepth) {
    auto child = std::make_unique<Node>();
    child->depth = node.depth + 1;
    std::unique_ptr<Entry> entry = std::move(slot.chain);
    while (entry) {
      std::unique_ptr<Entry> next = std::move(entry->next);
      // Hashes are not stored, so the full hash is computed again and turned by all levels at
      // once: 16 bits for a child at depth 2.
      const uint32_t own = RotateRight(HashOf(entry->key), 8 * child->depth);
      InsertEntry(*child, own, std::move(entry));
      entry = std::move(next);
    }
    // If all the moved entries landed in this key's slot, this call splits again, one level
    // deeper, until kMaxDepth stops it.
    Insert(*child, RotateRight(hash, 8), key, value);
    slot.child = std::move(child);
    return;
  }
  auto entry = std::make_unique<Entry>();
  entry->key = std::string(key);
  entry->value = value;
  entry->next = std::move(slot.chain);
  slot.chain = std::move(entry);
}

void CStringHashTrie::InsertEntry(Node& node, uint32_t hash, std::unique_ptr<Entry> entry) {
  // Used only while splitting: the keys are distinct and fewer than kMaxChain + 1, so no slot of
  // the new node needs splitting itself.
  Slot& slot = node.slots[hash & 0xFF];
  if (!slot.chain) ++node.occupied;
  entry->next = std::move(slot.chain);
  slot.chain = std::move(entry);
}

std::optional<int32_t> CStringHashTrie::Find(std::string_view key) const {
  if (!m_root) return std::nullopt;
  uint32_t hash = HashOf(key);
  const Node* node = m_root.get();
  for (;;) {
    const Slot& slot = node->slots[hash & 0xFF];
    if (slot.child) {
      node = slot.child.get();
      hash = RotateRight(hash, 8);
      continue;
    }
    for (const Entry* e = slot.chain.get(); e != nullptr; e = e->next.get()) {
      if (KeysEqual(e->key, key)) return e->value;
    }
    return std::nullopt;
  }
}

CStringHashTrie::SlotKind CStringHashTrie::RootSlot(int slot) const {
  // Slot numbers out of range, like a trie with no root yet, count as empty.
  if (!m_root || slot < 0 || slot > 255) return SlotKind::Empty;
  const Slot& s = m_root->slots[static_cast<std::size_t>(slot)];
  if (s.child) return SlotKind::Node;
  return s.chain ? SlotKind::Chain : SlotKind::Empty;
}

}  // namespace qvx::chartpdf
