/*
 * Creates a uniquely named folder, writes and reads files in binary mode so their bytes stay
 * unchanged, and deletes the tree at the end. The fixture's SetUp and TearDown work as a pair
 * around QUORVEX_DATA, so an override has to call the base method.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace qvx::test {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so templ must be writable and holds the real folder name
  // afterwards.
  std::string templ = (std::filesystem::temp_directory_path() / "qvxtest-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  m_path = templ;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::WriteFile(const std::string& relative,
                                         const std::string& content) const {
  // An absolute relative would replace m_path and land outside the folder.
  std::filesystem::path p = m_path / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return p;
}

std::string TempDir::ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void TempDirTest::SetUp() {
  const char* old = std::getenv("QUORVEX_DATA");
  // Kept apart from the value, so that a variable set to empty is not confused with an unset one.
  m_hadData = old != nullptr;
  if (old) m_oldData = old;
  setenv("QUORVEX_DATA", DataRoot().c_str(), 1);
}

void TempDirTest::TearDown() {
  if (m_hadData) {
    setenv("QUORVEX_DATA", m_oldData.c_str(), 1);
  } else {
    unsetenv("QUORVEX_DATA");
  }
}

std::string TestDataPath(const std::string& name) { return std::string(QVX_TEST_DATA_DIR) + "/" + name; }

}  // namespace qvx::test
