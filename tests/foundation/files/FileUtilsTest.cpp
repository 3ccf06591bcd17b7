/*
 * Exercises the file helpers on real files: tests for existence, size and write time, creating
 * folder paths, deleting by mask or by tree, and copying and moving trees. Each test builds a
 * small tree in its own temporary folder through the fixture, calls a helper and then looks at
 * what is on disk. Much of the attention goes to symbolic links and to paths that point outside
 * the folder being worked on, where a helper must not touch what lies beyond. The fixture's own
 * checks go through the standard library, so they do not depend on the helpers under test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../../common/TempDir.h"
#include "foundation/files/FileUtils.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

class FileUtils : public test::TempDirTest {
 protected:
  // Plain concatenation, so trailing and doubled slashes reach the helper under test unchanged.
  std::string P(const std::string& relative) const { return m_temp.Str() + relative; }
  void Write(const std::string& relative, const std::string& content = "x") const {
    m_temp.WriteFile(relative, content);
  }
  std::string Read(const std::string& relative) const {
    return test::TempDir::ReadFile(m_temp.Path() / relative);
  }
  bool Exists(const std::string& relative) const {
    std::error_code ec;
    // Looks at the link itself and not at its target, so a dangling link counts as existing. The
    // deletion tests need this to tell a removed link from one whose target is gone.
    return fs::exists(fs::symlink_status(m_temp.Path() / relative, ec));
  }
};

TEST_F(FileUtils, TestsFilesAndFolders) {
  Write("f.log", "12345");
  Write("empty.log", "");
  fs::create_directory(P("dir"));
  fs::create_symlink(P("missing"), P("dangling"));

  // A size of -1 marks anything that is not a file, which keeps an empty file (0) apart from a
  // missing one. The dangling link is neither file nor folder, yet its path exists.
  const struct {
    std::string path;
    bool file, folder, any;
    int64_t size;
  } cases[] = {
      {P("f.log"), true, false, true, 5},      {P("empty.log"), true, false, true, 0},
      {P("dir"), false, true, true, -1},       {P("dir/"), false, true, true, -1},
      {P("nothing"), false, false, false, -1}, {P("dangling"), false, false, true, -1},
      {"", false, false, false, -1},           {"/", false, true, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.file);
    EXPECT_EQ(FolderExists(c.path), c.folder);
    EXPECT_EQ(PathExists(c.path), c.any);
    EXPECT_EQ(GetFileSize64(c.path), c.size);
  }
}

TEST_F(FileUtils, ReportsWriteTimesAndStamps) {
  Write("a.log", "hello");
  // The first entry is the access time and the second the write time. Only the write time has a
  // fraction, so reading the wrong one would fail the check on the full time value below.
  const timespec times[2] = {{1700000000, 0}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, P("a.log").c_str(), times, 0), 0);

  EXPECT_EQ(GetFileWriteTimeT(P("a.log")), 1700000000);
  // The value counts 100-nanosecond steps since 1601. 11644473600 is the number of seconds from
  // 1601 to 1970, and the fraction of 123456789 ns becomes 1234567 steps, the rest being cut off.
  EXPECT_EQ(GetFileWriteTime(P("a.log")), (1700000000ULL + 11644473600ULL) * 10000000ULL + 1234567);
  // The stamp is the size in bytes, a space and the write time in whole seconds.
  EXPECT_EQ(FileStampText(P("a.log")), "5 1700000000");
  EXPECT_EQ(GetStoredFileName(P("a.log")), "a.log");

  // P("") is the temporary folder itself, so a folder gives the same empty answers as a missing
  // path.
  for (const std::string& none : {P(""), P("missing")}) {
    EXPECT_EQ(GetFileWriteTimeT(none), 0);
    EXPECT_EQ(GetFileWriteTime(none), 0u);
    EXPECT_EQ(FileStampText(none), "");
    EXPECT_EQ(GetStoredFileName(none), "");
  }

  // Past 2038 the 32-bit time value cannot hold it, but the stamp still can.
  const timespec late[2] = {{4102444800, 0}, {4102444800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, P("a.log").c_str(), late, 0), 0);
  // 4102444800 is above 2147483647, the largest 32-bit value. The answer is then 0, the same as
  // for a missing file, and not a wrapped number.
  EXPECT_EQ(GetFileWriteTimeT(P("a.log")), 0);
  EXPECT_EQ(FileStampText(P("a.log")), "5 4102444800");
}

TEST_F(FileUtils, CreatesWholeFolderPath) {
  EXPECT_TRUE(CreateFolderPath(P("a/b/c/")));
  EXPECT_TRUE(FolderExists(P("a/b/c")));
  EXPECT_TRUE(CreateFolderPath(P("a/b/c")));    // existing: nothing to do
  EXPECT_TRUE(CreateFolderPath(P("a//x///")));  // doubled separators
  EXPECT_TRUE(FolderExists(P("a/x")));
  EXPECT_TRUE(CreateFolderPath("/"));
  EXPECT_TRUE(CreateFolderPath(""));

  Write("file", "x");
  EXPECT_FALSE(CreateFolderPath(P("file")));
  // A plain file in the middle of the path blocks the creation, and the file must come through
  // with its content unchanged.
  EXPECT_FALSE(CreateFolderPath(P("file/sub")));
  EXPECT_EQ(Read("file"), "x");
}

TEST_F(FileUtils, DeletesFilesByMaskInOneFolderOnly) {
  Write("d/x.tmp");
  Write("d/y.tmp");
  Write("d/X.TMP");
  Write("d/x.tmpl");
  Write("d/keep.log");
  Write("d/sub.tmp/inner.tmp");  // a folder whose name fits the mask
  Write("outside.tmp");
  Write("target/secret.tmp");
  fs::create_symlink(P("target"), P("d/link.tmp"));            // link to a folder outside
  fs::create_symlink(P("outside.tmp"), P("d/file-link.tmp"));  // link to a file outside

  // The mask applies to files and links directly in d. Folders are passed over even when their
  // name fits, and so is anything inside them.
  DeleteFilesByMask(P("d/*.tmp"));

  EXPECT_FALSE(Exists("d/x.tmp"));
  EXPECT_FALSE(Exists("d/y.tmp"));
  EXPECT_TRUE(Exists("d/X.TMP")) << "names are compared case-sensitively";
  EXPECT_TRUE(Exists("d/x.tmpl"));
  EXPECT_TRUE(Exists("d/keep.log"));
  EXPECT_TRUE(Exists("d/sub.tmp/inner.tmp"));
  // The links themselves are gone; what they pointed to is untouched.
  EXPECT_FALSE(Exists("d/link.tmp"));
  EXPECT_FALSE(Exists("d/file-link.tmp"));
  EXPECT_TRUE(Exists("target/secret.tmp"));
  EXPECT_TRUE(Exists("outside.tmp"));
}

TEST_F(FileUtils, DeleteByMaskCannotEscapeItsFolder) {
  Write("d/a.log");
  Write("d/sub/b.log");
  Write("up.log");
  // Masks whose last part tries to climb out or reach into sub-folders match nothing.
  for (const std::string& mask :
       {P("d/.."), P("d/..*"), P("d/*/*.log"), P("d/..\\*.log"), P("d/"), P("d/sub/..")}) {
    SCOPED_TRACE(mask);
    DeleteFilesByMask(mask);
    EXPECT_TRUE(Exists("d/a.log"));
    EXPECT_TRUE(Exists("d/sub/b.log"));
    EXPECT_TRUE(Exists("up.log"));
  }
  // The plain mask proves that the folder can be cleaned at all, so the survivals above come from
  // the masks and not from a helper that does nothing.
  DeleteFilesByMask(P("d/*"));
  EXPECT_FALSE(Exists("d/a.log"));
  EXPECT_TRUE(Exists("d/sub/b.log"));
  EXPECT_TRUE(Exists("up.log"));
  DeleteFilesByMask(P("missing-folder/*"));  // no folder: nothing happens
}

