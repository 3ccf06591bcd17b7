// CStringHashTrie: the library's dictionary from strings to 32-bit integers, a hash trie whose
// nodes have 256 slots picked by one byte of a CRC-32 of the key. A slot holds a short chain of
// entries or a child node for the next byte. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::chartpdf {

class CStringHashTrie {
 public:
  // A slot's chain is split into a child node once it holds this many entries.
  static constexpr int kMaxChain = 8;
  // Deepest node: every byte of the 32-bit hash has been used by then, so keys that still share
  // a slot share their whole hash and a further split could never separate them; their chain
  // grows instead.
  static constexpr int kMaxDepth = 3;

  // Case-insensitive (ASCII letters folded) unless caseSensitive.
  explicit CStringHashTrie(bool caseSensitive = false);
  CStringHashTrie(const CStringHashTrie&) = delete;
  CStringHashTrie& operator=(const CStringHashTrie&) = delete;
  virtual ~CStringHashTrie();

  // Stores a copy of key with value; an equal key already present gets the new value.
  void Add(std::string_view key, int32_t value);
  // The value of an equal key, or nothing.
  std::optional<int32_t> Find(std::string_view key) const;

  // CRC-32 (reflected polynomial 0xEDB88320, register started at 0xFFFFFFFF) of the bytes
  // without the final inversion: the empty key hashes to 0xFFFFFFFF.
  static uint32_t Crc32NoFinalXor(std::string_view bytes);

  // Slot kinds of the root node, for tests of the trie's shape.
  enum class SlotKind { Empty, Chain, Node };
  SlotKind RootSlot(int slot) const;

 protected:
  // The key's hash: the CRC of the key, upper-cased first when case-insensitive.
  virtual uint32_t HashOf(std::string_view key) const;

 private:
  struct Entry;
  struct Node;
  struct Slot {
    std::unique_ptr<Entry> chain;
    std::unique_ptr<Node> child;
  };
  struct Entry {
    std::string key;
    int32_t value;
    std::unique_ptr<Entry> next;
  };
  struct Node {
    int depth = 0;
    int occupied = 0;
    std::array<Slot, 256> slots;
  };

  static void FreeChains(Node& node);
  bool KeysEqual(std::string_view a, std::string_view b) const;
  void Insert(Node& node, uint32_t hash, std::string_view key, int32_t value);
  void InsertEntry(Node& node, uint32_t hash, std::unique_ptr<Entry> entry);

  bool m_caseSensitive;
  std::unique_ptr<Node> m_root;
};

}  // namespace qvx::chartpdf
