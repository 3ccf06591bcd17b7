// Advisory locks on lock files (flock), and named locks that stand in for named mutexes other
// processes can test for. A lock held by a process that dies is released by the kernel.
// A FileLock object is used by one thread at a time; the free functions are thread-safe.
#pragma once

#include <cstdint>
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

// Whether another process holds an exclusive lock on the file at path. The file is opened
// read-only and never created, so a reader without write access to its folder can ask; a shared
// lock is taken without waiting and dropped at once.
enum class LockFileState { Missing, Free, Held, Unreadable };
LockFileState ProbeLockFile(const std::string& path);

// Makes sure folder exists as a folder of this user that nobody else may enter (mode 0700,
// created so when missing; an existing one must not be a link, must belong to this user and
// must not be open to group or others). False with ec set otherwise.
bool PreparePrivateFolder(const std::string& folder, std::error_code& ec);
// The same with the user that must own the folder given.
bool PreparePrivateFolder(const std::string& folder, uint32_t owner, std::error_code& ec);

// Makes sure folder exists as a folder that every user may enter but only root may change
// (mode 0755, created so when missing; an existing one must not be a link, must belong to owner
// and must not be writable by group or others). False with ec set otherwise.
bool PrepareSystemFolder(const std::string& folder, uint32_t owner, std::error_code& ec);

// What decides where a process keeps its named locks. OfThisProcess() gives the running
// process's facts; tests put folders of their own in the roots and stand in for other users.
struct NamedLockPlace {
  uint32_t uid = 0;                       // the user: root (0) keeps its locks in the system folder
  uint32_t owner = 0;                     // the user that must own the folder: the process's own
  std::optional<std::string> runtimeDir;  // $XDG_RUNTIME_DIR
  std::string systemRoot = "/run";        // root's folder is <systemRoot>/quorvex
  std::string tmpRoot = "/tmp";           // otherwise <tmpRoot>/quorvex-<uid>

  static NamedLockPlace OfThisProcess();
};

// The folder of the named locks, ending with '/', made when missing:
// - root, when runtimeDir is missing, not absolute, or root's login folder "/run/user/0":
//   <systemRoot>/quorvex/, prepared with PrepareSystemFolder, so a root service started
//   without XDG_RUNTIME_DIR and root's programs in any shell meet in one folder that no other
//   user can create first;
// - otherwise <runtimeDir>/quorvex/ when runtimeDir is absolute, else
//   <tmpRoot>/quorvex-<uid>/, prepared with PreparePrivateFolder.
// Empty with ec set when the folder is refused or cannot be made.
std::optional<std::string> NamedLockFolder(const NamedLockPlace& place, std::error_code& ec);
// The same for the running process.
std::optional<std::string> NamedLockFolder(std::error_code& ec);

// The lock file of a named lock: the folder above and the name, in which every byte other than
// letters, digits, '.', '_' and '-' is written as '%' and two hex digits, followed by ".lock"
// ("{E17E}-Quorvex" -> "%7BE17E%7D-Quorvex.lock"). Distinct names give distinct files.
std::optional<std::string> NamedLockPath(std::string_view name, std::error_code& ec);

}  // namespace qvx::platform
