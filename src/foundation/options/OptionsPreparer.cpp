#include "foundation/options/OptionsPreparer.h"

#include <filesystem>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/files/PathUtils.h"

namespace qvx {

namespace {

// Folders whose files the first start copies from the program folder, in copy order.
constexpr const char* kPopulatedFolders[] = {"Config", "Languages", "LogCache", "Profiles",
                                             "Template"};

}  // namespace

std::string GetDataPath(std::string_view name) {
  return GetAppDataFolder(kProductFolderName, name);
}

std::string GetDataFilePath(std::string_view name) {
  return GetAppDataFile(kProductFolderName, name);
}

COptionsPreparer::COptionsPreparer() : COptionsPreparer(GetProgramSubfolder("")) {}

COptionsPreparer::COptionsPreparer(const std::string& programFolder) {
  dataFolderMoved = false;
  InitDataFolders(programFolder);
}

void COptionsPreparer::InitDataFolders(const std::string& programFolder) {
  // The mark is one-shot: it is removed as soon as it is read. Only when it was there is the
  // file rewritten, so a start without a mark writes nothing. A failed rewrite leaves the mark,
  // and the next start honours it again.
  CIniFile common(GetDataFilePath(kCommonCfgName));
  common.ReadFile();
  dataFolderMoved = common.GetValueI("Temp", "DataFolderMoved", 0) > 0;
  if (common.DeleteValue("Temp", "DataFolderMoved")) common.WriteFile();
  if (dataFolderMoved) return;  // a moved data root is complete and is not populated

  // Any Config folder, even an empty one, means the data root has been set up before.
  if (FolderExists(GetDataPath("Config"))) return;

  const std::string source = AddBackslash(programFolder);
  if (source.empty()) return;
  if (!FileExists(source + "Template/Report.tpl")) return;
  if (!FileExists(source + "Config/Domains.cfg")) return;

  const std::string target = GetDataPath("");
  const std::string error = "Cannot prepare the data folder \"" + target + "\"";
  if (!CreateFolderPath(target)) {
    dataFolderError = error;
    return;
  }
  dataFolderMoved = true;

  // Copy results are ignored file by file: whatever is missing the loaders read as empty.
  std::error_code ignored;
  std::filesystem::copy_file(source + "Schedule.log", GetDataFilePath("Schedule.log"),
                             std::filesystem::copy_options::skip_existing, ignored);
  for (const char* folder : kPopulatedFolders) {
    CopyFolderTree(source + folder + "/", GetDataPath(folder), /*recursive=*/false,
                   /*failIfExists=*/true);
  }
  if (!FolderExists(GetDataPath("Config"))) dataFolderError = error;
}

}  // namespace qvx
