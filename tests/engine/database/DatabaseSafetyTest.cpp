// Processes sharing a database, writers that die or fail, and damaged files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/FileSizeLimit.h"
#include "../../common/TempDir.h"
#include "../DbTestUtil.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/database/LogFileStateSet.h"
#include "foundation/text/Sha1.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Noon, not midnight, so the stored day has to come out of DayOf: the day of 1704456000 is
// 1704412800, 43200 seconds earlier.
constexpr int32_t kJan5 = 1704456000;  // 2024-01-05 12:00 UTC
constexpr int32_t kDay = 86400;

// Fixture whose tests compare dbdump output taken before and after an accident. The dump lists a
// SHA-1 for each stream, so equal text stands for equal content, not just equal names and sizes.
class DatabaseSafetyTest : public test::TempDirTest {
 protected:
  std::string DbPath() const { return m_temp.Str() + "p.db"; }

  // A database like an analysis leaves it: three tables with month and day streams (one month
  // split), records small and large, numbered streams and log file states.
  // Bytes that do not deflate, so the chunks store as many bytes as the records hold.
  static std::string Noise(std::size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The state depends on the seed alone, so equal arguments give equal bytes in any process or
    // run.
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat after a few steps,
      // and repeating bytes would deflate.
      c = static_cast<char>(state >> 24);
    }
    return bytes;
  }

  void MakeDatabase() {
    // The second run reopens the closed database and appends to the month streams of the first, so
    // the file also holds what an update leaves behind.
    for (int run = 0; run < 2; ++run) {
      CAnalysisDatabase db;
      ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr))
          << db.GetLastError();
      for (int table = 0; table < 3; ++table) {
        for (int day = 0; day < 3; ++day) {
          // Run 0 writes days 0 to 2 and run 1 days 3 to 5. Tables lie 40 days apart, so table 0
          // covers 5 to 10 January, table 1 begins on 14 February and table 2 on 25 March, and no
          // table crosses a month's end.
          const int32_t time = kJan5 + (run * 3 + day) * kDay + table * 40 * kDay;
          ASSERT_TRUE(db.OpenDayWriteStream({"T" + std::to_string(table)}, time));
          for (int r = 0; r < 4; ++r) {
            // Sizes are 40, 47, 54 and 61 bytes, except that the last record of table 0 has 9000.
            // That makes 9141 bytes a day for table 0 against 202 for the others.
            const std::string data = Noise((r == 3 && table == 0) ? 9000 : 40 + r * 7,
                                           static_cast<uint32_t>('a' + table + r));
            ASSERT_TRUE(db.WriteDayRecord(CAnalysisDatabase::DayOf(time), data.data(),
                                          static_cast<uint32_t>(data.size())));
          }
          ASSERT_TRUE(db.CloseWriteStream()) << db.GetLastError();
        }
      }
      ASSERT_TRUE(db.OpenNewWriteStream({"Overlay", "page"}, false));
      ASSERT_TRUE(db.WriteRawRecord("overlay", 7));
      ASSERT_TRUE(db.CloseWriteStream());
      LogFileStateSet states;
      const uint8_t digest[20] = {9, 8, 7};
      // Both runs set the same two keys, and only the line count differs, 1000 and then 1001, so
      // the second save has to replace the first one's states.
      states.Set("/logs/access.log", digest, 1000 + run, 0, 123456, false, true, false, 2048,
                 133000000000000000ULL);
      // The literal is split after \x01 because a hex escape takes every hex digit that follows:
      // joined, "\x01a" would be the single character 0x1A.
      states.Set(
          "/logs/a.zip\x01"
          "a.log",
          nullptr, 5, 0, 99, true, false, true, 0, 1);
      ASSERT_TRUE(states.Save(db));
      ASSERT_TRUE(db.Close()) << db.GetLastError();
    }
  }

  // Without an option dbdump lists the streams; with "--log-states" it prints the log file states.
  // The option has to come before the path.
  std::string Dump(const std::string& option = "") {
    std::string out;
    std::vector<std::string> args;
    if (!option.empty()) args.push_back(option);
    args.push_back(DbPath());
    EXPECT_EQ(test::DbDump(args, out), 0) << out;
    return out;
  }

  std::string ReadFile() const { return test::TempDir::ReadFile(DbPath()); }
  void WriteFile(const std::string& bytes) const {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on to open it.
    std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << bytes;
  }
};

