/*
 * Takes advisory flock locks on files and chooses the folder where named lock files live.
 * NamedLockPath chains the steps: OfThisProcess gathers the user and runtime folder,
 * NamedLockFolder picks and prepares a folder from them, and the name is encoded into a file name
 * there, ready for Lock or ProbeLockFile. A FileLock owns one descriptor, -1 meaning that no lock
 * is held; unlocking closes it and leaves the file in place.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qvx::platform {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace

FileLock::~FileLock() { Unlock(); }

FileLock::FileLock(FileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

bool FileLock::Lock(const std::string& path, Mode mode, Wait wait, std::error_code& ec) {
  // flock ties a lock to the open file, so locking the same path again without letting go first
  // could wait on this object's own lock. The old lock is therefore gone even when the new attempt
  // fails.
  Unlock();
  ec.clear();
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the lock
  // on; O_NOFOLLOW makes the open fail when path itself is a link.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
  if (wait == Wait::No) operation |= LOCK_NB;
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // errno is read before close can overwrite it. With Wait::No, a lock held elsewhere arrives as
    // operation_would_block, which callers can tell from real errors.
    ec =
        errno == EWOULDBLOCK ? std::make_error_code(std::errc::operation_would_block) : LastError();
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

LockFileState ProbeLockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? LockFileState::Missing : LockFileState::Unreadable;
  int result;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  // The probe asks for a shared lock, so Held means an exclusive holder; a file with only shared
  // holders reports Free.
  const LockFileState state = result == 0 ? LockFileState::Free
                              : errno == EWOULDBLOCK ? LockFileState::Held
                                                     : LockFileState::Unreadable;
  ::close(fd);
  return state;
}

void FileLock::Unlock() {
  if (m_fd >= 0) {
    ::close(m_fd);  // closing the only descriptor of the open file releases its flock
    m_fd = -1;
  }
}

// True when folder is a real folder (not a link) of owner with none of the forbidden mode bits;
// else false with ec set.
bool IsFolderOf(const std::string& folder, uint32_t owner, mode_t forbidden, std::error_code& ec) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    ec = LastError();
    return false;
  }
  // lstat reports a link as a link, so it fails S_ISDIR. A folder of mode 0755 passes a mask of
  // 022 but fails 077, which leaves 055.
  if (!S_ISDIR(st.st_mode) || st.st_uid != owner || (st.st_mode & forbidden) != 0) {
    ec = std::make_error_code(std::errc::permission_denied);
    return false;
  }
  return true;
}

bool PreparePrivateFolder(const std::string& folder, std::error_code& ec) {
  return PreparePrivateFolder(folder, ::getuid(), ec);
}

bool PreparePrivateFolder(const std::string& folder, uint32_t owner, std::error_code& ec) {
  ec.clear();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    ec = LastError();
    return false;
  }
  // The folder may have been there before us: only a real folder of our own that nobody else
  // can write into is safe for lock files (another user could otherwise pre-create them).
  return IsFolderOf(folder, owner, 077, ec);
}

bool PrepareSystemFolder(const std::string& folder, uint32_t owner, std::error_code& ec) {
  ec.clear();
  // Only a folder created here has its mode set; one already there is merely checked.
  if (::mkdir(folder.c_str(), 0755) == 0) {
    // mkdir applies the umask; the folder must be open to every user's programs.
    if (::chmod(folder.c_str(), 0755) != 0) {
      ec = LastError();
      return false;
    }
  } else if (errno != EEXIST) {
    ec = LastError();
    return false;
  }
  return IsFolderOf(folder, owner, 022, ec);
}

NamedLockPlace NamedLockPlace::OfThisProcess() {
  NamedLockPlace place;
  place.uid = ::getuid();
  place.owner = ::getuid();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) place.runtimeDir = runtime;
  return place;
}

std::optional<std::string> NamedLockFolder(const NamedLockPlace& place, std::error_code& ec) {
  std::string runtime;
  if (place.runtimeDir && !place.runtimeDir->empty() && (*place.runtimeDir)[0] == '/') {
    runtime = *place.runtimeDir;
    while (runtime.size() > 1 && runtime.back() == '/') runtime.pop_back();
  }
  // Root shares the system-wide folder unless its runtime folder is set to another absolute path.
  // User 1000 with "/run/user/1000/" gets "/run/user/1000/quorvex/".
  if (place.uid == 0 && (runtime.empty() || runtime == "/run/user/0")) {
    const std::string folder = place.systemRoot + "/quorvex";
    if (!PrepareSystemFolder(folder, place.owner, ec)) return std::nullopt;
    return folder + "/";
  }
  const std::string folder = runtime.empty()
                                 ? place.tmpRoot + "/quorvex-" + std::to_string(place.uid)
                                 : (runtime == "/" ? "" : runtime) + "/quorvex";
  if (!PreparePrivateFolder(folder, place.owner, ec)) return std::nullopt;
  return folder + "/";
}

std::optional<std::string> NamedLockFolder(std::error_code& ec) {
  return NamedLockFolder(NamedLockPlace::OfThisProcess(), ec);
}

std::optional<std::string> NamedLockPath(std::string_view name, std::error_code& ec) {
  std::optional<std::string> folder = NamedLockFolder(ec);
  if (!folder) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path = *folder;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (plain) {
      path += ch;
    } else {
      // Encoding '/' keeps the name inside the folder, and encoding '%' itself keeps different
      // names apart: "a b/c" becomes "a%20b%2Fc.lock".
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 15];
    }
  }
  return path + ".lock";
}

}  // namespace qvx::platform
