/*
 * Tests the layout of storage records, once through the dbdump tool and once through
 * ParseStorageRecord directly. A payload is an optional day, a tag, then optionally a
 * NUL-terminated key and 8-byte values. Nothing in the bytes says whether the day is there, so the
 * reader has to be told, and the tests cover what comes of telling it wrongly. The dump tests
 * first write and close a database and then let the tool open it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "../DbTestUtil.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/database/StorageRecord.h"

namespace qvx {
namespace {

using test::Le32;

// The payloads are written raw, so a test that wants a day in front has to put it there itself.
class StorageRecordDump : public test::TempDirTest {
 protected:
  std::string DbPath() const { return m_temp.Str() + "Profile.db"; }
  // Writes the payloads as the records of stream "T/S/1.dat".
  void Write(const std::vector<std::string>& payloads) {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeCreate, nullptr)) << db.GetLastError();
    ASSERT_TRUE(db.OpenNewWriteStream({"T", "S"}, true));
    for (const std::string& p : payloads) {
      ASSERT_TRUE(db.WriteRawRecord(p.data(), static_cast<uint32_t>(p.size())));
    }
    ASSERT_TRUE(db.CloseWriteStream());
    ASSERT_TRUE(db.Close()) << db.GetLastError();
  }
};

TEST_F(StorageRecordDump, OneLinePerRecordWithOrWithoutItsDay) {
  // Two 64-bit values built from halves, low half first: 5 and 0 make 5, and two halves of
  // 0xFFFFFFFF make -1.
  const std::string values = Le32(5) + Le32(0) + Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF);
  Write({Le32(1711497600) + Le32(1),
         Le32(1711497600) + Le32(3) + std::string("k\x01\0", 3) + values});
  std::string out;
  ASSERT_EQ(test::DbDump({"--storage-records", "--with-day", "T/S/1.dat", DbPath()}, out), 0)
      << out;
  // A record without a key shows "-" and an empty value column.
  EXPECT_EQ(out, "1711497600\t1\t-\t\n1711497600\t3\tk\\x01\t5,-1\n");
  // Read without the day, the day is taken for the tag and the tag for the key's start.
  ASSERT_EQ(test::DbDump({"--storage-records", "T/S/1.dat", DbPath()}, out), 1);
  EXPECT_EQ(out, "dbdump: T/S/1.dat: record 1 is not a storage record\n");
}

TEST_F(StorageRecordDump, RecordsThatAreNotStorageRecordsStopTheDump) {
  // The first key has no NUL. The second record would be fine, but the dump stops before it and
  // prints the error alone.
  Write({Le32(9) + "key", Le32(9)});
  std::string out;
  EXPECT_EQ(test::DbDump({"--storage-records", "T/S/1.dat", DbPath()}, out), 1);
  EXPECT_EQ(out, "dbdump: T/S/1.dat: record 1 is not a storage record\n");
  // An unknown option is a usage error, with code 2 instead of the 1 for a bad record.
  EXPECT_EQ(test::DbDump({"--storage-records", "--day", "T/S/1.dat", DbPath()}, out), 2);
}

TEST(StorageRecord, ParseTakesTheFormAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string payload;
    bool withDay;
    bool ok;
    int32_t tag;
    const char* key;
    int32_t count;
  } cases[] = {
      {"tag only", Le32(7), false, true, 7, nullptr, 0},
      {"24 bytes give 3 values", Le32(7) + std::string("k\0", 2) + std::string(24, '\x01'), false,
       true, 7, "k", 3},
      {"20 bytes are refused", Le32(7) + std::string("k\0", 2) + std::string(20, '\x01'), false,
       false, 0, nullptr, 0},
      {"key fills the payload", Le32(7) + "abc", false, false, 0, nullptr, 0},
      {"key ends the payload", Le32(7) + std::string("abc\0", 4), false, true, 7, "abc", 0},
      {"too short for a tag", "\x01\x02\x03", false, false, 0, nullptr, 0},
      {"day and tag", Le32(86400) + Le32(0xFFFFFFFE), true, true, -2, nullptr, 0},
      {"day only", Le32(86400), true, false, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    StorageRecordView r;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.payload.data());
    ASSERT_EQ(ParseStorageRecord(bytes, static_cast<uint32_t>(c.payload.size()), c.withDay, r),
              c.ok)
        << c.name;
    // A refused payload promises nothing about the view's fields, so they are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(r.tag, c.tag) << c.name;
    // Compares the presence of a key first, since EXPECT_STREQ below needs a string on both sides.
    EXPECT_EQ(r.key == nullptr, c.key == nullptr) << c.name;
    if (r.key != nullptr && c.key != nullptr) {
      EXPECT_STREQ(r.key, c.key) << c.name;
    }
    EXPECT_EQ(r.count, c.count) << c.name;
    // Without values the pointer has to be null, even where a key ends exactly at the payload's
    // end.
    EXPECT_EQ(r.values == nullptr, c.count == 0) << c.name;
    EXPECT_EQ(r.day, c.withDay ? 86400 : 0) << c.name;
  }
}

}  // namespace
}  // namespace qvx
