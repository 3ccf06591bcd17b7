#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "../DbTestUtil.h"
#include "engine/database/AnalysisDatabase.h"
#include "platform/storage/StorageFile.h"

namespace qvx {
namespace {

using test::Frame;
using test::Le32;

// 2024-01-05, 2024-01-07 and 2024-01-20, 12:00 UTC.
constexpr int32_t kJan5 = 1704456000;
constexpr int32_t kJan7 = 1704628800;
constexpr int32_t kJan20 = 1705752000;

class AnalysisDatabaseTest : public test::TempDirTest {
 protected:
  std::string DbPath() const { return m_temp.Str() + "p.db"; }

  void OpenDb(int32_t mode = CAnalysisDatabase::kModeOpenOrCreate) {
    ASSERT_TRUE(m_db.Open(DbPath(), mode, nullptr)) << m_db.GetLastError();
  }

  // One run that writes one day record with `rest` bytes after the day into table "T".
  void WriteDayRun(int32_t time, size_t rest, char fill) {
    OpenDb();
    ASSERT_TRUE(m_db.OpenDayWriteStream({"T"}, time));
    const std::string data(rest, fill);
    ASSERT_TRUE(m_db.WriteDayRecord(CAnalysisDatabase::DayOf(time), data.data(),
                                    static_cast<uint32_t>(data.size())));
    ASSERT_TRUE(m_db.CloseWriteStream()) << m_db.GetLastError();
    ASSERT_TRUE(m_db.Close()) << m_db.GetLastError();
  }

  std::vector<std::string> Streams(const LogicalPath& path, int32_t from = 0, int32_t to = 0) {
    std::vector<std::string> list;
    m_db.ListStreams(path, list, from, to);
    return list;
  }

  CAnalysisDatabase m_db;
};

TEST_F(AnalysisDatabaseTest, OpenFailuresLeaveItClosedWithTheirText) {
  EXPECT_FALSE(m_db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr));
  EXPECT_EQ(m_db.GetLastError(), "Storage file does not exist.");
  EXPECT_FALSE(m_db.IsOpen());
  EXPECT_FALSE(m_db.Open(DbPath(), 3, nullptr));
  EXPECT_FALSE(m_db.IsOpen());
  m_temp.WriteFile("p.db", std::string(3000, 'z'));
  EXPECT_FALSE(m_db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr));
  EXPECT_EQ(m_db.GetLastError(), "Storage file corrupted");
  OpenDb(CAnalysisDatabase::kModeCreate);  // a new database replaces what was there
  EXPECT_TRUE(m_db.Close());
  EXPECT_EQ(GetDatabaseLockPath("/x/Profile.db"), "/x/Profile.db.lock");
  EXPECT_EQ(GetDatabaseLockPath("/x/Profile"), "/x/Profile.lock");
}

TEST_F(AnalysisDatabaseTest, FolderIdsAreTheSmallestFreeNumbers) {
  OpenDb();
  EXPECT_EQ(m_db.ResolveFolderPath({"A"}), "1");
  EXPECT_EQ(m_db.ResolveFolderPath({"B"}), "2");
  EXPECT_EQ(m_db.ResolveFolderPath({"A", "X"}), "1\\1");
  EXPECT_EQ(m_db.ResolveFolderPath({"A"}), "1");
  EXPECT_EQ(m_db.ResolveFolderPath({"A", ""}), "");
  ASSERT_TRUE(m_db.Close());

  // The tree is kept in "IDs.info": depth, name, id; a folder 2 without a folder 1 leaves 1 free.
  test::PutRawStream(DbPath(), "IDs.info", Frame(Le32(1) + "B" + '\0' + "2" + '\0'));
  OpenDb();
  EXPECT_EQ(m_db.ResolveFolderPath({"B"}), "2");
  EXPECT_EQ(m_db.ResolveFolderPath({"C"}), "1");
  ASSERT_TRUE(m_db.Close());
  OpenDb(CAnalysisDatabase::kModeReadOnly);
  std::vector<CAnalysisDbFolder*> children;
  m_db.GetRootFolder().GetChildren(children);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]->GetName() + children[0]->GetId(), "C1");
  EXPECT_EQ(children[1]->GetName() + children[1]->GetId(), "B2");
  ASSERT_TRUE(m_db.Close());

  // A tree handed to Open replaces the stored one.
  CAnalysisDbFolder tree;
  tree.GetOrCreateChildByName("Z", true)->GetOrCreateChildByName("Y", true);
  ASSERT_TRUE(m_db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, &tree));
  EXPECT_EQ(m_db.ResolveFolderPath({"Z", "Y"}), "1\\1");
  EXPECT_EQ(m_db.ResolveFolderPath({"B"}), "2");
  ASSERT_TRUE(m_db.Close());
}

