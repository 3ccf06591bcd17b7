// Appending whole records to a file that other processes append to as well: each append is one
// write under an exclusive flock of the file, with O_APPEND, so records of different writers
// never interleave, and a reader under a shared flock never sees half a record. Safe on any
// thread (each call opens its own descriptor).
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace qvx::platform {

// Appends bytes to the file at path, creating it (mode 0666 less the umask) when missing; a
// symbolic link as the last part of the path is refused. Waits for other writers' locks, writes
// everything, flushes it to the disk and releases the lock. False with ec set when the file
// cannot be opened or written; a failed write may leave part of the bytes at the end.
bool AppendLocked(const std::string& path, std::string_view bytes, std::error_code& ec);

// Reads the whole file at path into bytes under a shared flock, so appends made with
// AppendLocked are in it whole or not at all; waits while a writer holds the lock. False with ec
// set (and bytes empty) when the file cannot be opened, locked or read.
bool ReadLocked(const std::string& path, std::string& bytes, std::error_code& ec);

}  // namespace qvx::platform
