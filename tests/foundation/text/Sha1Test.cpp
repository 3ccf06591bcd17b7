#include <gtest/gtest.h>

#include <string>

#include "../../common/TempDir.h"
#include "foundation/text/Sha1.h"

namespace qvx {
namespace {

std::string Report(const Sha1Hasher& hasher) {
  char text[Sha1Hasher::kReportSize];
  EXPECT_TRUE(hasher.ReportHash(text));
  return text;
}

// Hashes the message fed in pieces of chunk bytes, so block boundaries fall everywhere.
std::string HashInChunks(const std::string& message, std::size_t chunk) {
  Sha1Hasher hasher;
  for (std::size_t pos = 0; pos < message.size(); pos += chunk) {
    hasher.Update(std::min(chunk, message.size() - pos), message.data() + pos);
  }
  hasher.Final();
  return Report(hasher);
}

TEST(Sha1, PublishedTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "DA 39 A3 EE 5E 6B 4B 0D 32 55 BF EF 95 60 18 90 AF D8 07 09"},
      {"abc", "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84 98 3E 44 1C 3B D2 6E BA AE 4A A1 F9 51 29 E5 E5 46 70 F1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "A4 9B 24 46 A0 2C 64 5B F4 19 F9 95 B6 70 91 25 3A 04 A2 59"},
      {std::string(1000000, 'a'), "34 AA 97 3C D4 C4 DA A4 F6 1E EB 2B DB AD 27 31 65 34 01 6F"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}}) {
      if (chunk == 1 && c.message.size() > 100000) continue;
      EXPECT_EQ(HashInChunks(c.message, chunk), c.digest)
          << "length " << c.message.size() << " chunk " << chunk;
    }
  }
}

TEST(Sha1, ResetAfterFinalStartsAFreshDigest) {
  Sha1Hasher hasher;
  hasher.Update(3, "xyz");
  hasher.Final();
  hasher.Reset();
  hasher.Update(3, "abc");
  hasher.Final();
  EXPECT_EQ(Report(hasher), "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D");
  EXPECT_FALSE(hasher.ReportHash(nullptr));
}

class Sha1FileHead : public test::TempDirTest {};

TEST_F(Sha1FileHead, DigestsAtMost2048BytesAndDropsTrailingZeros) {
  std::string big(5000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  const std::string bigPath = m_temp.WriteFile("big.log", big).string();
  const std::string zerosPath =
      m_temp.WriteFile("zeros.log", std::string("ab") + std::string(10, '\0')).string();

  auto expect = [](const std::string& bytes) {
    Sha1Hasher hasher;
    hasher.Update(bytes.size(), bytes.data());
    hasher.Final();
    return hasher.digest;
  };
  struct Case {
    std::string path;
    int64_t limit;
    bool keepZeros;
    int32_t count;
    std::string digested;
  };
  const Case cases[] = {
      {bigPath, 10000, false, 2048, big.substr(0, 2048)},
      {bigPath, 100, false, 100, big.substr(0, 100)},
      {zerosPath, 10000, false, 2, "ab"},
      {zerosPath, 10000, true, 12, std::string("ab") + std::string(10, '\0')},
  };
  for (const Case& c : cases) {
    int32_t count = 0;
    uint8_t digest[20];
    ASSERT_TRUE(Sha1OfFileHead(c.limit, count, digest, c.path, c.keepZeros));
    EXPECT_EQ(count, c.count);
    const auto wanted = expect(c.digested);
    EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), digest)) << c.path << " " << c.limit;
  }
}

TEST_F(Sha1FileHead, FailsForBadLimitMissingFileOrFolder) {
  const std::string path = m_temp.WriteFile("a.log", "abc").string();
  struct Case {
    std::string path;
    int64_t limit;
  };
  const Case cases[] = {
      {path, 0}, {path, -5}, {m_temp.Str() + "missing.log", 10}, {m_temp.Str(), 10}};
  for (const Case& c : cases) {
    int32_t count = 7;
    uint8_t digest[20];
    std::fill(std::begin(digest), std::end(digest), 0xFF);
    EXPECT_FALSE(Sha1OfFileHead(c.limit, count, digest, c.path, false)) << c.path;
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(
        std::all_of(std::begin(digest), std::end(digest), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
}  // namespace qvx
