/*
 * Checks WriteFileAtomically by what a folder holds afterwards: the content, mode, owner and names
 * left by writes that succeed, fail midway or are refused. Each test works in the fixture's own
 * folder and reads the result back from disk, so a leftover temporary file shows up as an extra
 * name. The write that runs out of room happens inside RunWithFileSizeLimit and reports through an
 * int code, which the test compares outside.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../common/FileSizeLimit.h"
#include "../common/TempDir.h"
#include "platform/AtomicFile.h"

namespace qvx::platform {
namespace {

namespace fs = std::filesystem;
// Each test gets its own temporary folder m_temp.
class AtomicFile : public test::TempDirTest {};

// Names come in the iterator's order, which is unspecified, so callers compare the whole vector
// only where a single name is expected and the size elsewhere.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// stat follows symbolic links, so this is the target's mode. The mask drops the file type bits: a
// regular file's 0100640 becomes 0640.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}


TEST_F(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
  const std::string path = m_temp.Str() + "Main.cfg";
  std::error_code ec;
  ASSERT_TRUE(WriteFileAtomically(path, "first", ec)) << ec.message();
  ASSERT_TRUE(WriteFileAtomically(path, std::string(100000, 'x'), ec)) << ec.message();
  EXPECT_FALSE(ec);
  EXPECT_EQ(test::TempDir::ReadFile(path), std::string(100000, 'x'));
  ASSERT_TRUE(WriteFileAtomically(path, "", ec));
  // The 100000 bytes from the write before must be gone, not just overwritten from the start.
  EXPECT_EQ(fs::file_size(path), 0u);
  // The longest name a folder can hold still leaves room for the temporary file's name.
  const std::string longName(255, 'n');
  // A temporary name made by adding a suffix to these 255 bytes would pass the usual Linux limit
  // and fail with ENAMETOOLONG.
  ASSERT_TRUE(WriteFileAtomically(m_temp.Str() + longName, "long", ec)) << ec.message();
  EXPECT_EQ(FolderEntries(m_temp.Path()).size(), 2u);
  fs::remove(m_temp.Path() / longName);
  EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{"Main.cfg"});
}

TEST_F(AtomicFile, FailedWriteKeepsOldFile) {
  const std::string path = m_temp.Str() + "Main.cfg";
  m_temp.WriteFile("Main.cfg", "old content");
  // 1 << 20 bytes is 256 times the limit of 4096, so the write cannot complete and the old file
  // has to survive a half-finished new one.
  const int code = test::RunWithFileSizeLimit(4096, [&] {
    std::error_code ec;
    const bool ok = WriteFileAtomically(path, std::string(1 << 20, 'n'), ec);
    if (ok) return 1;
    return ec == std::errc::file_too_large ? 0 : 2;
  });
  EXPECT_EQ(code, 0) << "1: reported success, 2: wrong error";
  EXPECT_EQ(test::TempDir::ReadFile(path), "old content");
  EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{"Main.cfg"});
}

TEST_F(AtomicFile, RefusesTargetsItCannotReplace) {
  m_temp.WriteFile("plain", "keep");
  fs::create_directory(m_temp.Path() / "folder");
  // Renaming a regular file over a pipe would succeed and silently destroy the pipe, so the
  // refusal has to come from a check of the target's type.
  ASSERT_EQ(::mkfifo((m_temp.Path() / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::errc expected;
  } cases[] = {
      {m_temp.Str() + "missing/Main.cfg", std::errc::no_such_file_or_directory},
      {m_temp.Str() + "folder", std::errc::is_a_directory},
      {m_temp.Str() + "folder/", std::errc::is_a_directory},
      {m_temp.Str() + "plain/Main.cfg", std::errc::not_a_directory},
      {m_temp.Str() + "pipe", std::errc::invalid_argument},
      {"", std::errc::is_a_directory},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    EXPECT_FALSE(WriteFileAtomically(c.path, "new", ec)) << c.path;
    EXPECT_EQ(ec, c.expected) << c.path << ": " << ec.message();
  }
  EXPECT_EQ(test::TempDir::ReadFile(m_temp.Path() / "plain"), "keep");
  EXPECT_TRUE(fs::is_directory(m_temp.Path() / "folder"));
  EXPECT_TRUE(fs::is_fifo(m_temp.Path() / "pipe"));
  // plain, folder and pipe: a refused write adds neither a temporary file nor the folder
  // "missing".
  EXPECT_EQ(FolderEntries(m_temp.Path()).size(), 3u);
}

TEST_F(AtomicFile, KeepsModeOfExistingFileAndSetsModeOfNewOne) {
  std::error_code ec;
  const auto existing = m_temp.WriteFile("existing", "x");
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  // The argument 0600 differs from the file's 0640 so that the result shows which one wins: the
  // existing file's mode.
  ASSERT_TRUE(WriteFileAtomically(existing, "y", ec, 0600));
  EXPECT_EQ(ModeOf(existing), 0640u);

  const std::string secret = m_temp.Str() + "secret";
  ASSERT_TRUE(WriteFileAtomically(secret, "pw", ec, 0600));
  EXPECT_EQ(ModeOf(secret), 0600u);

  const mode_t oldMask = ::umask(027);
  const std::string plain = m_temp.Str() + "plain";
  // The result is kept and asserted later because the umask belongs to the whole process: a
  // failing ASSERT here would return with 027 still set. That mask takes write from the group and
  // everything from others, so 0666, for example, becomes 0640.
  const bool ok = WriteFileAtomically(plain, "p", ec);
  ::umask(oldMask);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ModeOf(plain), 0640u);
}

TEST_F(AtomicFile, KeepsOwnerOfExistingFileWhenRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const auto path = m_temp.WriteFile("owned", "x");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  std::error_code ec;
  // A replacement file made by root would belong to root unless the old owner and group are
  // carried over.
  ASSERT_TRUE(WriteFileAtomically(path, "y", ec));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(AtomicFile, WritesThroughSymbolicLink) {
  fs::create_directory(m_temp.Path() / "real");
  const auto target = m_temp.WriteFile("real/Main.cfg", "old");
  const auto link = m_temp.Path() / "Main.cfg";
  // The link text is relative, so it resolves from the link's own folder and not from the current
  // one.
  fs::create_symlink("real/Main.cfg", link);
  std::error_code ec;
  ASSERT_TRUE(WriteFileAtomically(link.string(), "new", ec)) << ec.message();
  // Renaming over the link itself would leave a regular file here and the old content in
  // real/Main.cfg.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::TempDir::ReadFile(target), "new");
  EXPECT_EQ(FolderEntries(m_temp.Path() / "real"), std::vector<std::string>{"Main.cfg"});
}

}  // namespace
}  // namespace qvx::platform
