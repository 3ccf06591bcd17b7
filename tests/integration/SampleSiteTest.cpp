// The sample site that comes with the program: the committed log is what the sample-log script
// makes for its seed, every page it serves has a built-in title, and the first run of the sample
// profile on an empty data root writes a report whose contents tree Chromium shows.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "../common/Shell.h"
#include "../common/TempDir.h"
#include "loginput/PageTitleCache.h"

namespace qvx {
namespace {

using test::RunShell;
using test::ShellQuote;

const std::string kSource = QVX_SOURCE_DATA_DIR "/..";
const std::string kSampleLog = QVX_SOURCE_DATA_DIR "/Samples/SampleSite.log.gz";

std::string CommittedLogText() {
  const auto [status, text] = RunShell("gzip -dc " + ShellQuote(kSampleLog));
  EXPECT_EQ(status, 0);
  return text;
}

// The first line where two texts differ (1-based), for a short failure message.
std::size_t FirstDifferentLine(const std::string& a, const std::string& b) {
  std::istringstream left(a), right(b);
  std::string l, r;
  for (std::size_t n = 1;; ++n) {
    const bool moreLeft = static_cast<bool>(std::getline(left, l));
    const bool moreRight = static_cast<bool>(std::getline(right, r));
    if (!moreLeft && !moreRight) return 0;
    if (moreLeft != moreRight || l != r) return n;
  }
}

TEST(SampleSite, CommittedLogIsWhatTheScriptMakesForItsSeed) {
  const auto [status, made] =
      RunShell("python3 " + ShellQuote(kSource + "/tools/samplelog/make_sample_log.py"));
  ASSERT_EQ(status, 0);
  const std::string committed = CommittedLogText();
  EXPECT_TRUE(made == committed) << "made " << made.size() << " bytes, committed "
                                 << committed.size() << ", first different line "
                                 << FirstDifferentLine(made, committed)
                                 << "; remake it with tools/samplelog/make_sample_log.py -o "
                                 << kSampleLog;

  // Same seed, same bytes: the gzip header holds no time stamp and no file name.
  const std::string header = test::TempDir::ReadFile(kSampleLog).substr(0, 8);
  ASSERT_EQ(header.size(), 8u);
  EXPECT_EQ(header[3] & 0x08, 0) << "file name stored";
  EXPECT_EQ(header.substr(4, 4), std::string(4, '\0')) << "time stamp stored";
}

TEST(SampleSite, LogSpansTwoMonthsAndEveryServedPageHasABuiltInTitle) {
  const std::string text = CommittedLogText();
  std::istringstream lines(text);
  std::string line, first, last;
  std::set<std::string> pages;
  std::set<std::string> untitled;
  CPageTitleCache cache;
  while (std::getline(lines, line)) {
    if (first.empty()) first = line;
    last = line;
    // host - user [time] "METHOD PATH HTTP/1.1" status ...
    const std::size_t request = line.find("] \"");
    ASSERT_NE(request, std::string::npos) << line;
    const std::size_t pathStart = line.find(' ', request + 3) + 1;
    const std::size_t pathEnd = line.find(' ', pathStart);
    std::string path = line.substr(pathStart, pathEnd - pathStart);
    path = path.substr(0, path.find('?'));
    const std::string status = line.substr(line.find("\" ", pathEnd) + 2, 3);
    const bool page = path.back() == '/' || path.ends_with(".html");
    if (!page || status != "200") continue;
    pages.insert(path);
    std::string title;
    ASSERT_TRUE(cache.GetTitle("http://www.quorvex-sample.example" + path, false, false, title));
    if (title.empty()) untitled.insert(path);
  }
  EXPECT_NE(first.find("[01/Sep/2025:"), std::string::npos) << first;
  EXPECT_NE(last.find("[31/Oct/2025:"), std::string::npos) << last;
  EXPECT_TRUE(untitled.empty()) << *untitled.begin();
  EXPECT_EQ(pages.size(), 54u);  // every built-in title's page is served
}

class SampleRun : public test::TempDirTest {};

TEST_F(SampleRun, FirstRunOnAnEmptyDataRootPrintsTheReportChromiumShows) {
  const std::string errors = m_temp.Str() + "stderr.txt";
  const auto [status, printed] =
      RunShell("cd " + ShellQuote(m_temp.Str()) + " && " + ShellQuote(QVX_QUORVEX_EXE) +
               " Sample 2>" + ShellQuote(errors));
  ASSERT_EQ(status, 0) << test::TempDir::ReadFile(errors);
  // One line: the index page of the multi-period HTML report in the data root's Report folder.
  const std::string report = DataRoot() + "Report/index.htm";
  EXPECT_EQ(printed, report + "\n");
  const std::string files = DataRoot() + "Report/index_files/";
  ASSERT_TRUE(std::filesystem::exists(files + "TOC.htm"));
  // Page titles on: the built-in titles of the sample site name its pages.
  const std::string pages = test::TempDir::ReadFile(files + "Access_Statistics.htm");
  for (const char* title : {"Quorvex Sample Outfitters - Home", "Trailhead 2-Person Tent",
                            "Planning Your First Overnight Hike"}) {
    EXPECT_NE(pages.find(title), std::string::npos) << title;
  }
  // Operating systems are named as classify names them, never with the rule files' version
  // marker, in any page or script of any period.
  const std::string browsers = test::TempDir::ReadFile(files + "Browsers.htm");
  for (const char* system : {"<td>iOS 17</td>", "<td>macOS 10.15</td>", "<td>Android 14</td>"}) {
    EXPECT_NE(browsers.find(system), std::string::npos) << system;
  }
  int texts = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DataRoot() + "Report")) {
    const std::string name = entry.path().string();
    if (!name.ends_with(".htm") && !name.ends_with(".js")) continue;
    ++texts;
    EXPECT_EQ(test::TempDir::ReadFile(name).find("%VersionSep%"), std::string::npos) << name;
  }
  EXPECT_GT(texts, 50);

  // September ends with its 30th: 1 October is October's only.
  const std::string september = test::TempDir::ReadFile(files + "09_2025-Activity_Statistics.htm");
  EXPECT_NE(september.find("09/30/25"), std::string::npos);
  EXPECT_EQ(september.find("10/01/25"), std::string::npos);
  EXPECT_NE(test::TempDir::ReadFile(files + "09_2025-General_Statistics.htm")
                .find("September 2025 (09/01/25 - 09/30/25)"),
            std::string::npos);
  EXPECT_NE(test::TempDir::ReadFile(files + "10_2025-Activity_Statistics.htm").find("10/01/25"),
            std::string::npos);

  const auto [found, chromium] = RunShell("command -v chromium");
  if (found != 0) GTEST_SKIP() << "chromium is not installed";
  std::string browser = chromium;
  while (!browser.empty() && (browser.back() == '\n' || browser.back() == '\r')) browser.pop_back();
  const std::string checks =
      ShellQuote("tree:" + files +
                 "TOC.htm:General Statistics,Summary,Access Statistics,Pages,Referrers," +
                 "Search Phrases,Browsers,Spiders,Errors") +
      " " + ShellQuote("tree:" + files + "10_2025-TOC.htm?10_2025-Browsers.htm:Browsers");
  const auto [checked, output] =
      RunShell("python3 " + ShellQuote(test::TestDataPath("../report/check_html_dom.py")) + " " +
               ShellQuote(browser) + " " + ShellQuote(m_temp.Str()) + " " + checks + " 2>&1");
  EXPECT_EQ(checked, 0) << output;
  EXPECT_NE(output.find("OK "), std::string::npos) << output;
}

}  // namespace
}  // namespace qvx
