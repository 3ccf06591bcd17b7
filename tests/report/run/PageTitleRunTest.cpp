// Page titles in the report run, through analyze --report against a site on 127.0.0.1: the
// pages the reports show are gathered from the analysis database, their titles fetched from
// the profile's own site only (UTF-8 and Latin-1 pages both end in UTF-8, an error page gets an
// empty title), kept in the page-title cache so the next run asks nothing, and shown beside
// their pages in the HTML report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "../../common/TestServer.h"
#include "loginput/PageTitleCache.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// Every .htm file of the report folder, joined.
std::string ReportText(const std::string& folder) {
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".htm") text += test::TempDir::ReadFile(entry.path());
  }
  return text;
}

TEST(PageTitleRunTest, TitlesOfTheSitesPagesStandBesideThemInTheReport) {
  test::TempDir temp;
  const std::string otherFolder = temp.Str() + "other";
  fs::create_directories(otherFolder);
  test::TestServer other(test::TestServer::HttpServerArgs(otherFolder), temp.Str() + "other.log",
                         test::kHttpServerPortPattern);
  test::TestServer site(
      {test::TestDataPath("servers/page_title_site.py"), "http://" + other.HostPort()},
      temp.Str() + "site.log", test::kScriptPortPattern);

  // Pages of the site (one redirecting to the other server), and a request line naming the
  // other server's page in full.
  std::string log;
  const std::string pages[] = {"/utf8.html", "/latin1.html", "/missing.html", "/away.html",
                               "http://" + other.HostPort() + "/secret.html"};
  for (int i = 0; i < 20; ++i) {
    log += "10.0.0." + std::to_string(i) + " - - [05/Jan/2024:10:" + std::to_string(10 + i) +
           ":00 +0000] \"GET " + pages[i % 5] +
           " HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0\"\n";
  }
  const std::string out = temp.Str() + "out";
  const std::string pfl =
      temp.WriteFile("t.pfl", "[Profile]\nName=t\n[General]\nDomain=" + site.HostPort() +
                                  "\nbRetrievePageTitles=1\n[Logs]\nSource=0\nFilePath=" +
                                  temp.WriteFile("logs/a.log", log).string() +
                                  "\n[Report]\nDest=0\nDirPath=" + out + "\nShowReport=0\n")
          .string();
  const std::string data = temp.Str() + "data/";
  const std::string command = "TZ=UTC QUORVEX_DATA=" + ShellQuote(data) + " " +
                              ShellQuote(test::ToolPath("analyze")) + " --workers 1 --report " +
                              ShellQuote(pfl) + " 2>&1";

  const auto [status, output] = test::RunShell(command);
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("progress\t0\tPreparing list of pages...\n"), std::string::npos);
  EXPECT_NE(output.find("progress\t0\tRetrieving page titles: 0 of 4 (0%)\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("progress\t100\tRetrieving page titles: 4 of 4 (100%)\n"),
            std::string::npos);
  const std::string siteLog = site.Log();
  for (const std::string page : {"/utf8.html", "/latin1.html", "/missing.html", "/away.html"}) {
    EXPECT_NE(siteLog.find("REQ " + page + " Quorvex None\n"), std::string::npos) << siteLog;
  }
  EXPECT_EQ(other.Log().find("GET"), std::string::npos) << other.Log();

  // The titles as the cache keeps them.
  CPageTitleCache cache(data + "LogCache/");
  cache.Load();
  const std::string base = "http://" + site.HostPort();
  struct Case {
    std::string url;
    bool stored;
    std::string title;
  };
  const Case cases[] = {
      {base + "/utf8.html", true, "Caf\xc3\xa9 M\xc3\xbchle"},
      {base + "/latin1.html", true,
       "Gr\xc3\xbc\xc3\x9f"
       "e & \xc3\xa9t\xc3\xa9"},
      {base + "/missing.html", true, ""},
      {base + "/away.html", true, ""},
      {"http://" + other.HostPort() + "/secret.html", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string title = "none";
    EXPECT_EQ(cache.GetTitle(c.url, false, true, title), c.stored);
    if (c.stored) {
      EXPECT_EQ(title, c.title);
    }
  }

  // Each title stands in its page's cell, before the link to the page.
  const std::string report = ReportText(out);
  EXPECT_NE(report.find("<td>Caf\xc3\xa9 M\xc3\xbchle<br><a href=\"" + base + "/utf8.html\""),
            std::string::npos);
  EXPECT_NE(report.find("<td>Gr\xc3\xbc\xc3\x9f"
                        "e &amp; \xc3\xa9t\xc3\xa9<br><a href=\"" +
                        base + "/latin1.html\""),
            std::string::npos);
  EXPECT_NE(report.find("<td><a href=\"" + base + "/missing.html\""), std::string::npos);

  // Known titles are not asked for again.
  site.ClearLog();
  const auto [again, secondOutput] = test::RunShell(command);
  ASSERT_EQ(again, 0) << secondOutput;
  EXPECT_EQ(site.Log().find("REQ"), std::string::npos) << site.Log();
  EXPECT_EQ(secondOutput.find("Retrieving page titles"), std::string::npos);
}

}  // namespace
}  // namespace qvx
