// The report run after an analysis, through analyze --report over fixture logs: a folder
// destination with site overlay, several destinations numbered in one run folder, two runs at
// once, a database held by another process, damaged stored data, no data, a cancel between
// processors, multi-period HTML and opening the report with a capture script as xdg-open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../common/ForkedLock.h"
#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "../../common/TestServer.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;

// NCSA combined lines, `perDay` a day for `days` days from 2024-01-05 (UTC), pages /p0 to /p6.
std::string LogLines(int days, int perDay) {
  std::string text;
  const time_t start = 1704412800;  // 2024-01-05 00:00:00 UTC
  for (int d = 0; d < days; ++d) {
    for (int i = 0; i < perDay; ++i) {
      const time_t t = start + d * 86400 + i * (86000 / perDay);
      struct tm parts {};
      gmtime_r(&t, &parts);
      char stamp[64];
      std::strftime(stamp, sizeof stamp, "%d/%b/%Y:%H:%M:%S +0000", &parts);
      char line[256];
      std::snprintf(line, sizeof line,
                    "10.0.%d.%d - - [%s] \"GET /p%d.html HTTP/1.1\" 200 %d \"-\" "
                    "\"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0\"\n",
                    d % 5, i % 17, stamp, (d + i) % 7, 1000 + i);
      text += line;
    }
  }
  return text;
}

struct ReportRun {
  int status = -1;
  std::string err;
  std::vector<std::string> progress;  // the texts, in order
  std::vector<int> percents;
  std::vector<std::string> written;
  std::string report;  // "PATH<TAB>0|1", empty when the run failed

  // The report-creation texts with their percentages cut off, each once, in order.
  std::vector<std::string> Stages() const {
    std::vector<std::string> stages;
    for (const std::string& text : progress) {
      if (text.rfind("Creating ", 0) != 0) continue;
      const std::string stage = text.substr(0, text.rfind(": "));
      if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
    return stages;
  }
};

ReportRun ParseRun(int status, const std::string& out, const std::string& err) {
  ReportRun run;
  run.status = status;
  run.err = err;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    const std::string kind = line.substr(0, tab);
    const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (kind == "progress") {
      const size_t second = rest.find('\t');
      run.percents.push_back(std::atoi(rest.substr(0, second).c_str()));
      run.progress.push_back(rest.substr(second + 1));
    } else if (kind == "written") {
      run.written.push_back(rest);
    } else if (kind == "report") {
      run.report = rest;
    }
  }
  return run;
}

class ReportRunTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Data()); }
  // Sets up the data root as a first start does, with options under which e-mail destinations
  // send nothing (and set no error), so their reports only stay in the run's folder.
  void MailsGoNowhere() const {
    for (const char* folder : {"Config", "Languages", "LogCache", "Profiles", "Template"}) {
      const fs::path source = fs::path(QVX_SOURCE_DATA_DIR) / folder;
      fs::create_directories(Data() + folder);
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(source, ec)) {
        if (entry.is_regular_file()) {
          fs::copy_file(entry.path(), Data() + folder + "/" + entry.path().filename().string());
        }
      }
    }
    m_temp.WriteFile("data/Config/Main.cfg", "[Email]\nEmailProtocol=2\n");
  }

  std::string Data() const { return m_temp.Str() + "data/"; }
  std::string Env() const { return "TZ=UTC QUORVEX_DATA=" + ShellQuote(Data()) + " "; }
  std::string Db(const std::string& name) const {
    return Data() + "LogCache/AnalysisCache/" + name + ".db";
  }
  // A profile of one log, the given [Report] keys after Dest's.
  std::string Profile(const std::string& name, const std::string& log, const std::string& report,
                      const std::string& extra = "") const {
    return m_temp
        .WriteFile(name + ".pfl", "[Profile]\nName=" + name +
                                      "\n[General]\nDomain=www.t.example\n[Logs]\nSource=0\n"
                                      "FilePath=" +
                                      log + "\n" + extra + "[Report]\n" + report)
        .string();
  }
  std::string Log(const std::string& name, int days, int perDay = 24) const {
    return m_temp.WriteFile("logs/" + name, LogLines(days, perDay)).string();
  }
  std::string Command(const std::string& args) const {
    return Env() + ShellQuote(test::ToolPath("analyze")) + " --workers 1 " + args;
  }
  ReportRun Analyze(const std::string& args, const std::string& pathPrefix = "") const {
    const std::string err = m_temp.Str() + "stderr";
    const auto [status, out] = test::RunShell(pathPrefix + Command(args) + " 2>" + ShellQuote(err));
    return ParseRun(status, out, test::TempDir::ReadFile(err));
  }
  // analyze started in the background; its output and exit status go to files named after it.
  void Start(const std::string& name, const std::string& args) const {
    const std::string base = m_temp.Str() + name;
    ASSERT_EQ(test::RunShell("(" + Command(args) + " >" + ShellQuote(base + ".out") + " 2>" +
                             ShellQuote(base + ".err") + "; echo $? >" +
                             ShellQuote(base + ".status.part") + "; mv " +
                             ShellQuote(base + ".status.part") + " " +
                             ShellQuote(base + ".status") + ") >/dev/null 2>&1 &")
                  .first,
              0);
  }
  // Waits (at most 30 s) until the background run has printed a line beginning with prefix.
  bool WaitForLine(const std::string& name, const std::string& prefix) const {
    for (int i = 0; i < 3000; ++i) {
      const std::string out = test::TempDir::ReadFile(m_temp.Str() + name + ".out");
      if (out.rfind(prefix, 0) == 0 || out.find("\n" + prefix) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits (at most 60 s) until the background run has ended. The status file appears whole
  // (renamed into place), so an empty read never passes for status 0.
  ReportRun Finish(const std::string& name) const {
    const std::string base = m_temp.Str() + name;
    for (int i = 0; i < 6000 && !fs::exists(base + ".status"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ParseRun(std::atoi(test::TempDir::ReadFile(base + ".status").c_str()),
                    test::TempDir::ReadFile(base + ".out"), test::TempDir::ReadFile(base + ".err"));
  }
  static void ExpectClimbsTo100(const ReportRun& run, const std::string& stage) {
    int last = -1;
    for (size_t i = 0; i < run.progress.size(); ++i) {
      if (run.progress[i].rfind(stage + ": ", 0) != 0) continue;
      EXPECT_GE(run.percents[i], last) << run.progress[i];
      EXPECT_EQ(run.progress[i], stage + ": " + std::to_string(run.percents[i]) + "%");
      last = run.percents[i];
    }
    EXPECT_EQ(last, 100) << stage;
  }

  test::TempDir m_temp;
};

TEST_F(ReportRunTest, FolderDestinationWithSiteOverlayBuildsPagesThenPackage) {
  const std::string out = m_temp.Str() + "my reports/it's here";
  const std::string pfl = Profile(
      "t", Log("a.log", 3), "Dest=0\nDirPath=" + out + "\nCreateSiteOverlay=1\nShowReport=0\n");
  const ReportRun run = Analyze("--report " + ShellQuote(pfl));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.Stages(),
            (std::vector<std::string>{"Creating HTML report", "Creating click overlay report"}));
  ExpectClimbsTo100(run, "Creating HTML report");
  ExpectClimbsTo100(run, "Creating click overlay report");
  EXPECT_EQ(run.written, (std::vector<std::string>{out + "/index.htm", out + "/Report.qvxr"}));
  EXPECT_EQ(run.report, out + "/Report.qvxr\t0");
  EXPECT_TRUE(fs::exists(out + "/index_files/Click_Overlay.htm"));
  EXPECT_EQ(test::RunShell("unzip -Z1 " + ShellQuote(out + "/Report.qvxr")).second, "Report.dat\n");
  EXPECT_FALSE(fs::exists(Data() + "TempReport")) << "a folder destination is written in place";
}

TEST_F(ReportRunTest, SeveralDestinationsAreNumberedInTheRunsOwnFolder) {
  // Two HTML formats (the first with overlay), a PDF, a second PDF of the same output, a
  // disabled CSV and the web server: four reports in folders 1 to 3, each delivered from its
  // folder (the e-mail destination keeps them there).
  const std::string ftp = m_temp.Str() + "ftp";
  fs::create_directories(ftp);
  test::TestServer server(
      {test::TestDataPath("servers/ftp_test_server.py"), "--dir", ftp, "--anonymous", "--write"},
      m_temp.Str() + "ftp.log", test::kScriptPortPattern);
  const std::string copies = m_temp.Str() + "copies/";
  MailsGoNowhere();
  const std::string pfl = Profile("t", Log("a.log", 3),
                                  "Dest=3\nShowReport=0\nReportDestCount=6\n"
                                  "Dest0=0\nDirPath0=" +
                                      copies +
                                      "1\nCreateSiteOverlay0=1\n"
                                      "Dest1=1\nFTPServer1=127.0.0.1\nFTPPort1=" +
                                      std::to_string(server.Port()) +
                                      "\nFTPPassiveMode1=1\nCustomHTMLReportFormat1=1\n"
                                      "HTMLReportLayout1=1\n"
                                      "Dest2=2\nEmailTo2=a@example.com\nReportFormat2=1\n"
                                      "Dest3=0\nDirPath3=" +
                                      copies +
                                      "4.pdf\nReportFormat3=1\n"
                                      "Dest4=0\nDestEnabled4=0\nReportFormat4=2\n"
                                      "Dest5=4\n");
  const ReportRun run = Analyze("--report " + ShellQuote(pfl));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.Stages(), (std::vector<std::string>{
                              "Creating HTML report (format 1 of 4)",
                              "Creating click overlay report (format 2 of 4)",
                              "Creating report (format 3 of 4)",
                              "Creating report (format 4 of 4)",
                          }));
  ASSERT_EQ(run.written.size(), 4u);
  const std::string folder = run.written[0].substr(0, run.written[0].size() - 11);  // "1/index.htm"
  EXPECT_EQ(fs::path(folder).parent_path().parent_path(), fs::path(Data() + "TempReport"));
  EXPECT_EQ(run.written,
            (std::vector<std::string>{folder + "1/index.htm", folder + "1/Report.qvxr",
                                      folder + "2/index.htm", folder + "3/Report.pdf"}));
  EXPECT_EQ(run.report, folder + "1/Report.qvxr\t0");
  std::ifstream pdf(folder + "3/Report.pdf", std::ios::binary);
  std::string head(5, '\0');
  pdf.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  // The profile sets no date format: the daily charts label their dates in the short format.
  EXPECT_NE(test::RunShell("pdftotext " + ShellQuote(folder + "3/Report.pdf") + " -")
                .second.find("1/5/2024"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder + "4"));

  // Each destination got the report of its own folder.
  EXPECT_TRUE(fs::exists(copies + "1/Report.qvxr"));
  EXPECT_TRUE(fs::exists(copies + "1/index_files/Click_Overlay.htm"));
  EXPECT_FALSE(fs::exists(ftp + "/Report.qvxr"));
  EXPECT_TRUE(fs::exists(ftp + "/index.htm"));
  EXPECT_EQ(test::TempDir::ReadFile(copies + "4.pdf"),
            test::TempDir::ReadFile(folder + "3/Report.pdf"));
}

TEST_F(ReportRunTest, SecondRunLeavesTheFirstRunsFolderAlone) {
  const std::string log = Log("a.log", 2);
  MailsGoNowhere();
  const std::string overlay = "Dest=2\nEmailTo=a@example.com\nCreateSiteOverlay=1\nShowReport=0\n";
  const std::string first = Profile("first", log, overlay);
  const std::string second = Profile("second", log, overlay);
  // The first run waits after its first report until the second one has ended.
  const std::string go = m_temp.Str() + "go";
  Start("a", "--report --hold written " + ShellQuote(go) + " " + ShellQuote(first));
  ASSERT_TRUE(WaitForLine("a", "holding")) << "the first run did not get to its first report";
  const std::string written =
      ParseRun(0, test::TempDir::ReadFile(m_temp.Str() + "a.out"), "").written.at(0);

  const ReportRun b = Analyze("--report " + ShellQuote(second));
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(fs::exists(written)) << "the second run removed the first run's report";
  ASSERT_EQ(b.written.size(), 2u);
  EXPECT_NE(fs::path(b.written[0]).parent_path(), fs::path(written).parent_path());

  m_temp.WriteFile("go", "");
  const ReportRun a = Finish("a");
  EXPECT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(a.written.size(), 2u);
  EXPECT_TRUE(fs::exists(a.written[0]));
  EXPECT_TRUE(fs::exists(a.written[1]));
}

// The run keeps its database's lock through its report run, so no other run can change the
// data the report is made of; the lock file stays.
TEST_F(ReportRunTest, DatabaseLockStaysWithTheRunThroughItsReport) {
  const std::string pfl =
      Profile("t", Log("a.log", 2), "Dest=0\nDirPath=" + m_temp.Str() + "out\nShowReport=0\n");
  const std::string lockPath = Db("t") + ".lock";
  // Another process tries the database's lock once the analysis has stored its data.
  const std::string go = m_temp.Str() + "go";
  Start("run", "--report --hold start " + ShellQuote(go) + " " + ShellQuote(pfl));
  ASSERT_TRUE(WaitForLine("run", "holding"));

  ReportRun run;
  {
    const test::ForkedLock holder(lockPath);
    EXPECT_FALSE(holder.Held());
    m_temp.WriteFile("go", "");
    run = Finish("run");
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.written.empty());
  EXPECT_TRUE(fs::exists(lockPath));
  EXPECT_TRUE(fs::exists(Db("t")));
  // Afterwards the lock is free again.
  const test::ForkedLock after(lockPath);
  EXPECT_TRUE(after.Held());
}

TEST_F(ReportRunTest, DamagedStoredDataDeletesTheDatabase) {
  const std::string pfl =
      Profile("t", Log("a.log", 2), "Dest=0\nDirPath=" + m_temp.Str() + "out\nShowReport=0\n");
  ASSERT_EQ(Analyze(ShellQuote(pfl)).status, 0);
  // Every byte of the processors' day streams zeroed, their checksums left as they were.
  const std::string script =
      "import sqlite3,sys\n"
      "c=sqlite3.connect(sys.argv[1])\n"
      "n=c.execute(\"UPDATE chunks SET data=zeroblob(length(data)) WHERE stream IN "
      "(SELECT id FROM entries WHERE CAST(name AS TEXT) GLOB '2*.dat')\").rowcount\n"
      "c.commit()\nprint(n)\n";
  const std::string py = m_temp.WriteFile("damage.py", script).string();
  const auto [status, changed] = test::RunShell(ShellQuote(test::SystemPython()) + " " +
                                                ShellQuote(py) + " " + ShellQuote(Db("t")));
  ASSERT_EQ(status, 0);
  ASSERT_GT(std::atoi(changed.c_str()), 0);

  const ReportRun run = Analyze("--report " + ShellQuote(pfl));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Report\tCannot load data from cache file " + Db("t")), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Db("t")));
  EXPECT_TRUE(run.written.empty());
}

TEST_F(ReportRunTest, NoDataAndCancelStopTheRunWithoutAReport) {
  const std::string out = m_temp.Str() + "out";
  {
    const std::string pfl = Profile("empty", m_temp.WriteFile("logs/empty.log", "").string(),
                                    "Dest=0\nDirPath=" + out + "\nShowReport=0\n");
    const ReportRun run = Analyze("--report " + ShellQuote(pfl));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Analysis\tThe analyzed log files don't contain any information, which "
                           "can be analyzed by the program.\n\nClick Help to read more about "
                           "this issue.\tnodata.htm\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.progress.empty());
    EXPECT_FALSE(fs::exists(out));
  }
  {
    // A cancel noticed between processors: the writer is dropped without finishing its pages.
    const std::string pfl =
        Profile("t", Log("a.log", 3), "Dest=0\nDirPath=" + out + "\nShowReport=0\n");
    const ReportRun run = Analyze("--report --cancel-report 1 " + ShellQuote(pfl));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\tCancel\n"), std::string::npos) << run.err;
    ASSERT_FALSE(run.percents.empty());
    EXPECT_LT(run.percents.back(), 100);
    EXPECT_TRUE(run.written.empty());
    EXPECT_TRUE(run.report.empty());
    EXPECT_TRUE(fs::exists(out + "/index_files")) << "the report was begun";
    EXPECT_FALSE(fs::exists(out + "/index.htm"));
    EXPECT_FALSE(fs::exists(out + "/index_files/General_Statistics.htm"));
  }
}

TEST_F(ReportRunTest, MultiPeriodHtmlWritesEveryPeriodIntoOneReport) {
  // 45 days from 5 January: all time, the last day, 7 and 30 days, February and January.
  const std::string out = m_temp.Str() + "out";
  const std::string pfl =
      Profile("t", Log("a.log", 45, 6), "Dest=0\nDirPath=" + out + "\nShowReport=0\n",
              "[TimeRange]\nbMultipleTimeRangeHTMLReports=1\n");
  const ReportRun run = Analyze("--report " + ShellQuote(pfl));
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectClimbsTo100(run, "Creating report");
  EXPECT_EQ(run.written, (std::vector<std::string>{out + "/index.htm"}));
  std::set<std::string> prefixes;
  for (const auto& entry : fs::directory_iterator(out + "/index_files")) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".htm" &&
        name.find('-') != std::string::npos) {
      prefixes.insert(name.substr(0, name.find('-')));
    }
  }
  EXPECT_EQ(prefixes,
            (std::set<std::string>{"LastDay", "Last7Days", "Last30Days", "02_2024", "01_2024"}));
}