TEST_F(AnalysisDatabaseTest, FolderTreeRecordsAreChecked) {
  auto rec = [](int32_t depth, const std::string& name, const std::string& id) {
    return Frame(Le32(static_cast<uint32_t>(depth)) + name + '\0' + id + '\0');
  };
  struct Case {
    std::string stream;
    bool loads;
    std::string tree;  // name=id of every folder, depth-first
  };
  const Case cases[] = {
      {rec(1, "A", "1") + rec(2, "B", "1") + rec(1, "C", "2"), true, "A=1 B=1 C=2 "},
      {rec(1, "A", "1") + rec(3, "B", "1"), false, ""},  // skips a level
      {rec(0, "A", "1"), false, ""},
      {rec(1, "A", "1") + rec(1, "B", "1"), true, "B=1 "},   // same id: the later name
      {rec(1, "A", "x1"), false, ""},                        // ids are decimal numbers
      {Frame(Le32(1) + "A"), false, ""},                     // too short
      {Frame(Le32(1) + "AB" + '\0'), false, ""},             // no byte left for the id
      {Frame(Le32(1) + "A" + '\0' + "12"), true, "A=1 "},    // last byte ends the id
      {rec(1, "A", "1") + Le32(5).substr(0, 2), false, ""},  // cut inside a length
  };
  for (const Case& c : cases) {
    std::filesystem::remove(DbPath());
    test::PutRawStream(DbPath(), "IDs.info", c.stream);
    const bool opened = m_db.Open(DbPath(), CAnalysisDatabase::kModeReadOnly, nullptr);
    EXPECT_EQ(opened, c.loads) << c.tree;
    if (!opened) {
      EXPECT_EQ(m_db.GetLastError(), "Storage file corrupted");
      continue;
    }
    std::string tree;
    std::function<void(const CAnalysisDbFolder&)> walk = [&](const CAnalysisDbFolder& f) {
      std::vector<CAnalysisDbFolder*> children;
      f.GetChildren(children);
      for (const CAnalysisDbFolder* child : children) {
        tree += child->GetName() + "=" + child->GetId() + " ";
        walk(*child);
      }
    };
    walk(m_db.GetRootFolder());
    EXPECT_EQ(tree, c.tree);
    m_db.Close();
  }
}

TEST_F(AnalysisDatabaseTest, CloseRewritesTheFolderTreeReadOnlyNever) {
  OpenDb();
  ASSERT_TRUE(m_db.Close());
  OpenDb(CAnalysisDatabase::kModeReadOnly);
  EXPECT_TRUE(m_db.StreamExists("IDs.info"));  // written even when nothing changed
  EXPECT_EQ(test::ReadRecords(m_db, "IDs.info"), std::vector<std::string>{});
  EXPECT_EQ(m_db.ResolveFolderPath({"A"}), "");  // read-only: no folder is made
  ASSERT_TRUE(m_db.Close());
  OpenDb();
  m_db.ResolveFolderPath({"A"});
  ASSERT_TRUE(m_db.Close());
  OpenDb(CAnalysisDatabase::kModeReadOnly);
  EXPECT_EQ(test::ReadRecords(m_db, "IDs.info"),
            std::vector<std::string>{Le32(1) + "A" + '\0' + "1" + '\0'});
}

