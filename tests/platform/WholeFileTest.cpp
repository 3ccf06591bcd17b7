/*
 * Checks that ReadWholeFile and ReadFileHead deliver the exact bytes of a file, named directly or
 * through a symbolic link, and that a missing path or a folder yields false, empty data and a
 * specific error code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "../common/TempDir.h"
#include "platform/WholeFile.h"

namespace qvx::platform {
namespace {

class WholeFile : public test::TempDirTest {};

TEST_F(WholeFile, ReadsEveryByteAndRefusesWhatIsNoFile) {
  // The explicit length of 9 keeps the embedded zero byte, and splitting the literal stops the
  // escape \x1a from taking in the e of "end".
  const std::string bytes(
      "a\0b\r\n\x1a"
      "end",
      9);
  const std::string file = m_temp.WriteFile("f.cfg", bytes).string();
  const std::string empty = m_temp.WriteFile("empty.cfg", "").string();
  const std::string link = m_temp.Str() + "link.cfg";
  std::filesystem::create_symlink(file, link);
  std::filesystem::create_directory(m_temp.Str() + "folder.cfg");
  const struct {
    std::string path;
    bool ok;
    std::string data;
    std::errc error;
  } cases[] = {
      {file, true, bytes, {}},
      {empty, true, "", {}},
      {link, true, bytes, {}},
      {m_temp.Str() + "missing.cfg", false, "", std::errc::no_such_file_or_directory},
      {m_temp.Str() + "folder.cfg", false, "", std::errc::is_a_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts non-empty, so a failed read passes only if it clears the string.
    std::string data = "old";
    std::error_code ec;
    EXPECT_EQ(ReadWholeFile(c.path, data, ec), c.ok);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(ec, c.ok ? std::error_code() : std::make_error_code(c.error));
    // The head of the file fails the same way and is the file's first bytes.
    EXPECT_EQ(ReadFileHead(c.path, 3, data, ec), c.ok);
    // Taking substr from position 0 of an empty string is valid and gives "", so failed and empty
    // cases need no branch.
    EXPECT_EQ(data, c.data.substr(0, 3));
  }
}

}  // namespace
}  // namespace qvx::platform
