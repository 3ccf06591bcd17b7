// Main.cfg: every key's default and round trip, legacy keys, clamps, encodings and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "foundation/options/PasswordScrambler.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Test base for COptions and its Main.cfg; Prog(), DataRoot() and m_temp come from the parent
// fixture. Tests usually put text on disk with WriteMainCfg, load it into a COptions, then compare
// members or, after SaveAll, the text that SavedText returns. GoogleTest builds a new fixture
// object for each test.
class Options : public test::OptionsFixture {
 protected:
  std::string MainCfgPath() const { return DataRoot() + "Config/Main.cfg"; }
  // The path is relative to the temporary folder and has to name the same file as MainCfgPath(),
  // so the folder's data/ must be DataRoot().
  void WriteMainCfg(const std::string& text) { m_temp.WriteFile("data/Config/Main.cfg", text); }
  // Reads the file back through CIniFile, so a comparison sees the text as the parser holds it.
  // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a failed
  // read the caller still gets whatever text the object has.
  std::string SavedText() const {
    CIniFile ini(MainCfgPath());
    EXPECT_TRUE(ini.ReadFile());
    return ini.GetText();
  }
};

// Every key that Main.cfg holds, in file order, with the value a first start writes.
struct KeyValue {
  const char* section;
  const char* key;
  // The text as it stands in the file: a switch is "1" or "0", and a number has its written form,
  // such as "0.000". It is a std::string because LogCacheDir is put together at run time.
  std::string value;
};