TEST_F(AnalysisDatabaseTest, MonthStreamSplitsOnceAnAppendingRunLeavesItAbove32K) {
  const std::string month = "1\\202401XX.dat";
  struct Case {
    int64_t totalAfterSecondRun;  // 0: only one run with one big record
    bool split;
  };
  for (const Case& c : {Case{32768, false}, Case{32769, true}, Case{0, false}}) {
    std::filesystem::remove(DbPath());
    if (c.totalAfterSecondRun == 0) {
      // A month stream made in this run stays whole, whatever its size.
      WriteDayRun(kJan5, 40000, 'a');
    } else {
      WriteDayRun(kJan5, 100, 'a');  // 4 + 4 + 100 = 108 bytes
      WriteDayRun(kJan7, static_cast<size_t>(c.totalAfterSecondRun - 108 - 8), 'b');
    }
    OpenDb(CAnalysisDatabase::kModeReadOnly);
    if (!c.split) {
      EXPECT_EQ(Streams({"T"}), std::vector<std::string>{month});
      m_db.Close();
      continue;
    }
    EXPECT_EQ(Streams({"T"}), (std::vector<std::string>{"1\\20240105.dat", "1\\20240107.dat"}));
    const int32_t jan5 = CAnalysisDatabase::DayOf(kJan5);
    EXPECT_EQ(test::ReadRecords(m_db, "1\\20240105.dat"),
              std::vector<std::string>{Le32(static_cast<uint32_t>(jan5)) + std::string(100, 'a')});
    ASSERT_EQ(test::ReadRecords(m_db, "1\\20240107.dat").size(), 1u);
    m_db.Close();
    // Once split, the month goes on in day streams.
    WriteDayRun(kJan20, 10, 'c');
    WriteDayRun(kJan5, 10, 'd');
    OpenDb(CAnalysisDatabase::kModeReadOnly);
    EXPECT_EQ(Streams({"T"}),
              (std::vector<std::string>{"1\\20240105.dat", "1\\20240107.dat", "1\\20240120.dat"}));
    EXPECT_EQ(test::ReadRecords(m_db, "1\\20240105.dat").size(), 2u);
    m_db.Close();
  }
}

TEST_F(AnalysisDatabaseTest, MonthStreamWithDamageIsKeptAndTheSaveFails) {
  WriteDayRun(kJan5, 100, 'a');
  // Cut the month stream inside its record; the next appending run must not lose it.
  OpenDb(CAnalysisDatabase::kModeReadOnly);
  std::vector<std::string> before = test::ReadRecords(m_db, "1\\202401XX.dat");
  m_db.Close();
  const std::string rec =
      Le32(static_cast<uint32_t>(CAnalysisDatabase::DayOf(kJan5))) + std::string(100, 'a');
  test::PutRawStream(DbPath(), "1\\202401XX.dat", Frame(rec) + Frame(rec).substr(0, 50));
  OpenDb();
  ASSERT_TRUE(m_db.OpenDayWriteStream({"T"}, kJan7));
  const std::string big(40000, 'b');
  ASSERT_TRUE(m_db.WriteDayRecord(CAnalysisDatabase::DayOf(kJan7), big.data(), 40000));
  EXPECT_FALSE(m_db.CloseWriteStream());
  EXPECT_EQ(m_db.GetLastError(), "Storage file corrupted");
  EXPECT_FALSE(m_db.Close());
  OpenDb(CAnalysisDatabase::kModeReadOnly);
  EXPECT_EQ(Streams({"T"}), std::vector<std::string>{"1\\202401XX.dat"});
  EXPECT_EQ(test::ReadRecords(m_db, "1\\202401XX.dat"),
            (std::vector<std::string>{rec, "<damaged>"}));
}

TEST_F(AnalysisDatabaseTest, WriteBufferTakesRecordsUpToItsSize) {
  OpenDb();
  ASSERT_TRUE(m_db.OpenNewWriteStream({"N"}, true));
  const std::string small(10, 's');
  const std::string fits(CAnalysisDatabase::kWriteBufferSize - 4, 'f');
  const std::string over(CAnalysisDatabase::kWriteBufferSize - 3, 'o');
  ASSERT_TRUE(m_db.WriteRawRecord(fits.data(), static_cast<uint32_t>(fits.size())));
  EXPECT_EQ(m_db.GetWriteBufferFill(), CAnalysisDatabase::kWriteBufferSize);
  ASSERT_TRUE(m_db.WriteRawRecord(small.data(), 10));  // flushes the full buffer first
  EXPECT_EQ(m_db.GetWriteBufferFill(), 14u);
  ASSERT_TRUE(m_db.WriteRawRecord(over.data(), static_cast<uint32_t>(over.size())));
  EXPECT_EQ(m_db.GetWriteBufferFill(), 0u);  // flushed, then written straight through
  ASSERT_TRUE(m_db.WriteRawRecord(small.data(), 10));
  ASSERT_TRUE(m_db.CloseWriteStream());
  EXPECT_EQ(test::ReadRecords(m_db, "1\\1.dat"),
            (std::vector<std::string>{fits, small, over, small}));
  ASSERT_TRUE(m_db.Close());
}

