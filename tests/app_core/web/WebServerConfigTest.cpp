// WebServer.cfg: defaults and reading tolerances, the written form byte for byte, user sections,
// password hashes of every stored form, names, and access rights written into profiles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/web/WebServerConfig.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"
#include "platform/FileLock.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string Read(const std::string& path) { return TempDir::ReadFile(path); }

class WebServerConfig : public test::TempDirTest {
 protected:
  // Settings read from a file holding text.
  WebServerSettings ReadText(const std::string& text) const {
    const std::string path = m_temp.WriteFile("in.cfg", text).string();
    WebServerSettings settings;
    settings.Port = 1;  // reading replaces every stored field
    settings.Users.push_back({"stale", "", "", 0, false});
    EXPECT_TRUE(ReadWebServerConfig(settings, path));
    return settings;
  }
};

void ExpectDefaults(const WebServerSettings& s) {
  EXPECT_EQ(s.IPAddress, "127.0.0.1");
  EXPECT_EQ(s.Port, 9991);
  EXPECT_TRUE(s.ShowLocalhost);
  EXPECT_FALSE(s.IISMode);
  EXPECT_EQ(s.AuthenticationMode, 0);
  EXPECT_EQ(s.IISURL, "");
  EXPECT_TRUE(s.Users.empty());
}

TEST_F(WebServerConfig, MissingEmptyBinaryOrTruncatedFilesGiveTheDefaults) {
  WebServerSettings settings;
  settings.Port = 1;
  EXPECT_TRUE(ReadWebServerConfig(settings, m_temp.Str() + "missing.cfg"));
  ExpectDefaults(settings);
  EXPECT_TRUE(LoadWebServerSettings(settings));  // no WebServer folder in the data root
  ExpectDefaults(settings);

  static const char kBinary[] =
      "\x7f"
      "ELF\0\x01[Common]\nPort=1\n\xff\xfe";
  const std::string binary(kBinary, sizeof kBinary - 1);
  for (const std::string& text : {std::string(), binary, std::string("\xff\xfe\x80[User:a"),
                                  std::string("[Common]\r\nPort=abc\r\nShowLocal")}) {
    SCOPED_TRACE(text);
    const WebServerSettings s = ReadText(text);
    if (text.find("Port=abc") != std::string::npos) {
      EXPECT_EQ(s.Port, 0);  // text where a number belongs reads as 0, as integers do
      EXPECT_TRUE(s.ShowLocalhost);
    } else {
      ExpectDefaults(s);
    }
  }
  const WebServerSettings cut = ReadText("[Common]\r\nIPAddress=10.0.0.7\r\nPo");
  EXPECT_EQ(cut.IPAddress, "10.0.0.7");
  EXPECT_EQ(cut.Port, 9991);
}

