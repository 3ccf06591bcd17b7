// The program's start-up load of every option, rule, definition and cache file, the caches'
// folders and limits, their save when the options end, and a save that a size limit stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../../common/FileSizeLimit.h"
#include "OptionsRootFixture.h"
#include "app/core/program/ProgramOptions.h"
#include "foundation/text/TextUtils.h"
#include "profile/sources/LogFormat.h"
#include "tables/TableDefinitions.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Each test fills the test's data root, builds a CProgramOptions on the program folder and calls
// LoadAll, then checks the parts the object holds. Files have to be in place before LoadAll, since
// the tests read nothing but what that call left in memory. Summary flattens a load into strings
// so that two loads compare as one vector, and ExpectFilePartsEmpty is the shared check for
// missing and damaged files. Ending the object's life is part of the behaviour too: that is when
// changed caches are written, so the save test closes a scope before it looks at the disk.
constexpr char kUkPagesTable[] = "0B1D6A52-7E33-4C1A-9A62-1F5D2B8C4E71";

class OptionsLoadOrder : public test::OptionsRootTest {
 protected:
  // Reads from the fixture root itself, not from the test's copy, so it gives the text a file had
  // before the program touched it.
  static std::string Fixture(const std::string& name) {
    return test::TempDir::ReadFile(test::FullOptionsRoot() + "Config/" + name);
  }
  std::string Read(const std::string& path) const { return test::TempDir::ReadFile(path); }

  // The parts a missing or damaged file leaves empty: only the fixed tables exist.
  static void ExpectFilePartsEmpty(const CProgramOptions& po) {
    const COptions& o = po.options;
    EXPECT_TRUE(o.domains.GetDomainTable().IsEmpty());
    EXPECT_EQ(po.tableDefinitions.tables.size(), 3u);
    // One sum covers the four rule tables: it is zero only when each of them is empty.
    EXPECT_EQ(o.osTable.GetRuleCount() + o.deviceTable.GetRuleCount() +
                  o.browserTable.GetRuleCount() + o.spiderTable.GetRuleCount(),
              0u);
    EXPECT_TRUE(o.searchEngines.IsEmpty());
    EXPECT_TRUE(o.ignoreLists.hostEntries.empty());
    EXPECT_TRUE(o.ignoreLists.referrerEntries.empty());
    EXPECT_EQ(po.downloadCache.GetCount(), 0u);
  }

  // What a load gave, part by part, in load order.
  static std::vector<std::string> Summary(const CProgramOptions& po) {
    // Order counts, because the vectors are compared element by element. Report contents and the
    // two caches enter by their size alone, the other parts entry by entry. A load that appended
    // would show up as longer lists, for example 4 operating system rules instead of 2.
    const COptions& o = po.options;
    std::vector<std::string> parts;
    for (const CStrToStrNode* n = o.domains.GetDomainTable().Head(); n; n = n->next) {
      parts.push_back(std::string("domain ") + n->KeyText() + "=" + n->ValueText());
    }
    for (const CCustomReportTable& t : po.tableDefinitions.tables) {
      parts.push_back("table " + t.Id + " " + t.Title + (t.Enabled ? " on" : " off"));
    }
    parts.push_back("contents " + std::to_string(po.reportContents.Items().size()));
    for (const std::string& item : po.dashboardItems.items) parts.push_back("dashboard " + item);
    parts.push_back("dns " + std::to_string(po.dnsCache.Size()));
    parts.push_back("download " + std::to_string(po.downloadCache.GetCount()));
    for (const std::string& e : o.ignoreLists.hostEntries) parts.push_back("host " + e);
    for (const std::string& e : o.ignoreLists.referrerEntries) parts.push_back("referrer " + e);
    for (const CAgentTable* table : {&o.osTable, &o.deviceTable, &o.browserTable, &o.spiderTable}) {
      for (std::size_t i = 0; i < table->GetRuleCount(); ++i) {
        parts.push_back(std::string("rule ") + table->GetRule(i).KeyText());
      }
    }
    for (const CSearchEngineNode* e = o.searchEngines.Head(); e; e = e->next) {
      parts.push_back("engine " + e->name);
    }
    return parts;
  }
};

