/*
 * Checks a cache that maps a log format and path to time range values, with a stamp that tells
 * whether the log is still the one that was measured. Most tests store values in one
 * CTimeRangeCache, save it, and load a second object from the same folder, so that nothing but
 * TimeRangeCache.dat links the two. Others write damaged bytes to that file, or compare its bytes
 * with a record built by hand. The fixture's temporary folder keeps the tests apart, and the
 * values are derived from a seed so that an entry can be recognised.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/TempDir.h"
#include "loginput/TimeRangeCache.h"
#include "profile/sources/LogFormat.h"

namespace qvx {
namespace {

class TimeRangeCacheTest : public test::TempDirTest {
 protected:
  std::string Folder() const { return m_temp.Str() + "cache/"; }
  std::string FilePath() const { return Folder() + "TimeRangeCache.dat"; }

  // Gives the fields different values for the seeds used here, so swapped fields or entries show
  // up. Seed 7 gives firstTime 7, lastTime 1007, rangeInfo 70 to 74 and extra -7.
  static TimeRangeValues Values(int32_t seed) {
    TimeRangeValues v;
    v.firstTime = seed;
    v.lastTime = seed + 1000;
    for (int i = 0; i < 5; ++i) v.rangeInfo[static_cast<std::size_t>(i)] = seed * 10 + i;
    v.extra = -seed;
    return v;
  }
  static LogFormat Apache() {
    LogFormat f;
    f.Format = LogFormat::kApache;
    f.FormatSubType = LogFormat::kPresetCombined;
    return f;
  }
  static LogFormat W3C() {
    LogFormat f;
    f.Format = LogFormat::kIIS;
    return f;
  }
};

// Compares field by field with EXPECT, so one failure reports all the fields that differ.
void ExpectSameValues(const TimeRangeValues& a, const TimeRangeValues& b) {
  EXPECT_EQ(a.firstTime, b.firstTime);
  EXPECT_EQ(a.lastTime, b.lastTime);
  EXPECT_EQ(a.rangeInfo, b.rangeInfo);
  EXPECT_EQ(a.extra, b.extra);
}

TEST_F(TimeRangeCacheTest, LookupNeedsSameFormatAndStamp) {
  CTimeRangeCache cache(Folder());
  cache.Store(Apache(), "/logs/a.log", "100 1700000000", Values(7));
  TimeRangeValues out;
  // None of these three misses may remove the entry, since the lookup after them must still find
  // it. That sets them apart from the changed stamp further down.
  EXPECT_FALSE(cache.Lookup(W3C(), "/logs/a.log", "100 1700000000", out));
  EXPECT_FALSE(cache.Lookup(Apache(), "", "100 1700000000", out));
  EXPECT_FALSE(cache.Lookup(Apache(), "/logs/a.log", "", out));
  ASSERT_TRUE(cache.Lookup(Apache(), "/logs/a.log", "100 1700000000", out));
  ExpectSameValues(out, Values(7));

  // The file changed: a miss that also drops the stale entry, so it is not saved again.
  EXPECT_FALSE(cache.Lookup(Apache(), "/logs/a.log", "120 1700000100", out));
  EXPECT_EQ(cache.GetCount(), 0);
  ASSERT_TRUE(cache.Save());
  CTimeRangeCache reloaded(Folder());
  reloaded.Load();
  EXPECT_EQ(reloaded.GetCount(), 0);

  // Storing again under a new stamp replaces the values of the one entry.
  cache.Store(Apache(), "/logs/a.log", "1 1", Values(1));
  cache.Store(Apache(), "/logs/a.log", "2 2", Values(2));
  EXPECT_EQ(cache.GetCount(), 1);
  ASSERT_TRUE(cache.Lookup(Apache(), "/logs/a.log", "2 2", out));
  ExpectSameValues(out, Values(2));
}

TEST_F(TimeRangeCacheTest, DropsLeastRecentlyUsedBeyondMaximum) {
  CTimeRangeCache cache(Folder());
  cache.SetMaxItemCount(3);
  TimeRangeValues out;
  // Five stores with room for three leave 3, 4 and 5. Looking up 3 makes the order 4, 5, 3 from
  // oldest to newest, so storing 6 pushes out 4 and not 3.
  for (int i = 1; i <= 5; ++i) cache.Store(Apache(), "/l/" + std::to_string(i), "s", Values(i));
  EXPECT_EQ(cache.GetCount(), 3);
  EXPECT_FALSE(cache.Lookup(Apache(), "/l/2", "s", out));
  ASSERT_TRUE(cache.Lookup(Apache(), "/l/3", "s", out));  // now the newest
  cache.Store(Apache(), "/l/6", "s", Values(6));
  EXPECT_TRUE(cache.Lookup(Apache(), "/l/3", "s", out));
  EXPECT_FALSE(cache.Lookup(Apache(), "/l/4", "s", out));
  EXPECT_TRUE(cache.Lookup(Apache(), "/l/5", "s", out));

  // A maximum of zero or less is replaced by 10 rather than taken as "keep nothing".
  for (int32_t n : {0, -4}) {
    cache.SetMaxItemCount(n);
    EXPECT_EQ(cache.GetMaxItemCount(), 10) << n;
  }
}

TEST_F(TimeRangeCacheTest, FileHasDocumentedLayoutAndRoundTrips) {
  CTimeRangeCache cache(Folder());
  LogFormat noKey;  // automatic format: empty key, so the key is just the path
  ASSERT_EQ(noKey.GetKey(), "");
  cache.Store(noKey, "/a", "st", Values(1));
  cache.Store(Apache(), "/b", "stamp2", Values(2));
  ASSERT_TRUE(cache.Save());
  EXPECT_FALSE(cache.IsChanged());

  const std::string bytes = test::TempDir::ReadFile(FilePath());
  // Numbers are little-endian: the version 2, then the record length, key length, key, stamp
  // length, stamp and eight 32-bit values. The record length does not count its own two bytes: 2 +
  // 2 + 2 + 2 + 32 = 40, or 0x28. The string sizes are given explicitly because the literals hold
  // zero bytes, where a plain C string would end.
  const std::string firstRecord =
      std::string("\x02\x00", 2) + std::string("\x28\x00\x02\x00/a\x02\x00st", 10) +
      std::string("\x01\x00\x00\x00\xE9\x03\x00\x00", 8) +
      std::string(
          "\x0A\x00\x00\x00\x0B\x00\x00\x00\x0C\x00\x00\x00\x0D\x00\x00\x00"
          "\x0E\x00\x00\x00",
          20) +
      std::string("\xFF\xFF\xFF\xFF", 4);
  ASSERT_GE(bytes.size(), firstRecord.size());
  EXPECT_EQ(bytes.substr(0, firstRecord.size()), firstRecord);

  // Loading keeps the recency order: with room for one entry only the newer one survives.
  CTimeRangeCache reloaded(Folder());
  // The limit has to be set before Load, as it is the loading itself that must drop the older
  // record.
  reloaded.SetMaxItemCount(1);
  reloaded.Load();
  TimeRangeValues out;
  EXPECT_FALSE(reloaded.Lookup(noKey, "/a", "st", out));
  ASSERT_TRUE(reloaded.Lookup(Apache(), "/b", "stamp2", out));
  ExpectSameValues(out, Values(2));
  EXPECT_TRUE(reloaded.IsLoaded());
}

TEST_F(TimeRangeCacheTest, LeavesOutRecordsOf4000BytesOrMore) {
  CTimeRangeCache cache(Folder());
  LogFormat noKey;
  // The limit counts the whole record with its length field: 2 + 2 + 3000 + 2 + 961 + 32 = 3,999.
  // One more stamp byte makes 4,000, and that record is left out while Save still succeeds.
  cache.Store(noKey, std::string(3000, 'p'), std::string(961, 's'), Values(1));  // 3,999 bytes
  cache.Store(noKey, std::string(3000, 'q'), std::string(962, 's'), Values(2));  // 4,000 bytes
  ASSERT_TRUE(cache.Save());
  CTimeRangeCache reloaded(Folder());
  reloaded.Load();
  TimeRangeValues out;
  EXPECT_TRUE(reloaded.Lookup(noKey, std::string(3000, 'p'), std::string(961, 's'), out));
  EXPECT_FALSE(reloaded.Lookup(noKey, std::string(3000, 'q'), std::string(962, 's'), out));
}

TEST_F(TimeRangeCacheTest, DamagedFilesLoadWhatComesBeforeTheDamage) {
  CTimeRangeCache writer(Folder());
  LogFormat noKey;
  for (int i = 0; i < 3; ++i) writer.Store(noKey, "/f" + std::to_string(i), "s", Values(i));
  ASSERT_TRUE(writer.Save());
  const std::string good = test::TempDir::ReadFile(FilePath());
  // The 2 is the version at the start of the file. Dividing by three works because the keys and
  // stamps are equally long: each record takes 2 + 2 + 3 + 2 + 1 + 32 = 42 bytes, so the second
  // one starts at offset 44.
  const std::size_t recordSize = (good.size() - 2) / 3;

  struct Case {
    const char* name;
    std::string content;
    int32_t expectedCount;
  };
  std::string badLength = good;
  badLength[2 + recordSize] = '\x00';  // second record claims length 0
  badLength[3 + recordSize] = '\x00';
  std::string badKey = good;
  badKey[4 + recordSize] = '\xFF';  // key length beyond its record
  std::string version1 = good;
  version1[0] = '\x01';
  // Reading stops at the first bad record, so damage in the second leaves a count of 1 although
  // the third is intact. A repeated record replaces the entry with the same key, which keeps the
  // count at 3.
  const Case cases[] = {
      {"whole", good, 3},
      {"first record repeated", good + good.substr(2, recordSize), 3},
      {"cut in third record", good.substr(0, good.size() - 5), 2},
      {"zero record length", badLength, 1},
      {"key longer than record", badKey, 1},
      {"version 1", version1, 0},
      {"one byte", "\x02", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    m_temp.WriteFile("cache/TimeRangeCache.dat", c.content);
    CTimeRangeCache cache(Folder());
    cache.Load();
    EXPECT_EQ(cache.GetCount(), c.expectedCount) << c.name;
    EXPECT_FALSE(cache.IsChanged()) << c.name;
  }
}

TEST_F(TimeRangeCacheTest, FailedSaveStaysChanged) {
  // A plain file stands where the cache folder should be, so the cache file cannot be created
  // under it.
  m_temp.WriteFile("notafolder", "x");
  CTimeRangeCache cache(m_temp.Str() + "notafolder/");
  cache.Store(LogFormat(), "/a", "s", Values(1));
  EXPECT_FALSE(cache.Save());
  EXPECT_TRUE(cache.IsChanged());
}

TEST_F(TimeRangeCacheTest, ReloadIfMovedReadsAnotherWritersFile) {
  CTimeRangeCache mine(Folder());
  // Loads while there is no file yet, so the one entry counted at the end can only come from the
  // reload.
  mine.Load();
  CTimeRangeCache other(Folder());
  other.Store(LogFormat(), "/other/log", "s", Values(3));
  ASSERT_TRUE(other.Save());
  mine.ReloadIfMoved();
  EXPECT_EQ(mine.GetCount(), 1);
}

TEST_F(TimeRangeCacheTest, DefaultFolderIsLogCacheOfTheDataRoot) {
  CTimeRangeCache cache;
  EXPECT_EQ(cache.GetFolder(), DataRoot() + "LogCache/");
  // The folder is given without a final slash, and SetFolder has to add it.
  cache.SetFolder(m_temp.Str() + "elsewhere");
  EXPECT_EQ(cache.GetFolder(), m_temp.Str() + "elsewhere/");
}

}  // namespace
}  // namespace qvx
