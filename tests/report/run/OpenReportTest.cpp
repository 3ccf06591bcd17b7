// Opening the finished report: a capture script first on PATH plays xdg-open, so the tests see
// the exact argument vector and choose its exit status; a fixture viewer in a folder of the
// test's own plays the report viewer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../../common/TempDir.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "report/run/OpenReport.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

void WriteScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

class OpenReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    fs::create_directories(m_temp.Path() / "bin");
    m_captured = m_temp.Path() / "args.txt";
    // Each argument on a line of its own between '[' and ']'; the status from a file.
    WriteScript(m_temp.Path() / "bin" / "xdg-open",
                "echo $$ > '" + (m_temp.Path() / "pid").string() +
                    "'\n"
                    "for a in \"$@\"; do echo \"[$a]\"; done > '" +
                    m_captured.string() +
                    "'\n"
                    "[ -f '" +
                    (m_temp.Path() / "sleep").string() +
                    "' ] && exec sleep 30\n"
                    "exit $(cat '" +
                    (m_temp.Path() / "status").string() + "' 2>/dev/null || echo 0)\n");
    setenv("PATH", ((m_temp.Path() / "bin").string() + ":" + m_oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_oldPath.c_str(), 1);
    SetReportViewerFolderForTests("");
  }

  void SetStatus(int status) { std::ofstream(m_temp.Path() / "status") << status << "\n"; }
  std::string Captured() const { return test::TempDir::ReadFile(m_captured); }

  test::TempDir m_temp;
  fs::path m_captured;
  std::string m_oldPath;
  COptions m_options;
};

TEST_F(OpenReportTest, OpenerStatusesBecomeErrors) {
  const std::string target = "/tmp/my reports/it's \"here\"/index.html";
  struct Case {
    int status;
    std::string error;
  };
  const Case cases[] = {
      {0, ""},
      {2, "Cannot open report " + target + "\n\nFile not found."},
      {3, "Cannot open report " + target +
              "\n\nThere is no application associated with the given file name extension."},
      {4, "Cannot open report " + target},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SetStatus(c.status);
    CRunContext run;
    OpenReport(run, m_options, target, true);
    EXPECT_EQ(Captured(), "[" + target + "]\n");  // one argument, quotes and blanks kept
    EXPECT_EQ(run.HasError() ? run.GetError().message : "", c.error);
    if (run.HasError()) {
      EXPECT_EQ(run.GetError().caption, "Report");
    }
    EXPECT_FALSE(run.IsCancelled());
  }
}

TEST_F(OpenReportTest, CustomBrowserGetsTheTargetAsOneArgument) {
  WriteScript(m_temp.Path() / "my browser", "for a in \"$@\"; do echo \"[$a]\"; done > '" +
                                                (m_temp.Path() / "browser.txt").string() + "'\n");
  m_options.CustomReportBrowser = true;
  m_options.ReportBrowserPath = (m_temp.Path() / "my browser").string();
  CRunContext run;
  OpenReport(run, m_options, "/r/a b/index.html", true);
  EXPECT_FALSE(run.HasError());
  EXPECT_EQ(test::TempDir::ReadFile(m_temp.Path() / "browser.txt"), "[/r/a b/index.html]\n");

  // Only browser targets go to the custom browser; a missing one is "File not found.".
  OpenReport(run, m_options, "/r/report.pdf", false);
  EXPECT_EQ(Captured(), "[/r/report.pdf]\n");
  m_options.ReportBrowserPath = (m_temp.Path() / "missing").string();
  OpenReport(run, m_options, "/r/x.html", true);
  EXPECT_EQ(run.GetError().message, "Cannot open report /r/x.html\n\nFile not found.");
}

TEST_F(OpenReportTest, PackagedReportOpensTheViewerBesideTheProgram) {
  // The build folder holds the real viewer: the fixture's stands in a folder of its own.
  fs::create_directories(m_temp.Path() / "program");
  SetReportViewerFolderForTests((m_temp.Path() / "program").string() + "/");
  const fs::path viewer = m_temp.Path() / "program" / kReportViewerProgram;
  const std::string target = "/r/a b/Report.QVXR";
  {
    CRunContext run;
    OpenReport(run, m_options, target, false);
    EXPECT_EQ(run.GetError().message, "Cannot open report " + target + "\n\nFile not found.");
    EXPECT_FALSE(fs::exists(m_captured));  // the opener was not asked instead
  }
  WriteScript(viewer, "for a in \"$@\"; do echo \"[$a]\"; done > '" +
                          (m_temp.Path() / "viewer.txt").string() + "'\n");
  CRunContext run;
  OpenReport(run, m_options, target, false);
  EXPECT_FALSE(run.HasError());
  EXPECT_EQ(test::TempDir::ReadFile(m_temp.Path() / "viewer.txt"), "[" + target + "]\n");
}

TEST_F(OpenReportTest, OpenerThatKeepsRunningCountsAsStarted) {
  std::ofstream(m_temp.Path() / "sleep") << "\n";
  CRunContext run;
  const auto start = std::chrono::steady_clock::now();
  OpenReport(run, m_options, "/r/index.html", true);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(run.HasError());
  EXPECT_LT(waited, std::chrono::seconds(20));
  const int pid = std::atoi(test::TempDir::ReadFile(m_temp.Path() / "pid").c_str());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, SIGTERM), 0);  // still running, and ours to stop
  // Once it ends its status is collected: no zombie stays in the process table.
  const fs::path entry = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 500 && fs::exists(entry); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(entry)) << test::TempDir::ReadFile(entry / "stat");
}

}  // namespace
}  // namespace qvx
