/*
 * Finds the path of a settings file, making its folder on the way, and opens such a file without
 * message boxes or automatic saving.
 */
#include "settingsui/SettingsFile.h"

#include <sys/stat.h>
#include <wx/log.h>

#include <cerrno>
#include <filesystem>

#include "platform/DataFolders.h"

namespace qvx {

std::string SettingsFilePath(const std::string& fileName) {
  const std::string base = platform::GetUserConfigHome();
  if (base.empty()) return {};
  const std::string folder = base + "/quorvex";
  std::error_code ec;
  // A failure is not reported here but shows up in the mkdir below, which cannot work without its
  // parent.
  std::filesystem::create_directories(base, ec);
  // A folder that already exists is accepted and keeps its mode.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return folder + "/" + fileName;
}

std::unique_ptr<wxFileConfig> OpenSettingsFile(const std::string& appName,
                                               const std::string& path) {
  const wxLogNull quiet;
  auto config = std::make_unique<wxFileConfig>(wxString::FromUTF8(appName), wxEmptyString,
                                               wxString::FromUTF8(path), wxEmptyString,
                                               wxCONFIG_USE_LOCAL_FILE);
  // Without this the config's destructor would write pending changes to the file.
  config->DisableAutoSave();
  return config;
}

}  // namespace qvx