TEST_F(AnalysisDatabaseTest, RecordLengthLimitHoldsForWriterAndReader) {
  const std::string biggest(CAnalysisDatabase::kMaxRecord, 'x');
  OpenDb();
  ASSERT_TRUE(m_db.OpenNewWriteStream({"N"}, true));
  ASSERT_TRUE(m_db.WriteRawRecord(biggest.data(), CAnalysisDatabase::kMaxRecord));
  ASSERT_TRUE(m_db.CloseWriteStream());
  const std::vector<std::string> back = test::ReadRecords(m_db, "1\\1.dat");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0] == biggest);
  ASSERT_TRUE(m_db.Close());
  // One byte more is refused by the writer (and the save keeps nothing) ...
  OpenDb();
  ASSERT_TRUE(m_db.OpenNewWriteStream({"N"}, false));
  const std::string tooBig(CAnalysisDatabase::kMaxRecord + 1, 'y');
  EXPECT_FALSE(m_db.WriteRawRecord(tooBig.data(), CAnalysisDatabase::kMaxRecord + 1));
  EXPECT_FALSE(m_db.Close());
  OpenDb(CAnalysisDatabase::kModeReadOnly);
  EXPECT_FALSE(m_db.StreamExists("1\\2.dat"));
  m_db.Close();
  // ... and by the reader, as damage.
  test::PutRawStream(DbPath(), "1\\3.dat", Le32(CAnalysisDatabase::kMaxRecord + 1) + "abc");
  OpenDb(CAnalysisDatabase::kModeReadOnly);
  EXPECT_EQ(test::ReadRecords(m_db, "1\\3.dat"), std::vector<std::string>{"<damaged>"});
}

TEST_F(AnalysisDatabaseTest, ReadingTellsACleanEndFromACutRecord) {
  const std::string one = Frame("abc");
  const struct {
    std::string bytes;
    std::vector<std::string> records;
  } cases[] = {
      {one + Frame(""), {"abc", ""}},
      {one + one.substr(0, 2), {"abc", "<damaged>"}},  // stops two bytes into a length
      {one + one.substr(0, 5), {"abc", "<damaged>"}},  // stops inside a payload
      {"", {}},
  };
  for (const auto& c : cases) {
    test::PutRawStream(DbPath(), "1\\1.dat", c.bytes);
    OpenDb(CAnalysisDatabase::kModeReadOnly);
    EXPECT_EQ(test::ReadRecords(m_db, "1\\1.dat"), c.records);
    m_db.Close();
  }
}

TEST_F(AnalysisDatabaseTest, ListingByPeriodAndNumberedStreams) {
  OpenDb();
  const std::string folder = m_db.ResolveFolderPath({"T"});
  ASSERT_EQ(m_db.ResolveFolderPath({"T", "pages"}), "1\\1");  // a sub-folder is never listed
  for (const char* name : {"202312XX.dat", "202401XX.dat", "202402XX.dat", "20240109.dat",
                           "20240110.dat", "20240205.dat", "20240206.dat", "1.dat", "3.dat"}) {
    ASSERT_TRUE(m_db.OpenWriteStream(folder + "\\" + name));
    ASSERT_TRUE(m_db.CloseWriteStream());
  }
  // From the 10th of January (noon) to the 5th of February (morning).
  EXPECT_EQ(Streams({"T"}, 1704888000, 1707120000),
            (std::vector<std::string>{"1\\20240110.dat", "1\\202401XX.dat", "1\\20240205.dat",
                                      "1\\202402XX.dat"}));
  EXPECT_EQ(Streams({"T"}, 0, 1707120000).size(), 9u);  // a bound of 0: everything
  EXPECT_EQ(Streams({"Unknown"}), std::vector<std::string>{});
  EXPECT_EQ(m_db.GetFirstStreamName({"Unknown"}), "");
  ASSERT_TRUE(m_db.OpenNewWriteStream({"T"}, false));  // 1.dat and 3.dat exist: 2.dat
  ASSERT_TRUE(m_db.CloseWriteStream());
  EXPECT_TRUE(m_db.StreamExists("1\\2.dat"));

  for (const char* name : {"2.dat", "10.dat", "1.dat"}) {
    ASSERT_TRUE(m_db.OpenWriteStream(m_db.ResolveFolderPath({"Numbers"}) + "\\" + name));
    ASSERT_TRUE(m_db.CloseWriteStream());
  }
  EXPECT_EQ(m_db.GetFirstStreamName({"Numbers"}), "2\\1.dat");
  m_db.ResolveFolderPath({"Empty"});
  EXPECT_EQ(m_db.GetFirstStreamName({"Empty"}), "");
  ASSERT_TRUE(m_db.Close());
}

