/*
 * Exercises a cache that maps IPv4 addresses to host names and keeps them in a binary file, here
 * inside a temporary folder. Names enter through Add, Save writes them out, and Load or
 * ReloadIfMoved brings them into another cache object on the same path. Some tests write the file
 * by hand to control the times and lengths in it.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "../common/TempDir.h"
#include "loginput/DNSCache.h"

namespace qvx {
namespace {

class DNSCacheTest : public test::TempDirTest {
 protected:
  std::string Path() const { return m_temp.Str() + "DNSCache.dat"; }
};

// Builds one file record: address and time as four bytes each, lowest byte first, then a length
// byte and the name without a terminator. The length byte limits names to 255 bytes.
std::string Record(uint32_t address, int32_t time, const std::string& name) {
  std::string r;
  for (int i = 0; i < 4; ++i) r += static_cast<char>((address >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i)
    r += static_cast<char>((static_cast<uint32_t>(time) >> (8 * i)) & 0xFF);
  r += static_cast<char>(name.size());
  return r + name;
}

TEST_F(DNSCacheTest, FirstNameStaysAndAddressZeroIsNeverFound) {
  CDNSCache cache(Path());
  EXPECT_TRUE(cache.Add(0x0100000A, "one.example"));
  EXPECT_FALSE(cache.Add(0x0100000A, "two.example"));
  EXPECT_EQ(cache.GetHostName(0x0100000A), "one.example");
  EXPECT_TRUE(cache.IsChanged());
  EXPECT_FALSE(cache.Contains(0));
  EXPECT_EQ(cache.GetHostName(0), "");
  EXPECT_EQ(cache.GetHostName(0x0200000A), "");
}

TEST_F(DNSCacheTest, SaveAndLoadKeepNamesUpTo189Bytes) {
  CDNSCache cache(Path());
  cache.Add(1, std::string(150, 'a'));
  cache.Add(2, std::string(189, 'b'));
  cache.Add(3, std::string(190, 'c'));
  ASSERT_TRUE(cache.Save());
  EXPECT_FALSE(cache.IsChanged());
  const std::string bytes = test::TempDir::ReadFile(Path());
  // Two records of 9 header bytes plus their names, 357 bytes in total; the 190-byte name was not
  // written.
  EXPECT_EQ(bytes.size(), 9u + 150 + 9 + 189);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x00\x00\x00", 4));  // little-endian address

  CDNSCache loaded(Path());
  loaded.Load(true, 7);
  EXPECT_EQ(loaded.GetHostName(1), std::string(150, 'a'));
  EXPECT_EQ(loaded.GetHostName(2), std::string(189, 'b'));
  EXPECT_FALSE(loaded.Contains(3));
  EXPECT_FALSE(loaded.IsChanged());
}

TEST_F(DNSCacheTest, LoadDropsExpiredOversizedAndCutOffRecords) {
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  // With a limit of 30 days, 31 days is too old, and a time 40 days ahead is refused as well.
  // Record 5 must still be found after the 200-byte name is skipped. Record 6 has 16 bytes and is
  // cut to 12, in the middle of its name.
  std::string file =
      Record(1, now - 31 * 86400, "old.example") + Record(2, now - 86400, "fresh.example") +
      Record(3, now, std::string(200, 'x')) + Record(4, now + 40 * 86400, "future.example") +
      Record(5, now, "also.fresh") + Record(6, now, "cut-off").substr(0, 12);
  m_temp.WriteFile("DNSCache.dat", file);
  CDNSCache cache(Path());
  cache.Load(true, 30);
  EXPECT_FALSE(cache.Contains(1));
  EXPECT_EQ(cache.GetHostName(2), "fresh.example");
  EXPECT_FALSE(cache.Contains(3));
  EXPECT_FALSE(cache.Contains(4));
  EXPECT_EQ(cache.GetHostName(5), "also.fresh");
  EXPECT_FALSE(cache.Contains(6));
  CDNSCache keepAll(Path());
  // With false as the first argument, age no longer matters, so both the old and the future record
  // stay.
  keepAll.Load(false, 30);
  EXPECT_TRUE(keepAll.Contains(1));
  EXPECT_TRUE(keepAll.Contains(4));
}

TEST_F(DNSCacheTest, AFolderWhereTheFileShouldBeLoadsNothing) {
  std::filesystem::create_directory(Path());
  CDNSCache cache(Path());
  EXPECT_NO_THROW(cache.Load(true, 7));
  EXPECT_FALSE(cache.Contains(1));
  cache.Add(1, "one.example");
  EXPECT_FALSE(cache.Save());
}

TEST_F(DNSCacheTest, ReloadIfMovedPicksUpAnotherWriter) {
  CDNSCache first(Path());
  first.Load(true, 7);
  EXPECT_EQ(first.Size(), 0u);
  CDNSCache other(Path());
  other.Add(9, "other.example");
  ASSERT_TRUE(other.Save());
  first.ReloadIfMoved(true, 7);
  EXPECT_EQ(first.GetHostName(9), "other.example");

  CDNSCache broken(m_temp.Str() + "missing-folder/DNSCache.dat");
  broken.Add(1, "a.example");
  EXPECT_FALSE(broken.Save());
  // A failed save must keep the changed mark, or the new names would look as if they were stored.
  EXPECT_TRUE(broken.IsChanged());
}

}  // namespace
}  // namespace qvx
