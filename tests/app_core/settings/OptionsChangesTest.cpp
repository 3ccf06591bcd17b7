// What the Options command changes after OK: the time-range re-labelling, the caches, the ignore
// lookups, the report contents and the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../../common/OptionsFixture.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/settings/OptionsChanges.h"
#include "profile/sources/LogFormat.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// The contents test looks up this table's item, so the built-in definitions have to include it.
constexpr char kPages[] = "C27F4A14-1588-48A2-A8C5-402D714BDB63";

class OptionsChangesTest : public test::OptionsFixture {
 protected:
  // gtest builds a new fixture for each test, so every test starts from newly loaded options and
  // changes made by one don't reach the next.
  void SetUp() override {
    OptionsFixture::SetUp();
    m_program = std::make_unique<CProgramOptions>(Prog());
    m_program->LoadAll();
  }
  // Runs the command's end as OK does, after change has set the pages' values.
  OptionsChangeResult Apply(const std::function<void(COptions&)>& change) {
    // Taken before the change because the change edits the program's options in place; a later
    // copy would equal the new values and no difference would be found.
    const DateTimeOptions before = DateTimeOptionsOf(m_program->options);
    change(m_program->options);
    // The table copies come straight from the program, so a test that uses this helper passes its
    // tables in unedited.
    return ApplyOptionsChanges(*m_program, before, CopyOptionsTables(*m_program));
  }

  std::unique_ptr<CProgramOptions> m_program;
};

