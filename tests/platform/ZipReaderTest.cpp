// CZipReader against archives of CZipWriter (entries from memory, owner-only mode) and of
// Python's zipfile (Unix link bits, damaged data): names, sizes, attributes, the byte cap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

namespace qvx::platform {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;

TEST(ZipReader, ListsAndReadsWithAByteCap) {
  TempDir temp;
  const std::string archive = temp.Str() + "a.zip";
  temp.WriteFile("disk.txt", std::string(5000, 'd'));
  CZipWriter writer;
  writer.Begin(archive);
  writer.SetOwnerOnly();
  writer.AddData("Info.cfg", "[General]\n");
  writer.AddFile(temp.Str() + "disk.txt", "Folder/disk.txt");
  std::error_code ec;
  ASSERT_TRUE(writer.Commit(ec)) << ec.message();
  // perms::all also covers the set-id and sticky bits, so the mode has to be exactly 0600.
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, fs::perms(0600));
  // A second, independent reader accepts the archive too: unzip tests the CRC of the entries and
  // exits with 0.
  EXPECT_EQ(RunShell("unzip -tq " + ShellQuote(archive)).first, 0);

  CZipReader reader;
  ASSERT_TRUE(reader.Open(archive, ec)) << ec.message();
  ASSERT_EQ(reader.Entries().size(), 2u);
  EXPECT_EQ(reader.Entries()[0].Name, "Info.cfg");
  EXPECT_EQ(reader.Entries()[0].Size, 10u);
  EXPECT_EQ(reader.Entries()[1].Name, "Folder/disk.txt");
  EXPECT_EQ(reader.Entries()[1].Size, 5000u);
  std::string data;
  ASSERT_TRUE(reader.Read(1, 5000, data, ec)) << ec.message();
  EXPECT_EQ(data, std::string(5000, 'd'));
  // The cap is inclusive: 5000 bytes pass under a cap of 5000 and fail under 4999.
  EXPECT_FALSE(reader.Read(1, 4999, data, ec));
  EXPECT_EQ(ec, std::errc::file_too_large);
  // Two entries have the indices 0 and 1, so 2 is the first one out of range.
  EXPECT_FALSE(reader.Read(2, 100, data, ec));
}

TEST(ZipReader, UnixTypeBitsAndDamagedArchives) {
  TempDir temp;
  const std::string archive = temp.Str() + "p.zip";
  // System 3 is Unix, whose file mode lies in the upper 16 bits of the external attributes.
  // zipfile stores entries uncompressed by default, so the 64 letters appear literally in the
  // archive and can be found below.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "i = zipfile.ZipInfo('link'); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
      "z.writestr(i, 'target')\n"
      "z.writestr(zipfile.ZipInfo('plain'), 'p' * 64)\n"
      "z.close()\n";
  temp.WriteFile("make.py", script);
  ASSERT_EQ(RunShell("python3 " + temp.Str() + "make.py " + ShellQuote(archive)).first, 0);
  CZipReader reader;
  std::error_code ec;
  ASSERT_TRUE(reader.Open(archive, ec)) << ec.message();
  ASSERT_EQ(reader.Entries().size(), 2u);
  EXPECT_EQ(reader.Entries()[0].OperatingSystem, 3);
  // 0120777 masked with S_IFMT leaves 0120000, the type of a symbolic link.
  EXPECT_EQ((reader.Entries()[0].ExternalAttributes >> 16) & S_IFMT,
            static_cast<unsigned>(S_IFLNK));

  // A flipped byte in the stored data of "plain" fails its read with a CRC error.
  std::string bytes = TempDir::ReadFile(archive);
  // The changed byte lies in the data and not in a header, so Open still succeeds and the damage
  // shows when the entry is read.
  bytes[bytes.rfind(std::string(64, 'p')) + 3] ^= 1;
  temp.WriteFile("flipped.zip", bytes);
  ASSERT_TRUE(reader.Open(temp.Str() + "flipped.zip", ec)) << ec.message();
  std::string data;
  EXPECT_FALSE(reader.Read(1, 1000, data, ec));
  EXPECT_EQ(ec, std::errc::illegal_byte_sequence);

  // Empty, truncated and non-ZIP files do not open.
  const std::string cases[] = {"", bytes.substr(0, bytes.size() / 2), "not a zip file"};
  // A ZIP keeps its central directory at the end, so the first half of the archive has lost it.
  for (const std::string& content : cases) {
    temp.WriteFile("bad.zip", content);
    EXPECT_FALSE(reader.Open(temp.Str() + "bad.zip", ec)) << content.size();
    EXPECT_TRUE(ec);
    // The reader had flipped.zip open before the first round, so a failed Open must also let go of
    // the earlier archive.
    EXPECT_FALSE(reader.IsOpen());
  }
}

