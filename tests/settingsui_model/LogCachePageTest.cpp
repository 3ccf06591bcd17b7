// The Log Cache page: sizes and counts, clearing, the cache settings pages and moving the cache
// folder on temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "PageFixture.h"
#include "settingsui/model/LogCachePage.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Page = CLogCacheOptionsPage;

// Drives the Log Cache page model against real files in a temporary folder, with a scripted host
// in the place of the user. A test lays out a folder, points the program at it, loads the page and
// clicks; it then compares the host's recorded events, the program options and the files on disk.
// Choices and answers have to be queued on the host before the click that uses them, and the page
// has to be loaded before its control texts mean anything.
class LogCachePageTest : public test::PageFixture {
 protected:
  // A cache folder "old/" holding every part of a cache, made the program's cache folder.
  void MakeOldCache(bool withAnalysisCache = true) {
    // Optional, so that a move can also be tried on a cache with one part missing.
    if (withAnalysisCache) m_temp.WriteFile("old/AnalysisCache/site.db", "db");
    m_temp.WriteFile("old/DownloadCache/a.log", "log");
    m_temp.WriteFile("old/DownloadCache.dat", "");
    m_temp.WriteFile("old/TimeRangeCache.dat", "");
    m_temp.WriteFile("old/PageTitleCache.dat", "");
    UseCacheFolder(Old());
  }
  // The option and the three cache objects each hold the folder themselves, so all four are set
  // together; otherwise the page and the caches could work on different folders.
  void UseCacheFolder(const std::string& folder) {
    m_program->options.LogCacheDir = folder;
    m_program->downloadCache.SetFolder(folder);
    m_program->timeRangeCache.SetFolder(folder);
    m_program->pageTitleCache.SetFolder(folder);
  }
  // Ends with a slash, the form the option has after a move, because the tests compare folders as
  // exact text.
  std::string Old() const { return m_temp.Str() + "old/"; }
  // Chooses folder for Move, answering Yes to the question.
  void Move(Page& page, const std::string& folder) {
    // Assigning fresh lists drops an answer left over from a move that never reached its question.
    // Clearing the events lets a test read them by position, counted from this click.
    m_host.choices = {folder};
    m_host.answers = {true};
    m_host.events.clear();
    page.Click(Page::kIdMove);
  }
  bool Asked() const {
    return std::any_of(m_host.events.begin(), m_host.events.end(),
                       [](const std::string& e) { return e.starts_with("question|"); });
  }
};

TEST_F(LogCachePageTest, SameFolderAgainAsksNothing) {
  MakeOldCache();
  // Gives the same directory a second path that shares no final name with the first, so comparing
  // texts alone would take them for two folders.
  fs::create_directory_symlink(m_temp.Path() / "old", m_temp.Path() / "link");
  Page page(m_host, *m_program);
  page.Load();
  // The last spelling passes through "sub", which is never created, so the comparison must also
  // cope with a path component that does not exist.
  for (const std::string& same :
       {Old(), m_temp.Str() + "old", m_temp.Str() + "link/", m_temp.Str() + "old/./sub/.."}) {
    Move(page, same);
    // Comparing the whole list shows that the chooser opened on the current folder and that
    // neither a question nor a message followed.
    EXPECT_EQ(m_host.events, std::vector<std::string>{"chooser|Select log cache folder|" + Old()})
        << same;
  }
  // A folder inside the old one, also through the link, is refused; its parent is not.
  for (const std::string& inside : {Old() + "sub", m_temp.Str() + "link/sub/"}) {
    Move(page, inside);
    EXPECT_EQ(m_host.events.back(),
              "message|Options|New cache folder cannot be located inside the old cache folder")
        << inside;
    EXPECT_FALSE(Asked());
  }
  EXPECT_EQ(m_program->options.LogCacheDir, Old());
}

