// Where the user's settings live: $XDG_CONFIG_HOME when absolute, else the home's .config.
#include <gtest/gtest.h>

#include <string>

#include "../common/EnvGuard.h"
#include "platform/DataFolders.h"

namespace qvx::platform {
namespace {

TEST(DataFolders, UserConfigHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/cfg/", "/home/u", "/cfg"},
      {"relative/cfg", "/home/u", "/home/u/.config"},  // never under the current folder
      {"", "/home/u/", "/home/u/.config"},
      {"", "/", "/.config"},
  };
  for (const Case& c : cases) {
    const test::EnvGuard xdg("XDG_CONFIG_HOME", c.xdg);
    const test::EnvGuard home("HOME", c.home);
    EXPECT_EQ(GetUserConfigHome(), c.expected) << c.xdg << " " << c.home;
  }
}

}  // namespace
}  // namespace qvx::platform
