#include "WebFixture.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "../common/Shell.h"
#include "app/core/web/WebServerConfig.h"

namespace qvx::test {

namespace {

namespace fs = std::filesystem;

std::string LogOf(int hosts) {
  std::string log;
  for (int i = 0; i < hosts; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "10.0.0.%d - - [01/Mar/2024:10:%02d:00 +0000] \"GET /p%d.html HTTP/1.1\" 200 "
                  "100 \"-\" \"Mozilla/5.0\"\n",
                  i + 1, i, i);
    log += line;
  }
  return log;
}

void WriteProfile(const TempDir& temp, const std::string& name, const std::string& report) {
  temp.WriteFile(name + ".log", LogOf(4));
  temp.WriteFile("data/Profiles/" + name + ".pfl",
                 "[Profile]\nName=" + name + "\n[General]\nDomain=www.shop.example\n[Logs]\n" +
                     "Source=0\nFilePath=" + temp.Str() + name + ".log\n[TimeRange]\nType=0\n" +
                     "[Report]\n" + report);
}

// Several days of a small site: pages, a download, an order page, referrers, agents and an
// authenticated user, on 1, 2 and 5 March 2024.
std::string SiteLog() {
  struct Hit {
    const char* host;
    const char* day;
    const char* time;
    const char* user;
    const char* path;
    int status;
    const char* referrer;
    const char* agent;
  };
  static const Hit hits[] = {
      {"10.0.1.1", "01", "09:00:00", "-", "/", 200, "http://www.search.example/?q=shop",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Firefox/120.0"},
      {"10.0.1.1", "01", "09:01:00", "-", "/products.html", 200, "-",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Firefox/120.0"},
      {"10.0.1.1", "01", "09:02:00", "-", "/files/setup.zip", 200, "-",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Firefox/120.0"},
      {"10.0.1.2", "01", "11:30:00", "carol", "/order.html", 200, "http://news.example/a?b=1&c=2",
       "Mozilla/5.0 (X11; Linux x86_64) Chrome/119.0"},
      {"10.0.1.3", "02", "08:15:00", "-", "/missing.html", 404, "-",
       "Mozilla/5.0 (compatible; Googlebot/2.1)"},
      {"10.0.1.4", "02", "14:00:00", "-", "/products.html", 200, "-",
       "Mozilla/5.0 (X11; Linux x86_64) Chrome/119.0"},
      {"10.0.1.4", "02", "14:05:00", "-", "/files/setup.zip", 200, "-",
       "Mozilla/5.0 (X11; Linux x86_64) Chrome/119.0"},
      {"10.0.1.5", "05", "10:00:00", "-", "/", 200, "-",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Safari/605.1.15"},
      {"10.0.1.5", "05", "10:02:00", "-", "/order.html", 200, "-",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Safari/605.1.15"},
      {"10.0.1.6", "05", "23:59:00", "-", "/products.html?id=7", 200, "-",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Firefox/120.0"},
  };
  std::string log;
  for (const Hit& hit : hits) {
    log += std::string(hit.host) + " - " + hit.user + " [" + hit.day + "/Mar/2024:" + hit.time +
           " +0000] \"GET " + hit.path + " HTTP/1.1\" " + std::to_string(hit.status) + " 1000 \"" +
           hit.referrer + "\" \"" + hit.agent + "\"\n";
  }
  return log;
}

// A log whose paths, queries, referrers, agents and user names carry markup, quotes and script
// addresses.
std::string HostileLog() {
  return R"log(10.6.6.1 - <i>eve</i> [01/Mar/2024:10:00:00 +0000] )log"
         R"log("GET /<script>alert(1)</script>.html?q=\"><img+src=x+onerror=alert(1)> HTTP/1.1" )log"
         R"log(200 100 "javascript:alert(2)" "<b>Mozilla</b>\" onmouseover=alert(3)")log"
         "\n"
         R"log(10.6.6.2 - "quoted" [01/Mar/2024:10:01:00 +0000] "GET /a\"b'c.html HTTP/1.1" 404 )log"
         R"log(100 "http://x.example/<link url=\"javascript:alert(4)\" text=\"y\">" )log"
         R"log("<link url=\"javascript:alert(5)\">")log"
         "\n"
         R"log(10.6.6.3 - - [01/Mar/2024:10:02:00 +0000] "GET /<link%20url=%22javascript:x%22> )log"
         R"log(HTTP/1.1" 200 100 "<script>alert(6)</script>" "Mozilla/5.0")log"
         "\n";
}

void WriteLogProfile(const TempDir& temp, const std::string& name, const std::string& log,
                     const std::string& extra, const std::string& report) {
  temp.WriteFile(name + ".log", log);
  temp.WriteFile("data/Profiles/" + name + ".pfl",
                 "[Profile]\nName=" + name + "\n[General]\nDomain=www.site.example\n" + extra +
                     "[Logs]\nSource=0\nFilePath=" + temp.Str() + name + ".log\n" +
                     "[TimeRange]\nType=0\n[Report]\nDest=4\n" + report);
}

}  // namespace

void AnalyseFixtureProfile(const TempDir& temp, const std::string& name) {
  const int status =
      RunShell("TZ=UTC QUORVEX_DATA=" + ShellQuote(temp.Str() + "data/") + " " +
               ShellQuote(QVX_QUORVEX_EXE) + " " + ShellQuote(name) + " >/dev/null 2>&1")
          .first;
  if (status != 0) throw std::runtime_error("the fixture analysis of " + name + " failed");
}

void WriteFixtureWebUsers(const TempDir& temp) {
  WebServerSettings settings;
  CServerUser anna;
  anna.Name = "anna";
  anna.PasswordHash = HashServerPassword("annapw");
  CServerUser boss;
  boss.Name = "boss";
  boss.PasswordHash = HashServerPassword("bosspw");
  boss.bAllProfiles = true;
  CServerUser office;
  office.Name = "OFFICE\\*";
  office.Kind = CServerUser::kWindows;
  settings.Users = {anna, boss, office};
  if (!WriteWebServerConfig(settings, temp.Str() + "data/WebServer/WebServer.cfg")) {
    throw std::runtime_error("cannot write the fixture's WebServer.cfg");
  }
}

const std::string& WebFixtureRoot() {
  static const std::unique_ptr<TempDir> temp = [] {
    auto made = std::make_unique<TempDir>();
    WriteProfile(*made, "Shop", "Dest=4\nServerUsers=anna\n");
    WriteProfile(*made, "Staff", "Dest=4\n");
    WriteProfile(*made, "Draft", "Dest=0\nDirPath=" + made->Str() + "report/\n");
    WriteLogProfile(*made, "Site", SiteLog(),
                    "PaidSearchAndGoals=1\n[Tracking]\nCount=1\nFile0=/files/setup.zip\n"
                    "[ConversionGoals]\nCount=1\nName0=Order\nFileMask0=/order.html\n",
                    "");
    WriteLogProfile(*made, "Hostile", HostileLog(), "", "SaveRawData=0\n");
    for (const char* name : {"Shop", "Staff", "Site", "Hostile"}) {
      AnalyseFixtureProfile(*made, name);
    }
    WriteFixtureWebUsers(*made);
    return made;
  }();
  static const std::string root = temp->Str() + "data/";
  return root;
}

void WebFixtureTest::SetUp() {
  TempDirTest::SetUp();
  fs::copy(WebFixtureRoot(), DataRoot(), fs::copy_options::recursive);
}

}  // namespace qvx::test
