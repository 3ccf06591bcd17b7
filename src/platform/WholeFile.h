// Whole-file reading, the read side of the safe write in AtomicFile.h. Thread-safe (no shared
// state).
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

namespace qvx::platform {

// Reads the whole file at path into data (replaced). On failure returns false with ec set and
// data empty: ENOENT for nothing there, EISDIR for a folder, EACCES, EIO and the like for a file
// that cannot be read. A symbolic link is followed.
bool ReadWholeFile(const std::string& path, std::string& data, std::error_code& ec);

// Reads at most maxBytes from the start of the file into data (replaced; shorter for a shorter
// file). Fails as ReadWholeFile does. The open never waits, so a named pipe given as a file
// cannot block the caller; a file being written meanwhile is read as far as it is.
bool ReadFileHead(const std::string& path, std::size_t maxBytes, std::string& data,
                  std::error_code& ec);

}  // namespace qvx::platform
