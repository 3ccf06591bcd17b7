// The generated access log the benchmarks read: $QVX_BENCH_LOG, or /tmp/qvx-bench/access.log made
// on first use by the project's generator (QVX_LOG_GENERATOR, set by bench/CMakeLists.txt):
//   python3 tools/loggen/gen_access_log.py --lines 1000000 --seed 1
// That log is only read; whatever a benchmark writes goes to a CPrivateFolder of its own. One
// thread.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/options/Options.h"

namespace qvx::bench {

// A folder of the benchmark's own, made under the system temporary folder as
// "qvx-bench-NAME-XXXXXX" and removed with everything in it when destroyed, as the tests' folders
// are: benchmarks running at the same time never share a database, a copied log or a data root,
// and none is left behind.
class CPrivateFolder {
 public:
  explicit CPrivateFolder(const std::string& name) {
    const std::string pattern =
        (std::filesystem::temp_directory_path() / ("qvx-bench-" + name + "-XXXXXX")).string();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (mkdtemp(path.data()) != nullptr) m_path = path.data();
  }
  ~CPrivateFolder() {
    if (m_path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  CPrivateFolder(const CPrivateFolder&) = delete;
  CPrivateFolder& operator=(const CPrivateFolder&) = delete;

  // False when the folder could not be made.
  bool Made() const { return !m_path.empty(); }
  const std::filesystem::path& Path() const { return m_path; }
  // The path ending with '/'.
  std::string Str() const { return m_path.string() + "/"; }

  // Points QUORVEX_DATA at the folder's "data-root" (made) unless it is set already; the
  // program options the benchmark loads and saves are then its own.
  void UseAsDataRootUnlessSet() const {
    if (std::getenv("QUORVEX_DATA") != nullptr) return;
    const std::filesystem::path root = m_path / "data-root";
    std::filesystem::create_directories(root);
    setenv("QUORVEX_DATA", root.c_str(), 1);
  }

 private:
  std::filesystem::path m_path;
};

// Seconds since from.
inline double SecondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The rule files of the source tree's data/Config into the options; false when one is missing.
inline bool LoadRuleFiles(COptions& options) {
  const std::string config = QVX_SOURCE_DATA_DIR "/Config/";
  return options.browserTable.Load(config + "Browsers.cfg") &&
         options.osTable.Load(config + "OperatingSystems.cfg") &&
         options.deviceTable.Load(config + "DeviceTypes.cfg") &&
         options.spiderTable.Load(config + "Spiders.cfg") &&
         options.searchEngines.Load(config + "SearchEngines.cfg") &&
         options.domains.LoadDomainDefinitions(config + "Domains.cfg");
}

inline std::string LogPath() {
  const char* env = std::getenv("QVX_BENCH_LOG");
  return env != nullptr ? env : "/tmp/qvx-bench/access.log";
}

// Makes the log when it is missing; false when the generator fails. The log is written beside
// its place and renamed into it whole, so an interrupted run leaves no half log to reuse.
inline bool PrepareLog() {
  namespace fs = std::filesystem;
  const std::string log = LogPath();
  if (fs::exists(log)) return true;
  fs::create_directories(fs::path(log).parent_path());
  std::fprintf(stderr, "making %s ...\n", log.c_str());
  const std::string part = log + ".part";
  if (std::system(
          ("python3 '" QVX_LOG_GENERATOR "' --lines 1000000 --seed 1 -o '" + part + "'").c_str()) !=
      0) {
    return false;
  }
  std::error_code error;
  fs::rename(part, log, error);
  return !error;
}

// Reads the log once, so the runs that follow find it in the page cache (the kernel may have
// dropped its pages since it was made) and no run pays for the disk.
inline void WarmLog() {
  std::FILE* file = std::fopen(LogPath().c_str(), "rb");
  if (file == nullptr) return;
  char buffer[1 << 16];
  while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
  }
  std::fclose(file);
}

}  // namespace qvx::bench
