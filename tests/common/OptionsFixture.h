// Test fixture for code that builds the program options: its own data root, an empty program
// folder (so nothing is populated from it) and a registry file naming the default browser, so no
// test depends on the machine. Single-threaded use.
#pragma once

#include <filesystem>
#include <string>

#include "TempDir.h"

namespace qvx::test {

class OptionsFixture : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(Prog());
    m_temp.WriteFile("data/Registry.cfg",
                     "[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n"
                     "@=\"/opt/browser/run\" --new \"%1\"\n");
  }
  // The program folder to hand to the options.
  std::string Prog() const { return m_temp.Str() + "prog/"; }
};

}  // namespace qvx::test
