// The desktop programs' own settings files in the suite's settings folder,
// $XDG_CONFIG_HOME/quorvex/ (~/.config/quorvex/ by default), read and written with wxFileConfig.
// UI thread only.
#pragma once

#include <wx/fileconf.h>

#include <memory>
#include <string>

namespace qvx {

// The path of fileName in the settings folder, the folder made (mode 0700) when missing; "" when
// no home is known or the folder cannot be made.
std::string SettingsFilePath(const std::string& fileName);

// The file at path as wxFileConfig reads it: a damaged or unreadable file gives the defaults
// without wx's boxes about the file, and nothing is written unless the caller flushes.
std::unique_ptr<wxFileConfig> OpenSettingsFile(const std::string& appName, const std::string& path);

}  // namespace qvx
