// Test helper: a fresh temporary folder per test, with QUORVEX_DATA pointed at
// it so no test touches the machine's real data. Single-threaded use.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qvx::test {

// Creates a unique empty folder under the system temporary folder and removes
// it, with everything in it, when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // Folder path ending with '/', the form the program's path helpers use.
  std::string Str() const { return m_path.string() + "/"; }
  // Writes a file below the folder (creating sub-folders) and returns its path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;
  // Reads a whole file into a string; empty when it cannot be read.
  static std::string ReadFile(const std::filesystem::path& path);

 private:
  std::filesystem::path m_path;
};

// Fixture: each test gets its own TempDir as m_temp; QUORVEX_DATA is set to
// "<temp>/data/" for the test's duration and restored afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string DataRoot() const { return m_temp.Str() + "data/"; }

  TempDir m_temp;

 private:
  bool m_hadData = false;
  std::string m_oldData;
};

// Path of a file in tests/data/.
std::string TestDataPath(const std::string& name);

}  // namespace qvx::test