TEST_F(FileUtils, DeletesFolderTreeWithoutLeavingIt) {
  Write("t/a.txt");
  Write("t/s1/b.txt");
  Write("t/s1/s2/c.txt");
  Write("keep/precious.txt");
  fs::create_symlink(P("keep"), P("t/s1/escape"));  // a link to a folder outside the tree

  DeleteFolderTree(P("t"), false);
  EXPECT_FALSE(Exists("t/a.txt"));
  EXPECT_TRUE(Exists("t/s1/b.txt")) << "sub-folders stay without recursion";
  EXPECT_TRUE(Exists("t/s1/s2/c.txt"));

  // Now s1 goes too, and with it the link in it. The link must be removed as a link; walking
  // through it would empty the keep folder.
  DeleteFolderTree(P("t/"), true);
  EXPECT_TRUE(Exists("t")) << "the folder itself stays";
  EXPECT_TRUE(fs::is_empty(m_temp.Path() / "t"));
  EXPECT_TRUE(Exists("keep/precious.txt"));

  DeleteFolderTree(P("missing"), true);  // nothing there: nothing happens
}

TEST_F(FileUtils, EmptyFolderSettingNeverDeletesInTheWorkingFolder) {
  Write("work/report.tmp");
  const fs::path old = fs::current_path();
  // With work as the current folder, an empty path or a mask without a folder would reach
  // report.tmp if it were taken as relative. The old folder is restored before the check so that
  // later tests are not affected.
  fs::current_path(m_temp.Path() / "work");
  DeleteFolderTree("", true);
  DeleteFilesByMask("*.tmp");
  fs::current_path(old);
  EXPECT_TRUE(Exists("work/report.tmp"));
}

