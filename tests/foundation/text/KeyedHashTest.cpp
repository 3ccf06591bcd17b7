// HashLogText against texts made to collide under an unkeyed hash: the multiply-xorshift step
// over 8-byte blocks is a bijection for every block, so one block chosen per text brings any
// number of texts to one state. Keyed, they spread like random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/text/KeyedHash.h"

namespace qvx {
namespace {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;

uint64_t Step(uint64_t h, uint64_t block) {
  h = (h ^ block) * kMul;
  return h ^ (h >> 29);
}

// The value h ^ block must have for Step to give state.
uint64_t BeforeStep(uint64_t state) {
  uint64_t x = state;
  for (int i = 0; i < 3; ++i) x = state ^ (x >> 29);
  uint64_t inverse = kMul;  // Newton's iteration for the inverse modulo 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  return x * inverse;
}

// count texts of four blocks that all end in one state of Step (so every hash made of these
// steps, the length and a final mix gives them one value).
std::vector<std::string> CollidingTexts(std::size_t count) {
  std::mt19937_64 random(7);
  const uint64_t needed = BeforeStep(0x0123456789ABCDEFULL);
  std::vector<std::string> texts;
  for (std::size_t n = 0; n < count; ++n) {
    uint64_t blocks[4];
    uint64_t h = 32 * kMul;
    for (int i = 0; i < 3; ++i) {
      blocks[i] = random();
      h = Step(h, blocks[i]);
    }
    blocks[3] = h ^ needed;
    EXPECT_EQ(Step(h, blocks[3]), 0x0123456789ABCDEFULL);
    std::string text(32, '\0');
    std::memcpy(text.data(), blocks, 32);
    texts.push_back(text);
  }
  return texts;
}

TEST(KeyedHash, TextsOfOneUnkeyedStateSpreadOverTheSlots) {
  const std::vector<std::string> texts = CollidingTexts(4096);
  std::unordered_set<uint64_t> hashes;
  std::vector<int> homes(8192);  // the home slots of a table twice as large, as the tables keep
  for (const std::string& text : texts) {
    const uint64_t h = HashLogText(text);
    EXPECT_EQ(h, HashLogText(text));  // the same text, the same value all run long
    hashes.insert(h);
    ++homes[h & (homes.size() - 1)];
  }
  EXPECT_EQ(hashes.size(), texts.size());
  // Random texts put at most about 6 in one home slot; one crafted family would put all 4096.
  EXPECT_LE(*std::max_element(homes.begin(), homes.end()), 12);
}

TEST(KeyedHash, EachSecretIsDrawnAnew) {
  const LogHashSecret a = MakeLogHashSecret();
  const LogHashSecret b = MakeLogHashSecret();
  EXPECT_NE(std::memcmp(a.bytes, b.bytes, LogHashSecret::kSize), 0);
}

}  // namespace
}  // namespace qvx
