/*
 * Checks file locks by contending for them from two FileLock objects and from two processes, then
 * checks the folders and file names that named locks get. Lock requests pass Wait::No, so a held
 * lock comes back as an error at once and a test never hangs on it. The last test gives
 * NamedLockFolder its uid, required owner and root folders through NamedLockPlace, so that paths
 * meant for system folders fall inside the fixture's own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../common/TempDir.h"
#include "platform/FileLock.h"

namespace qvx::platform {
namespace {

namespace fs = std::filesystem;
using Mode = FileLock::Mode;
using Wait = FileLock::Wait;

class FileLockTest : public test::TempDirTest {
 protected:
  // Only names the file; the first successful Lock creates it.
  std::string LockPath() const { return m_temp.Str() + "x.lock"; }
};

TEST_F(FileLockTest, ExclusiveExcludesEveryOtherHolderUntilReleased) {
  struct Case {
    Mode first;
    Mode second;
    bool secondGetsIt;
  };
  const Case cases[] = {{Mode::Shared, Mode::Shared, true},
                        {Mode::Shared, Mode::Exclusive, false},
                        {Mode::Exclusive, Mode::Shared, false},
                        {Mode::Exclusive, Mode::Exclusive, false}};
  for (const Case& c : cases) {
    // Both holders live in one process, so the lock must belong to the open file. Classic fcntl
    // record locks belong to the process and would let b in beside a.
    FileLock a;
    FileLock b;
    std::error_code ec;
    ASSERT_TRUE(a.Lock(LockPath(), c.first, Wait::No, ec)) << ec.message();
    EXPECT_EQ(b.Lock(LockPath(), c.second, Wait::No, ec), c.secondGetsIt);
    if (!c.secondGetsIt) {
      EXPECT_EQ(ec, std::errc::operation_would_block);
      EXPECT_FALSE(b.IsLocked());
      // The request just refused must now succeed, which shows that a's lock was the reason and
      // that b is usable after a failed try.
      a.Unlock();
      EXPECT_TRUE(b.Lock(LockPath(), c.second, Wait::No, ec));
    }
  }
  // Nothing but Lock created this file, so 0600 is the mode Lock gives it.
  EXPECT_EQ(fs::status(LockPath()).permissions() & fs::perms::all, fs::perms(0600));
}

TEST_F(FileLockTest, LockOfADeadProcessIsReleased) {
  // The pipe orders the two processes: the parent tries the lock only after the child's byte says
  // it is held. Otherwise the parent could get there first and take it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through the byte rather than through test assertions, whose failures would
    // be recorded only in its own copy of the process.
    FileLock held;
    std::error_code ec;
    const char ok = held.Lock(LockPath(), Mode::Exclusive, Wait::No, ec) ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    pause();  // killed by the parent while holding the lock
    // Ends the child here, without returning into its copy of the test runner and running the
    // remaining tests twice.
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  // Created after the fork, so the child has no copy of its descriptor.
  FileLock mine;
  std::error_code ec;
  EXPECT_FALSE(mine.Lock(LockPath(), Mode::Exclusive, Wait::No, ec));
  kill(child, SIGKILL);
  // kill only sends the signal. Once waitpid returns, the child's descriptors are closed and the
  // lock is free; without it the next try, which does not wait, could come too early.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(mine.Lock(LockPath(), Mode::Exclusive, Wait::No, ec)) << ec.message();
  close(ready[0]);
  close(ready[1]);
}

TEST_F(FileLockTest, RefusesLinksAndUnsafeFolders) {
  // The link points at a file that does not exist. An ordinary open with O_CREAT would follow it
  // and create "target", hence the second check.
  fs::create_symlink(m_temp.Str() + "target", LockPath());
  FileLock lock;
  std::error_code ec;
  EXPECT_FALSE(lock.Lock(LockPath(), Mode::Shared, Wait::No, ec));
  EXPECT_FALSE(fs::exists(m_temp.Str() + "target"));

  const std::string open = m_temp.Str() + "open";
  fs::create_directory(open);
  // Set in a step of its own because the umask would trim the mode given at creation.
  fs::permissions(open, fs::perms(0777));
  EXPECT_FALSE(PreparePrivateFolder(open, ec));
  // The link is made before its target, but PreparePrivateFolder creates "private" with mode 0700
  // before the link is tried. The target is then acceptable, so the refusal can only be due to the
  // link.
  fs::create_directory_symlink(m_temp.Str() + "private", m_temp.Str() + "link");
  EXPECT_TRUE(PreparePrivateFolder(m_temp.Str() + "private", ec));
  EXPECT_EQ(fs::status(m_temp.Str() + "private").permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_FALSE(PreparePrivateFolder(m_temp.Str() + "link", ec));
}

TEST_F(FileLockTest, NamedLocksLiveInThePrivateRuntimeFolder) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string because the setenv below may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", m_temp.Path().c_str(), 1);
  std::error_code ec;
  const auto path = NamedLockPath("{E17E4DF2-49d0}-Quorvex/..", ec);
  const auto plain = NamedLockPath("Quorvex.Instance2933112", ec);
  // Restored before the assertions, since a failing ASSERT leaves the test at once. A variable
  // that was unset is unset again, not set to an empty text.
  if (old) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  ASSERT_TRUE(path.has_value());
  // Braces and the slash are percent-encoded while dots and hyphens stay, so "/.." becomes "%2F.."
  // and, with ".lock" added, ends in "%2F...lock". The name stays a single file name and cannot
  // climb out of the folder.
  EXPECT_EQ(*path, m_temp.Str() + "quorvex/%7BE17E4DF2-49d0%7D-Quorvex%2F...lock");
  EXPECT_EQ(*plain, m_temp.Str() + "quorvex/Quorvex.Instance2933112.lock");
  EXPECT_EQ(fs::status(m_temp.Str() + "quorvex").permissions() & fs::perms::all, fs::perms(0700));
}

// Where each user's named locks go, with the system roots moved into the test's folder: the test
// stands in for root and other users by the uid it passes, and for a folder of another owner
// by the owner it requires.
TEST_F(FileLockTest, NamedLockFolderOfEachUser) {
  enum class Existing { None, Mode0700, Mode0775, Mode0757, Mode0750, OtherOwner, Link };
  struct Case {
    uint32_t uid;
    const char* runtimeDir;  // "XDG" for a folder of the test's, "" for none
    Existing existing;       // what is there before, at the folder expected
    const char* folder;      // expected, below the case's root; "" when refused
    unsigned mode;
  };
  // The modes mark two rules. run/quorvex may be readable by others but is refused once the group
  // (0775) or others (0757) can write. A user's own folder is refused already at 0750, where the
  // group can merely read.
  const Case cases[] = {
      {1000, "XDG", Existing::None, "xdg/quorvex/", 0700},
      {1000, "", Existing::None, "tmp/quorvex-1000/", 0700},
      {0, "", Existing::None, "run/quorvex/", 0755},
      {0, "/run/user/0", Existing::None, "run/quorvex/", 0755},
      {0, "/run/user/0/", Existing::None, "run/quorvex/", 0755},
      {0, "relative/dir", Existing::None, "run/quorvex/", 0755},
      {0, "XDG", Existing::None, "xdg/quorvex/", 0700},  // a root test keeps its own folder
      {0, "", Existing::Mode0700, "run/quorvex/", 0700},
      {0, "", Existing::Mode0775, "", 0},
      {0, "", Existing::Mode0757, "", 0},
      {0, "", Existing::OtherOwner, "", 0},
      {0, "", Existing::Link, "", 0},
      {1000, "XDG", Existing::Mode0750, "", 0},
      {1000, "XDG", Existing::OtherOwner, "", 0},
      {1000, "", Existing::Link, "", 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each case has its own root, so a folder made for one cannot satisfy or spoil the next.
    const std::string root = m_temp.Str() + "case" + std::to_string(index++) + "/";
    for (const char* sub : {"run", "tmp", "xdg", "elsewhere"}) fs::create_directories(root + sub);
    NamedLockPlace place;
    place.uid = c.uid;
    // The real uid, whatever c.uid claims, because the folders made here belong to whoever runs
    // the test.
    place.owner = ::getuid();
    place.systemRoot = root + "run";
    place.tmpRoot = root + "tmp";
    const std::string runtime = c.runtimeDir;
    if (runtime == "XDG") {
      place.runtimeDir = root + "xdg";
    } else if (!runtime.empty()) {
      place.runtimeDir = runtime;
    }
    // Worked out apart from NamedLockFolder so that something can be put there beforehand. The
    // test's runtime folder wins even for uid 0; otherwise uid 0 gets run/quorvex and the other
    // user tmp/quorvex-1000.
    const std::string where = c.uid == 0 && runtime != "XDG" ? root + "run/quorvex"
                              : runtime == "XDG"             ? root + "xdg/quorvex"
                                                             : root + "tmp/quorvex-1000";
    switch (c.existing) {
      case Existing::None:
        break;
      case Existing::Link:
        fs::create_directory_symlink(root + "elsewhere", where);
        break;
      case Existing::OtherOwner:
        fs::create_directory(where);
        fs::permissions(where, fs::perms(0700));
        place.owner = ::getuid() + 1;
        break;
      default: {
        const unsigned mode = c.existing == Existing::Mode0700   ? 0700
                              : c.existing == Existing::Mode0775 ? 0775
                              : c.existing == Existing::Mode0757 ? 0757
                                                                 : 0750;
        fs::create_directory(where);
        fs::permissions(where, fs::perms(mode));
      }
    }
    std::error_code ec;
    const std::optional<std::string> folder = NamedLockFolder(place, ec);
    // index was already advanced when root was built, so index - 1 matches the folder's number.
    const std::string label = "case " + std::to_string(index - 1);
    if (c.folder[0] == '\0') {
      EXPECT_FALSE(folder.has_value()) << label;
      EXPECT_EQ(ec, std::errc::permission_denied) << label;
      continue;
    }
    ASSERT_TRUE(folder.has_value()) << label << ": " << ec.message();
    EXPECT_EQ(*folder, root + c.folder) << label;
    // For a folder that was there before, this shows that its mode is kept: an existing 0700
    // run/quorvex is not widened to the 0755 a new one gets.
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms(c.mode)) << label;
  }
}

}  // namespace
}  // namespace qvx::platform
