// The data root and its preparation at start-up: every path under the data root is formed with
// GetDataPath or GetDataFilePath. The path functions are safe on any thread; a COptionsPreparer
// is built once, on the thread that starts the program.
//
// Layout of the data root (names as passed to the two functions):
//   Config/      Main.cfg, table definitions, IgnoreLists.cfg, agent and domain rules, the
//                schedule, the DNS cache, the geolocation databases
//   Profiles/    the profiles (*.pfl)
//   LogCache/    default folder of the download, time-range and page-title caches and the
//                analysis databases
//   Languages/   report language files          Template/   report templates (Report.tpl)
//   WebServer/   web-server settings            Report/     locally saved reports
//   TempReport/  temporary report output
//   Common.cfg   settings shared by the programs ([Temp], [PasswordKeys])
//   Schedule.log, BeforeRestore.qvxs
#pragma once

#include <string>
#include <string_view>

namespace qvx {

inline constexpr char kProductFolderName[] = "Quorvex";
inline constexpr char kCommonCfgName[] = "Common.cfg";

// The folder {data root}/{name}/ with its trailing '/'; the data root itself for "".
// Callers append file names directly: GetDataPath("Config") + "Main.cfg".
std::string GetDataPath(std::string_view name);

// The file {data root}/{name}, without a trailing '/'.
std::string GetDataFilePath(std::string_view name);

// Tag of the constructors that leave the data root as it is: no first-start copy, and Common.cfg's
// moved-folder mark is neither read nor removed (it belongs to the main program). For programs
// that only read the data root, such as the web-reporting library.
struct NoDataRootPreparation {};

// Prepares the data root before anything else of the options object forms paths under it.
// Base class of COptions.
class COptionsPreparer {
 public:
  // Prepares the data root from the default data of the program folder (see InitDataFolders).
  COptionsPreparer();
  // The same with the given program folder (a folder path), so a fixture can stand in for it.
  explicit COptionsPreparer(const std::string& programFolder);
  // Prepares nothing; dataFolderMoved stays false.
  explicit COptionsPreparer(NoDataRootPreparation) {}

  // True when another program has just moved the data root (the one-shot mark in Common.cfg,
  // [Temp] DataFolderMoved above 0) or when this start populated it for the first time. The
  // profile list then re-saves every profile against the new root. Never reset while running.
  bool dataFolderMoved = false;
  // Empty, or why the data root could not be prepared on its first start (it, or its Config
  // folder, could not be created: a read-only place): "Cannot prepare the data folder " and the
  // quoted path. The program then has no profiles to run and says so.
  std::string dataFolderError;

 protected:
  ~COptionsPreparer() = default;
  COptionsPreparer(const COptionsPreparer&) = default;
  COptionsPreparer& operator=(const COptionsPreparer&) = default;

 private:
  // Reads and removes the moved-folder mark; when there is none and the data root has no
  // Config folder yet, copies the default data (Schedule.log and the files directly inside
  // Config, Languages, LogCache, Profiles and Template) from the program folder, never over an
  // existing file. Copies only from a program folder that holds Template/Report.tpl and
  // Config/Domains.cfg, the sign of a complete set of default data. A file that cannot be copied
  // is skipped (the loaders treat missing files as empty); a data root or Config folder that
  // cannot be created sets dataFolderError.
  void InitDataFolders(const std::string& programFolder);
};

}  // namespace qvx
