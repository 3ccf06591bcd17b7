// Test fixture for the page script runner: runs pagescript on the test's own data root, headless
// or, with m_windows, through the real windows too. Single-threaded use.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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
  // root itself, and both runs must give the same status, transcript and stored files.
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
    const auto headlessFiles = Files(data);
    fs::remove_all(data);
    if (fs::exists(kept)) fs::rename(kept, data);
    const auto windows = run(" --gui");
    EXPECT_EQ(windows.first, headless.first) << script;
    EXPECT_EQ(windows.second, headless.second) << script;
    ExpectSameFiles(Files(data), headlessFiles, script);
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

  // Every file below the folder by its relative path, with its bytes.
  static std::map<std::string, std::string> Files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        files[entry.path().lexically_relative(folder).string()] = Read(entry.path().string());
      }
    }
    return files;
  }
  // Fails for each file that the windows' run stored differently, or only one of the runs.
  static void ExpectSameFiles(std::map<std::string, std::string> windows,
                              const std::map<std::string, std::string>& headless,
                              const std::string& script) {
    for (const auto& [path, bytes] : headless) {
      const auto found = windows.find(path);
      if (found == windows.end()) {
        ADD_FAILURE() << path << " stored headless only\n" << script;
        continue;
      }
      EXPECT_EQ(found->second, bytes) << path << "\n" << script;
      windows.erase(found);
    }
    for (const auto& entry : windows) {
      ADD_FAILURE() << entry.first << " stored by the windows only\n" << script;
    }
  }

  bool m_windows = false;
};

}  // namespace qvx::test