// Child and parent take turns over two pipes.
struct Turns {
  // Index 0 is the end to read from and index 1 the end to write to, as pipe() fills them.
  int toParent[2];
  int toChild[2];
  // The object must exist before fork(), so that both processes inherit the same two pipes.
  Turns() {
    EXPECT_EQ(::pipe(toParent), 0);
    EXPECT_EQ(::pipe(toChild), 0);
  }
  ~Turns() {
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
  }
  void Signal(int fd) { EXPECT_EQ(::write(fd, "x", 1), 1); }
  // Blocks until the other side has signalled; true means that one byte arrived.
  bool Wait(int fd) {
    char c;
    return ::read(fd, &c, 1) == 1;
  }
};

TEST_F(DatabaseSafetyTest, AWriterInAnotherProcessIsASharingViolationUntilItCloses) {
  MakeDatabase();
  const std::string before = Dump();
  Turns turns;
  // No database is open at this point, as MakeDatabase closes its own. Parent and child each open
  // one after the fork, because a SQLite connection must not be carried across it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    CAnalysisDatabase db;
    // _exit ends the child without running destructors or exit handlers copied from the parent.
    // The code tells the parent what failed: 2 for the open, 3 for the close.
    if (!db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr)) ::_exit(2);
    db.OpenNewWriteStream({"Child"}, true);
    db.WriteRawRecord("child", 5);
    db.CloseWriteStream();
    // Sent while the database is still open, with the stream closed but the save not, so the
    // parent's attempts meet a live writer.
    turns.Signal(turns.toParent[1]);
    turns.Wait(turns.toChild[0]);
    ::_exit(db.Close() ? 0 : 3);
  }
  ASSERT_TRUE(turns.Wait(turns.toParent[0]));
  // Reading is refused as well as writing, and kModeCreate must fail too instead of replacing the
  // file under the writer.
  for (int32_t mode : {CAnalysisDatabase::kModeCreate, CAnalysisDatabase::kModeOpenOrCreate,
                       CAnalysisDatabase::kModeReadOnly}) {
    CAnalysisDatabase db;
    EXPECT_FALSE(db.Open(DbPath(), mode, nullptr)) << mode;
    EXPECT_EQ(db.GetLastError(), "Sharing violation") << mode;
  }
  turns.Signal(turns.toChild[1]);
  int status = 0;
  // Once the child has been reaped its Close has finished, so the open below can no longer collide
  // with it.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr))
      << db.GetLastError();
  // The refused opens must not have disturbed the writer: its record is there after its own Close.
  EXPECT_EQ(test::ReadRecords(db, db.GetFirstStreamName({"Child"})),
            std::vector<std::string>{"child"});
  ASSERT_TRUE(db.Close());
}

TEST_F(DatabaseSafetyTest, AWriterKilledInTheMiddleOfASaveLeavesThePreviousClose) {
  MakeDatabase();
  const std::string before = Dump();
  const std::string statesBefore = Dump("--log-states");
  Turns turns;
  const pid_t pid = ::fork();
  if (pid == 0) {
    CAnalysisDatabase db;
    if (!db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr)) ::_exit(2);
    // Replace the log states, append to existing streams (pages of the file change) and write
    // far more than the page cache holds, so the file itself is written before the end.
    LogFileStateSet states;
    states.Set("/new.log", nullptr, 1, 0, 1, false, false, false, 0, 0);
    states.Save(db);
    const std::string block = Noise(60000, 'k');
    for (int table = 0; table < 3; ++table) {
      db.OpenDayWriteStream({"T" + std::to_string(table)}, kJan5 + table * 40 * kDay);
      db.WriteDayRecord(CAnalysisDatabase::DayOf(kJan5), "more", 4);
      db.CloseWriteStream();
    }
    // 600 days of 60000 bytes make 36,000,000 bytes, and Noise keeps them from shrinking when the
    // chunks are deflated.
    for (int day = 0; day < 600; ++day) {
      db.OpenDayWriteStream({"Big"}, kJan5 + day * kDay);
      db.WriteDayRecord(CAnalysisDatabase::DayOf(kJan5 + day * kDay), block.data(), 60000);
      db.CloseWriteStream();
    }
    // The signal comes after the last write but without a Close, so the kill finds the save
    // uncommitted.
    turns.Signal(turns.toParent[1]);
    ::pause();
    ::_exit(0);
  }
  ASSERT_TRUE(turns.Wait(turns.toParent[0]));
  // MakeDatabase's records come to about 57 KB, so a file of this size can only come from the
  // child. Without this check the test could pass with nothing to roll back.
  EXPECT_GT(fs::file_size(DbPath()), 8'000'000u);  // the save had reached the file
  ::kill(pid, SIGKILL);
  int status = 0;
  // kill() only sends the signal. Reaping the child makes sure that it is gone, and its file locks
  // with it, before the database is read.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(DbPath() + "-journal"));

  // Read-only first: it must roll the dead writer's journal back, not read its pages.
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Dump("--log-states"), statesBefore);
  // Opening for writing after the rollback must work too, and closing without a change must leave
  // the content as it was.
  CAnalysisDatabase db;
  ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr))
      << db.GetLastError();
  ASSERT_TRUE(db.Close());
  EXPECT_EQ(Dump(), before);
}

