// The library driven from C through webreport over the fixture data root: each script's output
// equals its committed transcript (QVX_UPDATE_GOLDENS=1 rewrites them), and afterwards every
// file of the data root is as it was, none added, Common.cfg's moved-folder mark still there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../common/Shell.h"
#include "WebFixture.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> FilesOf(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = test::TempDir::ReadFile(entry.path());
    }
  }
  return files;
}

class Transcript : public test::WebFixtureTest,
                   public ::testing::WithParamInterface<const char*> {};

TEST_P(Transcript, MatchesItsGoldenAndChangesNothing) {
  const std::string name = GetParam();
  const std::string dir = QVX_WEBREPORTING_TESTS_DIR;
  m_temp.WriteFile("data/Common.cfg", "[Temp]\nDataFolderMoved=1\n");
  const auto before = FilesOf(DataRoot());
  const auto [status, output] = test::RunShell("cd " + test::ShellQuote(m_temp.Str()) + " && " +
                                               test::ShellQuote(QVX_WEBREPORT_EXE) + " " +
                                               test::ShellQuote(dir + "/scripts/" + name + ".txt"));
  EXPECT_EQ(status, 0);
  const std::string golden = dir + "/golden/" + name + ".out";
  if (std::getenv("QVX_UPDATE_GOLDENS") != nullptr) {
    std::ofstream(golden, std::ios::binary) << output;
  }
  EXPECT_EQ(output, test::TempDir::ReadFile(golden));
  EXPECT_EQ(FilesOf(DataRoot()), before);
}

TEST(WebreportHarness, ExitStatuses) {
  const std::string exe = test::ShellQuote(QVX_WEBREPORT_EXE);
  struct Case {
    std::string command;
    int status;
  } cases[] = {
      {exe + " --lib /nonexistent/libqvxreport.so </dev/null", 1},
      {"printf 'NoSuchExport\\t1\\n' | " + exe, 2},
      {"printf 'UserExists\\tanna\\n' | " + exe, 2},  // an argument missing
      {"printf 'CloseSession\\tunnamed\\n' | " + exe, 2},
      {"printf '# nothing\\n\\nUpdateTranslation\\n' | " + exe, 0},
  };
  for (const Case& c : cases) {
    // A data root that does not exist: nothing of the machine's own is read.
    EXPECT_EQ(test::RunShell("export QUORVEX_DATA=/nonexistent/; " + c.command + " >/dev/null 2>&1")
                  .first,
              c.status)
        << c.command;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, Transcript, ::testing::Values("boundary", "tour", "reports"));

}  // namespace
}  // namespace qvx