// The rows must follow the order in which a save writes them, because whole files are compared
// with the text ToText makes from them. A key that is added, moved or given another default needs
// the same change here. The root is a parameter because the LogCacheDir default lies below it.
std::vector<KeyValue> DefaultKeys(const std::string& dataRoot) {
  return {
      {"General", "MultithreadedAnalysis", "1"},
      {"General", "TruncateFileAfterQuestion", "1"},
      {"General", "TruncateReferrerAfterQuestion", "0"},
      {"General", "TruncateReferrerAfterSharp", "1"},
      {"General", "ShowInternalReferrers", "0"},
      {"General", "IISLowerCaseUrls", "0"},
      {"General", "IISLowerCaseUserNames", "0"},
      {"General", "3DCharts", "1"},
      {"General", "SmoothHTMLCharts", "1"},
      {"General", "ShowSearchEnginesInReferrers", "0"},
      {"General", "FirstDayOfWeek", "0"},
      {"General", "UserExpireMinutes", "30"},
      {"General", "AdaptiveSessionTimeout", "0"},
      {"General", "DisableHostsReport", "0"},
      {"General", "CountSpidersAsVisitors", "0"},
      {"General", "MaxReportItems", "50"},
      {"General", "MaxDailyItems", "50"},
      {"General", "MaxHorizBarCount", "10"},
      {"General", "MaxLinesCount", "6"},
      {"General", "MaxPieSectorsCount", "6"},
      {"General", "SystemTimeZone", "1"},
      {"General", "TimeOffset", "0.000"},
      {"General", "SystemDateFormat", "1"},
      {"General", "DateFormat", "mm/dd/yyyy"},
      {"General", "UpdateCheckPage", ""},
      {"Files", "DownloadExts", "arc arj bin com dll exe gz pdf rar tar txt zip"},
      {"Files", "ImageExts", "gif jpg jpeg png"},
      {"Files", "PageExts", "asp aspx cfm htm html jsp php shtm shtml"},
      {"IgnoreLists", "UseHostIgnoreList", "0"},
      {"IgnoreLists", "UseReferrerIgnoreList", "0"},
      {"CustomGeoIPEntries", "Count", "0"},
      {"GeoIPDatabases", "GeoIPCityDatabasePath", "%Default%"},
      {"GeoIPDatabases", "GeoIPOrgDatabasePath", "%Default%"},
      {"LogCache", "LogCacheDir", dataRoot + "LogCache/"},
      {"LogCache", "UseTimeRangeCache", "1"},
      {"LogCache", "TimeRangeCacheMaxItemCount", "25000"},
      {"PageTitleCache", "PageTitleCacheMaxItemCount", "10000"},
      {"PageTitleCache", "PageTitleCacheDays", "30"},
      {"PageTitleCache", "bPageTitleCacheExpires", "1"},
      {"ReportFormat", "ReportLanguage", "English"},
      {"ReportFormat", "CustomReportTitle", "0"},
      {"ReportFormat", "ReportTitle", "Report for %ProfileName%"},
      {"ReportFormat", "HTMLReportStyle", "0"},
      {"ReportFormat", "HTMLReportLayout", "0"},
      {"ReportFormat", "HTMLReportCategoryLayout", "1"},
      {"ReportFormat", "HTMLReportPagesExt", "htm"},
      {"ReportFormat", "HTMLReportIndexPageName", "index"},
      {"ReportFormat", "PDFPageSize", "0"},
      {"ReportFormat", "PDFEmbedFonts", "0"},
      {"ReportFormat", "PDFShowContents", "1"},
      {"ReportFormat", "ReportContentsNum", "19"},  // from a missing Main.cfg
      {"Browser", "CustomReportBrowser", "0"},
      {"Browser", "OpenReportInNewWindow", "1"},
      {"Browser", "ReportBrowserPath", "/opt/browser/run"},
      {"Browser", "ShowReportInIEInternetZone", "1"},
      {"Browser", "ReportViewerPage", ""},
      {"WebServer", "DynamicReportChartMode", "2"},
      {"WebServer", "DynamicReportViewStyle", "1"},
      {"WebServer", "DynamicReportDefaultDateRange", "1"},
      {"WebServer", "DynamicReportLanguage", ""},
      {"DNS", "DNSCacheExpires", "1"},
      {"DNS", "DNSCacheDays", "7"},
      {"DNS", "DNSThreads", "50"},
      {"DNS", "AskBeforeDNSLookup", "1"},
      {"Proxy", "UseProxy", "0"},
      {"Proxy", "ProxyAddress", ""},
      {"Proxy", "ProxyPort", "80"},
      {"Proxy", "ProxyUserName", ""},
      {"Proxy", "ProxyPassword", ""},
      {"Email", "EmailProtocol", "0"},
      {"Email", "SMTPServer", ""},
      {"Email", "SMTPSenderName", ""},
      {"Email", "SMTPSenderEmail", ""},
      {"Email", "SMTPReplyTo", ""},
      {"Email", "SMTPUserName", ""},
      {"Email", "SMTPPassword", ""},
      {"Email", "SMTPPort", "25"},
      {"Email", "MAPIProfile", ""},
      {"Email", "MAPIPassword", ""},
      {"Email", "ReportEmailSubject", "Quorvex Report"},
      {"Email", "ReportEmailBody", "%$%The report for %ProfileName% is attached.%$%"},
      {"Email", "ReportEmailArchiveName", "Report"},
  };
}

// Builds the file text from the rows. A header is written whenever the section differs from the
// row before, so the rows of one section must stand together: if a General row came again after
// Files, a second [General] header would appear and the comparison with a saved file would fail.
std::string ToText(const std::vector<KeyValue>& keys) {
  std::string text;
  std::string section;
  for (const KeyValue& kv : keys) {
    // The remembered section starts empty, so the first row also gets its header.
    if (kv.section != section) {
      section = kv.section;
      text += "[" + section + "]\n";
    }
    text += std::string(kv.key) + "=" + kv.value + "\n";
  }
  return text;
}