TEST_F(OptionsLoadOrder, FixtureRootLoadsEveryPartAndASecondLoadGivesTheSame) {
  CopyFullRoot();
  CProgramOptions po(Prog());
  po.LoadAll();
  const std::vector<std::string> first = Summary(po);
  // A load without Main.cfg gives 50 here, so 40 shows that the value came from the file.
  EXPECT_EQ(po.options.MaxReportItems, 40);
  EXPECT_TRUE(po.options.UseHostIgnoreList);
  EXPECT_EQ(po.options.domains.GetAliasCount(), 1);
  EXPECT_EQ(po.options.osTable.GetRuleCount(), 2u);
  EXPECT_STREQ(po.options.browserTable.Lookup("Mozilla/5.0 Firefox/120.0"), "Firefox");
  // The list keeps file order and letter case: "*robot*" and "*ROBOT*" differ only in case and
  // both stay.
  const std::vector<std::string> hosts = {"192.168.1.1", "10.0.*", "*robot*", "*ROBOT*",
                                          "WWW.Example.COM"};
  EXPECT_EQ(po.options.ignoreLists.hostEntries, hosts);

  // A Country filter stored as "gb" names the primary code, upper case.
  const auto uk = std::find_if(po.tableDefinitions.tables.begin(), po.tableDefinitions.tables.end(),
                               [](const CCustomReportTable& t) { return t.Id == kUkPagesTable; });
  // Stops the test before the end iterator could be dereferenced; the size check after it does the
  // same for Filters[1].
  ASSERT_NE(uk, po.tableDefinitions.tables.end());
  ASSERT_EQ(uk->Filters.size(), 2u);
  EXPECT_EQ(uk->Filters[1].Mask, "UK");

  // Loads into the same object again, so anything LoadAll failed to clear would be there twice.
  po.LoadAll();
  EXPECT_EQ(Summary(po), first);
  // The rule tables were rebuilt, not appended to, and still answer.
  EXPECT_STREQ(po.options.browserTable.Lookup("Mozilla/5.0 Firefox/120.0"), "Firefox");
}

TEST_F(OptionsLoadOrder, MissingFilesGiveEmptyPartsAndDefaults) {
  // The folder exists but holds no files, so every value below is a default or built in.
  fs::create_directories(Config());
  CProgramOptions po(Prog());
  po.LoadAll();
  ExpectFilePartsEmpty(po);
  EXPECT_STREQ(po.options.domains.GetStateName("IL"), "Illinois");  // built in
  EXPECT_EQ(po.dnsCache.Size(), 0u);
  EXPECT_EQ(po.downloadCache.GetFolder(), DataRoot() + "LogCache/");
  EXPECT_EQ(po.pageTitleCache.GetExpiryDays(), 30);
  EXPECT_EQ(po.timeRangeCache.GetMaxItemCount(), 25000);
}

TEST_F(OptionsLoadOrder, DamagedFilesLeaveTheirPartEmpty) {
  CopyFullRoot();
  // Bytes of every value but '=' and '[', so no line can be a rule, a code or a section.
  std::string garbage;
  // 37 is odd, so i * 37 runs through all 256 byte values once in every 256 steps. 8192 steps make
  // 32 rounds, each losing the two excluded characters, which leaves 32 * 254 = 8128 bytes, zero
  // bytes and line breaks among them.
  for (int i = 0; i < 8192; ++i) {
    const char c = static_cast<char>((i * 37) % 256);
    if (c != '=' && c != '[') garbage += c;
  }
  // Main.cfg is left out on purpose: its value is checked at the end to show that damage in other
  // files does not spread to it.
  for (const char* name :
       {"IgnoreLists.cfg", "Domains.cfg", "OperatingSystems.cfg", "DeviceTypes.cfg", "Browsers.cfg",
        "Spiders.cfg", "SearchEngines.cfg", "DNSCache.dat", "Tables.cfg", "InstalledTables.cfg"}) {
    WriteConfig(name, garbage);
  }
  m_temp.WriteFile("data/LogCache/DownloadCache.dat", garbage);
  CProgramOptions po(Prog());
  po.LoadAll();
  ExpectFilePartsEmpty(po);
  EXPECT_EQ(po.options.MaxReportItems, 40);  // Main.cfg was whole
}