TEST_F(WebServerConfig, UserSections) {
  struct Case {
    std::string text;
    // name, kind, hash, plain password, all profiles; no name: the section is skipped
    std::vector<CServerUser> users;
  };
  const std::vector<Case> cases = {
      {"[User: anna ]\nPasswordHash=H\nbAllProfiles=1\n", {{"anna", "H", "", 0, true}}},
      {"[User:a.b-c_9]\nPassword=pw\n", {{"a.b-c_9", "", "pw", 0, false}}},
      // With both keys the hash wins; an empty hash lets the plain password through.
      {"[User:x]\nPasswordHash=H\nPassword=pw\n", {{"x", "H", "", 0, false}}},
      {"[User:x]\nPasswordHash=\nPassword=pw\n", {{"x", "", "pw", 0, false}}},
      {"[User:x]\nbAllProfiles=2\n", {{"x", "", "", 0, true}}},
      {"[User:x]\nbAllProfiles=-1\n", {{"x", "", "", 0, false}}},
      {"[User:x]\nbAllProfiles=yes\n", {{"x", "", "", 0, false}}},
      // Names breaking the rule are skipped: blank inside, '@', non-ASCII, nothing at all.
      {"[User:b d]\nPassword=p\n[User:a@b]\nPassword=p\n[User:J\xc3\xb6rg]\nPassword=p\n"
       "[User:]\nPassword=p\n[User:   ]\nPassword=p\n",
       {}},
      // Only sections that begin with the exact prefix are users.
      {"[user:x]\nPassword=p\n[ User:x]\nPassword=p\n[XUser:x]\nPassword=p\n[Common]\nPort=1\n",
       {}},
      // Windows users: never checked, always every profile, no password.
      {"[WinUser: OFFICE\\* ]\nbAllProfiles=0\nPassword=p\n[WinUser:]\n",
       {{"OFFICE\\*", "", "", 1, true}, {"", "", "", 1, true}}},
      // Names differing in case are two users, in file order.
      {"[User:Bob]\nPassword=1\n[WinUser:D\\bob]\n[User:bob]\nPassword=2\n",
       {{"Bob", "", "1", 0, false}, {"D\\bob", "", "", 1, true}, {"bob", "", "2", 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WebServerSettings s = ReadText(c.text);
    ASSERT_EQ(s.Users.size(), c.users.size());
    for (std::size_t i = 0; i < c.users.size(); ++i) {
      EXPECT_EQ(s.Users[i].Name, c.users[i].Name);
      EXPECT_EQ(s.Users[i].Kind, c.users[i].Kind);
      EXPECT_EQ(s.Users[i].PasswordHash, c.users[i].PasswordHash);
      EXPECT_EQ(s.Users[i].Password, c.users[i].Password);
      EXPECT_EQ(s.Users[i].bAllProfiles, c.users[i].bAllProfiles);
    }
  }
}

// A hand-edited file read and written again gives the golden file: comment lines, key order,
// CR LF, values normalised; the golden file itself is written back unchanged.
TEST_F(WebServerConfig, WrittenFileMatchesTheGoldenFile) {
  const std::string golden = test::TestDataPath("webserver/WebServer.cfg");
  WebServerSettings settings;
  ReadWebServerConfig(settings, test::TestDataPath("webserver/HandEdited.cfg"));
  const std::string out = m_temp.Str() + "out.cfg";
  ASSERT_TRUE(WriteWebServerConfig(settings, out));
  EXPECT_EQ(Read(out), Read(golden));
  struct stat facts {};
  ASSERT_EQ(stat(out.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);

  WebServerSettings again;
  ReadWebServerConfig(again, golden);
  ASSERT_TRUE(WriteWebServerConfig(again, out));
  EXPECT_EQ(Read(out), Read(golden));
}

TEST_F(WebServerConfig, SameNamedUsersBecomeOneSectionAndPlainPasswordsAreHashed) {
  WebServerSettings settings;
  settings.Users = {{"anna", "", "first", 0, true},
                    {"Anna", "AB12", "", 0, false},
                    {"anna", "", "later", 0, false},
                    {"OFFICE\\*", "", "", 1, false}};
  const std::string out = m_temp.Str() + "out.cfg";
  ASSERT_TRUE(WriteWebServerConfig(settings, out));
  const std::string text = Read(out);
  EXPECT_EQ(text.find("\nPassword="), std::string::npos) << text;
  EXPECT_NE(text.find("[User:Anna]\r\nPasswordHash=AB12\r\nbAllProfiles=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("[WinUser:OFFICE\\*]\r\nbAllProfiles=1\r\n"), std::string::npos);

  WebServerSettings read;
  ReadWebServerConfig(read, out);
  ASSERT_EQ(read.Users.size(), 3u);
  const CServerUser& anna = read.Users[0];
  EXPECT_EQ(anna.Name, "anna");
  EXPECT_FALSE(anna.bAllProfiles);
  EXPECT_EQ(anna.Password, "");
  EXPECT_EQ(anna.PasswordHash.rfind("$y$", 0), 0u) << anna.PasswordHash;
  EXPECT_TRUE(VerifyServerPassword("later", anna, kDefaultWebUsersSalt));
  EXPECT_FALSE(VerifyServerPassword("first", anna, kDefaultWebUsersSalt));
}

TEST_F(WebServerConfig, PasswordForms) {
  const std::string yescrypt = HashServerPassword("s3cret");
  ASSERT_EQ(yescrypt.rfind("$y$j9T$", 0), 0u) << yescrypt;
  EXPECT_NE(HashServerPassword("s3cret"), yescrypt);  // a fresh salt each time
  EXPECT_EQ(HashServerPassword(std::string("a\0b", 3)), "");

  const std::string legacy = LegacyServerPasswordHash("s3cret", kDefaultWebUsersSalt);
  // SHA-1 of "s3cret" followed by the salt, and of the salt alone for the empty password.
  EXPECT_EQ(legacy, "23A68443F87AE7732625C95D70F4157044FEA085");
  EXPECT_EQ(LegacyServerPasswordHash("", "abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  std::string lower = legacy;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  struct Case {
    std::string hash, plain, typed;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {yescrypt, "", "s3cret", true},
      {yescrypt, "", "s3creT", false},
      {yescrypt, "", "", false},
      {legacy, "", "s3cret", true},
      {lower, "", "s3cret", true},
      {legacy, "", "other", false},
      {yescrypt, "other", "other", false},  // a hash makes the plain text irrelevant
      {"", "plain", "plain", true},
      {"", "plain", "plai", false},
      {"", "plain", "plain2", false},
      {"", "", "", false},  // no password at all lets nobody in
      {"not a hash", "", "not a hash", false},
      {legacy.substr(1), "", "s3cret", false},
      {"$y$broken", "", "s3cret", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash + " / " + c.plain + " / " + c.typed);
    const CServerUser user{"u", c.hash, c.plain, 0, false};
    EXPECT_EQ(VerifyServerPassword(c.typed, user, kDefaultWebUsersSalt), c.accepted);
  }
}

TEST_F(WebServerConfig, OlderHashesVerifyWithTheSaltOfCommonCfg) {
  const CServerUser user{"u", LegacyServerPasswordHash("pw", "Salt12345"), "", 0, false};
  EXPECT_EQ(LoadWebUsersSalt(), kDefaultWebUsersSalt);
  EXPECT_FALSE(VerifyServerPassword("pw", user));
  m_temp.WriteFile("data/Common.cfg", "[PasswordKeys]\nSchedule=abc\nWebUsers=Salt12345\n");
  EXPECT_EQ(LoadWebUsersSalt(), "Salt12345");
  EXPECT_TRUE(VerifyServerPassword("pw", user));
  m_temp.WriteFile("data/Common.cfg", "[PasswordKeys]\nWebUsers=\n");
  EXPECT_EQ(LoadWebUsersSalt(), kDefaultWebUsersSalt);
}

TEST(WebServerNames, ValidNamesAndFindingUsers) {
  struct NameCase {
    std::string name;
    bool valid;
  };
  for (const NameCase& c : std::vector<NameCase>{{"", false},
                                                 {"a b", false},
                                                 {" a", false},
                                                 {"a@b", false},
                                                 {"J\xc3\xb6rg", false},
                                                 {"a\tb", false},
                                                 {"Az09.-_", true},
                                                 {"_", true},
                                                 {"...", true}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidServerUserName(c.name), c.valid);
    EXPECT_EQ(IsValidServerPassword(c.name), c.valid);
  }

  WebServerSettings settings;
  settings.Users = {{"OFFICE\\*", "", "", 1, true},
                    {"Anna", "", "", 0, false},
                    {"anna", "", "", 0, false},
                    {"", "", "", 1, true}};
  struct FindCase {
    std::string name;
    int32_t index;
  };
  for (const FindCase& c : std::vector<FindCase>{{"anna", 1},
                                                 {" ANNA\t", 1},
                                                 {"office\\*", 0},
                                                 {"ann", -1},
                                                 {"annas", -1},
                                                 {"", -1},
                                                 {"   ", -1}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindServerUser(settings, c.name), c.index);
  }
}

class WebServerAccess : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_program = std::make_unique<CProgramOptions>(Prog());
  }
  // A published profile saved as Profiles/<id>.pfl listing users.
  std::unique_ptr<CProfile> Saved(const std::string& id, const std::string& users) {
    auto profile = std::make_unique<CProfile>(m_program->options, nullptr);
    profile->EnableServerPublishing();
    profile->GetServerDest()->ServerUsers = users;
    if (!id.empty()) {
      EXPECT_TRUE(profile->SaveToFile(GetDataPath("Profiles") + id + ".pfl"));
    }
    return profile;
  }
  std::string Stored(const std::string& id) const {
    return ReadIniFileValue(GetDataPath("Profiles") + id + ".pfl", "Report", "ServerUsers");
  }

  std::unique_ptr<CProgramOptions> m_program;
};

TEST_F(WebServerAccess, RightsAreWrittenIntoTheProfiles) {
  fs::create_directories(DataRoot() + "Profiles");
  auto a = Saved("a", "anna");
  auto b = Saved("b", "");
  auto c = Saved("c", "carl");
  auto unsaved = Saved("", "");
  WebServerSettings settings;
  settings.Profiles = {a.get(), b.get(), c.get(), unsaved.get()};

  CServerUser anna{"anna", "", "", 0, false};
  // The profile without a file cannot be saved: false, after the others were handled.
  EXPECT_FALSE(ApplyUserProfileAccess(settings, anna, {unsaved.get(), b.get()}, {a.get()}));
  EXPECT_EQ(Stored("b"), "anna");
  EXPECT_EQ(Stored("a"), "");
  // Nothing changes: nothing is saved, and nothing fails.
  fs::remove(GetDataPath("Profiles") + "c.pfl");
  EXPECT_TRUE(ApplyUserProfileAccess(settings, anna, {b.get()}, {a.get(), c.get()}));
  EXPECT_FALSE(fs::exists(GetDataPath("Profiles") + "c.pfl"));

  // An all-profiles user is taken out of every list.
  ASSERT_TRUE(c->AddServerUser("anna"));
  ASSERT_TRUE(unsaved->RemoveServerUser("anna"));
  anna.bAllProfiles = true;
  EXPECT_TRUE(ApplyUserProfileAccess(settings, anna, {a.get()}, {}));
  EXPECT_EQ(Stored("b"), "");
  EXPECT_EQ(Stored("c"), "carl");
  EXPECT_EQ(Stored("a"), "");

  // A deleted user leaves every list; the Profiles folder is made again when it is gone.
  fs::remove_all(DataRoot() + "Profiles");
  EXPECT_TRUE(RemoveUserFromAllProfiles(settings, "CARL"));
  EXPECT_EQ(Stored("c"), "");
  EXPECT_FALSE(fs::exists(GetDataPath("Profiles") + "a.pfl"));
  ASSERT_TRUE(unsaved->AddServerUser("zoe"));
  EXPECT_FALSE(RemoveUserFromAllProfiles(settings, "zoe"));
}

TEST_F(WebServerConfig, SavingMakesTheFolderAndKeepsTheOldFileOnFailure) {
  WebServerSettings settings;
  settings.Port = 8080;
  ASSERT_TRUE(SaveWebServerSettings(settings));
  EXPECT_TRUE(fs::exists(DataRoot() + "WebServer/WebServer.cfg.lock"));
  WebServerSettings read;
  ASSERT_TRUE(LoadWebServerSettings(read));
  EXPECT_EQ(read.Port, 8080);

  // A folder where the file belongs: the write fails and the folder stays.
  fs::remove(DataRoot() + "WebServer/WebServer.cfg");
  fs::create_directories(DataRoot() + "WebServer/WebServer.cfg");
  EXPECT_FALSE(SaveWebServerSettings(settings));
  EXPECT_TRUE(fs::is_directory(DataRoot() + "WebServer/WebServer.cfg"));

  // A file where the folder belongs.
  fs::remove_all(DataRoot() + "WebServer");
  m_temp.WriteFile("data/WebServer", "x");
  EXPECT_FALSE(SaveWebServerSettings(settings));
  EXPECT_EQ(Read(DataRoot() + "WebServer"), "x");
}

// The web-reporting library rewrites the file under the same lock, so a save waits for it.
TEST_F(WebServerConfig, SavingWaitsForTheLock) {
  fs::create_directories(DataRoot() + "WebServer");
  platform::FileLock held;
  std::error_code ec;
  ASSERT_TRUE(held.Lock(GetWebServerConfigLockPath(), platform::FileLock::Mode::Exclusive,
                        platform::FileLock::Wait::No, ec));
  std::atomic<bool> saved{false};
  std::thread saver([&saved] { saved = SaveWebServerSettings(WebServerSettings()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(GetWebServerConfigPath()));
  held.Unlock();
  saver.join();
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fs::exists(GetWebServerConfigPath()));
}

}  // namespace
}  // namespace qvx