TEST_F(DatabaseSafetyTest, AFailedSaveKeepsNothingOfIt) {
  MakeDatabase();
  const std::string before = Dump();
  // Leaves room for 100,000 more bytes, while the loop below tries to add 400 times 50,000, which
  // is 20 MB.
  const rlim_t limit = fs::file_size(DbPath()) + 100'000;
  const int result = test::RunWithFileSizeLimit(limit, [&] {
    CAnalysisDatabase db;
    if (!db.Open(DbPath(), CAnalysisDatabase::kModeOpenOrCreate, nullptr)) return 2;
    LogFileStateSet states;
    states.Set("/new.log", nullptr, 1, 0, 1, false, false, false, 0, 0);
    if (!states.Save(db)) return 3;
    const std::string block = Noise(50000, 'k');
    bool failed = false;
    for (int day = 0; day < 400 && !failed; ++day) {
      // The first step that fails ends the loop; which of the three it is does not matter here.
      failed = !db.OpenDayWriteStream({"Big"}, kJan5 + day * kDay) ||
               !db.WriteDayRecord(CAnalysisDatabase::DayOf(kJan5), block.data(), 50000) ||
               !db.CloseWriteStream();
    }
    // Codes 2 to 5 name the step that went wrong. Code 4 means that the limit was never felt, so
    // the run would have proved nothing.
    if (!failed) return 4;
    // After a failed write, Close has to fail as well and leave an error text; a Close that
    // reports success here gives 5.
    return !db.Close() && !db.GetLastError().empty() ? 0 : 5;
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Dump(), before);
}

// Every flipped byte either changes nothing that is read or is reported as damage.
TEST_F(DatabaseSafetyTest, FlippedBytesReadAsBeforeOrAsDamage) {
  MakeDatabase();
  const std::string streams = Dump();
  const std::string states = Dump("--log-states");
  const std::string original = ReadFile();
  ASSERT_GT(original.size(), 20'000u);
  std::vector<size_t> offsets;
  for (size_t i = 0; i < 100; ++i) offsets.push_back(i);  // the SQLite header
  // Spreads 300 offsets evenly over the rest of the file. The last is 100 + 299 * (size - 100) /
  // 300, which stays below the size.
  for (size_t i = 0; i < 300; ++i) offsets.push_back(100 + i * (original.size() - 100) / 300);
  int damaged = 0, same = 0;
  for (size_t offset : offsets) {
    // Starts from the undamaged bytes each time, so one byte is wrong at a time; XOR with 0xFF
    // changes any value.
    std::string flipped = original;
    flipped[offset] = static_cast<char>(flipped[offset] ^ 0xFF);
    WriteFile(flipped);
    for (const auto& [option, expected] :
         {std::pair<std::string, std::string>{"", streams}, {"--log-states", states}}) {
      std::vector<std::string> args;
      if (!option.empty()) args.push_back(option);
      args.push_back(DbPath());
      std::string out;
      const int status = test::DbDump(args, out);
      if (status == 0) {
        EXPECT_TRUE(out == expected) << "offset " << offset << " " << option;
        ++same;
      } else {
        // 1 is the exit code for a database that cannot be read. A crash or a usage error, which
        // gives 2, would not count as reported damage.
        EXPECT_EQ(status, 1) << "offset " << offset;
        ++damaged;
      }
    }
    // A journal left by one round would otherwise be applied to the next round's file. Removing a
    // file that does not exist is no error.
    fs::remove(DbPath() + "-journal");
  }
  // 400 offsets with two dumps each give 800 outcomes; both lower bounds guard against a loop that
  // sees just one kind.
  EXPECT_GT(damaged, 100);  // most flips land in checked bytes
  EXPECT_GT(same, 10);      // some land in free space or unchecked header fields
}

TEST_F(DatabaseSafetyTest, DbDumpPrintsStreamsRecordsAndStates) {
  {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(DbPath(), CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(db.OpenDayWriteStream({"TABLE", "Sub"}, kJan5));
    const std::string long40(40, 'L');
    ASSERT_TRUE(db.WriteDayRecord(CAnalysisDatabase::DayOf(kJan5), "ab", 2));
    ASSERT_TRUE(db.WriteDayRecord(CAnalysisDatabase::DayOf(kJan5), long40.data(), 40));
    ASSERT_TRUE(db.CloseWriteStream());
    LogFileStateSet states;
    const uint8_t digest[20] = {0xde, 0xad};
    states.Set("/l/a.log", digest, 3, 1, 4096, true, true, false, 2048, 42);
    states.Set("zip\x01m\t", nullptr, 0, 0, 0, false, false, true, 0, 0);
    ASSERT_TRUE(states.Save(db));
    ASSERT_TRUE(db.Close());
  }
  const std::string dayHex = "80469765";  // 2024-01-05 00:00 UTC, little-endian
  // Runs the built tool through the shell, which is why arguments may hold a redirection such as
  // 2>/dev/null. The exit code is passed back in status.
  auto run = [&](const std::string& arguments, int& status) {
    const std::string command = std::string(QVX_TOOLS_BIN_DIR) + "/dbdump " + arguments;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = WEXITSTATUS(::pclose(pipe));
    return out;
  };
  int status = -1;
  const std::string records = run("--records TABLE/Sub/202401XX.dat " + DbPath(), status);
  EXPECT_EQ(status, 0);
  std::string lHex;
  for (int i = 0; i < 28; ++i) lHex += "4c";  // 32 bytes shown: the day and 28 of the 40 'L's
  // The length column counts the four bytes of the day: 4 + 2 = 6 and 4 + 40 = 44. The dump cuts
  // the second record's bytes but not its length.
  EXPECT_EQ(records, "6\t" + dayHex + "6162\n44\t" + dayHex + lHex + "\n");
  const std::string states = run("--log-states " + DbPath(), status);
  EXPECT_EQ(status, 0);
  // Control characters in a key are printed as \x escapes, so a tab inside a key cannot pass for a
  // column separator. A null digest prints as 40 zeros.
  EXPECT_EQ(states, "/l/a.log\t3\t1\t4096\t1\t1\t0\tdead" + std::string(36, '0') + "\t2048\t42\n" +
                        "zip\\x01m\\x09\t0\t0\t0\t0\t0\t1\t" + std::string(40, '0') + "\t0\t0\n");

  // The stream listing: logical path, stream, bytes, records, SHA-1 of the bytes.
  std::string bytes = test::Frame(std::string("\x80\x46\x97\x65", 4) + "ab") +
                      test::Frame(std::string("\x80\x46\x97\x65", 4) + std::string(40, 'L'));
  Sha1Hasher sha;
  sha.Update(bytes.size(), bytes.data());
  sha.Final();
  std::string hex;
  for (uint8_t b : sha.digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  const std::string listing = run(DbPath(), status);
  EXPECT_EQ(status, 0);
  // The 58 bytes are the payloads of 6 and 44 plus 4 bytes of framing for each of the two records;
  // the hash covers the framing too.
  EXPECT_NE(listing.find("TABLE/Sub\t202401XX.dat\t58\t2\t" + hex + "\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("\tIDs.info\t"), std::string::npos) << listing;
  EXPECT_NE(listing.find("45FC316F-FA6F-46CC-951B-31DEF2EDA103\t1.dat\t"), std::string::npos);

  run(m_temp.Str() + "missing.db 2>/dev/null", status);
  EXPECT_EQ(status, 1);
  run("--bogus 2>/dev/null", status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace qvx