TEST_F(OptionsLoadOrder, CachesTakeTheirFolderAndLimitsFromMainCfg) {
  const std::string elsewhere = m_temp.Str() + "elsewhere/";
  struct Case {
    const char* expires;
    int32_t expiryDays;
  };
  // The switch decides over the day count: both cases store PageTitleCacheDays=30, but with the
  // switch at 0 the cache reports 0 days, and with 1 it reports 30.
  for (const Case& c : {Case{"0", 0}, Case{"1", 30}}) {
    SCOPED_TRACE(c.expires);
    WriteConfig("Main.cfg", "[LogCache]\nLogCacheDir=" + elsewhere +
                                "\nTimeRangeCacheMaxItemCount=123\n[PageTitleCache]\n"
                                "PageTitleCacheMaxItemCount=77\nPageTitleCacheDays=30\n"
                                "bPageTitleCacheExpires=" +
                                c.expires + "\n");
    CProgramOptions po(Prog());
    po.LoadAll();
    EXPECT_EQ(po.downloadCache.GetFolder(), elsewhere);
    EXPECT_EQ(po.timeRangeCache.GetFolder(), elsewhere);
    EXPECT_EQ(po.pageTitleCache.GetFolder(), elsewhere);
    // LogCacheDir moves the other three caches, while the DNS cache stays in the Config folder.
    EXPECT_EQ(po.dnsCache.GetFilePath(), Config() + "DNSCache.dat");
    EXPECT_EQ(po.timeRangeCache.GetMaxItemCount(), 123);
    EXPECT_EQ(po.pageTitleCache.GetExpiryDays(), c.expiryDays);
    // The two caches the analysis loads are not loaded here.
    EXPECT_FALSE(po.timeRangeCache.IsLoaded());
    EXPECT_FALSE(po.pageTitleCache.IsLoaded());
  }
}

TEST_F(OptionsLoadOrder, CachesLoadFromTheirFolders) {
  CopyFullRoot();
  // Has to follow CopyFullRoot, which overwrites existing files and could replace the caches
  // written here.
  FillLoadedCaches();
  CProgramOptions po(Prog());
  po.LoadAll();
  EXPECT_EQ(po.dnsCache.GetHostName(ParseIPv4("192.0.2.2", false)), "b.example");
  EXPECT_TRUE(po.downloadCache.IsCached("http://logs.example/a.log"));
}

TEST_F(OptionsLoadOrder, GeolocationIsReachedThroughTheOptions) {
  CopyFullRoot();
  CProgramOptions po(Prog());
  po.LoadAll();
  // The options hold a pointer to the locator inside the same po, so it is valid only while po
  // lives. The test stops here if it is not set, since the lookup below goes through it.
  ASSERT_EQ(po.options.geoIPLookup, &po.geoIPLocator);
  po.geoIPLocator.SetCustomEntries(po.options.customGeoIPEntries);
  IPGeoInfo info;
  po.options.geoIPLookup->Lookup(ParseIPv4("10.1.2.3", false), info);
  EXPECT_STREQ(info.Country, "US");
  EXPECT_STREQ(info.State, "IL");  // accepted through the options' state table
  EXPECT_STREQ(info.City, "Chicago");
  EXPECT_STREQ(info.Org, "Acme");
}

