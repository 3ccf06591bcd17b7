/*
 * Checks small system helpers: GUID and unique id texts, error and version texts, registry reads,
 * the default browser and named mutexes. The fixture gives its tests a temporary directory. The
 * registry and browser tests write data/Registry.cfg there and read it back through the functions
 * under test, while the mutex tests point XDG_RUNTIME_DIR at it and restore the variable at the
 * end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../common/TempDir.h"
#include "foundation/options/SystemServices.h"

namespace qvx {
namespace {

TEST(SystemServices, GuidTextHasTheUsualFormAndIsNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGuidText();
    ASSERT_EQ(guid.size(), 36u);
    for (std::size_t p = 0; p < guid.size(); ++p) {
      // Groups of 8-4-4-4-12 digits make 32 digits plus 4 dashes, which gives the length 36 and
      // puts the dashes at these offsets.
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(guid[p], '-') << guid;
      } else {
        // The cast is needed because the ctype functions are undefined for negative char values;
        // isxdigit also accepts a-f, so islower is asked separately to insist on upper case.
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[p])) &&
                    !std::islower(static_cast<unsigned char>(guid[p])))
            << guid;
      }
    }
    EXPECT_TRUE(seen.insert(guid).second);
  }
}

TEST(SystemServices, Base36AndUniqueIds) {
  // The digits are A-Z for 0 to 25, then 0-9 for 26 to 35. The second number is a minimum width,
  // padded on the left with A: 36 is 1*36+0, so "BA", or "AAABA" at width 5. 60466176 is 36^5 and
  // needs six digits, so the width never cuts a value off.
  const std::tuple<uint64_t, int32_t, const char*> cases[] = {
      {0, 0, "A"},   {25, 1, "Z"},     {26, 1, "0"},           {35, 1, "9"},
      {36, 1, "BA"}, {36, 5, "AAABA"}, {60466175, 5, "99999"}, {60466176, 5, "BAAAAA"}};
  for (const auto& [value, digits, text] : cases) EXPECT_EQ(Int64ToBase36(value, digits), text);

  const std::string a = MakeUniqueId();
  const std::string b = MakeUniqueId();
  ASSERT_EQ(a.size(), 13u);
  ASSERT_EQ(b.size(), 13u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
  EXPECT_NE(a.substr(5, 3), b.substr(5, 3));  // the counter moved on
}

TEST(SystemServices, SystemErrorTexts) {
  EXPECT_EQ(GetSystemErrorText(0), "");
  EXPECT_EQ(GetSystemErrorText(2), "No such file or directory");
  EXPECT_EQ(GetSystemErrorText(987654), "");
  EXPECT_EQ(GetOwnFileVersion(true), QVX_VERSION ".0");  // the file version has four numbers
  EXPECT_EQ(GetOwnFileVersion(false), QVX_VERSION);
}

class SystemServicesFiles : public test::TempDirTest {};

TEST_F(SystemServicesFiles, RegistryValuesComeFromTheDataRootFile) {
  // With no Registry.cfg written yet, a read yields an empty text instead of failing.
  EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\X", "Path"), "");
  // The "@" line holds a key's default value, which is read below with an empty value name. The
  // same key stands under two roots, so the root must take part in the search.
  m_temp.WriteFile("data/Registry.cfg",
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\nPath=/opt/x\n@=default\n"
                   "[HKEY_CURRENT_USER\\SOFTWARE\\X]\nPath=/home/x\nBig=" +
                       std::string(70000, 'b') + "\n");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\X", "Path"), "/opt/x");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, "SOFTWARE\\X", ""), "default");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "SOFTWARE\\X", "Path"), "/home/x");
  // A value of 70,000 characters is reported as empty, not cut short.
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "SOFTWARE\\X", "Big"), "");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::ClassesRoot, "SOFTWARE\\X", "Path"), "");
}

TEST_F(SystemServicesFiles, DefaultBrowserIsTheProgramOfTheOpenCommand) {
  // A quoted command yields the text between its quotes, and an unquoted one starting with a slash
  // yields the part before its first blank. A command that fits neither form comes back whole,
  // such as "browser %u" or one whose quote is never closed.
  const std::pair<const char*, const char*> cases[] = {
      {"\"/opt/firefox/firefox\" -osint -url \"%1\"", "/opt/firefox/firefox"},
      {"\"C:\\Program Files\\IE\\iexplore.exe\" %1", "C:\\Program Files\\IE\\iexplore.exe"},
      {"/usr/bin/chromium --new-window %u", "/usr/bin/chromium"},
      {"/usr/bin/browser", "/usr/bin/browser"},
      {"browser %u", "browser %u"},
      {"\"unterminated /x", "\"unterminated /x"},
  };
  for (const auto& [command, program] : cases) {
    m_temp.WriteFile(
        "data/Registry.cfg",
        std::string("[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n@=") + command + "\n");
    EXPECT_EQ(GetDefaultBrowserPath(), program) << command;
  }
}

TEST_F(SystemServicesFiles, NamedMutexIsSeenWhileItsHolderKeepsIt) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // The text is copied because setenv may invalidate what getenv returned; later the pointer only
  // tells whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", m_temp.Path().c_str(), 1);
  EXPECT_FALSE(IsNamedMutexOpen("Quorvex.Instance2933112"));
  auto mutex = CreateOpenMutex("Quorvex.Instance2933112");
  ASSERT_NE(mutex, nullptr);
  auto second = CreateOpenMutex("Quorvex.Instance2933112");  // opening an existing one works
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(IsNamedMutexOpen("Quorvex.Instance2933112"));
  EXPECT_FALSE(IsNamedMutexOpen("Quorvex.Other"));
  // Either handle alone keeps the name open, so the name disappears only when the second one is
  // released too.
  mutex.reset();
  EXPECT_TRUE(IsNamedMutexOpen("Quorvex.Instance2933112"));
  second.reset();
  EXPECT_FALSE(IsNamedMutexOpen("Quorvex.Instance2933112"));
  // An unset variable must be removed again, since setting it to an empty text would be a
  // different state for later tests.
  if (old) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// Several processes may ask at once whether a program runs; one asker must never be taken for a
// holder by another, or both would wrongly conclude that the program is running.
TEST_F(SystemServicesFiles, NamedMutexAskersDoNotSeeEachOther) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", m_temp.Path().c_str(), 1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < 8; ++t) {
    askers.emplace_back([&wrong] {
      for (int i = 0; i < 300; ++i) {
        // No holder exists while these 2,400 questions are asked, so each yes is an asker mistaken
        // for a holder.
        if (IsNamedMutexOpen("Quorvex.Askers")) ++wrong;
      }
    });
  }
  // The join must come before the holder is created, or a late asker would rightly see it and be
  // counted as wrong.
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(wrong.load(), 0);
  auto holder = CreateOpenMutex("Quorvex.Askers");
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(IsNamedMutexOpen("Quorvex.Askers"));
  holder.reset();
  EXPECT_FALSE(IsNamedMutexOpen("Quorvex.Askers"));
  if (old) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace qvx