// Bytes that do not deflate (a linear congruential sequence).
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// The saves of a few processors, each writing through the database it is given: appends that
// split a month stream, numbered streams of many chunks, records above the write buffer's size
// (one of a day and three parts), a stream left open and one saver that writes nothing.
std::vector<std::function<bool(CAnalysisDatabase&)>> SampleSavers() {
  const int32_t jan7 = CAnalysisDatabase::DayOf(kJan7);
  return {
      [jan7](CAnalysisDatabase& db) {
        const std::string big = Noise(40000, 3);
        return db.OpenDayWriteStream({"T"}, kJan7) &&
               db.WriteDayRecord(jan7, big.data(), static_cast<uint32_t>(big.size())) &&
               db.CloseWriteStream() && db.OpenDayWriteStream({"T"}, kJan20) &&
               db.WriteDayRecord(CAnalysisDatabase::DayOf(kJan20), "x", 1) && db.CloseStreams();
      },
      [](CAnalysisDatabase& db) {
        for (int stream = 0; stream < 2; ++stream) {
          if (!db.OpenNewWriteStream({"V", "I"}, false)) return false;
          for (int i = 0; i < 6000; ++i) {
            const std::string text = "/page/" + std::to_string(i * 7 % 1000) + "/item.html";
            if (!db.WriteRecordParts(text.data(), static_cast<uint32_t>(text.size()))) return false;
          }
          const std::string noise = Noise(3000, static_cast<uint32_t>(stream));
          if (!db.WriteRawRecord(noise.data(), static_cast<uint32_t>(noise.size())) ||
              !db.CloseWriteStream()) {
            return false;
          }
        }
        return true;
      },
      [](CAnalysisDatabase&) { return true; },
      [](CAnalysisDatabase& db) {
        const std::string a(70000, 'a');
        const std::string b = Noise(70000, 9);
        const std::string c(1000, 'c');
        const int32_t jan5 = CAnalysisDatabase::DayOf(kJan5);
        return db.OpenDayWriteStream({"U"}, kJan5) && db.WriteDayRecord(jan5, "s", 1) &&
               db.WriteDayRecord(jan5, a.data(), 70000, b.data(), 70000, c.data(), 1000) &&
               db.WriteDayRecord(jan5, "t", 1);  // left open: Close closes it
      },
  };
}