// The number in the row after the cell holding label on a period's Summary page ("38,190").
long long SummaryValue(const std::string& page, const std::string& label) {
  const size_t row = page.find(">" + label + "</td>");
  if (row == std::string::npos) return -1;
  const size_t cell = page.find("<td", row + label.size() + 6);
  const size_t open = page.find('>', cell);
  const size_t close = page.find("</td>", open);
  if (cell == std::string::npos || open == std::string::npos || close == std::string::npos) {
    return -1;
  }
  std::string digits;
  for (const char c : page.substr(open + 1, close - open - 1)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits.empty() ? -1 : std::atoll(digits.c_str());
}

TEST_F(ReportRunTest, MonthAndYearPeriodsCountEachDayOnce) {
  // 15 December 2023 to 24 January 2024: December and 2023 end on 31 December, so 1 January
  // is counted in January and 2024 only.
  const std::string log = m_temp.Str() + "logs/year-end.log";
  fs::create_directories(m_temp.Str() + "logs");
  ASSERT_EQ(
      test::RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) +
                     " --lines 12000 --seed 5 --start 2023-12-15 --days 41 -o " + ShellQuote(log))
          .first,
      0);
  // The lines of each month and year, by the time stamp "[15/Dec/2023:...".
  std::map<std::string, long long> lines;
  long long total = 0;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find('[');
      ASSERT_NE(at, std::string::npos) << line;
      const std::string month = line.substr(at + 4, 3);
      const std::string year = line.substr(at + 8, 4);
      ++lines[(month == "Dec" ? "12_" : month == "Jan" ? "01_" : "?_") + year];
      ++lines[year];
      ++total;
    }
  }
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_EQ(total, 12000);

  const std::string out = m_temp.Str() + "out";
  const std::string pfl = Profile("t", log, "Dest=0\nDirPath=" + out + "\nShowReport=0\n",
                                  "[TimeRange]\nbMultipleTimeRangeHTMLReports=1\n");
  const ReportRun run = Analyze("--report " + ShellQuote(pfl));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string files = out + "/index_files/";
  const auto page = [&](const std::string& key, const std::string& name) {
    return test::TempDir::ReadFile(files + (key.empty() ? "" : key + "-") + name + ".htm");
  };
  EXPECT_EQ(SummaryValue(page("", "General_Statistics"), "Total Hits"), total);
  const std::map<std::string, long long> days = {
      {"12_2023", 17}, {"01_2024", 24}, {"2023", 17}, {"2024", 24}};
  for (const auto& [key, count] : lines) {
    SCOPED_TRACE(key);
    const std::string summary = page(key, "General_Statistics");
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(SummaryValue(summary, "Total Hits"), count);
    EXPECT_EQ(SummaryValue(summary, "Average Hits per Day"), count / days.at(key));
  }
  EXPECT_EQ(lines["12_2023"] + lines["01_2024"], total);
  EXPECT_EQ(lines["2023"] + lines["2024"], total);

  // Titles and daily rows of December and 2023 stop at 31 December.
  EXPECT_NE(page("12_2023", "General_Statistics").find("December 2023 (12/15/23 - 12/31/23)"),
            std::string::npos);
  for (const std::string key : {"12_2023", "2023"}) {
    const std::string activity = page(key, "Activity_Statistics");
    EXPECT_NE(activity.find("12/31/23"), std::string::npos) << key;
    EXPECT_EQ(activity.find("01/01/24"), std::string::npos) << key;
    EXPECT_EQ(activity.find("Jan 2024"), std::string::npos) << key;
  }
  EXPECT_NE(page("01_2024", "Activity_Statistics").find("01/01/24"), std::string::npos);
}

