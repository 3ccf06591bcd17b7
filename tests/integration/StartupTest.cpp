// Start-up of the quorvex program: the data root is prepared from the program folder's default
// data, once, and nothing is written outside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/TempDir.h"

extern char** environ;

namespace qvx {
namespace {

namespace fs = std::filesystem;

class Startup : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (const char* folder :
         {"home", "xdgdata", "xdgconfig", "xdgcache", "xdgstate", "run", "tmp", "cwd"}) {
      fs::create_directories(m_temp.Path() / "outside" / folder);
    }
  }

  // Runs the program with a private environment: every place it could write to besides the
  // data root points into the test's "outside" folder. Returns the exit status.
  int Run(const std::string& program, std::vector<std::string> args = {}) {
    const std::string out = m_temp.Str() + "outside/";
    std::vector<std::string> env = {"QUORVEX_DATA=" + DataRoot(),
                                    "HOME=" + out + "home",
                                    "XDG_DATA_HOME=" + out + "xdgdata",
                                    "XDG_CONFIG_HOME=" + out + "xdgconfig",
                                    "XDG_CACHE_HOME=" + out + "xdgcache",
                                    "XDG_STATE_HOME=" + out + "xdgstate",
                                    "XDG_RUNTIME_DIR=" + out + "run",
                                    "TMPDIR=" + out + "tmp",
                                    "PATH=/usr/bin:/bin",
                                    "LC_ALL=C"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, (out + "cwd").c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Paths of everything below the folder, relative to it.
  static std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void ExpectNothingOutside() {
    for (const auto& entry : fs::directory_iterator(m_temp.Path() / "outside")) {
      EXPECT_TRUE(Listing(entry.path()).empty()) << entry.path();
    }
  }
};

// The folders every start creates: loading the download cache makes sure they exist.
const std::vector<std::string> kCacheFolders = {"LogCache", "LogCache/DownloadCache"};

TEST_F(Startup, InstalledProgramPopulatesTheDataRootOnce) {
  // An installed layout: <prefix>/bin/quorvex beside <prefix>/share/quorvex/ with default data.
  const fs::path prefix = m_temp.Path() / "prefix";
  fs::create_directories(prefix / "bin");
  fs::copy_file(QVX_QUORVEX_EXE, prefix / "bin/quorvex");
  for (const char* file :
       {"Template/Report.tpl", "Config/Domains.cfg", "Config/Main.cfg", "Languages/English.lng",
        "Profiles/Sample.pfl", "Schedule.log", "Profiles/sub/Deep.pfl"}) {
    m_temp.WriteFile(std::string("prefix/share/quorvex/") + file, file);
  }

  // Without a profile argument the program prepares the data root, prints its usage and exits 2.
  ASSERT_EQ(Run((prefix / "bin/quorvex").string()), 2);
  const std::vector<std::string> expected = {"Config",
                                             "Config/Domains.cfg",
                                             "Config/Main.cfg",
                                             "Languages",
                                             "Languages/English.lng",
                                             "LogCache",
                                             "LogCache/DownloadCache",
                                             "Profiles",
                                             "Profiles/Sample.pfl",
                                             "Schedule.log",
                                             "Template",
                                             "Template/Report.tpl"};
  EXPECT_EQ(Listing(DataRoot()), expected);
  EXPECT_EQ(test::TempDir::ReadFile(DataRoot() + "Profiles/Sample.pfl"), "Profiles/Sample.pfl");

  // The second start copies nothing again.
  m_temp.WriteFile("data/Profiles/Sample.pfl", "changed");
  fs::remove(DataRoot() + "Languages/English.lng");
  ASSERT_EQ(Run((prefix / "bin/quorvex").string()), 2);
  EXPECT_EQ(test::TempDir::ReadFile(DataRoot() + "Profiles/Sample.pfl"), "changed");
  EXPECT_FALSE(fs::exists(DataRoot() + "Languages/English.lng"));
  ExpectNothingOutside();
}

TEST_F(Startup, BuildTreeProgramUsesTheSourceDataFolder) {
  ASSERT_EQ(Run(QVX_QUORVEX_EXE), 2);
  const fs::path source = QVX_SOURCE_DATA_DIR;
  const bool complete =
      fs::exists(source / "Template/Report.tpl") && fs::exists(source / "Config/Domains.cfg");
  if (complete) {
    for (const char* folder : {"Config", "Languages", "LogCache", "Profiles", "Template"}) {
      if (!fs::is_directory(source / folder)) continue;
      for (const auto& entry : fs::directory_iterator(source / folder)) {
        if (!entry.is_regular_file()) continue;
        const fs::path copy = fs::path(DataRoot()) / folder / entry.path().filename();
        EXPECT_EQ(test::TempDir::ReadFile(copy), test::TempDir::ReadFile(entry.path())) << copy;
      }
    }
  } else {
    // Without a complete set of default data nothing is prepared, and nothing is written but
    // the download cache's folders.
    EXPECT_EQ(Listing(DataRoot()), kCacheFolders);
  }
  ExpectNothingOutside();
}

TEST_F(Startup, MovedFolderMarkIsConsumedWithoutCopying) {
  m_temp.WriteFile("data/Common.cfg", "[Temp]\r\nDataFolderMoved=1\r\n[Other]\r\nKey=kept\r\n");
  ASSERT_EQ(Run(QVX_QUORVEX_EXE), 2);
  std::vector<std::string> expected = {"Common.cfg"};
  expected.insert(expected.end(), kCacheFolders.begin(), kCacheFolders.end());
  EXPECT_EQ(Listing(DataRoot()), expected);
  EXPECT_EQ(test::TempDir::ReadFile(DataRoot() + "Common.cfg"), "[Other]\r\nKey=kept\r\n");
  ExpectNothingOutside();
}

// "--version" alone prints the version without touching the data root; with anything else the
// arguments are the batch mode's: a switch alone names no profile (usage, 2), and a name that
// selects nothing is reported with 2.
TEST_F(Startup, VersionAloneWritesNothing) {
  ASSERT_EQ(Run(QVX_QUORVEX_EXE, {"--version"}), 0);
  EXPECT_TRUE(Listing(DataRoot()).empty());
  const std::vector<std::vector<std::string>> others = {
      {"--bogus"}, {"site.pfl"}, {"--version", "site.pfl"}};
  for (const auto& args : others) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Run(QVX_QUORVEX_EXE, args), 2);
  }
  ExpectNothingOutside();
}

}  // namespace
}  // namespace qvx
