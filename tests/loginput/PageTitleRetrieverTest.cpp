// Page titles fetched from a site on 127.0.0.1: the titles of UTF-8 and Latin-1 pages in UTF-8,
// empty titles for error answers, and no request at all to another host, whether a log names
// it directly or the site redirects to it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "../common/TempDir.h"
#include "../common/TestServer.h"
#include "foundation/options/Options.h"
#include "loginput/PageTitleRetriever.h"

namespace qvx {
namespace {

TEST(PageTitleRetrieverTest, TitlesOfTheSiteOnlyFromTheSite) {
  test::TempDir temp;
  const std::string otherFolder = temp.Path().string() + "/other";
  std::filesystem::create_directories(otherFolder);
  test::TestServer other(test::TestServer::HttpServerArgs(otherFolder),
                         temp.Path().string() + "/other.log", test::kHttpServerPortPattern);
  const std::string otherUrl = "http://" + other.HostPort();
  const std::string script = test::TestDataPath("servers/page_title_site.py");
  test::TestServer site({script, otherUrl}, temp.Path().string() + "/site.log",
                        test::kScriptPortPattern);
  const std::string siteUrl = "http://" + site.HostPort();

  COptions options;
  std::atomic<bool> cancel{false};
  CPageTitleRetriever retriever(options, &cancel, siteUrl + "/");
  struct Case {
    std::string url;
    bool final;
    std::string title;
  };
  const Case cases[] = {
      {siteUrl + "/utf8.html", true, " Caf\xc3\xa9 M\xc3\xbchle "},
      {siteUrl + "/latin1.html", true,
       "Gr\xc3\xbc\xc3\x9f"
       "e & \xc3\xa9t\xc3\xa9"},
      {siteUrl + "/moved.html", true, " Caf\xc3\xa9 M\xc3\xbchle "},
      {siteUrl + "/notitle.html", true, ""},
      {siteUrl + "/missing.html", true, ""},
      {siteUrl + "/loop.html", true, ""},  // ends after the redirect limit with its 302
      {siteUrl + "/away.html", true, ""},  // the redirect to another host is not followed
      {otherUrl + "/secret", false, ""},   // a page of another host is never requested
      {"ftp://" + site.HostPort() + "/x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string title = "stale";
    EXPECT_EQ(retriever.RetrieveTitle(c.url, title), c.final);
    if (c.final) {
      EXPECT_EQ(title, c.title);
    }
  }
  EXPECT_EQ(other.Log().find("GET"), std::string::npos) << other.Log();
  const std::string log = site.Log();
  EXPECT_NE(log.find("REQ /utf8.html Quorvex None"), std::string::npos) << log;
  EXPECT_EQ(log.find("REQ /x"), std::string::npos) << log;
}

TEST(PageTitleRetrieverTest, CancelledRunStoresNothing) {
  test::TempDir temp;
  const std::string script = test::TestDataPath("servers/page_title_site.py");
  test::TestServer site({script, "http://127.0.0.1:9"}, temp.Path().string() + "/site.log",
                        test::kScriptPortPattern);
  COptions options;
  std::atomic<bool> cancel{true};
  CPageTitleRetriever retriever(options, &cancel, "http://" + site.HostPort());
  std::string title;
  EXPECT_FALSE(retriever.RetrieveTitle("http://" + site.HostPort() + "/utf8.html", title));
}

}  // namespace
}  // namespace qvx