// A recording written into the file gives the file that writing into it directly gives, in
// both chunk layouts and over a file with data of an earlier run.
TEST_F(AnalysisDatabaseTest, ReplayedRecordingsWriteTheSameFileAsDirectWrites) {
  const std::string base = m_temp.Str() + "base.db";
  for (const int32_t layout :
       {platform::StorageFile::kFormatVersion, platform::StorageFile::kPlainChunksVersion}) {
    std::filesystem::remove(DbPath());
    OpenDb();
    ASSERT_TRUE(m_db.OpenDayWriteStream({"T"}, kJan5));
    const std::string first = Noise(100, 1);
    ASSERT_TRUE(m_db.WriteDayRecord(CAnalysisDatabase::DayOf(kJan5), first.data(), 100));
    ASSERT_TRUE(m_db.Close());
    if (layout == platform::StorageFile::kPlainChunksVersion) {
      // Every chunk so far is stored as it is: without its 5-byte head it is a plain chunk.
      sqlite3* sql = nullptr;
      ASSERT_EQ(sqlite3_open(DbPath().c_str(), &sql), SQLITE_OK);
      const char* plain = "UPDATE chunks SET data = substr(data, 6); PRAGMA user_version = 1";
      EXPECT_EQ(sqlite3_exec(sql, plain, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(sql);
    }
    std::filesystem::copy_file(DbPath(), base, std::filesystem::copy_options::overwrite_existing);

    OpenDb();
    ASSERT_EQ(m_db.GetChunkLayout(), layout);
    for (const auto& save : SampleSavers()) ASSERT_TRUE(save(m_db)) << m_db.GetLastError();
    ASSERT_TRUE(m_db.Close()) << m_db.GetLastError();
    const std::string direct = test::TempDir::ReadFile(DbPath());

    std::filesystem::copy_file(base, DbPath(), std::filesystem::copy_options::overwrite_existing);
    OpenDb();
    platform::ChunkPacker packer;
    for (const auto& save : SampleSavers()) {
      CAnalysisDatabase recording;
      recording.OpenRecording(layout, packer);
      ASSERT_TRUE(save(recording));
      ASSERT_TRUE(m_db.Replay(recording)) << m_db.GetLastError();
      EXPECT_FALSE(recording.IsRecording());
    }
    ASSERT_TRUE(m_db.Close()) << m_db.GetLastError();
    EXPECT_TRUE(test::TempDir::ReadFile(DbPath()) == direct) << layout;

    OpenDb(CAnalysisDatabase::kModeReadOnly);
    EXPECT_EQ(Streams({"T"}), (std::vector<std::string>{"1\\20240105.dat", "1\\20240107.dat",
                                                       "1\\20240120.dat"}));
    const std::string jan5 = Le32(static_cast<uint32_t>(CAnalysisDatabase::DayOf(kJan5)));
    EXPECT_EQ(test::ReadRecords(m_db, "1\\20240105.dat"), std::vector<std::string>{jan5 + first});
    const std::vector<std::string> numbered = Streams({"V", "I"});
    ASSERT_EQ(numbered.size(), 2u);
    EXPECT_EQ(test::ReadRecords(m_db, numbered[1]).size(), 6001u);
    const std::vector<std::string> open = Streams({"U"});
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(test::ReadRecords(m_db, open[0]).size(), 3u);
    m_db.Close();
  }
}

// A recording that could not keep a record fails the session it is written into, which keeps
// nothing, as the same write into the file would have.
TEST_F(AnalysisDatabaseTest, AFailedRecordingKeepsNothingOfTheSave) {
  WriteDayRun(kJan5, 100, 'a');
  const std::string before = test::TempDir::ReadFile(DbPath());
  OpenDb();
  platform::ChunkPacker packer;
  CAnalysisDatabase good;
  good.OpenRecording(m_db.GetChunkLayout(), packer);
  ASSERT_TRUE(good.OpenDayWriteStream({"T"}, kJan7));
  ASSERT_TRUE(good.WriteDayRecord(CAnalysisDatabase::DayOf(kJan7), "b", 1));
  ASSERT_TRUE(m_db.Replay(good));
  CAnalysisDatabase bad;
  bad.OpenRecording(m_db.GetChunkLayout(), packer);
  ASSERT_TRUE(bad.OpenNewWriteStream({"N"}, true));
  const std::string tooBig(CAnalysisDatabase::kMaxRecord + 1, 'y');
  EXPECT_FALSE(bad.WriteRawRecord(tooBig.data(), CAnalysisDatabase::kMaxRecord + 1));
  EXPECT_FALSE(bad.OpenDayWriteStream({"T"}, kJan7));  // one stream at a time
  EXPECT_FALSE(m_db.Replay(bad));
  EXPECT_FALSE(m_db.Close());
  EXPECT_TRUE(test::TempDir::ReadFile(DbPath()) == before);
  // A recording is no file: reading, listing and deleting find nothing.
  bad.OpenRecording(2, packer);
  EXPECT_FALSE(bad.OpenReadStream("1\\202401XX.dat", false));
  EXPECT_FALSE(bad.DeleteStream("1\\202401XX.dat"));
  std::vector<std::string> listed;
  bad.ListStreams({"T"}, listed, 0, 0);
  EXPECT_TRUE(listed.empty());
  EXPECT_TRUE(bad.Close());
}

TEST_F(AnalysisDatabaseTest, StreamNamesAreUtcDates) {
  EXPECT_EQ(CAnalysisDatabase::DayText(kJan5), "20240105");
  EXPECT_EQ(CAnalysisDatabase::MonthText(kJan5), "202401");
  EXPECT_EQ(CAnalysisDatabase::DayOf(86400 * 3 + 5), 86400 * 3);
  EXPECT_EQ(CAnalysisDatabase::DayOf(-86400 - 5), -86400);  // truncates toward zero
  EXPECT_EQ(CAnalysisDatabase::DayText(-86400 - 5), "19691231");
}

}  // namespace
}  // namespace qvx