// Loads with no file on disk, checks a sample of members, then saves and compares the whole file
// with the table. The load has to come before the save because the expected ReportContentsNum of
// 19 belongs to a missing Main.cfg.
TEST_F(Options, MissingMainCfgGivesDefaultsAndFirstSaveWritesEveryKey) {
  COptions options(Prog());
  options.LoadAll();
  EXPECT_EQ(options.MaxReportItems, 50);
  EXPECT_EQ(options.DateFormat, "mm/dd/yyyy");
  EXPECT_EQ(options.LogCacheDir, DataRoot() + "LogCache/");
  EXPECT_EQ(options.ReportBrowserPath, "/opt/browser/run");
  EXPECT_EQ(options.HTMLReportLayout, 0);
  EXPECT_EQ(options.DNSThreads, 50);
  EXPECT_EQ(options.ProxyPort, 80);
  EXPECT_EQ(options.SMTPPort, 25);
  // chartFXCharts has no key of its own among the saved rows, so its default can be checked only
  // on the member.
  EXPECT_TRUE(options.chartFXCharts);
  EXPECT_TRUE(options.Use3DCharts);
  // The file holds this text between two %$% marks; the member holds it without them.
  EXPECT_EQ(options.ReportEmailBody, "The report for %ProfileName% is attached.");
  // The count depends on the machine running the test, so only a lower bound can be checked.
  EXPECT_GE(options.processorCount, 1);

  ASSERT_TRUE(COptions::SaveAll(options));
  EXPECT_EQ(SavedText(), ToText(DefaultKeys(DataRoot())));
  struct stat st {};
  ASSERT_EQ(::stat(MainCfgPath().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. What remains must be read and write for the
  // owner alone, since the file can hold passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The credit-text number defaults from Main.cfg's write time, so it stays the same until the
// options are saved; a stored negative number counts as missing.
TEST_F(Options, ReportContentsNumDefaultsFromMainCfgWriteTime) {
  // Each case is a file text, the write time given to the file in seconds since 1970, the default
  // that follows from that time, and the number a load must give. In the last case the default is
  // 11 but the stored 7 wins; in the second, -4 is passed over and the default 17 is taken.
  const struct {
    const char* text;
    int64_t writeTime;
    int32_t defaultNum;
    int32_t loaded;
  } cases[] = {
      {"[ReportFormat]\nPDFPageSize=1\n", 1000000, 11, 11},
      {"[ReportFormat]\nReportContentsNum=-4\n", 1700000000, 17, 17},
      {"[ReportFormat]\nReportContentsNum=7\n", 1000000, 11, 7},
  };
  for (const auto& c : cases) {
    WriteMainCfg(c.text);
    const std::filesystem::path path = MainCfgPath();
    // This must follow WriteMainCfg, because writing the file sets its time to now. from_sys
    // converts the Unix time to the file clock, whose epoch may be a different one.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::from_sys(
                  std::chrono::sys_seconds(std::chrono::seconds(c.writeTime))));
    EXPECT_EQ(GetDefaultReportContentsNum(), c.defaultNum) << c.text;
    COptions options(Prog());
    options.LoadAll();
    EXPECT_EQ(options.ReportContentsNum, c.loaded) << c.text;
  }
}

// Changes every row of the default table, loads the result and saves it again: the text must come
// back unchanged. A key that is not read, or is written from the wrong member, would show up as
// its default or as another value.
TEST_F(Options, EveryKeyRoundTrips) {
  // Every key set away from its default; passwords scrambled with the options key.
  const std::string key = kDefaultOptionsPasswordKey;
  std::vector<KeyValue> keys = DefaultKeys(DataRoot());
  // The order of the branches matters. Count starts as "0" and must be caught before the switch
  // branch turns it into "1", as two entries follow it. "0" and "1" must be caught before the
  // digit branch, which would make "01" and "11" of them.
  for (KeyValue& kv : keys) {
    const std::string name = kv.key;
    if (name == "Count") {
      kv.value = "2";
    } else if (kv.value == "0") {
      kv.value = "1";
    } else if (kv.value == "1") {
      kv.value = "0";
    } else if (name == "TimeOffset") {
      kv.value = "-5.500";
    } else if (name.find("Password") != std::string::npos) {
      // The stored text must be a valid scrambled password, since other text is read as empty and
      // would not survive the round trip. Putting the key name into the password makes the three
      // differ, so swapped members are noticed.
      kv.value = ScrambleConfigPassword(name + " secret", key);
    } else if (name == "ReportEmailBody") {
      kv.value = "%$% Hello%NL%world %$%";
    } else if (!kv.value.empty() && std::isdigit(static_cast<unsigned char>(kv.value[0]))) {
      // Appending a digit turns 50 into 501 and 7 into 71. The results have to stay within the
      // limits that a load applies: UserExpireMinutes becomes 301 of at most 100000, and
      // PageTitleCacheDays 301 of at most 1000.
      kv.value += "1";
    } else {
      // Empty defaults end up here too and become "x  y". The blanks inside the value must survive
      // the trip.
      kv.value = "x " + kv.value + " y";
    }
  }
  // The two geolocation entries follow Count.
  const std::vector<KeyValue> geo = {
      {"CustomGeoIPEntries", "Enabled0", "1"},
      {"CustomGeoIPEntries", "StartIP0", "10.0.0.1"},
      {"CustomGeoIPEntries", "EndIP0", "10.0.255.255"},
      {"CustomGeoIPEntries", "Country0", "DE"},
      {"CustomGeoIPEntries", "State0", "BY"},
      {"CustomGeoIPEntries", "City0", "Munich"},
      {"CustomGeoIPEntries", "Org0", "Example AG"},
      {"CustomGeoIPEntries", "Enabled1", "0"},
      {"CustomGeoIPEntries", "StartIP1", "192.168.1.0"},
      {"CustomGeoIPEntries", "EndIP1", "192.168.1.255"},
      {"CustomGeoIPEntries", "Country1", "US"},
      {"CustomGeoIPEntries", "State1", "CA"},
      {"CustomGeoIPEntries", "City1", "San Jose"},
      {"CustomGeoIPEntries", "Org1", ""},
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (std::string(keys[i].key) == "Count") {
      // The entries go directly behind Count so that they share its section header in ToText. The
      // search is by index and stops here, because the insertion invalidates iterators into the
      // vector.
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i) + 1, geo.begin(), geo.end());
      break;
    }
  }
  WriteMainCfg(ToText(keys));

  COptions options(Prog());
  options.LoadAll();
  EXPECT_FALSE(options.Use3DCharts);
  EXPECT_EQ(options.MaxReportItems, 501);
  EXPECT_DOUBLE_EQ(options.TimeOffset, -5.5);
  EXPECT_EQ(options.ProxyPassword, "ProxyPassword secret");
  EXPECT_EQ(options.SMTPPassword, "SMTPPassword secret");
  EXPECT_EQ(options.ReportEmailBody, " Hello\r\nworld ");
  ASSERT_EQ(options.customGeoIPEntries.size(), 2u);
  EXPECT_EQ(options.customGeoIPEntries[0].StartIP, 0x0A000001u);
  EXPECT_FALSE(options.customGeoIPEntries[1].Enabled);
  EXPECT_EQ(options.customGeoIPEntries[1].City, "San Jose");

  // With the old file gone, the text compared below can come only from the members in memory.
  fs::remove(MainCfgPath());
  ASSERT_TRUE(COptions::SaveAll(options));
  EXPECT_EQ(SavedText(), ToText(keys));
}

