// The settings archive: what a backup holds, the version check, the restore and its roll-back,
// and hostile or damaged archives made with Python's zipfile, run through settingsbackup.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "../../common/Shell.h"
#include "../../common/EnvGuard.h"
#include "../../common/TempDir.h"
#include "app/core/schedule/ScheduleControl.h"
#include "app/core/backup/SettingsBackup.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/SystemServices.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

// Every regular file below folder, by path relative to it, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_symlink()) {
      files[fs::relative(item.path(), folder).string()] = "-> " + fs::read_symlink(item).string();
    } else if (item.is_regular_file()) {
      files[fs::relative(item.path(), folder).string()] = test::TempDir::ReadFile(item.path());
    }
  }
  return files;
}

class SettingsBackup : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    m_runtime.emplace("XDG_RUNTIME_DIR", m_temp.Str());
  }
  void TearDown() override {
    if (m_listener >= 0) ::close(m_listener);
    m_runtime.reset();
    TempDirTest::TearDown();
  }

  // A data root with every settings file, two profiles, a folder named like a profile and files
  // that the archive leaves out.
  void WriteSettings() {
    Write("Config/Main.cfg", "[LogCache]\r\nLogCacheDir=/current/cache/\r\n[Main]\r\nA=1\r\n");
    for (const char* name : {"IgnoreLists.cfg", "Tables.cfg", "CustomTables.cfg",
                             "InstalledTables.cfg", "Schedule.cfg"}) {
      Write(std::string("Config/") + name, std::string("; ") + name + "\r\n");
    }
    Write("WebServer/WebServer.cfg", "[Users]\r\nCount=0\r\n");
    Write("WebServer/Other.txt", "not saved");
    Write("Profiles/one.pfl", "[Profile]\r\nName=one\r\n");
    Write("Profiles/two.pfl", "[Profile]\r\nName=two\r\n");
    Write("Profiles/notes.txt", "not a profile");
    fs::create_directories(DataRoot() + "Profiles/folder.pfl");
  }
  void Write(const std::string& relative, const std::string& text) {
    m_temp.WriteFile("data/" + relative, text);
  }
  std::string Read(const std::string& relative) const {
    return test::TempDir::ReadFile(DataRoot() + relative);
  }
  bool Exists(const std::string& relative) const { return fs::exists(DataRoot() + relative); }

  std::string Archive(const std::string& kind) {
    const std::string out = m_temp.Str() + kind + ".qvxs";
    const auto [status, output] =
        RunShell("python3 " + ShellQuote(test::TestDataPath("settingsbackup/make_archive.py")) +
                 " " + kind + " " + ShellQuote(out) + " " + ShellQuote(m_temp.Str() + "outside"));
    EXPECT_EQ(status, 0) << output;
    return out;
  }
  std::pair<int, std::string> Tool(const std::string& arguments) {
    return RunShell(ShellQuote(test::ToolPath("settingsbackup")) + " " + arguments + " 2>&1");
  }

  // The fake scheduler: holds the engine's lock and binds its socket.
  void StartFakeScheduler() {
    m_engine = CreateOpenMutex(kSchedulerNonServiceLock);
    ASSERT_TRUE(m_engine);
    fs::create_directories(m_temp.Str() + "quorvex");
    fs::permissions(m_temp.Str() + "quorvex", fs::perms(0700));
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(m_listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = m_temp.Str() + "quorvex/qvxsched.sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(m_listener, 4), 0);
  }
  // Every packet waiting at the fake scheduler.
  std::vector<std::string> Received() {
    std::vector<std::string> packets;
    pollfd waiting{m_listener, POLLIN, 0};
    while (::poll(&waiting, 1, 0) == 1) {
      const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) break;
      char buffer[4096];
      const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
      ::close(peer);
      packets.emplace_back(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    return packets;
  }

 private:
  std::unique_ptr<platform::FileLock> m_engine;
  int m_listener = -1;
  std::optional<test::EnvGuard> m_runtime;
};

TEST(SettingsArchiveVersion, FourNumbersFrom0To255OrZero) {
  const struct {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"9.5.0.1", 0x09050001u},
      {"255.255.255.255", 0xffffffffu},
      {"0.1.0.0", 0x00010000u},
      {"abc", 0},
      {"9.5.0", 0},
      {"9.5.0.256", 0},
      {"9.5.0.1.2", 0},
      {"9..0.1", 0},
      {"-1.0.0.0", 0},
      {" 9.5.0.1", 0},
      {"", 0},
      {"0009.5.0.1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseProgramVersion(c.text), c.value) << c.text;
}

TEST_F(SettingsBackup, ArchiveHoldsTheSettingsInTableOrderOwnerOnly) {
  WriteSettings();
  const std::string out = m_temp.Str() + "all.qvxs";
  ASSERT_EQ(Tool("backup " + ShellQuote(out)), std::make_pair(0, std::string()));
  const auto [listed, names] = RunShell("unzip -Z1 " + ShellQuote(out));
  ASSERT_EQ(listed, 0);
  const std::string head =
      "Info.cfg\nConfig/Main.cfg\nConfig/IgnoreLists.cfg\nConfig/Tables.cfg\n"
      "Config/CustomTables.cfg\nConfig/InstalledTables.cfg\nConfig/Schedule.cfg\n"
      "WebServer/WebServer.cfg\n";
  ASSERT_EQ(names.substr(0, head.size()), head);
  const std::string profiles = names.substr(head.size());
  EXPECT_TRUE(profiles == "Profiles/one.pfl\nProfiles/two.pfl\n" ||
              profiles == "Profiles/two.pfl\nProfiles/one.pfl\n")
      << profiles;
  EXPECT_EQ(RunShell("unzip -tq " + ShellQuote(out)).first, 0);
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(RunShell("unzip -p " + ShellQuote(out) + " Info.cfg").second,
            "[General]\nProgramVersion=" QVX_VERSION ".0\n");

  // A failed backup leaves nothing at the path.
  EXPECT_EQ(Tool("backup " + ShellQuote(m_temp.Str() + "missing/x.qvxs")),
            std::make_pair(1, "Cannot save setting to file " + m_temp.Str() + "missing/x.qvxs\n"));
  EXPECT_FALSE(fs::exists(m_temp.Str() + "missing"));

  // A profile whose file name the restore could not bring back fails the backup.
  for (const char* name : {"Profiles/a\\b.pfl", "Profiles/tab\t.pfl"}) {
    Write(name, "[Profile]\r\nName=x\r\n");
    EXPECT_FALSE(BackupSettings(m_temp.Str() + "odd.qvxs", "0.1.0.0")) << name;
    EXPECT_FALSE(fs::exists(m_temp.Str() + "odd.qvxs"));
    fs::remove(DataRoot() + name);
  }
}

TEST_F(SettingsBackup, VersionCheckAgainstTheRunningProgram) {
  WriteSettings();
  const struct {
    const char* archived;
    const char* program;
    bool accepted;
  } cases[] = {
      {"9.5.0.0", "9.4.0.0", false}, {"9.5.0.0", "9.5.0.0", true}, {"9.5.0.0", "9.5.0.1", true},
      {"abc", "0.0.0.0", true},      {"9.5.0", "0.0.0.0", true},   {"9.5.0.256", "0.0.0.0", true},
  };
  for (const auto& c : cases) {
    const std::string path = m_temp.Str() + "v.qvxs";
    ASSERT_TRUE(BackupSettings(path, c.archived));
    EXPECT_EQ(CheckSettingsArchive(path, c.program), c.accepted) << c.archived << " " << c.program;
  }
  EXPECT_FALSE(CheckSettingsArchive(Archive("noinfo"), "255.255.255.255"));
  const std::string refused = Archive("noinfo");
  EXPECT_EQ(Tool("check --program-version 9.4.0.0 " + ShellQuote(refused)),
            std::make_pair(1, "Cannot restore program settings from file " + refused +
                                  "\n\nThe file is corrupted or created with a newer version of "
                                  "the program.\n"));
}

TEST_F(SettingsBackup, RestorePutsBackTheArchivedSettings) {
  WriteSettings();
  fs::remove(DataRoot() + "Config/Schedule.cfg");
  fs::remove(DataRoot() + "WebServer/WebServer.cfg");
  fs::remove(DataRoot() + "Config/Main.cfg");
  const std::string saved = m_temp.Str() + "saved.qvxs";
  ASSERT_TRUE(BackupSettings(saved, "0.1.0.0"));
  EXPECT_EQ(RunShell("unzip -Z1 " + ShellQuote(saved) +
                     " | grep -c -e Schedule -e WebServer -e "
                     "Main.cfg")
                .second,
            "0\n");

  // Settings as they are now: the files the archive lacks, a profile it lacks, another
  // log-cache folder.
  Write("Config/Main.cfg", "[LogCache]\r\nLogCacheDir=/elsewhere/\r\n");
  Write("Config/Schedule.cfg", "; newer\r\n");
  Write("WebServer/WebServer.cfg", "; newer\r\n");
  Write("Profiles/three.pfl", "three");
  Write("Profiles/one.pfl", "changed");
  StartFakeScheduler();
  std::string message;
  ASSERT_EQ(RunSettingsRestore(saved, "0.1.0.0", "/elsewhere/", message),
            SettingsRestoreResult::Restored)
      << message;
  EXPECT_FALSE(Exists("Config/Main.cfg"));
  EXPECT_FALSE(Exists("Config/Schedule.cfg"));
  EXPECT_FALSE(Exists("WebServer/WebServer.cfg"));
  EXPECT_FALSE(Exists("Profiles/three.pfl"));
  EXPECT_EQ(Read("Profiles/one.pfl"), "[Profile]\r\nName=one\r\n");
  EXPECT_TRUE(fs::is_directory(DataRoot() + "Profiles/folder.pfl"));
  EXPECT_EQ(Read("Profiles/notes.txt"), "not a profile");
  EXPECT_EQ(Received(), std::vector<std::string>{std::string("\x02\0\0\0", 4)});

  // The before-restore archive held the settings of that moment; a second restore replaces it.
  const std::string before = DataRoot() + "BeforeRestore.qvxs";
  EXPECT_EQ(RunShell("unzip -p " + ShellQuote(before) + " Profiles/three.pfl").second, "three");
  ASSERT_EQ(RunSettingsRestore(Archive("good"), "0.1.0.0", "/current/cache/", message),
            SettingsRestoreResult::Restored);
  EXPECT_NE(RunShell("unzip -l " + ShellQuote(before) + " Profiles/three.pfl").first, 0);
  EXPECT_EQ(Received().size(), 1u);
  // The archive's Main.cfg with the log-cache folder in use; '\' read as '/'.
  CIniFile main(DataRoot() + "Config/Main.cfg");
  ASSERT_TRUE(main.ReadFile());
  EXPECT_EQ(main.GetValue("LogCache", "LogCacheDir", ""), "/current/cache/");
  EXPECT_EQ(main.GetValue("Restored", "Yes", ""), "1");
  EXPECT_EQ(Read("Profiles/a.pfl"), "a");
  EXPECT_EQ(Read("Profiles/b.pfl"), "b");
  EXPECT_FALSE(Exists("Profiles/one.pfl"));
  EXPECT_EQ(fs::status(DataRoot() + "Profiles/a.pfl").permissions() & fs::perms::all,
            fs::perms(0600));
}

// Hostile and damaged archives: refused before anything changes (exit 1) or rolled back after
// a failure midway (exit 2); either way every file is as before and nothing appears elsewhere.
TEST_F(SettingsBackup, HostileAndDamagedArchivesLeaveTheDataAsItWas) {
  const struct {
    const char* kind;
    int status;
  } cases[] = {
      {"dotdot", 1},  {"absolute", 1}, {"backslash", 1},   {"link", 1},
      {"folder", 1},  {"oversize", 1}, {"truncated", 1},   {"empty", 1},
      {"notzip", 1},  {"noinfo", 1},   {"biginfo", 1},     {"duplicate", 1},
      {"control", 1}, {"nul", 1},      {"understated", 2}, {"flipped", 2},
  };
  WriteSettings();
  StartFakeScheduler();
  for (const auto& c : cases) {
    const std::string archive = Archive(c.kind);
    fs::remove(DataRoot() + "BeforeRestore.qvxs");
    const auto data = Snapshot(DataRoot());
    const auto all = Snapshot(m_temp.Str());
    const auto [status, output] = Tool("restore " + ShellQuote(archive));
    EXPECT_EQ(status, c.status) << c.kind << ": " << output;
    const std::string expected =
        c.status == 1 ? "Cannot restore program settings from file " + archive +
                            "\n\nThe file is corrupted or created with a newer version of the "
                            "program.\n"
                      : "Cannot restore setting from file " + archive + "\n";
    EXPECT_EQ(output, expected) << c.kind;
    auto after = Snapshot(DataRoot());
    EXPECT_EQ(after.erase("BeforeRestore.qvxs"), c.status == 2 ? 1u : 0u) << c.kind;
    EXPECT_EQ(after, data) << c.kind;
    auto everything = Snapshot(m_temp.Str());
    everything.erase("data/BeforeRestore.qvxs");
    EXPECT_EQ(everything, all) << c.kind;
    EXPECT_FALSE(fs::exists("/abs/evil.pfl"));
    EXPECT_TRUE(Received().empty()) << c.kind;
  }
  // The tool does reach the fake scheduler once a restore succeeds.
  EXPECT_EQ(Tool("restore " + ShellQuote(Archive("good"))), std::make_pair(0, std::string()));
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(SettingsBackup, MissingProfilesFolderAndUnwritableBeforeArchive) {
  Write("Config/Main.cfg", "[Main]\r\nA=1\r\n");
  const std::string archive = Archive("good");
  // No Profiles folder: the backup holds no profile, the restore makes the folder.
  std::string message;
  ASSERT_EQ(RunSettingsRestore(archive, "0.1.0.0", "/c/", message),
            SettingsRestoreResult::Restored);
  EXPECT_EQ(Read("Profiles/a.pfl"), "a");
  // A folder in the place of the before-restore archive: refused, nothing changed.
  fs::remove(DataRoot() + "BeforeRestore.qvxs");
  fs::create_directories(DataRoot() + "BeforeRestore.qvxs");
  Write("Profiles/a.pfl", "kept");
  EXPECT_EQ(RunSettingsRestore(archive, "0.1.0.0", "/c/", message), SettingsRestoreResult::Refused);
  EXPECT_EQ(message, "Cannot save current setting to file " + DataRoot() + "BeforeRestore.qvxs");
  EXPECT_EQ(Read("Profiles/a.pfl"), "kept");
}

}  // namespace
}  // namespace qvx