// Needs a case-sensitive file system: elsewhere "OLD" and "old" name one directory, and the checks
// that the old parts are gone would fail.
TEST_F(LogCachePageTest, MovesToAFolderDifferingOnlyInCase) {
  MakeOldCache();
  Page page(m_host, *m_program);
  page.Load();
  const std::string target = m_temp.Str() + "OLD";
  Move(page, target);
  // Event 0 is the chooser and event 1 the question. The chosen path had no final slash, and the
  // question already shows the one added.
  EXPECT_EQ(m_host.events[1],
            "question|Options|Do you wish to move the log cache to " + target + "/?|yes");
  for (const char* part : {"AnalysisCache/site.db", "DownloadCache/a.log", "DownloadCache.dat",
                           "TimeRangeCache.dat", "PageTitleCache.dat"}) {
    EXPECT_TRUE(fs::exists(m_temp.Path() / "OLD" / part)) << part;
    EXPECT_FALSE(fs::exists(m_temp.Path() / "old" / part)) << part;
  }
  EXPECT_EQ(m_program->options.LogCacheDir, target + "/");
  EXPECT_EQ(page.Find(Page::kIdFolder)->text, target + "/");
  EXPECT_EQ(m_program->timeRangeCache.GetFolder(), target + "/");
  EXPECT_EQ(m_program->pageTitleCache.GetFolder(), target + "/");
  EXPECT_EQ(m_program->downloadCache.GetFolder(), target + "/");
  // Saved at once: a later Cancel of the Options dialog keeps the new folder.
  Reload();
  EXPECT_EQ(m_program->options.LogCacheDir, target + "/");
}

// The target already holds "old/" itself, so the parts land beside the folder they came from. The
// absent AnalysisCache neither fails the move nor appears as an empty folder.
TEST_F(LogCachePageTest, MovesIntoTheParentAndSkipsMissingParts) {
  MakeOldCache(false);
  Page page(m_host, *m_program);
  page.Load();
  Move(page, m_temp.Str());
  EXPECT_EQ(m_program->options.LogCacheDir, m_temp.Str());
  EXPECT_TRUE(fs::exists(m_temp.Path() / "DownloadCache/a.log"));
  EXPECT_FALSE(fs::exists(m_temp.Path() / "AnalysisCache"));
}

TEST_F(LogCachePageTest, MissingOldFolderOnlyMakesTheNewOne) {
  UseCacheFolder(m_temp.Str() + "gone/");
  Page page(m_host, *m_program);
  page.Load();
  // Two levels are missing here, so the move has to create the parent as well.
  Move(page, m_temp.Str() + "new/deeper");
  EXPECT_TRUE(fs::is_directory(m_temp.Path() / "new/deeper"));
  EXPECT_FALSE(fs::exists(m_temp.Path() / "gone"));
  EXPECT_EQ(m_program->options.LogCacheDir, m_temp.Str() + "new/deeper/");
}

TEST_F(LogCachePageTest, FailedMoveKeepsTheOldFolder) {
  MakeOldCache();
  m_temp.WriteFile("file", "not a folder");
  Page page(m_host, *m_program);
  page.Load();
  // "file" is a regular file, so no directory can be made below it and the move fails before the
  // option changes.
  Move(page, m_temp.Str() + "file/sub");
  EXPECT_EQ(m_host.events.back(), "message|Options|An error appeared during the move operation");
  EXPECT_EQ(m_program->options.LogCacheDir, Old());
  EXPECT_TRUE(fs::exists(m_temp.Path() / "old/TimeRangeCache.dat"));
}

TEST_F(LogCachePageTest, FailedSaveAfterMoveIsReported) {
  MakeOldCache();
  // The file has to go first, since a directory cannot be created under a name that a file holds.
  fs::remove(DataRoot() + "Config/Main.cfg");
  fs::create_directories(DataRoot() + "Config/Main.cfg");  // cannot be replaced by a file
  Page page(m_host, *m_program);
  page.Load();
  Move(page, m_temp.Str() + "new");
  EXPECT_EQ(m_host.events.back(), "message|Options|Cannot save program options");
  // The option follows the files: they have already moved, so restoring the old folder would leave
  // the program without its cache.
  EXPECT_EQ(m_program->options.LogCacheDir, m_temp.Str() + "new/");
  EXPECT_TRUE(fs::exists(m_temp.Path() / "new/TimeRangeCache.dat")) << "moved files stay";
}