// All cases run on the same options without a reset, so most of them toggle or add to the current
// value instead of setting a fixed one. The last case shows that the comparison is with the state
// just before the command, not with the options as first loaded.
TEST_F(OptionsChangesTest, OnlyDateAndTimeSettingsRelabelTheTimeRanges) {
  struct Case {
    const char* what;
    std::function<void(COptions&)> change;
    bool relabel;
  };
  const Case cases[] = {
      {"date format", [](COptions& o) { o.DateFormat = "dd.mm.yyyy"; }, true},
      {"system date format", [](COptions& o) { o.SystemDateFormat = !o.SystemDateFormat; }, true},
      {"system time zone", [](COptions& o) { o.SystemTimeZone = !o.SystemTimeZone; }, true},
      {"time offset", [](COptions& o) { o.TimeOffset += 1.5; }, true},
      {"first day of week", [](COptions& o) { o.FirstDayOfWeek = !o.FirstDayOfWeek; }, true},
      {"proxy",
       [](COptions& o) {
         o.UseProxy = true;
         o.ProxyAddress = "proxy.example";
         o.ProxyPort = 3128;
       },
       false},
      {"nothing", [](COptions&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OptionsChangeResult result = Apply(c.change);
    EXPECT_EQ(result.dateTimeChanged, c.relabel);
    EXPECT_EQ(result.error, "");
  }
}

// Two log files give two entries. Lowering the limit to 1 has to drop one at once, not at the next
// store.
TEST_F(OptionsChangesTest, CachesFollowTheirSettings) {
  CTimeRangeCache& ranges = m_program->timeRangeCache;
  LogFormat format;
  ranges.Store(format, "/logs/a.log", "1 2", TimeRangeValues{});
  ranges.Store(format, "/logs/b.log", "3 4", TimeRangeValues{});

  Apply([](COptions& o) {
    o.UseTimeRangeCache = true;
    o.TimeRangeCacheMaxItemCount = 1;
    o.PageTitleCacheMaxItemCount = 500;
    o.bPageTitleCacheExpires = false;
    o.PageTitleCacheDays = 12;
  });
  EXPECT_EQ(ranges.GetCount(), 1);
  EXPECT_EQ(ranges.GetMaxItemCount(), 1);
  // Expiry switched off reads as 0 days although the option holds 12. The second call sets only
  // the switch, and the 12 kept in the options then takes effect.
  EXPECT_EQ(m_program->pageTitleCache.GetExpiryDays(), 0);

  Apply([](COptions& o) {
    o.UseTimeRangeCache = false;
    o.bPageTitleCacheExpires = true;
  });
  // Emptied at once and not marked changed, so nothing of it is written at exit.
  EXPECT_EQ(ranges.GetCount(), 0);
  EXPECT_FALSE(ranges.IsChanged());
  EXPECT_FALSE(ranges.IsLoaded());
  EXPECT_EQ(m_program->pageTitleCache.GetExpiryDays(), 12);
}

// The remembered answer for old.example came from earlier lines, so the rebuild has to clear it or
// it would outlive them. Host names are stored in lower case, and a referrer line ending in * is
// stored as a prefix without the star.
TEST_F(OptionsChangesTest, IgnoreListsAreRebuiltFromTheirLines) {
  IgnoreLists& lists = m_program->options.ignoreLists;
  lists.hostResultCache["old.example"] = true;
  Apply([](COptions& o) {
    o.ignoreLists.hostEntries = {"Crawler.Example", "*.bots.example", "*.spam.example"};
    o.ignoreLists.referrerEntries = {"https://self.example/*"};
  });
  EXPECT_TRUE(lists.hostExact.contains("crawler.example"));
  EXPECT_TRUE(lists.hostResultCache.empty());
  EXPECT_TRUE(lists.referrerPrefixes.contains("https://self.example/"));
}

TEST_F(OptionsChangesTest, ReportContentsAreRebuiltFromTheTablesAndTheContentsPage) {
  TableDefinitionList builtin;
  ASSERT_TRUE(LoadBuiltinTableDefinitions(builtin, nullptr));
  CTableDefinitionList builtinList;
  builtinList.tables = builtin;
  CReportContents defaults(&builtinList);
  defaults.SetDefaults();
  // The test later chooses the opposite of this default, so a kept choice can't be mistaken for a
  // default that was merely rebuilt.
  const bool shownByDefault = defaults.IsItemShown(kPages, "Table");

  // The copies are edited by hand here, so the test calls ApplyOptionsChanges itself; the Apply
  // helper would make unedited copies.
  OptionsTableCopies pages = CopyOptionsTables(*m_program);
  pages.tables = builtin;
  // The Contents page's copy was made from the old (empty) definitions; its choice of an item
  // that the new definitions hold is kept.
  pages.contents.AddItem(kPages, "Table", 0, 0, 0, 0, true);
  pages.contents.SetItemShown(kPages, "Table", !shownByDefault);

  const OptionsChangeResult result =
      ApplyOptionsChanges(*m_program, DateTimeOptionsOf(m_program->options), pages);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(m_program->tableDefinitions.tables.size(), builtin.size());
  EXPECT_FALSE(m_program->reportContents.Items().empty());
  // An item's key is the table's identifier and the item name joined by an underscore. The item
  // has to exist before its shown state says anything.
  ASSERT_NE(m_program->reportContents.FindItem(std::string(kPages) + "_Table"), nullptr);
  EXPECT_EQ(m_program->reportContents.IsItemShown(kPages, "Table"), !shownByDefault);
  EXPECT_TRUE(fs::is_regular_file(DataRoot() + "Config/" + kTablesFile));
}

// The folder inside makes Main.cfg a folder that is not empty, so it can be neither overwritten as
// a file nor removed by a plain delete. The save fails, yet the date change is still reported, so
// the caller can relabel the time ranges for the values now in memory.
TEST_F(OptionsChangesTest, FailedSaveKeepsTheNewValues) {
  // A folder where Main.cfg is to be written.
  fs::create_directories(DataRoot() + "Config/" + kMainCfgName + "/keep");
  const OptionsChangeResult result = Apply([](COptions& o) { o.DateFormat = "yyyy-mm-dd"; });
  EXPECT_EQ(result.error, "Cannot save program options");
  EXPECT_TRUE(result.dateTimeChanged);
  EXPECT_EQ(m_program->options.DateFormat, "yyyy-mm-dd");
}

}  // namespace
}  // namespace qvx
