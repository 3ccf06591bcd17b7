// Test fixture for the page script runner: runs pagescript on the test's own data root, headless
// or, with m_windows, through the real windows too. Single-threaded use.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "../common/Shell.h"
#include "../common/TempDir.h"

namespace qvx::test {

class PageScriptFixture : public TempDirTest {
 protected:
  // Runs pagescript with the script (lines joined, fields already TAB-separated); returns its
  // exit status and standard output (standard error goes to Stderr()). With m_windows the script
  // runs headless first on a copy of the data root as it is now, then with --gui on the data
  // root itself, and both runs must give the same status and transcript.
  std::pair<int, std::string> Run(const std::string& script, const std::string& args = "options") {
    m_temp.WriteFile("script.txt", script);
    const auto run = [&](const std::string& mode) {
      return RunShell(ShellQuote(ToolPath("pagescript")) + mode + " " + args + " " +
                      ShellQuote(m_temp.Str() + "script.txt") + " 2>" +
                      ShellQuote(m_temp.Str() + "stderr.txt"));
    };
    if (!m_windows) return run("");
    namespace fs = std::filesystem;
    const fs::path data = DataRoot();
    const fs::path kept = m_temp.Path() / "data-before";
    fs::remove_all(kept);
    if (fs::exists(data)) fs::copy(data, kept, fs::copy_options::recursive);
    const auto headless = run("");
    fs::remove_all(data);
    if (fs::exists(kept)) fs::rename(kept, data);
    const auto windows = run(" --gui");
    EXPECT_EQ(windows.first, headless.first) << script;
    EXPECT_EQ(windows.second, headless.second) << script;
    return windows;
  }
  std::string Stderr() const { return Read(m_temp.Str() + "stderr.txt"); }
  std::string Config(const std::string& name) const { return DataRoot() + "Config/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool m_windows = false;
};

}  // namespace qvx::test
