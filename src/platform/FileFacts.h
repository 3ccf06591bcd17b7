// What the file system says about a path: kind, size, last-write time, and the few changes of
// access the program makes. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace qvx::platform {

struct FileFacts {
  bool isFolder = false;
  int64_t size = 0;              // bytes; 0 for a folder
  int64_t writeSeconds = 0;      // last write, seconds since 1970-01-01 UTC
  int32_t writeNanoseconds = 0;  // and the part of a second
};

// Facts of what path names, following symbolic links; nothing when there is nothing there (or
// it cannot be examined).
std::optional<FileFacts> GetFileFacts(const std::string& path);

// True when anything is there, a dangling symbolic link included.
bool EntryExists(const std::string& path);

// True for a file the current user may run.
bool IsRunnableFile(const std::string& path);

// Leaves the file readable and writable by its owner only (for files that hold passwords).
// False with ec set when the access cannot be changed.
bool RestrictToOwner(const std::string& path, std::error_code& ec);

}  // namespace qvx::platform