TEST_F(FileUtils, CopiesFolderTree) {
  Write("src/a.txt", "new a");
  Write("src/b.txt", "new b");
  Write("src/sub/c.txt", "new c");
  Write("dst/a.txt", "old a");
  // Mode 0640 differs from the usual 0644 of a new file, so a copy that ignored the source mode
  // would show.
  chmod(P("src/b.txt").c_str(), 0640);

  // A target kept because of failIfExists is not an error: the call still returns true and carries
  // on with b.txt.
  EXPECT_TRUE(CopyFolderTree(P("src"), P("dst"), false, true));
  EXPECT_EQ(Read("dst/a.txt"), "old a") << "failIfExists keeps the target";
  EXPECT_EQ(Read("dst/b.txt"), "new b");
  EXPECT_FALSE(Exists("dst/sub")) << "no recursion asked for";
  struct stat st {};
  ASSERT_EQ(stat(P("dst/b.txt").c_str(), &st), 0);
  // The umask can be read only by setting it, so it is changed to 0 and put back at once. With a
  // umask of 022 the expected mode stays 0640; with 077 it becomes 0600.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask) << "permissions kept, never widened";

  // The target and its parents do not exist yet, so the copy has to create the whole path.
  EXPECT_TRUE(CopyFolderTree(P("src/"), P("new/deep/dst/"), true, false));
  EXPECT_EQ(Read("new/deep/dst/sub/c.txt"), "new c");

  EXPECT_TRUE(CopyFolderTree(P("src"), P("dst"), true, false));
  EXPECT_EQ(Read("dst/a.txt"), "new a") << "overwritten without failIfExists";
  EXPECT_EQ(Read("dst/sub/c.txt"), "new c");
  for (const auto& entry : fs::directory_iterator(m_temp.Path() / "dst")) {
    EXPECT_EQ(entry.path().filename().string().find(".qvxcopy"), std::string::npos)
        << "no temporary file is left behind";
  }

  EXPECT_FALSE(CopyFolderTree(P("missing"), P("dst2"), true, false));
  EXPECT_FALSE(Exists("dst2")) << "no target is made for a missing source";
  Write("blocker", "file");
  // The target's parent is a file, so the target folder cannot be made and the copy reports
  // failure.
  EXPECT_FALSE(CopyFolderTree(P("src"), P("blocker/dst"), true, false));
}

TEST_F(FileUtils, CopyDoesNotFollowFolderLinksOrLoop) {
  Write("src/a.txt", "a");
  Write("outside/secret.txt", "s");
  Write("src/real.txt", "real");
  fs::create_symlink(P("outside"), P("src/dirlink"));
  fs::create_symlink(P("src/real.txt"), P("src/filelink.txt"));

  // Links are treated by what they point to: a folder link is skipped without failing the copy,
  // while a file link arrives as a regular file with the content of its target.
  EXPECT_TRUE(CopyFolderTree(P("src"), P("dst"), true, false));
  EXPECT_FALSE(Exists("dst/dirlink"));
  EXPECT_EQ(Read("dst/filelink.txt"), "real");
  EXPECT_FALSE(fs::is_symlink(m_temp.Path() / "dst/filelink.txt"));

  // Copying a folder into its own sub-folder ends instead of copying the copy forever.
  EXPECT_TRUE(CopyFolderTree(P("src"), P("src/backup"), true, false));
  EXPECT_EQ(Read("src/backup/a.txt"), "a");
  // The target lies inside the source, so a walk that picked up the new folder as a source entry
  // would create this nested copy.
  EXPECT_FALSE(Exists("src/backup/backup"));
}

