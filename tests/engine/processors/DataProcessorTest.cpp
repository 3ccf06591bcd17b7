/*
 * Exercises the processor base class: reading and writing storage records, the limits of a run,
 * and the settings it takes from a profile. Records go out through WriteRecord into an open write
 * stream and come back through ReadRecord, which passes over days outside the period given to
 * SetPeriod. A small derived processor then takes the whole way, from SaveData in two runs to
 * BuildReport, which calls its LoadData. The period has to be set before the first record is read,
 * and a stream has to be open for either direction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "../../common/RecordingReportBuilder.h"
#include "DbDump.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

constexpr int32_t kDay = 1711497600;  // 2024-03-27 00:00:00 UTC

class ProcessorStorage : public test::TempDirTest {
 protected:
  std::string DbPath() const { return m_temp.Str() + "Profile.db"; }

  void OpenForReading(CAnalysisDatabase& db, const std::string& stream) {
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
    // Stream names start with the folder's number, not its name, so the path is resolved first. A
    // failed ASSERT here leaves this helper only, not the test that called it.
    ASSERT_TRUE(db.OpenReadStream(db.ResolveFolderPath({"T"}) + "\\" + stream, false));
  }
};

TEST_F(ProcessorStorage, OtherDaysAreSkippedUntilTheRunIsCancelled) {
  {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(db.OpenNewWriteStream({"T"}, true));
    CDataProcessor writer(nullptr, false, false);
    const int64_t values[] = {1, -2, 3};
    // The day before, the day itself, the day after, and one hour into the day. The last is no
    // midnight, which shows that the period is compared as a range of seconds.
    for (int32_t day : {kDay - 86400, kDay, kDay + 86400, kDay + 3600}) {
      ASSERT_TRUE(writer.WriteRecord(db, 3, "key", values, 3, day));
    }
    ASSERT_TRUE(writer.WriteRecord(db, 4, nullptr, values, 2, kDay));   // values without key
    ASSERT_TRUE(writer.WriteRecord(db, 5, nullptr, nullptr, 0, kDay));  // the tag alone
    ASSERT_TRUE(db.CloseWriteStream());
    ASSERT_TRUE(db.Close());
  }
  const auto readDays = [&](bool cancelled) {
    CAnalysisDatabase db;
    OpenForReading(db, "1.dat");
    CRunContext run;
    if (cancelled) run.Cancel();
    CDataProcessor p(nullptr, true, false);
    p.SetContext(&run);
    // Both ends belong to the period: 86399 is the day's last second.
    p.SetPeriod(kDay, kDay + 86399);
    std::vector<std::string> seen;
    int32_t tag = 0, count = 0, day = 0;
    const char* key = nullptr;
    const uint8_t* values = nullptr;
    while (p.ReadRecord(db, tag, key, values, count, &day)) {
      std::string line = std::to_string(day - kDay) + " " + std::to_string(tag) + " " +
                         (key != nullptr ? key : "-");
      // The values are handed out as raw bytes that follow a key of any length, so StorageValue
      // fetches them instead of a cast to int64_t.
      for (int32_t i = 0; i < count; ++i) line += " " + std::to_string(StorageValue(values, i));
      seen.push_back(line);
    }
    return seen;
  };
  // Values written without a key come back with an empty key, hence the two spaces after the 4,
  // while the tag alone comes back with a null key, shown as "-".
  EXPECT_EQ(readDays(false), (std::vector<std::string>{"0 3 key 1 -2 3", "3600 3 key 1 -2 3",
                                                       "0 4  1 -2", "0 5 -"}));
  // The first record belongs to the day before, so the cancelled run ends there and returns
  // nothing, not even the matching records behind it.
  EXPECT_EQ(readDays(true), std::vector<std::string>{});  // stops at the first other day
}

class ProcessorLimits : public test::OptionsFixture {};

TEST_F(ProcessorLimits, MemoryLimitIsExceededOneByteAbove) {
  CRunContext run;
  CDataProcessor p(nullptr, false, false);
  p.SetContext(&run);
  // Allocates before the reading below, so the process-wide total is above zero and a limit one
  // byte lower can be set.
  p.GetMemoryManager()->Alloc(100);
  const uint64_t inUse = CAnalyzerMemoryManager::GetProcessAllocatedBytes();
  // A limit equal to the use still holds; only more than the limit counts as exceeded.
  run.limits.memoryLimit = inUse;
  EXPECT_FALSE(p.IsMemoryLimitExceeded());
  run.limits.memoryLimit = inUse - 1;
  EXPECT_TRUE(p.IsMemoryLimitExceeded());
  // The manager's own count for a request of 100 bytes is 104.
  EXPECT_EQ(p.GetMemoryUsed(), 104u);

  EXPECT_FALSE(p.IsTimeLimitExceeded());
  run.limits.startTime = 1000;  // long ago
  // A start long past is not enough: as long as no time limit is set, none can be exceeded.
  EXPECT_FALSE(p.IsTimeLimitExceeded());
  run.limits.timeLimit = 60;
  EXPECT_TRUE(p.IsTimeLimitExceeded());
}

TEST_F(ProcessorLimits, ReportItemCountAndColumnTitles) {
  COptions options(Prog());
  CProfile profile(options, nullptr);
  const std::string id = "0A0B0C0D-1111-2222-3333-444455556666";
  profile.reportContents.AddItem(id, kItemTable, 0, 0x1A, 0x1A, 0x8, true);
  profile.reportContents.SetItemCount(id, kItemTable, 25);
  profile.reportContents.AddItem(id, kItemChart, 8, 0, 0, 0, true);
  profile.reportContents.SetItemCount(id, kItemChart, 9);
  // Hides one of the columns chosen above: 0x1A without 0x10 leaves 0x0A.
  profile.reportContents.SetHideData(id, kItemTable, 0x10);
  CDataProcessor p(nullptr, true, false);
  p.SetProfile(&profile);
  TableViewSettingsMap views;
  struct Case {
    const char* itemKind;
    // A positive row count from the view replaces the table's own 25, while 0 falls back to it.
    // The chart keeps its 9 whatever the view says, and the daily chart, which the contents do not
    // list, gets 6.
    int32_t rowsPerPage;  // -1: no view-state table
    int32_t expected;
  } cases[] = {{kItemTable, -1, 25},
               {kItemTable, 0, 25},
               {kItemTable, 40, 40},
               {kItemChart, 40, 9},
               {kItemDailyChart, -1, 6}};
  for (const Case& c : cases) {
    views[id].ItemsPerPage = c.rowsPerPage;
    p.SetViewStateTable(c.rowsPerPage < 0 ? nullptr : &views);
    EXPECT_EQ(p.GetReportItemCount(id, c.itemKind), c.expected) << c.itemKind << c.rowsPerPage;
  }
  EXPECT_TRUE(p.IsContentsItemVisible(id, kItemTable));
  // One visible column is enough: 0x18 asks for 0x08 and 0x10, and 0x08 is still shown. The next
  // line asks for the hidden one alone.
  EXPECT_TRUE(p.IsContentsColumnShown(id, kItemTable, 0x18));
  EXPECT_FALSE(p.IsContentsColumnShown(id, kItemTable, 0x10));
  EXPECT_EQ(p.GetContentsSortColumns(id, kItemTable), 0x8u);

  const struct {
    uint64_t code;
    bool withUnit;
    // A code gets a title only if it stands for one known column: 0xA has two bits set and bit 60
    // is unknown, so both give an empty text. The "(KB)" of 0x10 is there even without the unit
    // being asked for.
    const char* title;
  } titles[] = {{0x80000, false, ""},
                {0x8000, true, "Total Time Taken (s)"},
                {0x8000, false, "Total Time Taken"},
                {0x10, false, "Bandwidth (KB)"},
                {0xA, false, ""},
                {0x1ULL << 60, true, ""}};
  for (const auto& t : titles) EXPECT_EQ(p.GetColumnTitle(t.code, t.withUnit), t.title);
}

// Saves its days as tag 1, thirty tag-3 records (12-byte key, three values) and tag 2; loads
// the records of a period back.
class CDayProcessor : public CDataProcessor {
 public:
  static constexpr char kGuid[] = "5D1E7A30-0000-4000-8000-00000000D1A7";
  CDayProcessor() : CDataProcessor(nullptr, false, false) {}

  std::vector<int32_t> days;
  std::vector<std::string> loaded;

  static std::string Key(int32_t day, int i) {
    // Zero-padded numbers make the alphabetical order the order of day and index. "d", five
    // digits, "-i" and four digits are 12 characters, which with the NUL fit into 16.
    char key[16];
    std::snprintf(key, sizeof key, "d%05d-i%04d", day / 86400 % 100000, i);
    return key;  // 12 characters
  }
  bool SaveData(CAnalysisDatabase& db) override {
    for (int32_t day : days) {
      // The stream is chosen by the day, and several days may share one month stream, so each
      // record carries its day as well.
      if (!db.OpenDayWriteStream({kGuid}, day)) return false;
      bool ok = WriteRecord(db, 1, nullptr, nullptr, 0, day);
      for (int i = 0; i < 30 && ok; ++i) {
        const int64_t values[] = {day, i, -i};
        ok = WriteRecord(db, 3, Key(day, i).c_str(), values, 3, day);
      }
      ok = ok && WriteRecord(db, 2, nullptr, nullptr, 0, day);
      // CloseWriteStream stands first so that the stream is closed even when a write has failed.
      if (!db.CloseWriteStream() || !ok) return false;
    }
    return true;
  }
  bool LoadData(CAnalysisDatabase& db, int32_t start, int32_t end, bool& damaged,
                std::string& message) override {
    // Needed although ListStreams filters by date too: a month stream that touches the period also
    // holds days outside it, and ReadRecord drops those.
    SetPeriod(start, end);
    std::vector<std::string> streams;
    db.ListStreams({kGuid}, streams, start, end);
    for (const std::string& stream : streams) {
      if (!db.OpenReadStream(stream, false)) return false;
      int32_t tag = 0, count = 0, day = 0;
      const char* key = nullptr;
      const uint8_t* values = nullptr;
      while (ReadRecord(db, tag, key, values, count, &day)) {
        // Tags 1 and 2 merely frame the day's records and have neither key nor values.
        if (tag != 3) continue;
        EXPECT_EQ(count, 3);
        // SaveData stored the day as the first value, so a record handed out with the wrong day is
        // noticed here.
        EXPECT_EQ(StorageValue(values, 0), day);
        loaded.push_back(key);
      }
      db.CloseReadStream();
    }
    return CDataProcessor::LoadData(db, start, end, damaged, message);
  }
  int32_t GetWriteWeight() override { return 1; }
};

TEST_F(ProcessorStorage, FortyDaysSavedInTwoRunsReadBackByPeriod) {
  constexpr int32_t kMarch1 = 1709251200;  // 2024-03-01
  // The first run writes 1 to 20 March, the second 21 March to 9 April.
  for (const auto& [first, count] : {std::pair{0, 20}, {20, 20}}) {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr));
    CDayProcessor p;
    for (int i = first; i < first + count; ++i) p.days.push_back(kMarch1 + i * 86400);
    ASSERT_TRUE(p.SaveData(db)) << db.GetLastError();
    ASSERT_TRUE(db.Close()) << db.GetLastError();
  }
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
  std::vector<std::string> all;
  db.ListStreams({CDayProcessor::kGuid}, all, 0, 0);
  // March grew past the month-stream size in the second run and was split into days; April
  // was begun in that run and keeps its month stream.
  EXPECT_EQ(all.size(), 32u);
  EXPECT_NE(std::find_if(all.begin(), all.end(),
                         [](const std::string& s) { return s.ends_with("202404XX.dat"); }),
            all.end());

  CDayProcessor reader;
  test::CRecordingReportBuilder builder;
  bool damaged = false;
  std::string message;
  const int32_t start = kMarch1 + 26 * 86400;  // 27 March to 5 April
  // The period takes in five day streams of March and part of April's month stream, whose days
  // from 6 to 9 April must not appear. The -1 makes the end the last second of 5 April.
  ASSERT_TRUE(reader.BuildReport(db, start, start + 10 * 86400 - 1, builder, damaged, message));
  std::vector<std::string> expected;
  for (int d = 0; d < 10; ++d) {
    for (int i = 0; i < 30; ++i) expected.push_back(CDayProcessor::Key(start + d * 86400, i));
  }
  // Sorted because the test does not depend on the order in which the streams are listed.
  std::sort(reader.loaded.begin(), reader.loaded.end());
  EXPECT_EQ(reader.loaded, expected);
  db.Close();

  std::string out, err;
  ASSERT_EQ(tools::RunDbDump({"--storage-records", "--with-day",
                              std::string(CDayProcessor::kGuid) + "/20240327.dat", DbPath()},
                             out, err),
            0)
      << err;
  const std::string day = std::to_string(start);
  // 19809 is the day's number since 1970, 1711497600 / 86400, and the three values are the day, i
  // and -i.
  EXPECT_TRUE(out.starts_with(day + "\t1\t-\t\n" + day + "\t3\td19809-i0000\t" + day + ",0,0\n"))
      << out;
  EXPECT_TRUE(out.ends_with(day + "\t3\td19809-i0029\t" + day + ",29,-29\n" + day + "\t2\t-\t\n"))
      << out;
  // Tag 1, thirty records and tag 2 make 32 lines, so no other day has stayed in this stream after
  // the split.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 32);
}

}  // namespace
}  // namespace qvx