TEST_F(ReportRunTest, FinishedReportIsOpenedAsOneArgument) {
  // A capture script first on PATH plays xdg-open.
  const std::string captured = m_temp.Str() + "args";
  const fs::path opener = m_temp.WriteFile(
      "bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " +
                          ShellQuote(captured) + "\nexit $(cat " +
                          ShellQuote(m_temp.Str() + "status") + " 2>/dev/null || echo 0)\n");
  fs::permissions(opener, fs::perms::owner_all);
  const std::string path = "PATH=" + ShellQuote(m_temp.Str() + "bin") + ":\"$PATH\" ";
  const std::string out = m_temp.Str() + "my \"reports\"/a b";
  const std::string pfl =
      Profile("t", Log("a.log", 2), "Dest=0\nDirPath=" + out + "\nShowReport=1\n");
  {
    const ReportRun run = Analyze("--report " + ShellQuote(pfl), path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.progress.back(), "Opening report...");
    EXPECT_EQ(run.report, out + "/index.htm\t1");
    EXPECT_EQ(test::TempDir::ReadFile(captured), "[" + out + "/index.htm]\n");
  }
  {
    // Nobody looks at a command-line run's screen: nothing is opened.
    fs::remove(captured);
    const ReportRun run = Analyze("--report --command-line " + ShellQuote(pfl), path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.progress.back(), "Opening report...");
    EXPECT_FALSE(fs::exists(captured));
  }
  {
    m_temp.WriteFile("status", "3\n");
    const ReportRun run = Analyze("--report " + ShellQuote(pfl), path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Report\tCannot open report " + out +
                           "/index.htm\n\nThere is no application associated with the given file "
                           "name extension.\n"),
              std::string::npos)
        << run.err;
  }
  {
    // The web server alone gets no report files, and its report cannot be opened while the
    // server is not running.
    const std::string server = Profile("server", Log("b.log", 2), "Dest=4\nShowReport=1\n");
    fs::remove(captured);
    const ReportRun run = Analyze("--report " + ShellQuote(server), path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Report\tCannot open the report as the web server is stopped\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.written.empty());
    EXPECT_FALSE(fs::exists(Data() + "TempReport"));
    EXPECT_FALSE(fs::exists(captured));
  }
}

}  // namespace
}  // namespace qvx
