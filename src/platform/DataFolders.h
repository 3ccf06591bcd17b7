// Where this process and its user live on the system: the running program's file, the user's
// home and data folders, the program search path. Safe to call from any thread (reads the
// environment, which no thread changes).
#pragma once

#include <string>

namespace qvx::platform {

// Absolute path of the running program's file (links resolved); "" when it cannot be read.
std::string GetExecutablePath();

// The user's home folder without trailing '/': $HOME when it is an absolute path, else the
// password database's entry for the process's user; "" when neither gives one.
std::string GetHomeFolder();

// The data root the user chose for this process ($QUORVEX_DATA); "" when none is set.
std::string GetDataRootOverride();

// The user's base folder for application data ($XDG_DATA_HOME without trailing '/') when it is
// an absolute path; "" otherwise, so a relative value can never move the data under the current
// folder.
std::string GetUserDataHome();

// The user's base folder for settings without trailing '/': $XDG_CONFIG_HOME when it is an
// absolute path, else the home folder + "/.config"; "" when no home is known.
std::string GetUserConfigHome();

// Full path of a program the current user may run, found in the folders of $PATH (absolute
// folders only, in their order); "" when there is none.
std::string FindProgramOnSearchPath(const std::string& program);

}  // namespace qvx::platform
