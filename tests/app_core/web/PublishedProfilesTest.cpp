// Published-profile markers, report URLs, the web server's running test, starting the web
// server program (fake programs made by the test), counting a profile's users, and the webcfg
// tool's command lines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../common/EnvGuard.h"
#include "../../common/OptionsFixture.h"
#include "../../common/Shell.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/options/SystemServices.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;

class PublishedProfiles : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    // Named locks in the test's own folder.
    m_runtime.emplace("XDG_RUNTIME_DIR", m_temp.Path());
    m_program = std::make_unique<CProgramOptions>(Prog());
  }
  void TearDown() override {
    m_runtime.reset();
    OptionsFixture::TearDown();
  }
  // A profile saved as Profiles/<id>.pfl (never saved for an empty id).
  CProfile Profile(const std::string& id, const std::string& name = "Shop") {
    CProfile profile(m_program->options, nullptr);
    profile.Name = name;
    if (!id.empty()) {
      fs::create_directories(DataRoot() + "Profiles");
      EXPECT_TRUE(profile.SaveToFile(DataRoot() + "Profiles/" + id + ".pfl"));
    }
    return profile;
  }
  // An executable shell script in the test folder.
  std::string Script(const std::string& name, const std::string& body) const {
    const fs::path path = m_temp.WriteFile("prog/webserver/" + name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  std::unique_ptr<CProgramOptions> m_program;

 private:
  std::optional<test::EnvGuard> m_runtime;
};

TEST_F(PublishedProfiles, MarkersKeepTheIdAndHoldTheName) {
  const CProfile unsaved = Profile("");
  EXPECT_FALSE(PublishProfile(unsaved));
  EXPECT_FALSE(UnpublishProfile(unsaved));
  EXPECT_EQ(GetPublishedProfilePath(unsaved), "");
  std::string url;
  bool running = true;
  GetProfileReportUrl(unsaved, url, running);
  EXPECT_EQ(url, "http://localhost:9991/Report.aspx?id=");
  EXPECT_FALSE(running);

  // Blanks and non-ASCII bytes stay in the file name and are encoded in the URL.
  CProfile shop = Profile("My Sh\xc3\xb6p (1)", "Shop Site");
  const std::string marker = DataRoot() + "WebServer/PublishedProfiles/My Sh\xc3\xb6p (1).pubpfl";
  EXPECT_EQ(GetPublishedProfilePath(shop), marker);
  EXPECT_TRUE(UnpublishProfile(shop));  // nothing to delete
  ASSERT_TRUE(PublishProfile(shop));    // makes both folders
  EXPECT_EQ(TempDir::ReadFile(marker), "[Profile]\r\nName=Shop Site\r\n");
  shop.Name = "Renamed";
  ASSERT_TRUE(PublishProfile(shop));
  EXPECT_EQ(TempDir::ReadFile(marker), "[Profile]\r\nName=Renamed\r\n");
  GetProfileReportUrl(shop, url, running);
  EXPECT_EQ(url, "http://localhost:9991/Report.aspx?id=My+Sh%C3%B6p+(1)");
  EXPECT_TRUE(UnpublishProfile(shop));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(UnpublishProfile(shop));

  // A folder in the marker's place cannot be deleted or written.
  fs::create_directories(marker);
  EXPECT_FALSE(UnpublishProfile(shop));
  EXPECT_FALSE(PublishProfile(shop));
  // Nor can a folder be made where a file stands.
  fs::remove_all(DataRoot() + "WebServer");
  m_temp.WriteFile("data/WebServer", "");
  EXPECT_FALSE(PublishProfile(shop));
}

TEST_F(PublishedProfiles, ReportUrls) {
  const CProfile shop = Profile("shop");
  struct Case {
    std::string config;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"", "http://localhost:9991/Report.aspx?id=shop"},
      {"ShowLocalhost=0\n", "http://127.0.0.1:9991/Report.aspx?id=shop"},
      {"IPAddress=127.0.0.10\nPort=8080\n", "http://127.0.0.10:8080/Report.aspx?id=shop"},
      {"IPAddress=192.0.2.5\nShowLocalhost=0\n", "http://192.0.2.5:9991/Report.aspx?id=shop"},
      {"IISMode=1\nIISURL=reports.example/qvx/\n",
       "http://reports.example/qvx/Report.aspx?id=shop"},
      {"IISMode=1\nIISURL=HTTPS://Reports.example\n",
       "HTTPS://Reports.example/Report.aspx?id=shop"},
      {"IISMode=1\nIISURL=Http://r.example//\n", "Http://r.example//Report.aspx?id=shop"},
      {"IISMode=1\n", "http:///Report.aspx?id=shop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    m_temp.WriteFile("data/WebServer/WebServer.cfg", "[Common]\n" + c.config);
    std::string url;
    bool running = false;
    GetProfileReportUrl(shop, url, running);
    EXPECT_EQ(url, c.url);
    // IIS counts as running without a test; the built-in server is stopped here.
    EXPECT_EQ(running, c.config.find("IISMode=1") != std::string::npos);
  }
}

TEST_F(PublishedProfiles, RunningWhileTheServerHoldsItsLock) {
  EXPECT_FALSE(IsWebServerRunning());
  const CProfile shop = Profile("shop");
  std::string url;
  bool running = false;
  {
    const auto held = CreateOpenMutex(kWebServerMutexName);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(IsWebServerRunning());
    GetProfileReportUrl(shop, url, running);
    EXPECT_TRUE(running);
    const auto [status, out] = RunShell("XDG_RUNTIME_DIR=" + ShellQuote(m_temp.Str()) + " " +
                                        ShellQuote(test::ToolPath("webcfg")) + " running");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "running\n");
  }
  EXPECT_FALSE(IsWebServerRunning());
}

