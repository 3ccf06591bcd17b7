// Where this process and its user live on the system: the running program's file and the
// user's home. Safe to call from any thread (reads the environment, which no thread changes).
#pragma once

#include <string>

namespace qvx::platform {

// Absolute path of the running program's file (links resolved); "" when it cannot be read.
std::string GetExecutablePath();

// The user's home folder without trailing '/': $HOME when it is an absolute path, else the
// password database's entry for the process's user; "" when neither gives one.
std::string GetHomeFolder();

}  // namespace qvx::platform
