/*
 * Answers questions about a path with one or two system calls each and keeps nothing, so an answer
 * can be outdated as soon as it is returned.
 */
#include "platform/FileFacts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvx::platform {

std::optional<FileFacts> GetFileFacts(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileFacts facts;
  facts.isFolder = S_ISDIR(st.st_mode);
  facts.size = facts.isFolder ? 0 : static_cast<int64_t>(st.st_size);
  facts.writeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  facts.writeNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return facts;
}

bool EntryExists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a missing target does not matter.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsRunnableFile(const std::string& path) {
  struct stat st {};
  // Folders are ruled out first because their execute bit means permission to search, which access
  // would accept.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool RestrictToOwner(const std::string& path, std::error_code& ec) {
  ec.clear();
  if (::chmod(path.c_str(), 0600) == 0) return true;
  ec = std::error_code(errno, std::generic_category());
  return false;
}

}  // namespace qvx::platform
