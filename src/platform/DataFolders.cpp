/*
 * Looks up the program's own file, the user's folders and programs on the search path, asking the
 * system anew on every call and returning an empty string when no usable answer exists. HOME, the
 * XDG variables and PATH entries count only when absolute, while QUORVEX_DATA is handed on
 * unchecked. The settings folder falls back to the home folder, which falls back to the password
 * database.
 */
#include "platform/DataFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/FileFacts.h"

namespace qvx::platform {

std::string GetExecutablePath() {
  std::vector<char> buffer(4096);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long name silently and adds no NUL, so only a count below the buffer size
    // proves the name whole; sizes tried are 4096, 16384, 65536 and 262144.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 4);  // the name filled the buffer: it may have been cut
  }
  return {};
}

std::string GetHomeFolder() {
  const char* home = std::getenv("HOME");
  std::string result;
  if (home != nullptr && home[0] == '/') {
    result = home;
  } else {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
      // pw_dir points into buffer, so it is copied before buffer goes out of scope.
      result = found->pw_dir;
    }
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string GetDataRootOverride() {
  const char* value = std::getenv("QUORVEX_DATA");
  return value != nullptr ? std::string(value) : std::string();
}

std::string GetUserDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg == nullptr || xdg[0] != '/') return {};
  std::string result = xdg;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string GetUserConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string result;
  if (xdg != nullptr && xdg[0] == '/') {
    result = xdg;
  } else {
    const std::string home = GetHomeFolder();
    if (home.empty()) return {};
    // A home of "/" is dropped here to give "/.config" rather than "//.config".
    result = (home == "/" ? "" : home) + "/.config";
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string FindProgramOnSearchPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty entry, which a shell takes as the current folder, is skipped along with relative
    // ones.
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate += program;
      if (IsRunnableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace qvx::platform