// An older key name supplies the value when the newer key is absent or, for the layout, negative.
// Each case is loaded, checked and saved, and the saved file must hold the newer key without the
// older ones.
TEST_F(Options, LegacyKeysAreReadOnlyWhileTheirSuccessorIsMissing) {
  struct Case {
    std::string text;
    int32_t layout;
    const char* pagesExt;
    const char* indexName;
  };
  // In the second case HTMLReportLayout=-2 counts as missing, so ReportLayout=1 is used. In the
  // third, 0 is a proper value and wins over the older 1. In the last, the php of the newer key
  // wins over html.
  const Case cases[] = {
      {"[ReportFormat]\nReportLayout=1\n", 1, "htm", "index"},
      {"[ReportFormat]\nHTMLReportLayout=-2\nReportLayout=1\n", 1, "htm", "index"},
      {"[ReportFormat]\nHTMLReportLayout=0\nReportLayout=1\n", 0, "htm", "index"},
      {"[ReportFormat]\nReportPagesExt=html\nReportIndexPageName=start\n", 0, "html", "start"},
      {"[ReportFormat]\nHTMLReportPagesExt=php\nReportPagesExt=html\n", 0, "php", "index"},
  };
  for (const Case& c : cases) {
    WriteMainCfg(c.text);
    COptions options(Prog());
    options.LoadAll();
    EXPECT_EQ(options.HTMLReportLayout, c.layout) << c.text;
    EXPECT_EQ(options.HTMLReportPagesExt, c.pagesExt) << c.text;
    EXPECT_EQ(options.HTMLReportIndexPageName, c.indexName) << c.text;
    ASSERT_TRUE(COptions::SaveAll(options));
    CIniFile saved(MainCfgPath());
    ASSERT_TRUE(saved.ReadFile());
    // The fallback -9 equals none of the expected layouts, so a key that was not written fails the
    // check.
    EXPECT_EQ(saved.GetValueI("ReportFormat", "HTMLReportLayout", -9), c.layout);
    for (const char* legacy : {"ReportLayout", "ReportPagesExt", "ReportIndexPageName"}) {
      // FindValue gives -1 for a key that the section does not have.
      EXPECT_EQ(saved.FindValue(saved.FindSection("ReportFormat"), legacy), -1) << legacy;
    }
  }
}

