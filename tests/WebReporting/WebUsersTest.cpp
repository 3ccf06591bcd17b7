// Web users as the library checks them: the sign-in rules of both modes, the upgrade of older
// password forms to the slow hash, and the published profiles each user may see.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../common/TempDir.h"
#include "WebFixture.h"
#include "WebReporting/WebUsers.h"
#include "app/core/web/WebServerConfig.h"
#include "foundation/files/IniFile.h"

namespace qvx {
namespace {

class WebUsers : public test::TempDirTest {
 protected:
  std::string CfgPath() const { return DataRoot() + "WebServer/WebServer.cfg"; }
  void WriteCfg(const std::string& text) const {
    m_temp.WriteFile("data/WebServer/WebServer.cfg", text);
  }
  std::string HashOf(const std::string& user) const {
    CIniFile ini(CfgPath());
    ini.ReadFile();
    return ini.GetValue("User:" + user, "PasswordHash", "");
  }
  bool HasPasswordKey(const std::string& user) const {
    CIniFile ini(CfgPath());
    ini.ReadFile();
    return ini.GetValue("User:" + user, "Password", "\x01") != "\x01";
  }
};

TEST_F(WebUsers, SignInRules) {
  WriteCfg("[User: WEB1 ]\nPasswordHash=" + HashServerPassword("pw1") +
           "\n[User:both]\nPasswordHash=" + HashServerPassword("hashpw") +
           "\nPassword=plainpw\n[WinUser:*]\nbAllProfiles=1\n");
  struct Case {
    int mode;
    const char* name;
    const char* password;
    bool accepted;
  } cases[] = {
      {0, "web1", "pw1", true},        // section name trimmed, case ignored
      {0, " Web1 ", "pw1", true},      // sign-in name trimmed
      {0, "web1", "pw 1", false},      // a blank is refused before any hash
      {0, "web1", "wrong", false},     //
      {0, "both", "hashpw", true},     // with a hash and a password only the hash counts
      {0, "both", "plainpw", false},   //
      {0, "nobody", "pw1", false},     //
      {0, "", "pw1", false},           //
      {1, "OFFICE\\anna", "", true},   // "*" matches every account
      {1, "anyone", "ignored", true},  //
      {1, "", "", false},              //
      {2, "web1", "pw1", false},       // unknown mode
      {-1, "web1", "pw1", false},      //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateWebUser(c.mode, c.name, c.password), c.accepted)
        << c.mode << " " << c.name << " " << c.password;
  }
  bool all = false;
  EXPECT_TRUE(WebUserExists("WEB1", 0, all));
  EXPECT_FALSE(all);
  EXPECT_TRUE(WebUserExists("someone", 1, all));
  EXPECT_TRUE(all);  // an account user sees every published profile
  EXPECT_FALSE(WebUserExists("web1", 2, all));
}

TEST_F(WebUsers, OlderFormsAreUpgradedToTheSlowHash) {
  const std::string kept = HashServerPassword("keptpw");
  WriteCfg("[Common]\nPort=9991\n[User:old]\nPasswordHash=" +
           LegacyServerPasswordHash("oldpw", kDefaultWebUsersSalt) +
           "\nbAllProfiles=1\n[User:plain]\nPassword=plainpw\n[User:kept]\nPasswordHash=" + kept +
           "\n[WinUser:OFFICE\\*]\n");
  EXPECT_FALSE(ValidateWebUser(0, "old", "wrong"));
  EXPECT_EQ(HashOf("old").rfind("$y$", 0), std::string::npos);  // a refusal rewrites nothing

  for (const auto& [user, password] :
       std::vector<std::pair<std::string, std::string>>{{"old", "oldpw"}, {"plain", "plainpw"}}) {
    ASSERT_TRUE(ValidateWebUser(0, user, password)) << user;
    const std::string hash = HashOf(user);
    ASSERT_EQ(hash.rfind("$y$", 0), 0u) << user << ": " << hash;
    crypt_data data{};
    const char* again = crypt_r(password.c_str(), hash.c_str(), &data);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(hash, again) << user;
    EXPECT_FALSE(HasPasswordKey(user)) << user;
    EXPECT_TRUE(ValidateWebUser(0, user, password)) << user;  // and signs in from now on
  }
  EXPECT_EQ(HashOf("kept"), kept);
  WebServerSettings settings;
  ReadWebServerConfig(settings, CfgPath());
  ASSERT_EQ(settings.Users.size(), 4u);
  EXPECT_TRUE(settings.Users[0].bAllProfiles);
  EXPECT_EQ(settings.Users[3].Kind, CServerUser::kWindows);
  struct stat facts {};
  ASSERT_EQ(stat(CfgPath().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

TEST_F(WebUsers, AnUpgradeLeavesOtherPlainPasswordsAsTheyAre) {
  const std::string other = "[User:bob]\r\nPassword=bobpw\r\nbAllProfiles=1\r\n";
  WriteCfg("[User:amy]\r\nPassword=amypw\r\nbAllProfiles=0\r\n" + other);
  ASSERT_TRUE(ValidateWebUser(0, "amy", "amypw"));
  EXPECT_EQ(HashOf("amy").rfind("$y$", 0), 0u);
  const std::string text = test::TempDir::ReadFile(CfgPath());
  const std::size_t at = text.find("[User:bob]");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at, other.size()), other) << text;
  EXPECT_TRUE(ValidateWebUser(0, "bob", "bobpw"));
}

TEST_F(WebUsers, ReadOnlyDataRootStillSignsIn) {
  WriteCfg("[User:plain]\nPassword=plainpw\n");
  chmod((DataRoot() + "WebServer").c_str(), 0500);
  EXPECT_TRUE(ValidateWebUser(0, "plain", "plainpw"));
  chmod((DataRoot() + "WebServer").c_str(), 0700);
  if (geteuid() != 0) {
    EXPECT_TRUE(HasPasswordKey("plain"));
  }
}

TEST_F(WebUsers, TwoProcessesLoseNeitherUpgrade) {
  std::string text;
  for (int i = 0; i < 8; ++i) {
    text += "[User:u" + std::to_string(i) + "]\nPasswordHash=" +
            LegacyServerPasswordHash("pw" + std::to_string(i), kDefaultWebUsersSalt) + "\n";
  }
  WriteCfg(text);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(go[1]);
      char byte = 0;
      (void)!read(go[0], &byte, 1);  // all start together when the pipe closes
      const std::string n = std::to_string(i);
      _exit(ValidateWebUser(0, "u" + n, "pw" + n) ? 0 : 1);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(HashOf("u" + std::to_string(i)).rfind("$y$", 0), 0u) << i;
  }
}

class PublishedProfileAccess : public test::WebFixtureTest {};

TEST_F(PublishedProfileAccess, ListsAndNames) {
  struct Case {
    const char* user;
    int mode;
    bool known;
    std::vector<std::string> listed;
  } cases[] = {
      {"anna", 0, true, {"Shop"}},
      {"BOSS", 0, true, {"Hostile", "Shop", "Site", "Staff"}},
      {"OFFICE\\eve", 1, true, {"Hostile", "Shop", "Site", "Staff"}},
      {"eve", 1, false, {}},
      {"nobody", 0, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> listed;
    EXPECT_EQ(ListPublishedProfiles(c.user, c.mode,
                                    [&](const std::string& id, const std::string& name) {
                                      EXPECT_EQ(id, name);
                                      listed.push_back(id);
                                    }),
              c.known)
        << c.user;
    EXPECT_EQ(listed, c.listed) << c.user;
  }
  // A marker without its profile file, or without a name, is not listed.
  m_temp.WriteFile("data/WebServer/PublishedProfiles/Gone.pubpfl", "[Profile]\nName=Gone\n");
  m_temp.WriteFile("data/Profiles/Nameless.pfl", "[Profile]\nName=Nameless\n");
  m_temp.WriteFile("data/WebServer/PublishedProfiles/Nameless.pubpfl", "[Profile]\n");
  std::vector<std::string> listed;
  ListPublishedProfiles("boss", 0,
                        [&](const std::string& id, const std::string&) { listed.push_back(id); });
  EXPECT_EQ(listed, (std::vector<std::string>{"Hostile", "Shop", "Site", "Staff"}));

  struct NameCase {
    const char* id;
    int32_t status;
  } names[] = {{"Shop", 0}, {"Gone", 4},    {"Draft", 4}, {"Nameless", 1},
               {"", 4},     {"../Shop", 4}, {"Sh.op", 4}, {"a/b", 4}};
  for (const NameCase& c : names) {
    std::string name;
    EXPECT_EQ(GetPublishedProfileName(c.id, name), c.status) << c.id;
  }
}

}  // namespace
}  // namespace qvx
