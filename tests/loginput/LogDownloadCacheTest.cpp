/*
 * Checks how CLogDownloadCache names local copies, answers questions about them and carries its
 * entries through Save and Load. The entries are kept in DownloadCache.dat and the copies in the
 * DownloadCache folder beside it, so the tests compare memory, index and disk. A second cache
 * object set to the same folder shows what a later run would find. Further tests cover stray
 * copies, damaged records, the older folder layout and a save that fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "../common/TempDir.h"
#include "loginput/LogDownloadCache.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

class LogDownloadCacheTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    m_cache.SetFolder(m_temp.Str() + "cache");
  }
  // Stores a copy as the download code does: pick the name, write the file, add the entry.
  std::string Download(const std::string& remote, const std::string& content,
                       const std::string& stamp) {
    // The name must be asked for before the entry is added, because it is chosen to differ from
    // the names that other locations already hold.
    const std::string name = m_cache.MakeLocalFileName(remote);
    m_temp.WriteFile("cache/DownloadCache/" + name, content);
    m_cache.AddEntry(remote, m_cache.GetDownloadFolder() + name, stamp);
    return name;
  }
  std::set<std::string> FilesInDownloadFolder() const {
    std::set<std::string> names;
    // directory_iterator throws if the folder is missing, so an empty set means that the folder
    // exists and holds nothing.
    for (const auto& e : fs::directory_iterator(m_cache.GetDownloadFolder())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  // Builds one string of the index file: a length of two bytes, low byte first, then the text.
  // "a.log" starts with 05 00.
  static std::string Str16(const std::string& text) {
    std::string out;
    out += static_cast<char>(text.size() & 0xFF);
    out += static_cast<char>(text.size() >> 8);
    return out + text;
  }

  CLogDownloadCache m_cache;
};

TEST_F(LogDownloadCacheTest, LocalNamesAreUniqueAndPlain) {
  EXPECT_EQ(Download("http://a.example/logs/access.log", "1", "s1"), "access.log");
  EXPECT_EQ(Download("ftp://b.example/x/access.log", "2", "s2"), "access2.log");
  EXPECT_EQ(Download("ftp://c.example/access.log", "3", "s3"), "access3.log");
  // A known location keeps its name.
  EXPECT_EQ(m_cache.MakeLocalFileName("ftp://b.example/x/access.log"), "access2.log");
  // The control byte 01 and the non-ASCII byte E9 each become an underscore.
  EXPECT_EQ(m_cache.MakeLocalFileName("http://a.example/we\x01ird\xE9.log"), "we_ird_.log");
  EXPECT_EQ(m_cache.MakeLocalFileName("http://a.example/noext"), "noext");
  EXPECT_EQ(m_cache.MakeLocalFileName("http://a.example/dir\\a.log"), "dir_a.log");
  // Left as it is, ".." would name the parent of the download folder instead of a file in it.
  EXPECT_EQ(m_cache.MakeLocalFileName("http://a.example/.."), "_..");
}

TEST_F(LogDownloadCacheTest, AnswersAboutCopies) {
  Download("http://a.example/Access.LOG", std::string(1234, 'x'), "S");
  const std::string remote = "http://a.example/Access.LOG";
  EXPECT_TRUE(m_cache.IsCached(remote));
  EXPECT_TRUE(m_cache.IsUpToDate(remote, 1234, "S"));
  EXPECT_FALSE(m_cache.IsUpToDate(remote, 1235, "S"));
  EXPECT_FALSE(m_cache.IsUpToDate(remote, 1234, "T"));
  // The long form of the stamp adds byte 01 and the size of the copy. The literal is split because
  // "\x011234" would be read as a single escape.
  EXPECT_EQ(m_cache.GetFileStamp(remote, true), std::string("S\x01") + "1234");
  EXPECT_EQ(m_cache.GetFileStamp(remote, false), "S");
  EXPECT_EQ(m_cache.GetCachedFileSize(remote), 1234);
  EXPECT_NE(m_cache.GetCachedFileTime(remote), 0u);
  // Only the file name counts here, without its folder and without regard to case.
  EXPECT_EQ(m_cache.GetRemoteLocation("/anywhere/ACCESS.log"), remote);
  EXPECT_EQ(m_cache.GetRemoteLocation("/anywhere/other.log"), "");
  EXPECT_EQ(m_cache.GetTotalSize(), 1234u);

  // Adding a known location again only updates its local name.
  EXPECT_FALSE(m_cache.AddEntry(remote, "/x/renamed.log", "new stamp"));
  EXPECT_EQ(m_cache.GetLocalFileName(remote), "renamed.log");
  EXPECT_EQ(m_cache.GetFileStamp(remote, false), "");  // no copy under that name

  // An unknown location gives -1, which keeps it apart from an empty copy of size 0.
  EXPECT_EQ(m_cache.GetCachedFileSize("http://none"), -1);
  EXPECT_EQ(m_cache.GetCachedFileTime("http://none"), 0u);
  EXPECT_EQ(m_cache.GetLocalFileName("http://none"), "");
}

TEST_F(LogDownloadCacheTest, RoundTripDropsEntriesWithoutCopy) {
  Download("http://a.example/1.log", "one", "");  // empty stamp
  Download("http://a.example/2.log", "two", "stamp2");
  Download("http://a.example/3.log", "three", "stamp3");
  // The copy disappears without the cache being told, so its entry is stale when Save runs.
  fs::remove(m_cache.GetDownloadFolder() + "3.log");
  ASSERT_TRUE(m_cache.Save());
  EXPECT_FALSE(m_cache.IsChanged());

  CLogDownloadCache reloaded;
  reloaded.SetFolder(m_temp.Str() + "cache/");
  reloaded.Load();
  EXPECT_EQ(reloaded.GetCount(), 2u);
  // The empty stamp has to survive as a string of length 0; losing it would shift the strings that
  // follow it in the index.
  EXPECT_TRUE(reloaded.IsUpToDate("http://a.example/1.log", 3, ""));
  EXPECT_TRUE(reloaded.IsUpToDate("http://a.example/2.log", 3, "stamp2"));
  EXPECT_FALSE(reloaded.IsCached("http://a.example/3.log"));
}

TEST_F(LogDownloadCacheTest, LoadKeepsRecordsBeforeDamageAndRefusesPathsAsNames) {
  // This is the file that "../secret.txt" reaches from the download folder, one level down.
  m_temp.WriteFile("cache/secret.txt", "keep me");
  // Three records of local name, location and stamp. The middle one is refused for its path, so
  // the whole file yields two entries.
  const std::string good = Str16("a.log") + Str16("http://h/a.log") + Str16("1") +
                           Str16("../secret.txt") + Str16("http://h/evil") + Str16("2") +
                           Str16("b.log") + Str16("http://h/b.log") + Str16("3");
  struct Case {
    const char* name;
    std::string content;
    std::size_t count;
  };
  // Cutting two bytes leaves only half of the last length, so the b.log record is incomplete and
  // one entry remains. The bytes A1 0F are the length 0x0FA1, or 4001, just over the limit, and
  // the records before it are kept.
  const Case cases[] = {
      {"whole", good, 2},
      {"cut in last record", good.substr(0, good.size() - 2), 1},
      {"length over 4000", good + "\xA1\x0F", 2},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    // The copies are written anew for each case, since the Clear and Save that end the previous
    // one delete them and Load drops entries without a copy.
    m_temp.WriteFile("cache/DownloadCache/a.log", "a");
    m_temp.WriteFile("cache/DownloadCache/b.log", "b");
    m_temp.WriteFile("cache/DownloadCache.dat", c.content);
    CLogDownloadCache cache;
    cache.SetFolder(m_temp.Str() + "cache/");
    cache.Load();
    EXPECT_EQ(cache.GetCount(), c.count) << c.name;
    EXPECT_FALSE(cache.IsCached("http://h/evil")) << c.name;
    // Saving an emptied cache deletes the copies it no longer claims. Had the refused record been
    // taken up, this is where secret.txt would be at risk.
    cache.Clear();
    ASSERT_TRUE(cache.Save());
  }
  EXPECT_TRUE(fs::exists(m_temp.Str() + "cache/secret.txt"));
}

TEST_F(LogDownloadCacheTest, SaveDeletesUnclaimedCopies) {
  Download("http://a.example/keep.log", "k", "s");
  Download("http://a.example/gone.log", "g", "s");
  m_temp.WriteFile("cache/DownloadCache/stray.tmp", "x");
  EXPECT_TRUE(m_cache.RemoveEntry("http://a.example/gone.log"));
  EXPECT_FALSE(m_cache.RemoveEntry("http://a.example/gone.log"));
  ASSERT_TRUE(m_cache.Save());
  // Both the copy of the removed entry and the file that never had an entry are gone once Save
  // returns.
  EXPECT_EQ(FilesInDownloadFolder(), (std::set<std::string>{"keep.log"}));

  m_cache.Clear();
  ASSERT_TRUE(m_cache.Save());
  EXPECT_TRUE(FilesInDownloadFolder().empty());
}

TEST_F(LogDownloadCacheTest, LeavesOutOversizedEntries) {
  Download("http://a.example/" + std::string(3990, 'r'), "x", "s");  // 3,990 + name >= 4,000
  Download("http://a.example/ok.log", "y", "s");
  ASSERT_TRUE(m_cache.Save());
  CLogDownloadCache reloaded;
  reloaded.SetFolder(m_cache.GetFolder());
  reloaded.Load();
  // The entry added after the oversized one is still found, so Save skips the long record and goes
  // on.
  EXPECT_EQ(reloaded.GetCount(), 1u);
  EXPECT_TRUE(reloaded.IsCached("http://a.example/ok.log"));
}

TEST_F(LogDownloadCacheTest, MigratesTheOldLayoutOfTheDefaultFolder) {
  const std::string root = DataRoot() + "LogCache/";
  m_temp.WriteFile("data/LogCache/LogCache.dat",
                   Str16("old.log") + Str16("http://h/old.log") + Str16("s"));
  m_temp.WriteFile("data/LogCache/old.log", "old copy");
  CLogDownloadCache cache;
  ASSERT_EQ(cache.GetFolder(), root);
  // Migration comes before Load, which then finds the old entry and its copy of 8 bytes in the new
  // layout.
  cache.MigrateOldCache();
  cache.Load();
  EXPECT_TRUE(cache.IsUpToDate("http://h/old.log", 8, "s"));
  EXPECT_FALSE(fs::exists(root + "LogCache.dat"));
  EXPECT_FALSE(fs::exists(root + "old.log"));

  // Another folder is never migrated.
  m_temp.WriteFile("other/LogCache.dat", "");
  CLogDownloadCache other;
  other.SetFolder(m_temp.Str() + "other");
  other.MigrateOldCache();
  EXPECT_TRUE(fs::exists(m_temp.Str() + "other/LogCache.dat"));
}

TEST_F(LogDownloadCacheTest, FailedSaveStaysChanged) {
  // A plain file stands where the cache folder should be, so nothing can be created below it,
  // whatever rights the test runs with.
  m_temp.WriteFile("blocked", "x");
  m_cache.SetFolder(m_temp.Str() + "blocked");
  m_cache.AddEntry("http://a.example/x.log", "/tmp/x.log", "s");
  m_cache.Clear();
  EXPECT_FALSE(m_cache.Save());
  // The changed mark has to outlive the failure, or a later Save could not tell that something is
  // still unwritten.
  EXPECT_TRUE(m_cache.IsChanged());
}

}  // namespace
}  // namespace qvx