TEST(ZipReader, TellsMissingFilesFromOtherFilesAndReadsEntriesInChunks) {
  TempDir temp;
  CZipReader reader;
  std::error_code ec;
  EXPECT_FALSE(reader.Open(temp.Str() + "missing.zip", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  for (const std::string content : {"", "not a zip file", "PK\3\4 broken"}) {
    temp.WriteFile("bad.zip", content);
    EXPECT_FALSE(reader.Open(temp.Str() + "bad.zip", ec));
    // Error categories are compared by address. A file that exists but is no archive reports in
    // the ZIP category, unlike the missing file and the folder, which give system conditions.
    EXPECT_EQ(&ec.category(), &ZipArchiveCategory()) << content << ": " << ec.message();
  }
  EXPECT_FALSE(reader.Open(temp.Str(), ec));
  EXPECT_EQ(ec, std::errc::is_a_directory);

  const std::string archive = temp.Str() + "c.zip";
  std::string data;
  // The loop stops just past 300000 bytes. Four buffers of 65536 hold 262144, so the chunked read
  // below needs at least five calls.
  for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i * 7919) + ",";
  CZipWriter writer;
  writer.Begin(archive);
  // The neighbours differ from "Report.dat" by case or by one extra character, so a loose
  // comparison in Find would return the wrong index.
  writer.AddData("report.dat", "lower");
  writer.AddData("Report.dat", data);
  writer.AddData("Report.dat2", "longer");
  ASSERT_TRUE(writer.Commit(ec)) << ec.message();
  ASSERT_TRUE(reader.Open(archive, ec)) << ec.message();
  EXPECT_EQ(reader.Find("Report.dat"), 1u);  // exact name, case and all
  EXPECT_EQ(reader.Find("REPORT.DAT"), CZipReader::npos);
  EXPECT_EQ(reader.Find("Report"), CZipReader::npos);

  char buffer[65536];
  // ReadChunk returns a positive byte count, 0 at the end of the entry and -1 on failure.
  EXPECT_EQ(reader.ReadChunk(buffer, sizeof buffer, ec), -1);  // no entry open yet
  ASSERT_TRUE(reader.OpenEntry(1, ec)) << ec.message();
  std::string read;
  int chunks = 0;
  for (int64_t got; (got = reader.ReadChunk(buffer, sizeof buffer, ec)) > 0; ++chunks) {
    read.append(buffer, static_cast<std::size_t>(got));
  }
  // The loop ends on 0 and on -1 alike, so the error code has to tell the normal end from a
  // failure.
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(chunks, 4);
  EXPECT_EQ(read, data);
  EXPECT_FALSE(reader.OpenEntry(3, ec));
  // Reading a whole entry still works beside (and after) a chunked read.
  ASSERT_TRUE(reader.OpenEntry(1, ec));
  ASSERT_TRUE(reader.Read(0, 100, read, ec)) << ec.message();
  EXPECT_EQ(read, "lower");

  // A flipped byte of stored data: the chunked read fails with the CRC error.
  const std::string stored = temp.Str() + "s.zip";
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('e', 'q' * 5000)\n";
  temp.WriteFile("stored.py", script);
  ASSERT_EQ(RunShell("python3 " + temp.Str() + "stored.py " + ShellQuote(stored)).first, 0);
  std::string bytes = TempDir::ReadFile(stored);
  // Entries made with the default settings of ZipFile are uncompressed, so the run of 5000 letters
  // is found as it stands and one of them can be replaced.
  bytes[bytes.find(std::string(5000, 'q')) + 10] = 'r';
  temp.WriteFile("s.zip", bytes);
  ASSERT_TRUE(reader.Open(stored, ec));
  ASSERT_TRUE(reader.OpenEntry(reader.Find("e"), ec));
  int64_t got = 0;
  // The CRC covers the whole entry, so the loop reads on until the result is no longer positive;
  // the checks after it require -1 and not 0.
  while ((got = reader.ReadChunk(buffer, 1000, ec)) > 0) {
  }
  EXPECT_EQ(got, -1);
  EXPECT_EQ(ec, std::errc::illegal_byte_sequence);
}

}  // namespace
}  // namespace qvx::platform
