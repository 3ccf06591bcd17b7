/*
 * Checks a zip writer that collects one entry in a spool and puts the package in place at the end.
 * Begin takes the package path and the entry name, Write adds bytes, and Commit makes the package
 * appear; a writer dropped before that leaves the folder as it was. The tests list the folder to
 * see this, and read the packages back with unzip and zipinfo, so the format is judged by other
 * programs. Failures are provoked with a missing folder and a file size limit.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../common/FileSizeLimit.h"
#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "platform/zip/SpooledZipWriter.h"

namespace qvx::platform {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

class SpooledZipWriter : public test::TempDirTest {};

// directory_iterator gives no fixed order, which does not matter while the expected lists hold at
// most one name. Hidden files are listed too, so a leftover temporary file would show.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "[TableRow1]/page" + std::to_string(i) + "\t12\t3\n";
  return text;
}

TEST_F(SpooledZipWriter, PackageHoldsOneDeflatedEntryAndNothingElseIsLeft) {
  const std::string path = m_temp.Str() + "Report.qvxr";
  const std::string body = Lines(5000);
  CSpooledZipWriter zip;
  std::error_code ec;
  ASSERT_TRUE(zip.Begin(path, "Report.dat", ec)) << ec.message();
  // Pieces of 997 bytes cut the lines at arbitrary places. The 128890 bytes take 130 writes;
  // substr clips the last one to 277 bytes.
  for (std::size_t i = 0; i < body.size(); i += 997) ASSERT_TRUE(zip.Write(body.substr(i, 997)));
  EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{})
      << "the spool has no name and the package appears only when committed";
  ASSERT_TRUE(zip.Commit(ec)) << ec.message();
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{"Report.qvxr"});

  const std::string q = ShellQuote(path);
  // -Z1 prints bare entry names, one a line, so equality also rules out a second entry.
  EXPECT_EQ(RunShell("unzip -Z1 " + q).second, "Report.dat\n");
  EXPECT_EQ(RunShell("unzip -tq " + q + " >/dev/null").first, 0);
  EXPECT_NE(RunShell("zipinfo -v " + q).second.find("compression method:"), std::string::npos);
  EXPECT_NE(RunShell("zipinfo -v " + q).second.find("deflated"), std::string::npos);
  EXPECT_EQ(RunShell("unzip -p " + q + " Report.dat").second, body);
  EXPECT_LT(fs::file_size(path), body.size() / 4);
}

TEST_F(SpooledZipWriter, OlderPackageStaysUntilTheNewOneIsCommitted) {
  const std::string path = m_temp.Str() + "Report.qvxr";
  std::error_code ec;
  {
    CSpooledZipWriter zip;
    ASSERT_TRUE(zip.Begin(path, "Report.dat", ec));
    zip.Write("old\n");
    ASSERT_TRUE(zip.Commit(ec));
  }
  {
    CSpooledZipWriter zip;  // dropped without Commit
    ASSERT_TRUE(zip.Begin(path, "Report.dat", ec));
    zip.Write("abandoned\n");
  }
  EXPECT_EQ(RunShell("unzip -p " + ShellQuote(path) + " Report.dat").second, "old\n");
  CSpooledZipWriter zip;
  ASSERT_TRUE(zip.Begin(path, "Report.dat", ec));
  zip.Write("new\n");
  ASSERT_TRUE(zip.Commit(ec));
  EXPECT_EQ(RunShell("unzip -p " + ShellQuote(path) + " Report.dat").second, "new\n");
  EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{"Report.qvxr"});
}

TEST_F(SpooledZipWriter, MissingFolderFailsAtBegin) {
  CSpooledZipWriter zip;
  std::error_code ec;
  EXPECT_FALSE(zip.Begin(m_temp.Str() + "no/such/Report.qvxr", "Report.dat", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  // After a failed Begin there is nothing to commit, and Commit must say so instead of succeeding.
  EXPECT_FALSE(zip.Commit(ec));
}

TEST_F(SpooledZipWriter, FileSizeLimitMidWriteLeavesNoPackage) {
  const std::string path = m_temp.Str() + "Report.qvxr";
  // The spool passes the limit half-way: the write fails and Commit reports it.
  const int spoolFull = test::RunWithFileSizeLimit(64 * 1024, [&] {
    // The return code tells which step went wrong: 1 Begin, 2 no write failed or for another
    // reason, 3 Commit succeeded, 4 Commit gave another reason. The loop offers up to 200 * 2390 =
    // 478000 bytes against a limit of 65536.
    CSpooledZipWriter zip;
    std::error_code ec;
    if (!zip.Begin(path, "Report.dat", ec)) return 1;
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) failed = !zip.Write(Lines(100));
    if (!failed || zip.Error() != std::errc::file_too_large) return 2;
    return zip.Commit(ec) ? 3 : (ec == std::errc::file_too_large ? 0 : 4);
  });
  EXPECT_EQ(spoolFull, 0);
  EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{});
  // Random bytes barely compress, so the package itself passes the limit while it is written.
  std::string noise(48 * 1024, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    // A fixed seed gives the same bytes in each run. The top byte is used because the low bits of
    // such a generator repeat after short periods.
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  const int packageFull = test::RunWithFileSizeLimit(64 * 1024, [&] {
    CSpooledZipWriter zip;
    std::error_code ec;
    if (!zip.Begin(m_temp.Str() + "Noise.qvxr", "Report.dat", ec)) return 1;
    zip.Write(noise);
    // The second copy starts 48 KiB after the first, beyond deflate's 32 KiB window, so it does
    // not shrink as a repeat: about 96 KiB meet the 64 KiB limit.
    zip.Write(noise);
    return zip.Commit(ec) ? 3 : 0;
  });
  EXPECT_EQ(packageFull, 0);
  EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace qvx::platform
