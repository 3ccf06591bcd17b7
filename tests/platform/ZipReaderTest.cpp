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
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, fs::perms(0600));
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
  EXPECT_FALSE(reader.Read(1, 4999, data, ec));
  EXPECT_EQ(ec, std::errc::file_too_large);
  EXPECT_FALSE(reader.Read(2, 100, data, ec));
}

TEST(ZipReader, UnixTypeBitsAndDamagedArchives) {
  TempDir temp;
  const std::string archive = temp.Str() + "p.zip";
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
  EXPECT_EQ((reader.Entries()[0].ExternalAttributes >> 16) & S_IFMT,
            static_cast<unsigned>(S_IFLNK));

  // A flipped byte in the stored data of "plain" fails its read with a CRC error.
  std::string bytes = TempDir::ReadFile(archive);
  bytes[bytes.rfind(std::string(64, 'p')) + 3] ^= 1;
  temp.WriteFile("flipped.zip", bytes);
  ASSERT_TRUE(reader.Open(temp.Str() + "flipped.zip", ec)) << ec.message();
  std::string data;
  EXPECT_FALSE(reader.Read(1, 1000, data, ec));
  EXPECT_EQ(ec, std::errc::illegal_byte_sequence);

  // Empty, truncated and non-ZIP files do not open.
  const std::string cases[] = {"", bytes.substr(0, bytes.size() / 2), "not a zip file"};
  for (const std::string& content : cases) {
    temp.WriteFile("bad.zip", content);
    EXPECT_FALSE(reader.Open(temp.Str() + "bad.zip", ec)) << content.size();
    EXPECT_TRUE(ec);
    EXPECT_FALSE(reader.IsOpen());
  }
}

}  // namespace
}  // namespace qvx::platform
