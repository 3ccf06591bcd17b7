/*
 * Checks the set of log file states at three levels: the bytes of one encoded state, the set in
 * memory, and its round trip through a database. A state travels from Set through Save into one
 * record of stream "1\1.dat", and Load decodes the records back into a set. Save writes to an open
 * database, and the tests close and reopen that database before they read the result. The last
 * test puts hand-made records into the stream to see where Load stops.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "../DbTestUtil.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/database/LogFileStateSet.h"

namespace qvx {
namespace {

class LogFileStateSetTest : public test::TempDirTest {
 protected:
  std::string DbPath() const { return m_temp.Str() + "p.db"; }
  // Follows the set's linked list and brackets each key, so that order, number and even an empty
  // key show in one string.
  static std::string Keys(const LogFileStateSet& set) {
    std::string keys;
    for (const LogFileState* s = set.First(); s != nullptr; s = s->next) keys += "[" + s->key + "]";
    return keys;
  }
};

TEST_F(LogFileStateSetTest, StoredFormByteForByte) {
  // The fields get values that differ in sign, byte order or position, so swapped or wrongly sized
  // fields change the expected bytes.
  LogFileState s;
  s.key = "/logs/a.log";
  s.linesLow = 0x01020304;
  s.linesHigh = 5;
  s.size = -2;
  s.downloaded = true;
  s.complete = false;
  s.noHitYet = true;
  for (int i = 0; i < 20; ++i) s.digest[i] = static_cast<uint8_t>(0xA0 + i);
  s.digestLength = -1;
  s.writeTime = 0x0102030405060708ULL;
  std::string expected = "/logs/a.log";
  expected += '\0';
  // The length is given because the literal holds NULs, at which a plain C string would end. The
  // two 32-bit halves of the line count share one 8-byte field, low half first.
  expected += std::string("\x04\x03\x02\x01\x05\0\0\0", 8);
  expected += "\xFE" + std::string(7, '\xFF');  // -2
  expected += std::string("\x01\0\0\0\0\0\0\0", 8);
  // This is "complete": each of the three flags takes a full 8 bytes, zero for false.
  expected += std::string(8, '\0');
  expected += std::string("\x01\0\0\0\0\0\0\0", 8);
  expected += std::string(8, '\xFF');
  expected += std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
  for (int i = 0; i < 20; ++i) expected += static_cast<char>(0xA0 + i);
  const std::string encoded = LogFileStateSet::Encode(s);
  // The 77 bytes are the NUL after the key, seven fields of 8 bytes and the digest of 20: 1 + 56 +
  // 20.
  ASSERT_EQ(encoded.size(), s.key.size() + 77);
  EXPECT_EQ(encoded, expected);

  // Any non-zero byte of a flag's 8 bytes reads as true.
  std::string odd = encoded;
  // 12 bytes are the key of 11 and its NUL, 24 are the line count, the size and "downloaded", and
  // 7 leads to the end of the next field. A decoder that looks at the first byte alone would read
  // false.
  odd[12 + 24 + 7] = 1;  // last byte of "complete"
  LogFileState back;
  ASSERT_TRUE(LogFileStateSet::Decode(reinterpret_cast<const uint8_t*>(odd.data()),
                                      static_cast<uint32_t>(odd.size()), back));
  EXPECT_TRUE(back.complete);
  EXPECT_EQ(back.size, -2);
  EXPECT_EQ(back.digestLength, -1);
  EXPECT_EQ(back.writeTime, s.writeTime);
}

TEST_F(LogFileStateSetTest, SetGetSaveAndLoad) {
  LogFileStateSet set;
  const uint8_t digest[20] = {1, 2, 3};
  set.Set("b", digest, 1, 0, 10, false, false, true, 20, 111);
  set.Set("a\x01member", nullptr, 2, 0, 20, true, true, false, 30, 222);
  set.Set("b", digest, 7, 1, 70, false, true, false, 2048, 333);  // replaces
  set.Set("", nullptr, 0, 0, 0, false, false, false, 0, 0);       // an empty key is a key
  set.Set(nullptr, nullptr, 9, 9, 9, true, true, true, 9, 9);     // ignored
  // The keys come out in byte order whatever the order of the Set calls, and "b" stands there once
  // although it was set twice.
  EXPECT_EQ(Keys(set), "[][a\x01member][b]");
  uint8_t d[20];
  uint32_t lo = 0, hi = 0;
  int64_t size = 0;
  // Starts as the opposite of the stored value, so Get has to write it for the comparison below to
  // hold.
  bool downloaded = false, complete = false, noHit = true;
  int32_t dlen = 0;
  uint64_t wt = 0;
  EXPECT_FALSE(set.Get(nullptr, d, lo, hi, size, downloaded, complete, noHit, dlen, wt));
  EXPECT_FALSE(set.Get("c", d, lo, hi, size, downloaded, complete, noHit, dlen, wt));
  ASSERT_TRUE(set.Get("b", d, lo, hi, size, downloaded, complete, noHit, dlen, wt));
  // The values are those of the second Set for "b"; d[2] is the third digest byte.
  EXPECT_EQ(std::vector<uint64_t>({lo, hi, static_cast<uint64_t>(size), downloaded, complete, noHit,
                                   static_cast<uint64_t>(dlen), wt, d[2]}),
            std::vector<uint64_t>({7, 1, 70, 0, 1, 0, 2048, 333, 3}));

  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr));
  LogFileStateSet loaded;
  // Gives Load something to drop: it must empty the set even when the database has no states at
  // all.
  loaded.Set("old", nullptr, 0, 0, 0, false, false, false, 0, 0);
  EXPECT_TRUE(loaded.Load(db));  // no folder yet: an empty set
  EXPECT_EQ(Keys(loaded), "");
  ASSERT_TRUE(set.Save(db));
  ASSERT_TRUE(db.Close());
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
  ASSERT_TRUE(loaded.Load(db));
  EXPECT_EQ(Keys(loaded), "[][a\x01member][b]");
  ASSERT_TRUE(loaded.Get("a\x01member", d, lo, hi, size, downloaded, complete, noHit, dlen, wt));
  EXPECT_TRUE(downloaded && complete && !noHit);
  EXPECT_EQ(wt, 222u);
  // One record for each state. The folder has number 1 because it is the first one made in this
  // new database.
  EXPECT_EQ(test::ReadRecords(db, "1\\1.dat").size(), 3u);
  ASSERT_TRUE(db.Close());

  // Saving an empty set leaves an empty stream 1.
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr));
  // The stream held three records until now, so this also shows that Save replaces the earlier
  // states instead of adding to them.
  ASSERT_TRUE(LogFileStateSet().Save(db));
  ASSERT_TRUE(db.Close());
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
  EXPECT_TRUE(db.StreamExists("1\\1.dat"));
  EXPECT_TRUE(loaded.Load(db));
  EXPECT_EQ(Keys(loaded), "");
}

TEST_F(LogFileStateSetTest, MalformedRecordStopsTheLoad) {
  LogFileState s;
  s.key = "k1";
  const std::string good = LogFileStateSet::Encode(s);
  // Skips "k1" and its NUL, 3 of the 79 bytes, so that a tail of chosen length can be joined to
  // another key.
  const std::string tail = good.substr(3);  // the 76 bytes after the NUL
  const struct {
    std::string second;
    bool loads;
  } cases[] = {
      {"k2" + std::string(1, '\0') + tail, true},
      {"k2" + std::string(1, '\0') + tail.substr(1), false},  // 75 bytes
      {"k2" + std::string(1, '\0') + tail + "x", false},      // 77 bytes
      {std::string(80, 'z'), false},                          // no NUL
  };
  for (const auto& c : cases) {
    // A fresh file for each case, so the folder made below gets number 1 again and matches the
    // "1\1.dat" written into it.
    std::filesystem::remove(DbPath());
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr));
    db.ResolveFolderPath({LogFileStateSet::kFolderName});
    ASSERT_TRUE(db.Close());
    // Both records are framed correctly, so the stream itself reads well and the refusal has to
    // come from decoding the second state.
    test::PutRawStream(DbPath(), "1\\1.dat", test::Frame(good) + test::Frame(c.second));
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
    LogFileStateSet set;
    EXPECT_EQ(set.Load(db), c.loads);
    // Load adds states as it goes, so a false result does not mean an empty set: "k1" was decoded
    // before the bad record.
    EXPECT_EQ(Keys(set), c.loads ? "[k1][k2]" : "[k1]");  // what came before stays
  }
}

}  // namespace
}  // namespace qvx
