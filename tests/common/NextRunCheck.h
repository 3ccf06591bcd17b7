// The scheduler's due times as `schedtool next --now` prints them, compared with the
// independent computation of the same rule with Python's zoneinfo (schedule/next_run.py), in
// zones with and without summer time.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Shell.h"
#include "TempDir.h"

namespace qvx::test {

// Expects equal lines for every instant of nows in each zone; gives the tool's lines by zone.
inline std::map<std::string, std::string> ExpectNextRunsAsPythonComputes(
    const std::string& file, const std::vector<std::string>& nows) {
  std::map<std::string, std::string> byZone;
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "UTC"}) {
    std::string tool;
    std::string python = "python3 " + ShellQuote(TestDataPath("schedule/next_run.py")) + " " +
                         ShellQuote(file) + " " + zone;
    for (const std::string& now : nows) {
      const auto [status, out] =
          RunShell("TZ=" + std::string(zone) + " " + ShellQuote(ToolPath("schedtool")) +
                   " next --now " + now + " " + ShellQuote(file));
      EXPECT_EQ(status, 0) << zone << " " << now;
      tool += out;
      python += " " + now;
    }
    const auto [status, expected] = RunShell(python);
    EXPECT_EQ(status, 0) << python;
    EXPECT_EQ(tool, expected) << zone;
    byZone[zone] = tool;
  }
  return byZone;
}

}  // namespace qvx::test