// The key switches chartFXCharts off for the run that reads it. The save drops the key, so the
// next load finds nothing to switch it off and the member is true again.
TEST_F(Options, ClassicChartsKeyClearsChartComponentUntilTheNextStart) {
  WriteMainCfg("[General]\nShowClassicHTMLCharts=1\n");
  COptions options(Prog());
  options.LoadAll();
  EXPECT_FALSE(options.chartFXCharts);
  ASSERT_TRUE(COptions::SaveAll(options));
  EXPECT_EQ(SavedText().find("ShowClassicHTMLCharts"), std::string::npos);
  COptions next(Prog());
  next.LoadAll();
  EXPECT_TRUE(next.chartFXCharts);
}

// Covers how many entries a Count produces and how address text is read. An unusable Count gives
// no entries, even though a StartIP0 is present, and an unusable address gives 0.
TEST_F(Options, GeoEntryCountAndAddresses) {
  struct Case {
    std::string text;
    std::size_t count;
    uint32_t startIP;  // of entry 0, when there is one
  };
  const Case cases[] = {
      {"Count=10001\nStartIP0=1.2.3.4\n", 0, 0},
      {"Count=-1\nStartIP0=1.2.3.4\n", 0, 0},
      {"Count=abc\nStartIP0=1.2.3.4\n", 0, 0},
      {"Count=2\n", 2, 0},
      {"Count=1\nStartIP0=10.0.0.1\n", 1, 0x0A000001u},
      {"Count=1\nStartIP0=167772161\n", 1, 0x0A000001u},  // the same address as a number
      {"Count=1\nStartIP0=10.0.0.256\n", 1, 0},
      {"Count=1\nStartIP0=4294967295\n", 1, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    WriteMainCfg("[CustomGeoIPEntries]\n" + c.text);
    COptions options(Prog());
    options.LoadAll();
    ASSERT_EQ(options.customGeoIPEntries.size(), c.count) << c.text;
    if (c.count > 0) {
      EXPECT_EQ(options.customGeoIPEntries[0].StartIP, c.startIP) << c.text;
      // No case sets these keys, so this checks the defaults of a missing one: enabled, end
      // address 0 and an empty country.
      EXPECT_TRUE(options.customGeoIPEntries.back().Enabled);
      EXPECT_EQ(options.customGeoIPEntries.back().EndIP, 0u);
      EXPECT_EQ(options.customGeoIPEntries.back().Country, "");
    }
  }
  // A numeric address (as older files stored it) is written back as dotted text.
  WriteMainCfg("[CustomGeoIPEntries]\nCount=1\nStartIP0=167772161\nEndIP0=3232236031\n");
  COptions options(Prog());
  options.LoadAll();
  ASSERT_TRUE(COptions::SaveAll(options));
  CIniFile saved(MainCfgPath());
  ASSERT_TRUE(saved.ReadFile());
  EXPECT_EQ(saved.GetValue("CustomGeoIPEntries", "StartIP0", ""), "10.0.0.1");
  EXPECT_EQ(saved.GetValue("CustomGeoIPEntries", "EndIP0", ""), "192.168.1.255");
}

// Mixes good lines with broken ones and expects the good ones to be read wherever they stand. A
// broken value falls back on its own and does not stop the lines after it.
TEST_F(Options, DamagedValuesNeverFailTheRead) {
  const std::string scrambled = ScrambleConfigPassword("pw", kDefaultOptionsPasswordKey);
  std::string damaged = scrambled;
  // Changes the first character whatever it was, so the text keeps its length and alphabet but no
  // longer passes as a scrambled password.
  damaged[0] = damaged[0] == '0' ? '1' : '0';
  std::string text = "[General]\nMaxReportItems=77\n";
  const char garbage[] = "\x01\xff\xfe garbage \x00 line\n";
  // The explicit length keeps the zero byte inside the garbage; a plain C string would end there.
  // The -1 leaves out the terminator that the compiler adds.
  text += std::string(garbage, sizeof garbage - 1);
  text += "UserExpireMinutes=abc\nTimeOffset=nan\n[DNS]\nDNSThreads=99999999999999\n";
  text += "[Email]\nSMTPPassword=" + damaged + "\nSMTPPort=2525\n";
  // 0xC3 opens a two-byte UTF-8 sequence, so a run of them is not valid UTF-8. The header after it
  // lacks its closing bracket.
  text += std::string(200, '\xC3') + "\n[Proxy\nProxyPort=81\n";
  WriteMainCfg(text);

  COptions options(Prog());
  options.LoadAll();
  EXPECT_EQ(options.MaxReportItems, 77);
  EXPECT_EQ(options.UserExpireMinutes, 1);  // read as 0, held to the documented 1 to 100000
  // A number too large for 32 bits stops at the largest value instead of wrapping around.
  EXPECT_EQ(options.DNSThreads, INT32_MAX);
  EXPECT_EQ(options.TimeOffset, 0);
  EXPECT_EQ(options.SMTPPassword, "");
  // This key stands after the damaged password in the same section, so it shows that reading went
  // on.
  EXPECT_EQ(options.SMTPPort, 2525);

  // Saving then stores the empty password as the empty text.
  ASSERT_TRUE(COptions::SaveAll(options));
  CIniFile saved(MainCfgPath());
  ASSERT_TRUE(saved.ReadFile());
  // The fallback "missing" tells a key stored with an empty value from a key that was not written.
  EXPECT_EQ(saved.GetValue("Email", "SMTPPassword", "missing"), "");
}

TEST_F(Options, MinutesAndDaysAreHeldToTheirDocumentedRanges) {
  // They are multiplied into seconds: a hand-edited value far out of range never overflows.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    // A pointer to member lets one loop check three different fields of COptions.
    int32_t COptions::*member;
    int32_t expected;
  };
  // Values outside a range move to its nearest end: -30 minutes becomes 1 and 2147483647 becomes
  // 100000. At those upper ends the products still fit 32 bits: 100000 minutes are 6,000,000
  // seconds and 1000 days are 86,400,000.
  const Case cases[] = {
      {"General", "UserExpireMinutes", "2147483647", &COptions::UserExpireMinutes, 100000},
      {"General", "UserExpireMinutes", "-30", &COptions::UserExpireMinutes, 1},
      {"General", "UserExpireMinutes", "45", &COptions::UserExpireMinutes, 45},
      {"DNS", "DNSCacheDays", "2147483647", &COptions::DNSCacheDays, 1000},
      {"DNS", "DNSCacheDays", "0", &COptions::DNSCacheDays, 1},
      {"PageTitleCache", "PageTitleCacheDays", "99999999", &COptions::PageTitleCacheDays, 1000},
      {"PageTitleCache", "PageTitleCacheDays", "-1", &COptions::PageTitleCacheDays, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    WriteMainCfg(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
    COptions options(Prog());
    options.LoadAll();
    EXPECT_EQ(options.*c.member, c.expected);
  }
}

TEST_F(Options, TimeOffsetIsWrittenWithThreeDecimalsWhateverTheLocale) {
  // Text after the number is ignored, so " 1.0005x" is read as 1.0005 and written as 1.000. An
  // offset of 25, an infinite one and an empty one all become 0 rather than the nearest allowed
  // value.
  const std::pair<const char*, const char*> cases[] = {
      {"5.5", "5.500"}, {"-3.25", "-3.250"}, {"+2", "2.000"}, {" 1.0005x", "1.000"},
      {"25", "0.000"},  {"inf", "0.000"},    {"", "0.000"}};
  for (const auto& [input, written] : cases) {
    WriteMainCfg(std::string("[General]\nTimeOffset=") + input + "\n");
    COptions options(Prog());
    options.LoadAll();
    CIniFile ini;
    // Writes into an object in memory, with the full set of keys, so no file has to be saved.
    COptions::WriteMainCfg(ini, options, true, false);
    EXPECT_EQ(ini.GetValue("General", "TimeOffset", ""), written) << input;
  }
}

// Sends a body through writing, parsing and reading. The stored value must fit on one line of the
// file, so line breaks become %NL%, and the %$% marks protect blanks at the ends.
TEST_F(Options, EmailBodyKeepsLineBreaksAndEdgeBlanks) {
  COptions options(Prog());
  for (const std::string body : {" Two\r\nlines ", "unix\nbreak", ""}) {
    options.ReportEmailBody = body;
    CIniFile ini;
    COptions::WriteMainCfg(ini, options, true, false);
    const std::string stored = ini.GetValue("Email", "ReportEmailBody", "");
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    CIniFile reread;
    reread.ParseText(ini.GetText());
    COptions back(Prog());
    back.ReadMainCfg(reread);
    std::string expected = body;
    // Both kinds of line break are stored alike and read back as \r\n, so a lone \n does not
    // return in its first form.
    if (body == "unix\nbreak") expected = "unix\r\nbreak";
    EXPECT_EQ(back.ReportEmailBody, expected) << stored;
  }
  COptions fromText(Prog());
  CIniFile ini;
  ini.ParseText("[Email]\nReportEmailBody=%$% Two%NL%lines %$%\n");
  fromText.ReadMainCfg(ini);
  EXPECT_EQ(fromText.ReportEmailBody, " Two\r\nlines ");
}

// Checks what the two switches of WriteMainCfg select. With the first off, just the keys that
// shape an analysis are written; with it on, the full set. The second adds the DatabaseData
// section and leaves the passwords out.
TEST_F(Options, AnalysisShapingFormHoldsOnlyKeysThatChangeResults) {
  COptions options(Prog());
  options.customGeoIPEntries.resize(3);
  options.customGeoIPEntries[1].Enabled = false;
  options.customGeoIPEntries[2].StartIP = 0x0A000001u;
  options.GeoIPOrgInfoAvailable = true;

  CIniFile shaping;
  COptions::WriteMainCfg(shaping, options, false, false);
  std::string geo;
  // Entry 1 is disabled and must be absent, while entry 2 keeps its number instead of moving up.
  // No Count is written in this form.
  for (int i : {0, 2}) {
    const std::string n = std::to_string(i);
    geo += "Enabled" + n + "=1\nStartIP" + n + "=" + (i == 2 ? "10.0.0.1" : "0.0.0.0") + "\nEndIP" +
           n + "=0.0.0.0\nCountry" + n + "=\nState" + n + "=\nCity" + n + "=\nOrg" + n + "=\n";
  }
  EXPECT_EQ(shaping.GetText(),
            "[General]\nTruncateReferrerAfterQuestion=0\nTruncateReferrerAfterSharp=1\n"
            "ShowInternalReferrers=0\nIISLowerCaseUserNames=0\nShowSearchEnginesInReferrers=0\n"
            "UserExpireMinutes=30\nAdaptiveSessionTimeout=0\n"
            "[Files]\nDownloadExts=arc arj bin com dll exe gz pdf rar tar txt zip\n"
            "ImageExts=gif jpg jpeg png\nPageExts=asp aspx cfm htm html jsp php shtm shtml\n"
            "[CustomGeoIPEntries]\n" +
                geo);

  CIniFile withData;
  COptions::WriteMainCfg(withData, options, false, true);
  // DatabaseData has to be the last section.
  EXPECT_EQ(withData.GetSectionName(withData.GetSectionCount() - 1), "DatabaseData");
  EXPECT_EQ(withData.GetValue("DatabaseData", "GeoIPOrgInfoAvailable", ""), "1");
  CIniFile full;
  COptions::WriteMainCfg(full, options, true, false);
  EXPECT_EQ(full.FindSection("DatabaseData"), -1);
  // The copy stored with analysis data never carries a password, not even scrambled.
  options.SMTPPassword = "secret";
  options.ProxyPassword = "secret";
  options.MAPIPassword = "secret";
  CIniFile stored, mainCfg;
  COptions::WriteMainCfg(stored, options, true, true);
  COptions::WriteMainCfg(mainCfg, options, true, false);
  for (const char* key : {"SMTPPassword", "MAPIPassword"}) {
    EXPECT_EQ(stored.FindValue(stored.FindSection("Email"), key), -1) << key;
    // The same options written without the second switch do have these keys, so their absence
    // above is due to that switch.
    EXPECT_NE(mainCfg.FindValue(mainCfg.FindSection("Email"), key), -1) << key;
  }
  EXPECT_EQ(stored.FindValue(stored.FindSection("Proxy"), "ProxyPassword"), -1);
  EXPECT_NE(stored.FindValue(stored.FindSection("Proxy"), "ProxyUserName"), -1);
  // Reading back never takes the analysis's value.
  options.ReadMainCfg(withData);
  // The member was true and withData holds 1 for it, so false shows that the read resets it.
  EXPECT_FALSE(options.GeoIPOrgInfoAvailable);
}

// The key in Common.cfg takes the place of the built-in one for both saving and loading. The file
// is written before the first COptions exists, so the whole first round uses ownkey.
TEST_F(Options, PasswordsUseTheOptionsKeyOfCommonCfg) {
  m_temp.WriteFile("data/Common.cfg", "[PasswordKeys]\nOptions=ownkey\n");
  COptions options(Prog());
  options.LoadAll();
  options.ProxyPassword = "proxy secret";
  ASSERT_TRUE(COptions::SaveAll(options));
  CIniFile saved(MainCfgPath());
  ASSERT_TRUE(saved.ReadFile());
  const std::string stored = saved.GetValue("Proxy", "ProxyPassword", "");
  EXPECT_EQ(stored, ScrambleConfigPassword("proxy secret", "ownkey"));
  EXPECT_EQ(saved.GetText().find("proxy secret"), std::string::npos);

  COptions sameKey(Prog());
  sameKey.LoadAll();
  EXPECT_EQ(sameKey.ProxyPassword, "proxy secret");
  fs::remove(DataRoot() + "Common.cfg");  // back to the built-in key: the password is unreadable
  COptions otherKey(Prog());
  otherKey.LoadAll();
  // This object is not saved: a save would store the empty password over the scrambled one.
  EXPECT_EQ(otherKey.ProxyPassword, "");
}

// A save must tighten a file that others could read, and must return false when it cannot write.
TEST_F(Options, SaveKeepsPasswordsPrivateAndReportsFailure) {
  WriteMainCfg("[General]\nMaxReportItems=5\n");
  // Starts from a file that everyone may read, so 0600 afterwards is the work of the save and not
  // of the first write.
  fs::permissions(MainCfgPath(), fs::perms(0644));
  COptions options(Prog());
  options.LoadAll();
  ASSERT_TRUE(COptions::SaveAll(options));
  EXPECT_EQ(fs::status(MainCfgPath()).permissions() & fs::perms::all, fs::perms(0600));

  // A folder where the file should be: the write fails, and so does SaveAll.
  fs::remove(MainCfgPath());
  fs::create_directories(MainCfgPath());
  EXPECT_FALSE(COptions::SaveAll(options));
  // The folder must go first, since a file cannot take its name while it exists. Main.cfg then has
  // no folder to be created in.
  fs::remove_all(DataRoot() + "Config");
  m_temp.WriteFile("data/Config", "a file where the folder should be");
  EXPECT_FALSE(COptions::SaveAll(options));
}

}  // namespace
}  // namespace qvx