TEST_F(LogCachePageTest, WaitWindowOnlyAboveFiveMebibytes) {
  // 5 * 1024 * 1024 = 5242880 is the last size without a wait window; one byte more brings it up.
  // Both sizes round to "5.00 MB", so the label cannot tell them apart.
  for (const std::size_t size : {std::size_t{5242880}, std::size_t{5242881}}) {
    // Written anew in each round, because the first round moves the file away.
    m_temp.WriteFile("old/DownloadCache/big.log", std::string(size, 'x'));
    UseCacheFolder(Old());
    m_program->downloadCache.AddEntry("http://example.com/big.log", "big.log", "stamp");
    Page page(m_host, *m_program);
    page.Load();
    EXPECT_EQ(page.Find(Page::kIdDownloadSize)->text, "Current size: 5.00 MB");
    // The size in the name gives each round its own target, so the second never meets files left
    // by the first.
    const std::string target = m_temp.Str() + "moved" + std::to_string(size);
    Move(page, target);
    const bool waited = std::count(m_host.events.begin(), m_host.events.end(),
                                   "wait|Moving log cache. Please wait...") == 1;
    EXPECT_EQ(waited, size == 5242881) << size;
    EXPECT_EQ(std::count(m_host.events.begin(), m_host.events.end(), "hide-wait"), waited ? 1 : 0);
    EXPECT_TRUE(fs::exists(target + "/DownloadCache/big.log"));
  }
}

TEST_F(LogCachePageTest, CountsLoadAfterPaintAndClearActsAtOnce) {
  // An unreadable cache file must count as zero items instead of failing the page.
  m_temp.WriteFile("data/LogCache/TimeRangeCache.dat", "damaged");
  Page page(m_host, *m_program);
  page.Load();
  EXPECT_EQ(page.Find(Page::kIdFolder)->text, DataRoot() + "LogCache/");
  // Load only marks the counts as pending and shows a placeholder; LoadCounts then fills them in
  // as a separate step.
  EXPECT_TRUE(page.CountsPending());
  EXPECT_EQ(page.Find(Page::kIdTimeRangeCount)->text, "Loading...");
  page.LoadCounts();
  EXPECT_EQ(page.Find(Page::kIdTimeRangeCount)->text, "Items cached: 0");
  EXPECT_EQ(page.Find(Page::kIdPageTitleCount)->text, "Titles cached: 0");
  EXPECT_FALSE(page.CountsPending());

  m_program->pageTitleCache.SetTitle("http://example.com/", "Home");
  // One queued answer serves the first click only, so the second click below finds none.
  m_host.answers = {false};
  page.Click(Page::kIdClearPageTitle);
  EXPECT_EQ(m_program->pageTitleCache.GetCount(), 1);
  page.Click(Page::kIdClearPageTitle);  // No is the default
  EXPECT_EQ(m_program->pageTitleCache.GetCount(), 1);
  m_host.answers = {true};
  page.Click(Page::kIdClearPageTitle);
  EXPECT_EQ(m_program->pageTitleCache.GetCount(), 0);
  EXPECT_EQ(page.Find(Page::kIdPageTitleCount)->text, "Titles cached: 0");
  EXPECT_EQ(m_host.events.back(),
            "question|Options|Do you wish to clear the page title cache?|yes");
  EXPECT_TRUE(fs::exists(DataRoot() + "LogCache/PageTitleCache.dat")) << "saved at once";

  // Five bytes on disk give "5 B". The page is loaded again because the size is measured then.
  m_temp.WriteFile("data/LogCache/AnalysisCache/site.db", "12345");
  page.Load();
  EXPECT_EQ(page.Find(Page::kIdAnalysisSize)->text, "Current size: 5 B");
  m_host.answers = {true};
  page.Click(Page::kIdClearAnalysis);
  EXPECT_EQ(page.Find(Page::kIdAnalysisSize)->text, "Current size: 0 B");
  EXPECT_NE(m_host.events.back().find("Note: it will also remove databases for profiles "
                                      "published on the web server."),
            std::string::npos);
}

