// Advisory locks on lock files (flock), and named locks that stand in for named mutexes other
// processes can test for. A lock held by a process that dies is released by the kernel.
// A FileLock object is used by one thread at a time; the free functions are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qvx::platform {

// An flock on one open lock file. Locks conflict between FileLock objects even inside one
// process (each object has its own open file).
class FileLock {
 public:
  enum class Mode { Shared, Exclusive };
  enum class Wait { No, Yes };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the lock file at path (created with mode 0600 when missing; a symbolic link is refused)
  // and locks it, releasing any lock this object held before. With Wait::No a lock held by
  // someone else fails at once with ec = std::errc::operation_would_block. False with ec set on
  // any failure; the object then holds nothing.
  bool Lock(const std::string& path, Mode mode, Wait wait, std::error_code& ec);
  // Releases the lock and closes the file; the file itself stays.
  void Unlock();
  bool IsLocked() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Makes sure folder exists as a folder of this user that nobody else may enter (mode 0700,
// created so when missing; an existing one must not be a link, must belong to this user and
// must not be open to group or others). False with ec set otherwise.
bool PreparePrivateFolder(const std::string& folder, std::error_code& ec);

// The folder of the named locks, ending with '/': $XDG_RUNTIME_DIR/quorvex/ when that variable
// holds an absolute path, else /tmp/quorvex-<uid>/; prepared with PreparePrivateFolder.
std::optional<std::string> NamedLockFolder(std::error_code& ec);

// The lock file of a named lock: the folder above and the name, in which every byte other than
// letters, digits, '.', '_' and '-' is written as '%' and two hex digits, followed by ".lock"
// ("{E17E}-Quorvex" -> "%7BE17E%7D-Quorvex.lock"). Distinct names give distinct files.
std::optional<std::string> NamedLockPath(std::string_view name, std::error_code& ec);

}  // namespace qvx::platform
