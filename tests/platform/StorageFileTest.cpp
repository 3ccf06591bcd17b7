/*
 * Tests a storage of folders and streams kept in one SQLite file. MakeSample writes a known
 * storage; a test then opens it in some mode, works through read and write streams, and compares
 * what ReadAll returns. Query and Tamper go past the storage with a plain SQLite connection to
 * inspect or change the raw tables, and run while no storage has the file open. Streams are to be
 * closed before their storage, and the argument of Close decides whether the changes are kept.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "platform/storage/StorageFile.h"

namespace qvx::platform {
namespace {

using Mode = StorageFile::OpenMode;
using Kind = StorageFile::EntryKind;
using Start = StorageWriteStream::Start;

class StorageFileTest : public test::TempDirTest {
 protected:
  std::string DbPath() const { return m_temp.Str() + "a.db"; }

  // Neighbouring bytes differ and the pattern repeats every 251 bytes, as 251 is prime. Seed 7
  // starts 7, 138, 18 (2 * 131 + 7 = 269, less 251). Most shifted or swapped pieces therefore show
  // up in a comparison, while the data still deflates well.
  static std::string Bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
    return s;
  }

  // Reads a whole stream in pieces of `piece` bytes; "<damaged>" when a read fails.
  static std::string ReadAll(StorageFile& storage, const std::string& path, size_t piece) {
    // Bytes read before a failure are dropped, so a stream with one bad chunk gives just the
    // marker. "<missing>" stands for any failed Open, whatever its reason.
    StorageReadStream in;
    if (!in.Open(storage, path)) return "<missing>";
    std::string out;
    std::vector<char> buffer(piece);
    for (;;) {
      // Read returns the number of bytes, 0 at the end and a negative value on failure. A short
      // read is fine, since n bytes are appended and not piece.
      const int64_t n = in.Read(buffer.data(), piece);
      if (n < 0) return "<damaged>";
      if (n == 0) break;
      out.append(buffer.data(), static_cast<size_t>(n));
    }
    return out;
  }

  // Writes folder "f" with stream "f\\s" of three chunks, and a root stream "r".
  void MakeSample(const std::string& content) {
    StorageFile storage;
    // kCreateNew replaces a file already at this path, so a test can call MakeSample again to
    // start over, even on a tampered file.
    ASSERT_TRUE(storage.Open(DbPath(), Mode::kCreateNew, "Vol")) << storage.LastMessage();
    ASSERT_TRUE(storage.CreateFolder("f"));
    StorageWriteStream out;
    // The order of creation matters: the SQL in the tests relies on "f\\s" having id 2 and "r"
    // having id 3.
    ASSERT_TRUE(out.Open(storage, "f\\s", Start::kEmpty));
    // The last chunk takes the remainder: 300001 bytes give 100000, 100000 and 100001; "abcdef"
    // gives 2, 2 and 2.
    const size_t third = content.size() / 3;
    ASSERT_TRUE(out.Append(content.data(), third));
    ASSERT_TRUE(out.Append(content.data() + third, third));
    ASSERT_TRUE(out.Append(content.data() + 2 * third, content.size() - 2 * third));
    ASSERT_TRUE(out.Close());
    ASSERT_TRUE(out.Open(storage, "r", Start::kEmpty));
    ASSERT_TRUE(out.Append("root", 4));
    ASSERT_TRUE(out.Close());
    ASSERT_TRUE(storage.Close(true)) << storage.LastMessage();
  }

  // The first column of the first row of a query on the file.
  int64_t Query(const std::string& sql) {
    sqlite3* db = nullptr;
    // Stays -1 when opening, preparing or stepping fails, or when there is no row.
    int64_t value = -1;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open(DbPath().c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      value = sqlite3_column_int64(s, 0);
    }
    // The statement goes first, because sqlite3_close refuses a connection with unfinalized
    // statements. Finalizing a null statement does nothing, so the failure paths end here as well.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
  }

  // Runs SQL on the file behind the storage's back.
  void Tamper(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec runs all statements of a string separated by semicolons, which some cases need.
    // Its error text is allocated by SQLite and so is released with sqlite3_free; null is allowed
    // there.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
  }
};

TEST_F(StorageFileTest, StreamsKeepTheirBytesAcrossChunksAndReads) {
  const std::string content = Bytes(300001, 7);
  MakeSample(content);
  StorageFile storage;
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, ""));
  EXPECT_EQ(storage.Find("f"), Kind::kFolder);
  EXPECT_EQ(storage.Find("f\\s"), Kind::kStream);
  // Paths are looked up in full from the root: "s" exists in "f" alone, and a trailing backslash
  // does not name the folder.
  EXPECT_EQ(storage.Find("s"), Kind::kNone);
  EXPECT_EQ(storage.Find("f\\"), Kind::kNone);
  // The size counts the stream's own bytes, not the deflated ones in the table.
  EXPECT_EQ(storage.StreamSize("f\\s"), 300001);
  // The sizes cover single bytes, pieces within a chunk, exactly the first chunk's 100000 bytes,
  // one byte across its end, and more than the whole stream. Comparing inside EXPECT_TRUE keeps
  // 300 KB of bytes out of a failure message.
  for (size_t piece : {1u, 4096u, 100000u, 100001u, 1u << 20})
    EXPECT_TRUE(ReadAll(storage, "f\\s", piece) == content) << piece;
  EXPECT_EQ(ReadAll(storage, "r", 3), "root");
  // Nothing can be written through a read-only storage.
  StorageWriteStream out;
  EXPECT_FALSE(out.Open(storage, "f\\t", Start::kEmpty));
  EXPECT_FALSE(storage.CreateFolder("g"));
  EXPECT_FALSE(storage.DeleteStream("r"));
}

// Streams share the storage's chunk query: two at once each read their own bytes, a stream
// opened after others closed starts afresh, and one left open when the storage closes still
// closes cleanly afterwards.
TEST_F(StorageFileTest, ReadStreamsOpenTogetherAndAcrossClose) {
  const std::string content = Bytes(300001, 3);
  MakeSample(content);
  StorageFile storage;
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, ""));
  for (int round = 0; round < 2; ++round) {
    // Declared inside the loop, so the stream a round does not close itself is destroyed before
    // the next round opens new ones.
    StorageReadStream first, second;
    ASSERT_TRUE(first.Open(storage, "f\\s"));
    ASSERT_TRUE(second.Open(storage, "r"));
    std::string a(content.size(), '\0');
    char b[8] = {};
    EXPECT_EQ(first.Read(a.data(), 1000), 1000);
    // This read comes between two reads of the first stream, which must then go on at byte 1000
    // and not where the shared query was left.
    EXPECT_EQ(second.Read(b, sizeof b), 4);
    EXPECT_EQ(first.Read(a.data() + 1000, a.size()), static_cast<int64_t>(a.size()) - 1000);
    EXPECT_TRUE(a == content);
    // b was zero-filled and 4 of its 8 bytes were read, so the text is terminated.
    EXPECT_EQ(std::string(b), "root");
    (round == 0 ? first : second).Close();  // the lender first, then the other one
  }
  StorageReadStream open;
  ASSERT_TRUE(open.Open(storage, "r"));
  // Closing with a stream still open is reported as misuse. Once the stream is closed too, the
  // same object opens again without a second Close.
  EXPECT_FALSE(storage.Close(false));
  EXPECT_EQ(storage.LastStatus(), StorageStatus::kMisuse);
  open.Close();
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, ""));
  EXPECT_EQ(ReadAll(storage, "r", 2), "root");
}

TEST_F(StorageFileTest, AppendReplaceDeleteAndListing) {
  MakeSample("abcdef");
  StorageFile storage;
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kOpenOrCreate, ""));
  StorageWriteStream out;
  // kAtEnd needs an existing stream, as the "missing" case below shows. kEmpty creates or replaces
  // one, but does not create the folder it lies in.
  ASSERT_TRUE(out.Open(storage, "f\\s", Start::kAtEnd));
  ASSERT_TRUE(out.Append("gh", 2));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(ReadAll(storage, "f\\s", 5), "abcdefgh");
  ASSERT_TRUE(out.Open(storage, "r", Start::kEmpty));  // replaces the old stream
  ASSERT_TRUE(out.Append("new", 3));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(ReadAll(storage, "r", 10), "new");
  EXPECT_FALSE(out.Open(storage, "missing", Start::kAtEnd));
  EXPECT_FALSE(out.Open(storage, "nofolder\\x", Start::kEmpty));

  ASSERT_TRUE(storage.CreateFolder("f\\sub"));
  for (const char* name : {"f\\202401XX.dat", "f\\20240105.dat", "f\\1.dat", "f\\sub\\2.dat"}) {
    // Opened and closed without an Append: the empty stream exists all the same and is listed.
    ASSERT_TRUE(out.Open(storage, name, Start::kEmpty));
    ASSERT_TRUE(out.Close());
  }
  std::vector<std::string> names;
  ASSERT_TRUE(storage.ListStreams("f", "*", names));
  // Names come without their folder and in byte order, so "20240105.dat" precedes "202401XX.dat"
  // ('0' sorts before 'X'). The subfolder and the stream in it are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"1.dat", "20240105.dat", "202401XX.dat", "s"}));
  // names still holds the four entries from before; the result shows that ListStreams replaces the
  // contents and does not add to them.
  ASSERT_TRUE(storage.ListStreams("f", "202401*.dat", names));
  EXPECT_EQ(names, (std::vector<std::string>{"20240105.dat", "202401XX.dat"}));
  ASSERT_TRUE(storage.ListStreams("f", "?.dat", names));
  EXPECT_EQ(names, (std::vector<std::string>{"1.dat"}));
  ASSERT_TRUE(storage.ListStreams("", "*", names));
  EXPECT_EQ(names, (std::vector<std::string>{"r"}));
  EXPECT_FALSE(storage.ListStreams("nofolder", "*", names));

  ASSERT_TRUE(storage.DeleteStream("f\\1.dat"));
  EXPECT_EQ(storage.Find("f\\1.dat"), Kind::kNone);
  EXPECT_EQ(storage.StreamSize("f\\1.dat"), -1);
  ASSERT_TRUE(storage.Close(true));

  // Opened afresh, so the checks below see what reached the file and not the state of the earlier
  // session.
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, ""));
  EXPECT_EQ(ReadAll(storage, "f\\s", 100), "abcdefgh");
  EXPECT_EQ(storage.Find("f\\1.dat"), Kind::kNone);
  EXPECT_EQ(storage.Find("f\\sub\\2.dat"), Kind::kStream);
}

TEST_F(StorageFileTest, CloseWithoutKeepingAndCreateNewLeaveThePreviousState) {
  MakeSample("abcdef");
  StorageFile storage;
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kCreateNew, ""));
  EXPECT_EQ(storage.Find("f"), Kind::kNone);  // a new storage is empty
  ASSERT_TRUE(storage.Close(false));          // ... but is only kept when closed so
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kOpenOrCreate, ""));
  StorageWriteStream out;
  // Opening at the end needs the old stream, so success here already shows that the dropped new
  // storage left the former file in place.
  ASSERT_TRUE(out.Open(storage, "f\\s", Start::kAtEnd));
  ASSERT_TRUE(out.Append("zz", 2));
  ASSERT_TRUE(out.Close());
  ASSERT_TRUE(storage.Close(false));
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, ""));
  EXPECT_EQ(ReadAll(storage, "f\\s", 100), "abcdef");
}

TEST_F(StorageFileTest, OpenTellsMissingBusyAndForeignFilesApart) {
  StorageFile storage;
  EXPECT_FALSE(storage.Open(DbPath(), Mode::kReadOnly, ""));
  EXPECT_EQ(storage.LastStatus(), StorageStatus::kNotFound);
  EXPECT_EQ(storage.LastMessage(), "Storage file does not exist.");

  MakeSample("abc");
  {
    // While a writer has the file, all three modes are refused as busy, reading included. In the
    // next block readers share the file but keep a writer out.
    StorageFile writer;
    ASSERT_TRUE(writer.Open(DbPath(), Mode::kOpenOrCreate, ""));
    for (Mode mode : {Mode::kOpenOrCreate, Mode::kCreateNew, Mode::kReadOnly}) {
      StorageFile other;
      EXPECT_FALSE(other.Open(DbPath(), mode, ""));
      EXPECT_EQ(other.LastStatus(), StorageStatus::kBusy);
      EXPECT_EQ(other.LastMessage(), "Sharing violation");
    }
  }
  {
    StorageFile reader;
    ASSERT_TRUE(reader.Open(DbPath(), Mode::kReadOnly, ""));
    StorageFile second;
    EXPECT_TRUE(second.Open(DbPath(), Mode::kReadOnly, ""));  // readers share
    StorageFile writer;
    EXPECT_FALSE(writer.Open(DbPath(), Mode::kOpenOrCreate, ""));
    EXPECT_EQ(writer.LastStatus(), StorageStatus::kBusy);
  }

  // Not a storage of ours: text, another program's SQLite file. A new storage replaces them.
  const std::string other = m_temp.Str() + "other.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const std::string text = m_temp.WriteFile("text.db", std::string(5000, 'x')).string();
  for (const std::string& path : {other, text}) {
    // kOpenOrCreate must not take a foreign file for an empty one and fill it: it is refused just
    // as for reading.
    for (Mode mode : {Mode::kReadOnly, Mode::kOpenOrCreate}) {
      EXPECT_FALSE(storage.Open(path, mode, "")) << path;
      EXPECT_EQ(storage.LastStatus(), StorageStatus::kDamaged) << path;
      EXPECT_EQ(storage.LastMessage(), "Storage file corrupted");
    }
    ASSERT_TRUE(storage.Open(path, Mode::kCreateNew, "")) << storage.LastMessage();
    ASSERT_TRUE(storage.Close(true));
    EXPECT_TRUE(storage.Open(path, Mode::kReadOnly, "")) << path;
    // The same object is used again in the next round, so it is closed here.
    storage.Close(false);
  }
}

// New files deflate their chunks; a file of plain chunks (layout 1) is read and appended in its
// own layout, and becomes layout 2 only when replaced.
TEST_F(StorageFileTest, ChunksDeflateAndPlainChunkFilesStayReadable) {
  const std::string content = Bytes(300001, 7);
  MakeSample(content);
  EXPECT_EQ(Query("PRAGMA user_version"), 2);
  // 300001 bytes must take less than a tenth of their size, which the pattern repeating every 251
  // bytes allows.
  EXPECT_LT(Query("SELECT sum(length(data)) FROM chunks WHERE stream = 2"), 30000);
  {
    StorageFile storage;
    ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, ""));
    EXPECT_EQ(ReadAll(storage, "f\\s", 7777), content);
  }

  // Bytes that do not deflate are stored: dropping each chunk's 5-byte head gives plain chunks.
  std::string noise(20000, '\0');
  uint32_t state = 1;
  for (char& c : noise) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  MakeSample(noise);
  // substr counts from 1, so substr(data, 6) drops bytes 1 to 5. With user_version 1 the remaining
  // bytes are then read as plain chunks.
  Tamper("UPDATE chunks SET data = substr(data, 6); PRAGMA user_version = 1");
  {
    StorageFile storage;
    ASSERT_TRUE(storage.Open(DbPath(), Mode::kOpenOrCreate, "")) << storage.LastMessage();
    EXPECT_EQ(ReadAll(storage, "f\\s", 4096), noise);
    StorageWriteStream out;
    ASSERT_TRUE(out.Open(storage, "r", Start::kAtEnd));
    ASSERT_TRUE(out.Append("tail", 4));
    ASSERT_TRUE(out.Close());
    ASSERT_TRUE(storage.Close(true));
  }
  EXPECT_EQ(Query("PRAGMA user_version"), 1);
  // "root" fills positions 0 to 3, so the appended chunk starts at 4. A length of 4 shows it was
  // stored plain; with the 5-byte head it would be 9.
  EXPECT_EQ(Query("SELECT length(data) FROM chunks WHERE stream = 3 AND pos = 4"), 4);
  {
    StorageFile storage;
    ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, ""));
    EXPECT_EQ(ReadAll(storage, "r", 3), "roottail");
  }
  MakeSample(content);  // a new storage over the old file
  EXPECT_EQ(Query("PRAGMA user_version"), 2);
  StorageFile storage;
  ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, ""));
  EXPECT_EQ(ReadAll(storage, "f\\s", 4096), content);
}

// Changes made behind the storage's back must read as damage, never as other data.
TEST_F(StorageFileTest, TamperedRowsReadAsDamage) {
  struct Case {
    const char* sql;
    // True when Open itself must refuse the file; false when the damage shows only once the
    // stream's chunks are read.
    bool failsAtOpen;
  };
  // The sample's "f\\s" has chunks at 0, 1000 and 2000, while "r" has a single one at 0. A
  // condition of pos > 0 or stream = 2 therefore leaves "r" intact for the last check. Adding 1 to
  // pos opens a gap at 1000. The moved chunk comes with a size raised by 4, from 3000 to 3004, so
  // the byte total agrees and the refusal must rest on something else.
  const Case cases[] = {
      {"UPDATE chunks SET data = CAST(zeroblob(length(data)) AS BLOB) WHERE pos > 0", false},
      {"UPDATE chunks SET crc = crc + 1 WHERE pos = 0 AND stream = 2", false},
      {"UPDATE chunks SET data = substr(data, 1, length(data) - 1) WHERE pos > 0 AND stream = 2",
       false},
      {"UPDATE chunks SET data = substr(data, 1, 1) || x'ff' || substr(data, 3) WHERE pos > 0",
       false},
      {"UPDATE chunks SET data = x'00' || substr(data, 2) WHERE pos > 0 AND stream = 2", false},
      {"DELETE FROM chunks WHERE pos > 0 AND stream = 2", false},
      {"UPDATE chunks SET pos = pos + 1 WHERE pos > 0 AND stream = 2", false},
      // A chunk of another stream moved into this one (root stream "r" is id 3).
      {"UPDATE chunks SET stream = 2, pos = 1000000 WHERE stream = 3;"
       "UPDATE entries SET size = size + 4 WHERE id = 2",
       true},
      {"UPDATE entries SET name = CAST('t' AS BLOB) WHERE id = 2", true},
      {"DELETE FROM entries WHERE id = 3", true},
      {"UPDATE meta SET value = value + 1 WHERE key = 2", true},
      {"PRAGMA application_id = 7", true},
      {"PRAGMA user_version = 3", true},
      {"CREATE TABLE extra(x)", true},
  };
  for (const Case& c : cases) {
    // A new sample for each case, so the changes do not add up.
    MakeSample(Bytes(3000, 1));
    Tamper(c.sql);
    StorageFile storage;
    if (c.failsAtOpen) {
      EXPECT_FALSE(storage.Open(DbPath(), Mode::kReadOnly, "")) << c.sql;
      EXPECT_EQ(storage.LastStatus(), StorageStatus::kDamaged) << c.sql;
      continue;
    }
    ASSERT_TRUE(storage.Open(DbPath(), Mode::kReadOnly, "")) << c.sql;
    EXPECT_EQ(ReadAll(storage, "f\\s", 4096), "<damaged>") << c.sql;
    EXPECT_EQ(storage.LastStatus(), StorageStatus::kDamaged) << c.sql;
    // Damage in one stream must not spoil the storage: another stream still reads through the same
    // object.
    EXPECT_EQ(ReadAll(storage, "r", 4096), "root") << c.sql;
  }
}

}  // namespace
}  // namespace qvx::platform