TEST_F(LogCachePageTest, CacheSettingsPages) {
  struct Case {
    int button;
    int edit;
    const char* text;
    const char* message;  // nullptr: accepted
  };
  // The refused values lie just outside a limit, such as 999 and 1000001 for 1000 to 1000000, and
  // the accepted ones lie on the upper limit.
  const Case cases[] = {
      {Page::kIdTimeRangeSettings, CTimeRangeCacheOptionsPage::kIdMaxItems, "999",
       "Enter an integer between 1000 and 1000000."},
      {Page::kIdTimeRangeSettings, CTimeRangeCacheOptionsPage::kIdMaxItems, "1000001",
       "Enter an integer between 1000 and 1000000."},
      {Page::kIdTimeRangeSettings, CTimeRangeCacheOptionsPage::kIdMaxItems, "1000000", nullptr},
      {Page::kIdPageTitleSettings, CPageTitleCacheOptionsPage::kIdMaxItems, "100001",
       "Enter an integer between 1000 and 100000."},
      {Page::kIdPageTitleSettings, CPageTitleCacheOptionsPage::kIdDays, "0",
       "Enter an integer between 1 and 1000."},
      {Page::kIdPageTitleSettings, CPageTitleCacheOptionsPage::kIdDays, "1001",
       "Enter an integer between 1 and 1000."},
      {Page::kIdPageTitleSettings, CPageTitleCacheOptionsPage::kIdDays, "1000", nullptr},
  };
  // Each row gets a new page, but CopyIn and CopyOut carry accepted values through the program
  // options, so the checks after the loop see the result of all rows.
  for (const Case& c : cases) {
    Page page(m_host, *m_program);
    page.CopyIn(*m_program);
    page.Load();
    m_host.events.clear();
    // Plays the user inside the settings page: true stands for OK and false for Cancel. It
    // captures the row by reference, so it must be replaced before a click outside this loop.
    m_host.onSubPage = [&](CPageModel& settings, const std::string&) {
      settings.TypeText(c.edit, c.text);
      return true;
    };
    page.Click(c.button);
    if (c.message == nullptr) {
      // An accepted value leaves just one event, while a refusal ends the list with the message
      // and the id of the edit to focus.
      EXPECT_EQ(m_host.events.size(), 1u) << c.text;
    } else {
      EXPECT_EQ(m_host.events.back(),
                std::string("refused|") + c.message + "|" + std::to_string(c.edit));
    }
    page.CopyOut(*m_program);
  }
  EXPECT_EQ(m_program->options.TimeRangeCacheMaxItemCount, 1000000);
  EXPECT_EQ(m_program->options.PageTitleCacheDays, 1000);
  EXPECT_EQ(m_program->options.PageTitleCacheMaxItemCount, 10000) << "refused values dropped";
  // Cancel drops a changed setting.
  Page page(m_host, *m_program);
  page.CopyIn(*m_program);
  m_host.onSubPage = [](CPageModel& settings, const std::string& caption) {
    EXPECT_EQ(caption, "Time Range Cache Settings");
    settings.SetCheck(CTimeRangeCacheOptionsPage::kIdUseCache, false);
    return false;
  };
  page.Click(Page::kIdTimeRangeSettings);
  EXPECT_TRUE(page.UseTimeRangeCache);
}

}  // namespace
}  // namespace qvx