TEST_F(PublishedProfiles, StartingTheWebServerProgram) {
  const std::string folder = m_temp.Str() + "prog/webserver/";
  const std::string record = m_temp.Str() + "record";
  // Records its working folder and arguments, then ends with the status its switch names.
  const std::string program =
      Script("qvxwebserv", "pwd > " + ShellQuote(record) + "\nprintf '[%s]' \"$@\" >> " +
                               ShellQuote(record) + "\ncase \"$1\" in -fail*) exit 1;; esac\n");
  EXPECT_TRUE(RunWebServerProgram("-updateoptions", 5000, program));
  EXPECT_EQ(TempDir::ReadFile(record), folder.substr(0, folder.size() - 1) + "\n[-updateoptions]");
  EXPECT_FALSE(RunWebServerProgram("-fail now", 5000, program));
  EXPECT_EQ(TempDir::ReadFile(record).substr(folder.size()), "[-fail now]");

  // The running program ends once the test folder is gone (at most 30 s later), and holds
  // none of the test's output open meanwhile.
  const std::string alive = m_temp.WriteFile("alive", "").string();
  struct Case {
    std::string what;
    std::string program;
    bool result;
  };
  const std::vector<Case> cases = {
      {"absent", folder + "missing", false},
      {"a bare name is never looked up", "sh", false},
      {"not executable", m_temp.WriteFile("prog/webserver/plain", "exit 0\n").string(), false},
      {"crashes", Script("crash", "kill -SEGV $$\n"), false},
      // Still running after the wait counts as success; it is never stopped by the caller.
      {"keeps running",
       Script("hang", "exec >/dev/null 2>&1\nn=0\nwhile [ -e " + ShellQuote(alive) +
                          " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunWebServerProgram("-installandrun", 200, c.program), c.result);
  }
  fs::remove(alive);
  // Without a path: qvxwebserv beside the running program (the test program), absent there.
  EXPECT_EQ(GetWebServerProgramPath(), test::ToolPath("qvxwebserv"));
  if (!fs::exists(GetWebServerProgramPath())) {
    EXPECT_FALSE(RunWebServerProgram("-x", 200));
  }
}

TEST(PublishedProfileUsers, Counting) {
  WebServerSettings settings;
  settings.Users = {{"anna", "", "", 0, false},
                    {"Bob", "", "", 0, false},
                    {"all", "", "", 0, true},
                    {"OFFICE\\*", "", "", 1, true}};
  struct Case {
    std::string list;
    int32_t count;
  };
  for (const Case& c : std::vector<Case>{{"", 2},
                                         {"ANNA", 3},
                                         {"bob anna", 4},
                                         {"  bob   ", 3},
                                         {"annabel bo", 2},  // only whole names count
                                         {"all", 2}}) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(CountProfileUsers(settings, c.list), c.count);
  }
}

TEST_F(PublishedProfiles, WebcfgCommandLines) {
  auto webcfg = [&](const std::string& args) {
    // From the test folder, so relative paths are known.
    return RunShell("cd " + ShellQuote(m_temp.Str()) + " && QUORVEX_DATA=" +
                    ShellQuote(DataRoot()) + " XDG_RUNTIME_DIR=" + ShellQuote(m_temp.Str()) + " " +
                    ShellQuote(test::ToolPath("webcfg")) + " " + args + " 2>/dev/null");
  };
  m_temp.WriteFile("data/WebServer/WebServer.cfg",
                   "[Common]\nPort=8080\n[User:anna]\nPassword=pw\n[User:bob]\nPasswordHash=" +
                       LegacyServerPasswordHash("b", kDefaultWebUsersSalt) +
                       "\nbAllProfiles=1\n[WinUser:D\\anna2]\n");
  Script("okay", "exit 0\n");
  Script("fails", "exit 1\n");
  const std::string cfg = ShellQuote(DataRoot() + "WebServer/WebServer.cfg");
  const std::string out = ShellQuote(m_temp.Str() + "out.cfg");

  struct Case {
    std::string args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"count anna", 0, "3\n"},
      {"count ''", 0, "2\n"},
      {"verify " + cfg + " ANNA pw", 0, ""},
      {"verify " + cfg + " anna pW", 1, ""},
      {"verify " + cfg + " bob b", 0, ""},
      {"verify " + cfg + " 'D\\anna2' ''", 1, ""},
      {"verify " + cfg + " nobody pw", 1, ""},
      {"resave " + cfg + " " + out, 0, ""},
      {"verify " + out + " anna pw", 0, ""},
      {"resave " + cfg + " " + ShellQuote(m_temp.Str() + "no/such/out.cfg"), 1, ""},
      {"running", 1, "stopped\n"},
      {"run -x --program " + ShellQuote(m_temp.Str() + "none"), 1, ""},
      {"run -x --program /bin/true --wait-ms 5000", 0, ""},
      // A relative path is the program's from the current folder, not from its own.
      {"run -x --program prog/webserver/okay", 0, ""},
      {"run -x --program prog/webserver/fails", 1, ""},
      {"run -x --wait-ms abc", 2, ""},
      {"hash", 2, ""},
      {"bogus", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto [status, text] = webcfg(c.args);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(text, c.out);
  }
  EXPECT_EQ(TempDir::ReadFile(m_temp.Str() + "out.cfg").find("\nPassword="), std::string::npos);

  const auto [hashStatus, hash] = webcfg("hash 'a b'");
  EXPECT_EQ(hashStatus, 0);
  EXPECT_EQ(hash.rfind("$y$j9T$", 0), 0u) << hash;
  EXPECT_TRUE(VerifyServerPassword("a b", {"x", hash.substr(0, hash.size() - 1), "", 0, false}));

  m_temp.WriteFile("data/Profiles/my shop.pfl", "[Profile]\nName=Shop\n");
  const std::string pfl = ShellQuote(DataRoot() + "Profiles/my shop.pfl");
  const std::string marker = DataRoot() + "WebServer/PublishedProfiles/my shop.pubpfl";
  EXPECT_EQ(webcfg("url " + pfl),
            std::make_pair(0, std::string("http://localhost:8080/"
                                          "Report.aspx?id=my+shop\tstopped\n")));
  EXPECT_EQ(webcfg("publish " + pfl).first, 0);
  EXPECT_EQ(TempDir::ReadFile(marker), "[Profile]\r\nName=Shop\r\n");
  EXPECT_EQ(webcfg("unpublish " + pfl).first, 0);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(webcfg("publish " + ShellQuote(DataRoot() + "Profiles/none.pfl")).first, 1);
}

}  // namespace
}  // namespace qvx