TEST_F(FileUtils, CopyNeverWritesThroughTargetLinks) {
  Write("src/sub/a.txt", "a");
  Write("src/b.txt", "b");
  Write("elsewhere/b.txt", "untouched");
  fs::create_directory(P("dst"));
  fs::create_symlink(P("elsewhere"), P("dst/sub"));
  fs::create_symlink(P("elsewhere/b.txt"), P("dst/b.txt"));

  // With failIfExists on, the link at dst/b.txt counts as an existing target and is kept. The
  // linked sub-folder is refused and not entered, which makes the whole call return false.
  EXPECT_FALSE(CopyFolderTree(P("src"), P("dst"), true, true)) << "the linked sub-folder fails";
  EXPECT_FALSE(Exists("elsewhere/a.txt"));
  EXPECT_EQ(Read("elsewhere/b.txt"), "untouched");

  // The same copy without recursion and without failIfExists, so that only the file link is in
  // question.
  CopyFolderTree(P("src"), P("dst"), false, false);
  EXPECT_EQ(Read("elsewhere/b.txt"), "untouched") << "the link is replaced, not written through";
  EXPECT_EQ(Read("dst/b.txt"), "b");
}

TEST_F(FileUtils, MovesFolderTree) {
  Write("src/a.txt", "new a");
  Write("src/sub/c.txt", "c");
  Write("src/sub/deeper/d.txt", "d");
  Write("src/merge/m.txt", "m");
  Write("dst/a.txt", "old a");
  Write("dst/merge/old.txt", "old");
  // The link text is relative, so it still names the a.txt beside it after the move.
  fs::create_symlink("a.txt", P("src/link"));

  EXPECT_TRUE(MoveFolderTree(P("src/"), P("dst/")));
  EXPECT_EQ(Read("dst/a.txt"), "new a") << "existing target files are replaced";
  EXPECT_EQ(Read("dst/sub/c.txt"), "c");
  EXPECT_EQ(Read("dst/merge/m.txt"), "m");
  EXPECT_EQ(Read("dst/merge/old.txt"), "old") << "folders present on both sides are merged";
  EXPECT_EQ(Read("dst/sub/deeper/d.txt"), "d");
  EXPECT_TRUE(fs::is_symlink(m_temp.Path() / "dst/link"));
  EXPECT_FALSE(Exists("src")) << "the emptied source folder is removed";

  // The first move took the source away, and a missing source is a failure.
  EXPECT_FALSE(MoveFolderTree(P("src"), P("dst")));
}

TEST_F(FileUtils, MovesAcrossFileSystems) {
  // /dev/shm is a separate file system on most Linux machines; rename cannot cross it.
  std::string other = "/dev/shm/qvxtest-XXXXXX";
  struct stat shm {
  }, tmp{};
  // The order matters: mkdtemp comes last, so the second folder is created only when the devices
  // are known to differ, and a skipped test leaves nothing behind. It replaces the X characters in
  // the string itself, so other then holds the real path.
  if (stat("/dev/shm", &shm) != 0 || stat(m_temp.Str().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev || mkdtemp(other.data()) == nullptr) {
    GTEST_SKIP() << "no second file system to move across";
  }
  Write("src/a.txt", "a");
  Write("src/sub/b.txt", "b");
  fs::create_symlink("a.txt", P("src/link"));
  // A time well in the past cannot be mistaken for the moment of the copy.
  const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, P("src/a.txt").c_str(), times, 0), 0);

  EXPECT_TRUE(MoveFolderTree(P("src"), other + "/dst"));
  EXPECT_EQ(test::TempDir::ReadFile(other + "/dst/a.txt"), "a");
  EXPECT_EQ(test::TempDir::ReadFile(other + "/dst/sub/b.txt"), "b");
  // The link text must arrive as written; a link followed during the move would have become a copy
  // of a.txt.
  EXPECT_EQ(fs::read_symlink(other + "/dst/link"), "a.txt");
  EXPECT_EQ(GetFileWriteTimeT(other + "/dst/a.txt"), 1600000000) << "the write time moves along";
  EXPECT_FALSE(Exists("src"));
  // This folder lies outside m_temp, so the fixture does not remove it.
  fs::remove_all(other);
}

TEST_F(FileUtils, MoveKeepsSourceWhenEntriesStay) {
  Write("src/a.txt", "a");
  Write("src/clash", "file in source");
  Write("dst/clash/x", "folder in target");

  // The file clash meets a folder of the same name. Neither replaces the other, and the entry left
  // over keeps the source folder in place.
  MoveFolderTree(P("src"), P("dst"));
  EXPECT_EQ(Read("dst/a.txt"), "a");
  EXPECT_EQ(Read("src/clash"), "file in source") << "a file that cannot be moved stays";
  EXPECT_EQ(Read("dst/clash/x"), "folder in target");

  // Moving a folder into its own sub-folder moves the files and ends.
  Write("m/f.txt", "f");
  EXPECT_TRUE(MoveFolderTree(P("m"), P("m/inner")));
  EXPECT_EQ(Read("m/inner/f.txt"), "f");
  EXPECT_FALSE(Exists("m/inner/inner"));
}

}  // namespace
}  // namespace qvx
