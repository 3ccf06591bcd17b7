#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chartpdf/HashTrie.h"

namespace qvx::chartpdf {
namespace {

TEST(HashTrieTest, Crc32WithoutFinalInversion) {
  struct Case {
    const char* key;
    uint32_t crc;
  };
  // The usual CRC-32 of "123456789" is 0xCBF43926; without the final inversion it is its
  // complement.
  for (const Case& c :
       {Case{"", 0xFFFFFFFFu}, Case{"123456789", ~0xCBF43926u}, Case{"a", ~0xE8B7BE43u}}) {
    EXPECT_EQ(CStringHashTrie::Crc32NoFinalXor(c.key), c.crc) << c.key;
  }
}

TEST(HashTrieTest, AddFindAndReplace) {
  CStringHashTrie insensitive;
  insensitive.Add("ReportBegin", 1);
  insensitive.Add("ReportBegin", 7);
  EXPECT_EQ(insensitive.Find("ReportBegin"), 7);
  EXPECT_EQ(insensitive.Find("reportbegin"), 7);  // case-insensitive by default
  insensitive.Add("REPORTBEGIN", 9);              // the same key: one entry, new value
  EXPECT_EQ(insensitive.Find("ReportBegin"), 9);
  EXPECT_FALSE(insensitive.Find("ReportEnd"));

  CStringHashTrie sensitive(true);
  sensitive.Add("ReportBegin", 1);
  EXPECT_EQ(sensitive.Find("ReportBegin"), 1);
  EXPECT_FALSE(sensitive.Find("reportbegin"));
  // Only ASCII letters fold: other bytes must match exactly.
  insensitive.Add("\xC3\xA4", 3);
  EXPECT_FALSE(insensitive.Find("\xC3\x84"));

  CStringHashTrie empty;
  EXPECT_FALSE(empty.Find(""));
}

TEST(HashTrieTest, EmptyKeyLivesInSlot255) {
  CStringHashTrie trie;
  trie.Add("", 42);
  EXPECT_EQ(trie.Find(""), 42);
  EXPECT_EQ(trie.RootSlot(255), CStringHashTrie::SlotKind::Chain);
  for (int slot = 0; slot < 255; ++slot) {
    ASSERT_EQ(trie.RootSlot(slot), CStringHashTrie::SlotKind::Empty) << slot;
  }
}

// Keys "k0", "k1", ... whose hashes share the lowest byte with the first one.
std::vector<std::string> KeysSharingLowByte(std::size_t count) {
  std::vector<std::string> keys;
  uint32_t low = 0;
  for (int i = 0; keys.size() < count; ++i) {
    const std::string key = "k" + std::to_string(i);
    const uint32_t hash = CStringHashTrie::Crc32NoFinalXor(key);
    if (keys.empty()) low = hash & 0xFF;
    if ((hash & 0xFF) == low) keys.push_back(key);
  }
  return keys;
}

TEST(HashTrieTest, NinthKeyInASlotSplitsItIntoANode) {
  const std::vector<std::string> keys = KeysSharingLowByte(9);
  const int slot = static_cast<int>(CStringHashTrie::Crc32NoFinalXor(keys[0]) & 0xFF);
  CStringHashTrie trie(true);
  for (std::size_t i = 0; i < 8; ++i) trie.Add(keys[i], static_cast<int32_t>(i));
  EXPECT_EQ(trie.RootSlot(slot), CStringHashTrie::SlotKind::Chain);
  trie.Add(keys[0], 100);  // replacing a value never splits
  EXPECT_EQ(trie.RootSlot(slot), CStringHashTrie::SlotKind::Chain);
  trie.Add(keys[8], 8);
  EXPECT_EQ(trie.RootSlot(slot), CStringHashTrie::SlotKind::Node);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(trie.Find(keys[i]), i == 0 ? 100 : static_cast<int32_t>(i)) << keys[i];
  }
  EXPECT_FALSE(trie.Find("k-absent"));
}

// A dictionary whose keys all hash alike: no split can separate them.
class CCollidingTrie : public CStringHashTrie {
 protected:
  uint32_t HashOf(std::string_view) const override { return 0x12345678u; }
};

TEST(HashTrieTest, KeysWithOneWholeHashStayFindable) {
  CCollidingTrie trie;
  for (int i = 0; i < 200; ++i) trie.Add("key" + std::to_string(i), i);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(trie.Find("key" + std::to_string(i)), i);
  EXPECT_EQ(trie.RootSlot(0x78), CStringHashTrie::SlotKind::Node);
}

TEST(HashTrieTest, ManyKeys) {
  CStringHashTrie trie;
  for (int i = 0; i < 20000; ++i) trie.Add("Tag" + std::to_string(i), i);
  for (int i = 0; i < 20000; i += 7) ASSERT_EQ(trie.Find("TAG" + std::to_string(i)), i);
}

}  // namespace
}  // namespace qvx::chartpdf
