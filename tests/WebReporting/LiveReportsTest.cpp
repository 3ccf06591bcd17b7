// The live tables through the library, driven by webreport over a data root of their own whose
// logs quorvex analysed with raw data kept: the Last Hits transcript byte for byte (with fewer
// rows and with a host filter, Last Visitors and a visitor's details in its golden), and a day of
// 40,000 visits whose last visitor's link opens that visitor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "WebFixture.h"

namespace qvx {
namespace {

constexpr char kShopLog[] =
    "192.0.2.10 - - [05/Mar/2024:10:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 2048 \"-\" "
    "\"Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0\"\n"
    "192.0.2.10 - - [05/Mar/2024:10:00:05 +0000] \"GET /a.html?x=1 HTTP/1.1\" 200 1023 "
    "\"http://search.example.org/?q=tents&p=2\" "
    "\"Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0\"\n"
    "66.249.66.1 - - [06/Mar/2024:09:00:00 +0000] \"GET /robots.txt HTTP/1.1\" 404 100 \"-\" "
    "\"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"\n";

// The events of Last Hits over the Shop log, as webreport prints them.
constexpr char kLastHitsEvents[] =
    "event\t41\t0\n"
    "event\t44\t1\n"
    "event\t40\t2\n"
    "event\t42\t1\n"
    "event\t35\tLast Hits\n"
    "event\t1\t\n"
    "event\t2\tLast Hits\n"
    "event\t3\t16\n"
    "event\t38\t600A495C-4FCF-4841-AB15-FC1A6FAFF6F8\n"
    "event\t6\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\\t0\n"
    "event\t7\t\\tDate & Time\\tHost\\tVisitor ID\\tMethod\\tURL\\tStatus Code\\tReferrer\\tBrowser"
    "\\tOperating System\\tSpider\\tCountry\\tUser Name\\tVirtual Domain\\tTime Taken&nbsp;(ms)"
    "\\tBandwidth&nbsp;(KB)\n"
    "event\t37\tPageCount=-1\\nPageIndex=1\\nDefaultItemsPerPage=50\\nItemsPerPage=10\\n"
    "ItemCount=3\n"
    "event\t9\t1\\t2024-03-06&nbsp;09:00:00\\t66.249.66.1\\tSpider\\tGET\\t/robots.txt\\t404\\t-"
    "\\t-\\t-\\tGooglebot\\tUnknown\\t-\\t-\\t0\\t0\n"
    "event\t10\t2\\t2024-03-05&nbsp;10:00:05\\t192.0.2.10\\t<link text=\"19787\" "
    "trackedvisitor=\"19787\">\\tGET\\t/a.html\\t200\\t<link "
    "url=\"http://search.example.org/?q=tents&amp;p=2\" text=\"http://search.example.org/...\">"
    "\\tFirefox 123\\tLinux\\t-\\tUnknown\\t-\\t-\\t0\\t0\n"
    "event\t9\t3\\t2024-03-05&nbsp;10:00:00\\t192.0.2.10\\t<link text=\"19787\" "
    "trackedvisitor=\"19787\">\\tGET\\t/\\t200\\t-\\tFirefox 123\\tLinux\\t-\\tUnknown\\t-\\t-"
    "\\t0\\t2\n"
    "event\t4\t\n"
    "status\tCreateReport\t0\n";

// 40,000 visitors of 5 March 2024, one hit each, a minute apart per 60 of them.
std::string BigLog() {
  std::string log;
  for (int i = 0; i < 40000; ++i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d - - [05/Mar/2024:%02d:%02d:%02d +0000] \"GET /p.html HTTP/1.1\" "
                  "200 10 \"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 "
                  "Firefox/123.0\"\n",
                  i / 65536, (i / 256) % 256, i % 256, i / 3600 % 24, i / 60 % 60, i % 60);
    log += line;
  }
  return log;
}

// A data root of its own: dates as yyyy-mm-dd, no geolocation, the profiles Shop (index page
// index.html), Big and Nginx (the log a real nginx wrote) keeping raw data.
const std::string& LiveRoot() {
  static const std::unique_ptr<test::TempDir> temp = [] {
    auto made = std::make_unique<test::TempDir>();
    // The first start (of a profile that does not exist) lays out the data root with the
    // default rules; Main.cfg is written after it.
    test::RunShell("QUORVEX_DATA=" + test::ShellQuote(made->Str() + "data/") + " " +
                   test::ShellQuote(QVX_QUORVEX_EXE) + " NoSuchProfile >/dev/null 2>&1");
    // No geolocation database: the machine's own must not decide what the reports show.
    made->WriteFile("data/Config/Main.cfg",
                    "[General]\nSystemDateFormat=0\nDateFormat=yyyy-mm-dd\n"
                    "[GeoIPDatabases]\nGeoIPCityDatabasePath=\nGeoIPOrgDatabasePath=\n");
    const std::string nginx =
        test::TempDir::ReadFile(std::string(QVX_TEST_DATA_DIR) + "/logs/nginx-combined.log");
    for (const auto& [name, log] : {std::pair<std::string, std::string>{"Shop", kShopLog},
                                    {"Big", BigLog()},
                                    {"Nginx", nginx}}) {
      made->WriteFile(name + ".log", log);
      made->WriteFile("data/Profiles/" + name + ".pfl",
                      "[Profile]\nName=" + name + "\n[General]\nDomain=www.example.com\n" +
                          (name == "Shop" ? "IndexFile=index.html\n" : "") +
                          "[Logs]\nSource=0\nFilePath=" + made->Str() + name + ".log\n" +
                          "[TimeRange]\nType=0\n[Report]\nDest=4\nSaveRawData=1\n");
      test::AnalyseFixtureProfile(*made, name);
    }
    test::WriteFixtureWebUsers(*made);
    return made;
  }();
  static const std::string root = temp->Str() + "data/";
  return root;
}

// webreport's output for the script lines, on a session of the profile.
std::string RunScript(const std::string& profile, const std::string& lines) {
  test::TempDir scratch;
  scratch.WriteFile("script.txt", "OpenSession\tr\t" + profile + "\tboss\t0\ts\nOpenDatabase\ts\n" +
                                      lines + "CloseSession\ts\n");
  return test::RunShell("TZ=UTC QUORVEX_DATA=" + test::ShellQuote(LiveRoot()) + " " +
                        test::ShellQuote(QVX_WEBREPORT_EXE) + " " +
                        test::ShellQuote(scratch.Str() + "script.txt"))
      .second;
}

TEST(LiveReports, LastHitsTranscript) {
  const std::string lastHits =
      "CreateReport\ts\t600A495C-4FCF-4841-AB15-FC1A6FAFF6F8\t(null)\t0\t"
      "2000000000\t[600A495C-4FCF-4841-AB15-FC1A6FAFF6F8]\\n";
  const std::string output = RunScript(
      "Shop", lastHits + "TableItemsPerPage=10\tcb\n" + lastHits + "TableItemsPerPage=2\tcb\n" +
                  lastHits + "TableItemsPerPage=10\\n[Filters]\\nCount=1\\n0Filter=0\\n" +
                  "0Mask=192.0.2.10\tcb\n" +
                  "CreateReport\ts\t41B0E628-F09F-46BF-A164-3376BB092571\t(null)\t0\t" +
                  "2000000000\t(null)\tcb\n" +
                  "CreateReport\ts\t19A97460-108C-4E3B-B0D7-40DA08484285\t19787\t0\t" +
                  "2000000000\t(null)\tcb\n");
  EXPECT_NE(output.find(kLastHitsEvents), std::string::npos) << output;
  const std::string golden = std::string(QVX_WEBREPORTING_TESTS_DIR) + "/golden/live.out";
  if (std::getenv("QVX_UPDATE_GOLDENS") != nullptr) {
    std::ofstream(golden, std::ios::binary) << output;
  }
  EXPECT_EQ(output, test::TempDir::ReadFile(golden));
}

// The rows of Last Hits over the nginx log as "path status referrer-host" lines.
std::string LastHitsRows(const std::string& output) {
  std::string rows;
  std::size_t at = 0;
  while ((at = output.find("\nevent\t", at)) != std::string::npos) {
    at += 7;
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end - at);
    at = end;
    if (line.rfind("9\t", 0) != 0 && line.rfind("10\t", 0) != 0) continue;
    // Cells are separated by "\t" as webreport escapes the TAB.
    std::vector<std::string> cells;
    const std::string text = line.substr(line.find('\t') + 1);
    for (std::size_t from = 0;;) {
      const std::size_t tab = text.find("\\t", from);
      cells.push_back(text.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 2;
    }
    if (cells.size() != 16) continue;
    std::string referrer = cells[7];
    const std::size_t shown = referrer.find("text=\"http://");
    if (shown != std::string::npos) {
      const std::size_t host = shown + 13;
      referrer = referrer.substr(host, referrer.find('/', host) - host);
    }
    rows += std::string(cells[3] == "Spider" ? "Spider" : "-") + " " + cells[5] + " " + cells[6] +
            " " + referrer + "\n";
  }
  return rows;
}

// The log's requests as a reader of the combined format orders them: newest first, requests of
// the same second in reverse log order; the path without its query and path parameters,
// decoded, the status, the referrer's host.
constexpr char kPythonReader[] = R"py(
import datetime, re, sys, urllib.parse
rows = []
for number, line in enumerate(open(sys.argv[1], encoding="utf-8", errors="replace")):
    m = re.match(r'\S+ \S+ (.*?) \[([^\]]+)\] "(\S+) (\S+)[^"]*" (\d{3}) \S+ "([^"]*)"', line)
    when = datetime.datetime.strptime(m[2], "%d/%b/%Y:%H:%M:%S %z").timestamp()
    path = urllib.parse.unquote(m[4].split("?")[0].split(";")[0])
    host = urllib.parse.urlsplit(m[6]).netloc.lower() if m[6] != "-" else ""
    spider = "Googlebot" in line
    rows.append((when, number, "%s %s %s %s" % ("Spider" if spider else "-", path, m[5],
                                                host or "-")))
for row in sorted(rows, key=lambda r: (-r[0], -r[1])):
    print(row[2])
)py";

