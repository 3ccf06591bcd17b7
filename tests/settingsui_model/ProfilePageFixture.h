// Test fixture for the profile pages: the page fixture's data root with search-engine
// definitions, and a profile on its options. Single-threaded use.
#pragma once

#include <string>
#include <vector>

#include "PageFixture.h"
#include "profile/settings/Profile.h"

namespace qvx::test {

class ProfilePageFixture : public PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    m_temp.WriteFile("data/Config/SearchEngines.cfg",
                     "Google=google;q\ngoogle=google.de;q\nBing=bing;q\n");
    Reload();
  }
  // A new profile (no file) with the program's defaults.
  CProfile NewProfile() const { return CProfile(m_program->options, nullptr); }
};

// The commands of a menu button's menu, in order (0 for a separator).
inline std::vector<int> MenuCommands(const std::vector<MenuEntry>& menu) {
  std::vector<int> commands;
  for (const MenuEntry& entry : menu) commands.push_back(entry.command);
  return commands;
}

// The refusal's message, or "" when the page accepted.
inline std::string MessageOf(const std::optional<PageRefusal>& refusal) {
  return refusal ? refusal->message : "";
}

}  // namespace qvx::test
