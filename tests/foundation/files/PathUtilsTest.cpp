/*
 * Checks the helpers that work on path text alone, such as splitting, trailing separators and log
 * file extensions, and those that find the data and program folders. The first group runs over
 * tables of input and expected output and needs no files. The second depends on environment
 * variables, which ScopedEnv changes for one block and then puts back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "../../common/TempDir.h"
#include "foundation/files/PathUtils.h"

namespace qvx {
namespace {

TEST(PathUtils, TakesPathsApart) {
  // Folder and name split after the last separator of either kind. The extension starts at the
  // last dot, but the title ends at the first dot of the name, so "archive.tar.gz" gives ".gz" and
  // "archive". The two together need not make up the full name.
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
    const char* title;
  } cases[] = {
      {"/var/logs/a.log", "/var/logs/", "a.log", ".log", "a"},
      {"C:\\logs\\a.log", "C:\\logs\\", "a.log", ".log", "a"},
      {"logs/b.log", "logs/", "b.log", ".log", "b"},
      {"a.log", "", "a.log", ".log", "a"},
      {"archive.tar.gz", "", "archive.tar.gz", ".gz", "archive"},
      {"/logs/ex.log.gz", "/logs/", "ex.log.gz", ".gz", "ex"},
      {"README", "", "README", "", "README"},
      {"/a.b/c", "/a.b/", "c", ".b/c", "c"},  // the extension search ignores separators
      {"mixed/dir\\f.txt", "mixed/dir\\", "f.txt", ".txt", "f"},
      {"/logs/", "/logs/", "", "", ""},
      {"", "", "", "", ""},
      {".hidden", "", ".hidden", ".hidden", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFolderPart(c.path), c.folder);
    EXPECT_EQ(GetFileNamePart(c.path), c.name);
    EXPECT_EQ(GetFileExtension(c.path), c.extension);
    EXPECT_EQ(GetFileTitle(c.path), c.title);
  }
}

TEST(PathUtils, AddsAndRemovesTrailingSeparators) {
  // Either separator counts as already present, but the one added is '/'. An empty path stays
  // empty, since adding a slash would turn it into the root folder.
  const struct {
    const char* text;
    const char* added;
    const char* removed;
  } cases[] = {
      {"", "", ""},
      {"/", "/", ""},
      {"/var/log", "/var/log/", "/var/log"},
      {"/var/log/", "/var/log/", "/var/log"},
      {"/var/log//", "/var/log//", "/var/log/"},  // only one separator goes
      {"C:\\", "C:\\", "C:"},
      {"C:\\dir\\\\", "C:\\dir\\\\", "C:\\dir\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AddBackslash(c.text), c.added);
    EXPECT_EQ(RemoveBackslash(c.text), c.removed);
  }
  EXPECT_EQ(AddSlash(""), "");
  EXPECT_EQ(AddSlash("http://h/a"), "http://h/a/");
  EXPECT_EQ(AddSlash("/a/"), "/a/");
  EXPECT_EQ(AddSlash("a\\"), "a\\/");  // URLs know only '/'
  EXPECT_EQ(RemoveSlash("/a//"), "/a/");
  EXPECT_EQ(RemoveSlash("a\\"), "a\\");
}

TEST(PathUtils, RecognisesCompressedLogs) {
  // Only the end of the name counts, without regard to case. "x.zip.txt" and "/d.zip/file" are
  // therefore not compressed, and a zip file is reported by both functions.
  const struct {
    const char* name;
    bool compressed;
    bool zip;
  } cases[] = {
      {"LOG.GZ", true, false},  {"a.log.gz", true, false},     {"x.bz2", true, false},
      {"x.Zip", true, true},    {"log.gzip", false, false},    {"x.zip.txt", false, false},
      {"README", false, false}, {"/d.zip/file", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsCompressedLog(c.name), c.compressed);
    EXPECT_EQ(IsZipFile(c.name), c.zip);
  }
}

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied before the change, because setenv may overwrite or free the text
    // that getenv points to.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty optional means the variable was not set at all, which is different from being set
    // to an empty text, so it is unset again.
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  // The text is not copied and is used again in the destructor, so it must live at least as long
  // as the object. The tests pass string literals.
  const char* m_name;
  std::optional<std::string> m_old;
};

class PathUtilsData : public test::TempDirTest {};

TEST_F(PathUtilsData, DataRootFollowsQuorvexDataSetting) {
  EXPECT_EQ(GetAppDataFolder("Quorvex", ""), DataRoot());
  EXPECT_EQ(GetAppDataFolder("Quorvex", "Config"), DataRoot() + "Config/");
  EXPECT_EQ(GetAppDataFile("Quorvex", "Common.cfg"), DataRoot() + "Common.cfg");

  // A missing trailing slash is added. The application name does not become part of the path here,
  // while under XDG_DATA_HOME it does, in lower case.
  ScopedEnv noSlash("QUORVEX_DATA", "/srv/qvx");
  EXPECT_EQ(GetAppDataFolder("Quorvex", ""), "/srv/qvx/");
  EXPECT_EQ(GetAppDataFile("Quorvex", "Schedule.log"), "/srv/qvx/Schedule.log");
}

TEST_F(PathUtilsData, DataRootDefaultsToXdgDataHome) {
  // QUORVEX_DATA has to be out of the way, as it would otherwise decide the folder. A null value
  // unsets it.
  ScopedEnv noData("QUORVEX_DATA", nullptr);
  {
    // The inner block ends the life of this object, so the variable is restored before the next
    // case sets its own.
    ScopedEnv xdg("XDG_DATA_HOME", "/x/share/");
    std::string common;
    ASSERT_TRUE(GetCommonAppDataPath(common));
    EXPECT_EQ(common, "/x/share");
    EXPECT_EQ(GetAppDataFolder("Quorvex", "Profiles"), "/x/share/quorvex/Profiles/");
    EXPECT_EQ(GetAppDataFile("Quorvex", "Common.cfg"), "/x/share/quorvex/Common.cfg");
  }
  {
    // A relative XDG_DATA_HOME is ignored in favour of the home folder.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/share");
    ScopedEnv home("HOME", "/home/tester");
    EXPECT_EQ(GetAppDataFolder("Quorvex", ""), "/home/tester/.local/share/quorvex/");
  }
}

TEST(PathUtils, ProgramFolderHoldsDefaultData) {
  const std::string folder = GetProgramSubfolder("");
  // This must stop the test when it fails, because back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(GetProgramSubfolder("Config"), folder + "Config/");
  EXPECT_EQ(GetProgramFolderPath("Template/Report.tpl"), folder + "Template/Report.tpl");
}

}  // namespace
}  // namespace qvx
