/*
 * Checks a profile's whole life: loading from good and damaged files, saving, the reduced
 * snapshot, and the helpers for URLs, index files and publishing. The fixture builds a COptions on
 * the test program's folders, and each CProfile works on that object, so options changed later
 * affect profiles that already exist. Load and Snapshot go through an ini object in memory, while
 * tests of paths and failed writes use files in a temporary folder. The last tests cover log
 * sources, report formats, destinations and landing pages on their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "../../common/FileSizeLimit.h"
#include "../../common/OptionsFixture.h"
#include "foundation/files/IniFile.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

class ProfileTest : public test::OptionsFixture {
 protected:
  // The base SetUp has to run first, because the options are built from the program object that
  // Prog() returns.
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
  }
  CProfile Load(const std::string& text) {
    CProfile p(*m_options, nullptr);
    CIniFile ini;
    ini.ParseText(text);
    p.ReadFromIni(ini, nullptr);
    return p;
  }
  // The false asks for the reduced form, which holds what matters for the analysis and leaves out
  // the name, passwords and destinations. With true, WriteToIni gives the full form.
  std::string Snapshot(const CProfile& p) {
    CIniFile ini;
    p.WriteToIni(ini, false);
    return ini.GetText();
  }
  std::unique_ptr<COptions> m_options;
};

TEST_F(ProfileTest, MissingTruncatedOrBinaryFilesLoadWithReadingDefaults) {
  const std::string good = test::TempDir::ReadFile(test::TestDataPath("profiles/local.pfl"));
  std::string binary(4096, '\0');
  // The noise is the same in every run. Since 131 is odd, every byte value, zero and line breaks
  // included, occurs 16 times in the 4096 bytes.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131) ^ 0x5A);
  // The last text claims 99999 filters but holds none, so the count alone must not create entries.
  const std::string cases[] = {good.substr(0, good.size() / 3), binary, "[Filters]\nCount=99999\n"};
  CProfile missing(*m_options, nullptr);
  // No such file exists. Loading still leaves a usable profile with the defaults checked below.
  missing.LoadFromFile(m_temp.Str() + "none.pfl");
  EXPECT_EQ(missing.Name, "Profile");
  EXPECT_EQ(missing.IndexFile, "index.htm");
  EXPECT_EQ(missing.Domain, kDefaultProfileDomain);
  EXPECT_EQ(missing.mainReportDest.DirPath, DataRoot() + "Report/");
  EXPECT_TRUE(missing.bUseAnalysisCache);
  for (const std::string& text : cases) {
    const auto path = m_temp.WriteFile("bad.pfl", text);
    CProfile p(*m_options, nullptr);
    p.LoadFromFile(path.string());
    EXPECT_TRUE(p.filters.empty());  // none in the cut copy, none in noise, a damaged count
    // The id comes from the file's path, so even unreadable contents leave the profile with one.
    EXPECT_EQ(p.GetId(), "bad");
  }
  // The truncated copy keeps what it holds and defaults the rest.
  CProfile cut(*m_options, nullptr);
  cut.LoadFromFile(m_temp.WriteFile("cut.pfl", cases[0]).string());
  EXPECT_EQ(cut.Name, "Shop (local files)");
  EXPECT_EQ(cut.TimeRangeType, kRangeAll);
  EXPECT_TRUE(cut.ShowReport);
}

TEST_F(ProfileTest, ReadingRulesOfOlderAndDamagedValues) {
  // Out-of-range values are replaced rather than kept: 7 becomes 0, nan becomes 0.0 and chart type
  // 9 becomes 2. Type=4 comes without a count and gets 24 periods.
  CProfile p = Load(
      "[TimeRange]\nType=4\n[General]\nAnalysisSettings-iHostsReport=7\n"
      "AnalysisSettings-fTimeOffset=nan\n[Logs]\nUseTrackingCode=256\nSource=3\n"
      "LogSourceCount=2\nFilePath0=%AppDataPath%/logs\nFilePath=%AppDataPath%/x\n"
      "[Report]\nDailyChartReplacementType=9\nReplaceDailyChart=1\n");
  EXPECT_EQ(p.PeriodCount, 24);
  EXPECT_EQ(p.analysisSettings.iHostsReport, 0);
  EXPECT_EQ(p.analysisSettings.fTimeOffset, 0.0);
  EXPECT_FALSE(p.UseTrackingCode);  // only the low byte counts
  EXPECT_EQ(p.DailyChartReplacementType, 2);
  ASSERT_EQ(p.logSources.size(), 2u);
  EXPECT_EQ(p.logSources[0].FilePath, "%AppDataPath%/logs");  // members are never expanded
  // A single source does have its macros expanded, in every entry of the list. The slash after a
  // macro is not doubled, as the folder already ends in one.
  CProfile local = Load("[Logs]\nFilePath=%AppDataPath%/x;%AppPath%/y\n");
  EXPECT_EQ(local.mainLogSource.FilePath, DataRoot() + "x;" + GetProgramSubfolder("") + "y");
  // Each type that needs a count gets its own default when none is stored; type 2 needs none and
  // gives 0.
  for (auto [type, count] : {std::pair{7, 7}, {15, 4}, {16, 12}, {17, 4}, {18, 2}, {2, 0}}) {
    EXPECT_EQ(Load("[TimeRange]\nType=" + std::to_string(type) + "\n").PeriodCount, count);
  }
}

TEST_F(ProfileTest, PasswordsAreScrambledAndADamagedOneReadsEmpty) {
  CProfile p(*m_options, nullptr);
  p.mainLogSource.Source = CLogSource::kFTP;
  // The blanks at both ends are part of the password and must survive saving and loading.
  p.mainLogSource.FTPPassword = " top secret ";
  p.mainReportDest.Dest = CReportDest::kFTP;
  p.mainReportDest.FTPPassword = "dest-secret";
  const std::string path = m_temp.Str() + "pw.pfl";
  ASSERT_TRUE(p.SaveToFile(path));
  const std::string text = test::TempDir::ReadFile(path);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  CProfile back(*m_options, nullptr);
  back.LoadFromFile(path);
  EXPECT_EQ(back.mainLogSource.FTPPassword, " top secret ");
  EXPECT_EQ(back.mainReportDest.FTPPassword, "dest-secret");
  EXPECT_EQ(Load("[Logs]\nSource=1\nFTPPassword=12345\n").mainLogSource.FTPPassword, "");
}

TEST_F(ProfileTest, SaveWritesOwnerOnlyFileAndAFailedSaveKeepsTheOldFileAndState) {
  CProfile p(*m_options, nullptr);
  p.Name = "First";
  const std::string path = m_temp.Str() + "Shop.pfl";
  ASSERT_TRUE(p.SaveToFile(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(p.GetFilePath(), path);
  EXPECT_FALSE(p.GetFileStamp().empty());
  const std::string before = test::TempDir::ReadFile(path);

  // The 2000-character name makes the file larger than the 512 bytes allowed, so both saves must
  // fail. The return value names the step that went wrong: 1 and 3 for a save that succeeded, 2
  // for a missing error text or a changed path, 4 for a partial file left behind.
  const int rc = test::RunWithFileSizeLimit(512, [&] {
    CProfile q = p;
    q.Name = std::string(2000, 'x');
    const std::string other = m_temp.Str() + "Other.pfl";
    std::string error;
    if (q.SaveToFile(other, &error)) return 1;
    if (error.empty() || q.GetFilePath() != path) return 2;
    if (q.SaveToFile(path)) return 3;
    return std::filesystem::exists(other) ? 4 : 0;
  });
  EXPECT_EQ(rc, 0);
  // The failed save over the existing file must leave its earlier contents untouched.
  EXPECT_EQ(test::TempDir::ReadFile(path), before);
}

TEST_F(ProfileTest, IdAndAnalysisDatabasePath) {
  CProfile p(*m_options, nullptr);
  EXPECT_EQ(p.GetId(), "");
  EXPECT_EQ(p.GetAnalysisCachePath(), "");
  // Set after the profile was made, yet the paths below use it, because the profile reads the
  // options when asked.
  m_options->LogCacheDir = "/cache";
  // Only a final ".pfl" in lower case is cut from the file name; "Shop.PFL" and "a.pfl.bak" keep
  // theirs. The files need not exist for the id to be set.
  for (auto [file, id] : {std::pair{"/p/Shop.old.pfl", "Shop.old"}, {"/p/Shop.pfl", "Shop"},
                          {"/p/Shop.PFL", "Shop.PFL"}, {"/p/a.pfl.bak", "a.pfl.bak"}}) {
    p.LoadFromFile(file);
    EXPECT_EQ(p.GetId(), id);
    EXPECT_EQ(p.GetAnalysisCachePath(), std::string("/cache/AnalysisCache/") + id + ".db");
  }
}

// Both functions look at the path before the first '?' or '#'. Appending acts when that path ends
// in a slash. Stripping removes an index name after a slash, matching case, and also adds a slash
// to a last part without an extension, so "/dir" and "/dir/" come out the same.
TEST_F(ProfileTest, IndexFileRulesChangeTheBufferInPlace) {
  CProfile p(*m_options, nullptr);
  p.IndexFile = "index.htm";
  struct Case {
    const char* in;
    const char* appended;
    const char* stripped;
  };
  const Case cases[] = {
      {"/", "/index.htm", "/"},
      {"/dir/?a=1", "/dir/index.htm?a=1", "/dir/?a=1"},
      {"/dir", "/dir", "/dir/"},
      {"/dir/x.gif", "/dir/x.gif", "/dir/x.gif"},
      {"/dir/index.htm?x", "/dir/index.htm?x", "/dir/?x"},
      {"/dir/Index.htm", "/dir/Index.htm", "/dir/Index.htm"},
      {"index.htm", "index.htm", "index.htm"},
      {"/dir/sub#top", "/dir/sub#top", "/dir/sub/#top"},
      {"?q=/a", "?q=/a", "?q=/a"},
  };
  char buffer[kIndexPathBufferSize];
  for (const Case& c : cases) {
    std::strcpy(buffer, c.in);
    p.AppendIndexFile(buffer);
    EXPECT_STREQ(buffer, c.appended) << c.in;
    std::strcpy(buffer, c.in);
    p.StripIndexFile(buffer);
    EXPECT_STREQ(buffer, c.stripped) << c.in;
  }
  // At the buffer's end: nothing is appended, and a stripped path is cut to fit.
  std::string longPath = "/" + std::string(kIndexPathBufferSize - 3, 'a') + "/";
  std::strcpy(buffer, longPath.c_str());
  p.AppendIndexFile(buffer);
  EXPECT_EQ(std::string(buffer), longPath);
  // The path has size - 7 characters and the query 6, so the buffer is full. The added slash
  // pushes the final '3' out.
  const std::string dir = "/" + std::string(kIndexPathBufferSize - 8, 'a');
  std::strcpy(buffer, (dir + "?q=123").c_str());
  p.StripIndexFile(buffer);
  EXPECT_TRUE(std::string(buffer) == dir + "/?q=12");
}

TEST_F(ProfileTest, UrlsAndDomainHost) {
  CProfile p(*m_options, nullptr);
  p.Domain = "www.shop.example";
  // Starts as true so that the check for false proves the call writes it. It tells whether the URL
  // was already absolute; the pointer may be omitted.
  bool absolute = true;
  EXPECT_EQ(p.MakeFullURL("page.htm", &absolute), "http://www.shop.example/page.htm");
  EXPECT_FALSE(absolute);
  EXPECT_EQ(p.MakeFullURL("/page.htm"), "http://www.shop.example/page.htm");
  EXPECT_EQ(p.MakeFullURL("https://x.example/a", &absolute), "https://x.example/a");
  EXPECT_TRUE(absolute);
  // A domain with its own scheme is used as stored, blank included. Only GetDomainHost drops the
  // scheme, trims and lower-cases.
  p.Domain = "https://Secure.Shop.example ";
  EXPECT_EQ(p.MakeFullURL("/a"), "https://Secure.Shop.example /a");
  EXPECT_EQ(p.GetDomainHost(), "secure.shop.example");
}

TEST_F(ProfileTest, PublishingOnTheWebServerAndItsUsers) {
  CProfile p(*m_options, nullptr);
  ASSERT_TRUE(p.mainReportDest.IsDefaultLocalReport());
  // The default local report is replaced in place, so there is still a single destination. The
  // second call returns false because nothing is left to change.
  EXPECT_TRUE(p.EnableServerPublishing());
  EXPECT_EQ(p.mainReportDest.Dest, CReportDest::kWebServer);
  EXPECT_FALSE(p.EnableServerPublishing());
  EXPECT_FALSE(p.HasNonServerDest());
  p.mainReportDest.ServerUsers = "alice Carol";
  // Adding a user trims the name and lower-cases the whole list, which is why Carol changes too.
  // Names are then compared without case, so "BOB" counts as already present.
  EXPECT_TRUE(p.AddServerUser(" Bob "));
  EXPECT_EQ(p.mainReportDest.ServerUsers, "alice carol bob");
  EXPECT_FALSE(p.AddServerUser("BOB"));
  EXPECT_TRUE(p.IsServerUserAllowed("CAROL"));
  EXPECT_TRUE(p.RemoveServerUser("carol"));
  EXPECT_EQ(p.mainReportDest.ServerUsers, "alice bob");
  EXPECT_FALSE(p.IsServerUserAllowed(""));
  EXPECT_TRUE(p.DisableServerPublishing());
  EXPECT_TRUE(p.mainReportDest.IsDefaultLocalReport());
  EXPECT_FALSE(p.DisableServerPublishing());

  p.mainReportDest.Dest = CReportDest::kFTP;
  p.mainReportDest.FTPServer = "ftp.example";
  // An FTP destination must not be lost, so it becomes the first of two members and the server the
  // second.
  ASSERT_TRUE(p.EnableServerPublishing());
  ASSERT_EQ(p.mainReportDest.Dest, CReportDest::kSeveral);
  ASSERT_EQ(p.reportDests.size(), 2u);
  EXPECT_EQ(p.reportDests[0].Dest, CReportDest::kFTP);
  // The pointer leads into reportDests, so it must not be kept across a call that changes the
  // list.
  EXPECT_EQ(p.GetServerDest(), &p.reportDests[1]);
  EXPECT_TRUE(p.HasNonServerDest());
  // With one member left, the list is folded back into mainReportDest and emptied.
  ASSERT_TRUE(p.DisableServerPublishing());
  EXPECT_EQ(p.mainReportDest.Dest, CReportDest::kFTP);
  EXPECT_EQ(p.mainReportDest.FTPServer, "ftp.example");
  EXPECT_TRUE(p.reportDests.empty());
  EXPECT_EQ(p.GetServerDest(), nullptr);
}

TEST_F(ProfileTest, CopySettingsKeepsTheTargetsFile) {
  CProfile a(*m_options, nullptr);
  a.LoadFromFile(test::TestDataPath("profiles/several.pfl"));
  CProfile b(*m_options, nullptr);
  // The load from a missing file serves to give b its own path, which the copy must not replace.
  b.LoadFromFile(m_temp.Str() + "B.pfl");
  a.CopySettingsTo(b);
  EXPECT_EQ(b.GetId(), "B");
  CIniFile x, y;
  a.WriteToIni(x, true);
  b.WriteToIni(y, true);
  // Comparing the full forms covers every stored setting at once.
  EXPECT_EQ(x.GetText(), y.GetText());
  EXPECT_EQ(b.GetLogSourcesDescription(),
            "/mnt/web1/access.log*; https://web3.cluster.example/logs/access.log");
}

TEST_F(ProfileTest, SnapshotLeavesOutNamePasswordsDestinationsAndDisabledMembers) {
  CProfile base(*m_options, nullptr);
  base.LoadFromFile(test::TestDataPath("profiles/several.pfl"));
  const std::string snapshot = Snapshot(base);
  EXPECT_EQ(snapshot.find("Cluster"), std::string::npos);
  EXPECT_EQ(snapshot.find("Password"), std::string::npos);
  EXPECT_EQ(snapshot.find("LogSourceCount"), std::string::npos);
  // The disabled FTP member is left out and the HTTP member becomes number 1.
  EXPECT_EQ(snapshot.find("FTPServer"), std::string::npos);
  // Members are numbered after the disabled ones are skipped, so switching a member off gives the
  // same snapshot as a list without it.
  EXPECT_NE(snapshot.find("Source1=2\n"), std::string::npos);
  EXPECT_NE(snapshot.find("[Report]\nCreateVisualReports=0\nSaveRawDataToDatabase=0\n"),
            std::string::npos);

  CProfile changed = base;
  // None of these changes may alter the snapshot, including an added filter that is disabled.
  changed.Name = "Other";
  changed.logSources[1].FTPPassword = "changed";
  changed.reportDests[0].DirPath = "/elsewhere/";
  changed.reportDests[1].EmailTo = "x@example.com";
  changed.filters.emplace_back().Enabled = false;
  changed.landingPages.emplace_back();  // absent while PaidSearchAndGoals is off
  EXPECT_EQ(Snapshot(changed), snapshot);
  // Saving raw data does count, even though it belongs to a destination, because the snapshot's
  // Report section records it.
  changed.reportDests[2].SaveRawData = true;
  EXPECT_NE(Snapshot(changed), snapshot);
}

TEST_F(ProfileTest, SnapshotFollowsTheProgramTimeZoneWhileCustomSettingsAreOff) {
  CProfile p(*m_options, nullptr);
  // The snapshot stores the resulting offset in seconds rather than the settings behind it: 2
  // hours give -7200, and the profile's own 5 hours give -18000.
  m_options->SystemTimeZone = false;
  m_options->TimeOffset = 2;
  p.analysisSettings.iTimeZone = 2;
  p.analysisSettings.fTimeOffset = 5;
  EXPECT_NE(Snapshot(p).find("AnalysisSettings-nTimeZone=-7200\n"), std::string::npos);
  p.CustomAnalysisSettings = true;
  EXPECT_NE(Snapshot(p).find("AnalysisSettings-nTimeZone=-18000\n"), std::string::npos);
}

TEST_F(ProfileTest, PathListsInTheSnapshot) {
  CProfile p(*m_options, nullptr);
  struct Case {
    const char* list;
    const char* snapshot;
  };
  // A list without date macros is followed by \x01 and its active entries, trimmed, without those
  // marked '#' and without empty ones. A list with date macros stands alone, so its snapshot does
  // not change with the day. An empty list still gets the separator.
  const Case cases[] = {
      {"/logs/a.log", "/logs/a.log\x01/logs/a.log"},
      {" /logs/a.log ; #/off.log;/logs/b.log;", " /logs/a.log ; #/off.log;/logs/b.log;\x01/logs/a.log;/logs/b.log"},
      {"/logs/ex%yy%%mm%%dd%.log;/logs/b.log", "/logs/ex%yy%%mm%%dd%.log;/logs/b.log"},
      {"", "\x01"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.ExpandPathListDateMacros(c.list), c.snapshot) << c.list;
}

TEST(LogSource, NormalizeFullPathsAndDescriptions) {
  CLogSource s;
  s.Source = CLogSource::kFTP;
  // Belongs to another kind of source, so Normalize clears it. It trims the server but leaves the
  // password alone, and drops the custom format because the format is kIIS.
  s.FilePath = "/left/over";
  s.FTPServer = " ftp.Example.com ";
  s.FTPPassword = " pw ";
  s.LogFormat.Format = LogFormat::kIIS;
  s.LogFormat.CustomFormat = "%h";
  s.Normalize();
  EXPECT_EQ(s.FilePath, "");
  EXPECT_EQ(s.FTPServer, "ftp.Example.com");
  EXPECT_EQ(s.FTPPassword, " pw ");
  EXPECT_EQ(s.LogFormat.CustomFormat, "");
  s.FTPPath = "/logs/a.log; #old/b.log ;";
  // Each entry gets the server in front, with the '#' of a disabled one kept before the whole URL.
  // The empty entry after the last semicolon disappears.
  EXPECT_EQ(s.GetDescription(), "ftp://ftp.Example.com/logs/a.log; #ftp://ftp.Example.com/old/b.log");
  EXPECT_EQ(s.GetFullPath("x", true), "ftp://ftp.example.com/x");

  CLogSource h;
  h.Source = CLogSource::kHTTP;
  // With true, only the scheme and host are lower-cased, as paths may depend on case. A missing
  // scheme becomes http.
  EXPECT_EQ(h.GetFullPath("Logs.Example.com/A/B.log", true), "http://logs.example.com/A/B.log");
  EXPECT_EQ(h.GetFullPath("HTTPS://Logs.Example.com/A/B.log", true),
            "https://logs.example.com/A/B.log");
  EXPECT_EQ(h.GetFullPath("Logs.Example.com/A", false), "http://Logs.Example.com/A");
}

TEST(ReportFormat, EffectiveValuesAndSameOutput) {
  test::TempDir temp;
  COptions options(temp.Str());
  options.HTMLReportStyle = 4;
  options.HTMLReportLayout = 1;
  CReportFormat a;
  CReportFormat b;
  b.CustomHTMLReportFormat = true;
  b.HTMLReportStyle = 4;
  // -1 means the program option, here 1, so b produces the same output as a, which has no custom
  // format.
  b.HTMLReportLayout = -1;
  b.HTMLReportCategoryLayout = options.HTMLReportCategoryLayout;
  EXPECT_TRUE(CReportFormat::IsSameOutput(options, a, b));
  b.CreateSiteOverlay = true;
  EXPECT_FALSE(CReportFormat::IsSameOutput(options, a, b));
  b.HTMLReportStyle = -1;
  b.HTMLReportLayout = 2;
  EXPECT_EQ(b.GetEffectiveHTMLFormat(options).style, 4);
  EXPECT_EQ(b.GetEffectiveHTMLFormat(options).layout, 2);
  EXPECT_EQ(a.GetReportFileName(), "");
  a.ReportFormat = CReportFormat::kCSV;
  EXPECT_EQ(a.GetReportFileName(), "Report.csv");
}

TEST(ReportDest, NormalizeAndDescriptions) {
  CReportDest d;
  d.Dest = CReportDest::kEmail;
  d.DirPath = "/old";
  d.EmailTo = " a@example.com ";
  d.EmailSubject = " s ";
  d.EmailBody = "  body\r\n";
  d.Normalize();
  EXPECT_EQ(d.DirPath, "");
  // Normalize also clears the directory, which an email destination does not use.
  EXPECT_EQ(d.EmailSubject, "");  // without custom mail contents
  EXPECT_EQ(d.GetDescription(), "mailto: a@example.com");
  d.Dest = CReportDest::kFTP;
  d.FTPServer = "ftp.example";
  d.FTPPath = "up";
  // The slash missing from FTPPath is supplied between server and path.
  EXPECT_EQ(d.GetDescription(), "ftp://ftp.example/up");
}

TEST(LandingPage, Description) {
  CLandingPage p;
  // An empty file name stands for every page and is written as '*'. Query and search engine are
  // added only when set, and an empty value drops the '=' as well, giving "?src".
  EXPECT_EQ(p.GetDescription(), "*");
  p.QueryParameterName = "src";
  p.QueryParameterValue = "ad";
  p.SearchEngine = "Google";
  EXPECT_EQ(p.GetDescription(), "*?src=ad; Google");
  p.FileName = "/offer.htm";
  p.QueryParameterValue.clear();
  EXPECT_EQ(p.GetDescription(), "/offer.htm?src; Google");
}

}  // namespace
}  // namespace qvx