TEST_F(OptionsLoadOrder, DestroyingTheOwnerSavesOnlyChangedCaches) {
  const std::string logCache = DataRoot() + "LogCache/";
  const std::string titles = logCache + CPageTitleCache::kFileName;
  const std::string ranges = logCache + CTimeRangeCache::kFileName;
  // Two days back, so a file saved during the test cannot carry the same time by chance.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  struct Case {
    bool useTimeRangeCache;
    bool changeTitles;
    bool titlesSaved;
    bool rangesSaved;
  };
  // In the first case both caches change and both files are written. In the second the titles are
  // only loaded and the time range cache is switched off, so neither file may be written.
  for (const Case& c : {Case{true, true, true, true}, Case{false, false, false, false}}) {
    SCOPED_TRACE(c.useTimeRangeCache);
    fs::remove_all(DataRoot() + "Config");
    fs::remove_all(logCache);
    {
      CPageTitleCache stored(logCache);
      stored.SetTitle("http://site.example/a.html", "A");
      ASSERT_TRUE(stored.Save());
    }
    // Set after the save, which would otherwise give the file a current time again.
    fs::last_write_time(titles, old);
    const std::string storedTitles = Read(titles);
    WriteConfig("Main.cfg", std::string("[LogCache]\nUseTimeRangeCache=") +
                                (c.useTimeRangeCache ? "1" : "0") + "\n");
    {
      // The closing brace of this block destroys po, and that triggers the save; the checks must
      // stay outside it.
      CProgramOptions po(Prog());
      po.LoadAll();
      // LoadAll leaves these two caches unloaded, so the test loads them as the analysis would.
      po.pageTitleCache.Load();
      po.timeRangeCache.Load();
      if (c.changeTitles) po.pageTitleCache.SetTitle("http://site.example/b.html", "B");
      // Runs in both cases: with UseTimeRangeCache=0 the store must not lead to a file.
      po.timeRangeCache.Store(LogFormat(), "/logs/a.log", "stamp", TimeRangeValues{1, 2, {}, 0});
    }
    EXPECT_EQ(fs::exists(ranges), c.rangesSaved);
    EXPECT_EQ(fs::last_write_time(titles) != old, c.titlesSaved);
    CPageTitleCache reread(logCache);
    reread.Load();
    std::string title;
    // The title of b.html exists only in po's memory, so finding it in a fresh cache proves that
    // it was written.
    EXPECT_EQ(reread.GetTitle("http://site.example/b.html", true, true, title), c.titlesSaved);
    if (!c.titlesSaved) {
      EXPECT_EQ(Read(titles), storedTitles);
    }
  }
}

TEST_F(OptionsLoadOrder, SaveStoppedByASizeLimitRewritesNothing) {
  CopyFullRoot();
  const std::string names[] = {"Main.cfg", "IgnoreLists.cfg", "Tables.cfg", "InstalledTables.cfg"};
  const std::string programFolder = Prog();
  // Main.cfg as the program writes it is several kilobytes.
  const int result = test::RunWithFileSizeLimit(1024, [&programFolder] {
    CProgramOptions po(programFolder);
    po.LoadAll();
    // Makes the ignore list differ from its file, so a save that went on after the failure would
    // be visible in IgnoreLists.cfg.
    po.options.ignoreLists.hostEntries.push_back("new.example");
    // 0 is the expected outcome, a failed save whose error names Main.cfg; 1 means the save
    // succeeded, 2 that it failed with another message.
    return po.SaveAll() ? 1 : (po.GetLastError().find("Main.cfg") != std::string::npos ? 0 : 2);
  });
  EXPECT_EQ(result, 0);
  // InstalledTables.cfg is compared as well because a completed save removes it.
  for (const std::string& name : names) EXPECT_EQ(Read(Config() + name), Fixture(name)) << name;
}

}  // namespace
}  // namespace qvx