TEST(LiveReports, NginxLogInLastHitsAsAReaderOrdersIt) {
  const std::string output =
      RunScript("Nginx",
                "CreateReport\ts\t600A495C-4FCF-4841-AB15-FC1A6FAFF6F8\t(null)\t0\t2000000000\t"
                "[600A495C-4FCF-4841-AB15-FC1A6FAFF6F8]\\nTableItemsPerPage=100\tcb\n");
  test::TempDir scratch;
  scratch.WriteFile("reader.py", kPythonReader);
  const auto [status, expected] =
      test::RunShell("python3 " + test::ShellQuote(scratch.Str() + "reader.py") + " " +
                     test::ShellQuote(std::string(QVX_TEST_DATA_DIR) + "/logs/nginx-combined.log"));
  ASSERT_EQ(status, 0) << expected;
  // The spider's request is a visit of its own, read apart from the visitor's: the two keep
  // their order each, and together they hold the same rows.
  const auto only = [](const std::string& rows, bool spider) {
    std::string kept;
    std::istringstream in(rows);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Spider ", 0) == 0 ? spider : !spider) kept += line + "\n";
    }
    return kept;
  };
  const std::string shown = LastHitsRows(output);
  EXPECT_EQ(only(shown, false), only(expected, false)) << output;
  EXPECT_EQ(only(shown, true), only(expected, true)) << output;
  EXPECT_FALSE(only(expected, true).empty());
}

TEST(LiveReports, TheLastOfFortyThousandVisitorsOpens) {
  const std::string visitors =
      RunScript("Big",
                "CreateReport\ts\t41B0E628-F09F-46BF-A164-3376BB092571\t(null)\t0\t2000000000\t"
                "[41B0E628-F09F-46BF-A164-3376BB092571]\\nTableItemsPerPage=1\tcb\n");
  const std::string mark = "trackedvisitor=\"";
  const std::size_t at = visitors.find(mark);
  ASSERT_NE(at, std::string::npos) << visitors;
  const std::string id =
      visitors.substr(at + mark.size(), visitors.find('"', at + mark.size()) - at - mark.size());
  // The 40,000th visit of day 19,787.
  EXPECT_EQ(id, std::to_string(39999LL * 65536 + 19787));
  const std::string details =
      RunScript("Big", "CreateReport\ts\t19A97460-108C-4E3B-B0D7-40DA08484285\t" + id +
                           "\t0\t0\t(null)\tcb\n");
  EXPECT_NE(details.find("Visitor " + id), std::string::npos) << details;
  EXPECT_NE(details.find("10.0.156.63"), std::string::npos) << details;  // visitor 39,999's host
}

}  // namespace
}  // namespace qvx
