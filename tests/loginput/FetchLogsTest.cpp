// tools/fetchlogs run as a program against real servers on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/OptionsFixture.h"
#include "../common/TestServer.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

// POSIX leaves the declaration of environ to the program; it is passed on so that fetchlogs
// inherits the test's environment.
extern char** environ;

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestServer;

// One run of fetchlogs with its outputs in files.
class FetchLogsRun {
 public:
  // Starts the program at once and returns while it runs. Both output files are truncated on
  // opening, so two runs in the same folder share them, and the first run's output has to be read
  // before the second starts.
  FetchLogsRun(const std::string& profile, const std::string& folder)
      : m_out(folder + "out.txt"), m_err(folder + "err.txt") {
    std::string tool = std::string(QVX_TOOLS_BIN_DIR) + "/fetchlogs";
    // The argument list must end in a null pointer. The casts are needed because posix_spawn takes
    // non-const pointers, although it does not change the strings.
    std::vector<char*> argv = {tool.data(), const_cast<char*>(profile.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // posix_spawn returns the error number itself, so 0 is the one value that means success.
    EXPECT_EQ(posix_spawn(&m_pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Kills and reaps a program that was not waited for to its end, so that a failed ASSERT leaves
  // neither a running process nor a zombie behind.
  ~FetchLogsRun() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  // Call this before Wait has collected the program. Afterwards m_pid is -1, and kill with -1
  // addresses every process the user may signal.
  void Signal(int signal) { kill(m_pid, signal); }
  // The exit status, or -1 when the program is still running after timeout.
  int Wait(std::chrono::seconds timeout = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG makes waitpid return 0 while the program runs, which allows the loop to watch the
      // deadline.
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // The process id may be reused once it is reaped, so it is forgotten here and the
        // destructor has nothing left to kill.
        m_pid = -1;
        // A program ended by a signal reports 128 plus the signal number, as shells do: SIGKILL,
        // 9, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string Out() const { return TempDir::ReadFile(m_out); }
  std::string Err() const { return TempDir::ReadFile(m_err); }

 private:
  pid_t m_pid = -1;
  std::string m_out;
  std::string m_err;
};

// Provides two small log files to serve, a profile writer and a look into the download cache.
class FetchLogsTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    m_temp.WriteFile("www/a.log", "alpha\n");
    m_temp.WriteFile("www/b.log", "bravo\n");
  }
  // Saves a profile whose main source is source and returns its path.
  std::string SaveProfile(const std::vector<CLogSource>& sources) {
    CProfile profile(*m_options, nullptr);
    // A single source becomes the main source itself. Otherwise the main source is just the marker
    // kSeveral and the list holds the real ones. The file name is fixed, so a later call
    // overwrites the earlier profile.
    if (sources.size() == 1) {
      profile.mainLogSource = sources[0];
    } else {
      profile.mainLogSource.Source = CLogSource::kSeveral;
      profile.logSources = sources;
    }
    const std::string path = m_temp.Str() + "remote.pfl";
    EXPECT_TRUE(profile.SaveToFile(path));
    return path;
  }
  static CLogSource Http(const std::string& paths) {
    CLogSource source;
    source.Source = CLogSource::kHTTP;
    source.HTTPPath = paths;
    return source;
  }
  std::vector<std::string> DownloadedFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    // The error code keeps a data folder that does not exist from throwing; the loop then has
    // nothing to visit and the list stays empty.
    for (const auto& e : fs::recursive_directory_iterator(DataRoot(), ec)) {
      if (e.is_regular_file() && e.path().parent_path().filename() == "DownloadCache") {
        files.push_back(e.path().filename().string());
      }
    }
    return files;
  }
  TestServer StartHttpScript() {
    return TestServer(
        {test::TestDataPath("servers/http_test_server.py"), "--dir", m_temp.Str() + "www"},
        m_temp.Str() + "http.txt", test::kScriptPortPattern);
  }

  std::unique_ptr<COptions> m_options;
};

TEST_F(FetchLogsTest, SecondRunSendsOnlyHeadRequestsAndPrintsTheSamePaths) {
  TestServer server(TestServer::HttpServerArgs(m_temp.Str() + "www"), m_temp.Str() + "log.txt",
                    test::kHttpServerPortPattern);
  const std::string base = "http://" + server.HostPort();
  // One source can name several files, separated by semicolons.
  const std::string profile = SaveProfile({Http(base + "/a.log;" + base + "/b.log")});

  FetchLogsRun first(profile, m_temp.Str());
  ASSERT_EQ(first.Wait(), 0) << first.Err();
  // Copied now, because the second run truncates the file it came from.
  const std::string paths = first.Out();
  const std::string folder = DataRoot() + "LogCache/DownloadCache/";
  EXPECT_EQ(paths, folder + "a.log\n" + folder + "b.log\n");
  EXPECT_NE(first.Err().find("Downloading a.log"), std::string::npos) << first.Err();
  EXPECT_TRUE(fs::exists(DataRoot() + "LogCache/DownloadCache.dat"));

  // Drops the requests of the first run, so that a GET found below can only come from the second.
  server.ClearLog();
  FetchLogsRun second(profile, m_temp.Str());
  ASSERT_EQ(second.Wait(), 0) << second.Err();
  EXPECT_EQ(second.Out(), paths);
  // The cached copies are still current, so a HEAD request is enough and no body is fetched again.
  EXPECT_EQ(server.Log().find("\"GET "), std::string::npos) << server.Log();
  EXPECT_NE(server.Log().find("\"HEAD /a.log"), std::string::npos) << server.Log();
}

TEST_F(FetchLogsTest, SeveralSourcesArePrefixedAndFailuresExitOne) {
  TestServer server = StartHttpScript();
  const std::string base = "http://" + server.HostPort();
  CLogSource local;
  local.FilePath = "/srv/logs/access.log";
  CLogSource off = Http(base + "/b.log");
  // The disabled source prints nothing but still counts, which is why the local file after it is
  // number 3 and not 2.
  off.SourceEnabled = false;
  FetchLogsRun several(SaveProfile({Http(base + "/a.log"), off, local}), m_temp.Str());
  ASSERT_EQ(several.Wait(), 0) << several.Err();
  EXPECT_EQ(several.Out(),
            "1\t" + DataRoot() + "LogCache/DownloadCache/a.log\n3\t/srv/logs/access.log\n");

  FetchLogsRun missing(SaveProfile({Http(base + "/missing.log")}), m_temp.Str());
  // A failed download gives exit status 1 and no path on standard output, with the reason on
  // standard error.
  EXPECT_EQ(missing.Wait(), 1);
  EXPECT_EQ(missing.Out(), "");
  EXPECT_NE(missing.Err().find("Cannot download " + base + "/missing.log\n\n404"),
            std::string::npos)
      << missing.Err();
}

TEST_F(FetchLogsTest, InterruptDuringASlowTransferExitsTwoAndLeavesNoFile) {
  TestServer server = StartHttpScript();
  const std::string profile = SaveProfile({Http("http://" + server.HostPort() + "/slow/60")});
  FetchLogsRun run(profile, m_temp.Str());
  // Wait until the body is on its way.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Standard error goes to a file that can be read while the program runs. Interrupting before
  // this text appears would test the start-up and not the transfer.
  while (run.Err().find("Downloading log file:") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(run.Err().find("Downloading log file"), std::string::npos) << run.Err();
  run.Signal(SIGINT);
  // Status 2 shows that the program handled the interrupt itself: death by SIGINT would give 128 +
  // 2 = 130, and a program still running after ten seconds would give -1.
  EXPECT_EQ(run.Wait(std::chrono::seconds(10)), 2);
  EXPECT_EQ(run.Out(), "");
  // A cancelled transfer is not reported as a failed download.
  EXPECT_EQ(run.Err().find("Cannot"), std::string::npos) << run.Err();
  // The partly received body must not stay in the cache, where it could pass for a complete log.
  EXPECT_TRUE(DownloadedFiles().empty());
}

}  // namespace
}  // namespace qvx
