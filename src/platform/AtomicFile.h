// Safe whole-file replacement: write to a temporary file, flush it to disk, rename it over the
// target. Thread-safe (no shared state); two writers of one path leave one whole version.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qvx::platform {

// Replaces the file at path with data. The bytes go to a temporary file in the same folder,
// which is fsync'ed and renamed over the target, so readers see either the old or the new file,
// never a part of one. An existing file keeps its permission bits (and, where the process may
// set them, its owner and group); a symbolic link is followed and its target replaced. A new
// file gets newFileMode when given (exactly, e.g. 0600 for files holding passwords), otherwise
// 0666 reduced by the umask.
// On failure returns false with ec set to the reason (e.g. ENOENT for a missing folder, ENOSPC,
// EFBIG, EISDIR when path is a folder); the temporary file is removed and the old file is left
// as it was.
bool WriteFileAtomically(const std::string& path, std::string_view data, std::error_code& ec,
                         std::optional<mode_t> newFileMode = {});

}  // namespace qvx::platform
