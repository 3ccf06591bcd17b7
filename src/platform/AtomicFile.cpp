#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace qvx::platform {

namespace {

std::error_code LastErrno() { return std::error_code(errno, std::generic_category()); }

// Closes the descriptor and removes the temporary file unless Release() was called, so every
// failure path leaves nothing behind.
class TempFileGuard {
 public:
  TempFileGuard() = default;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  void Set(int fd, std::string path) {
    m_fd = fd;
    m_path = std::move(path);
  }
  int Fd() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  // Closes the descriptor, reporting a failed close (some file systems report write errors only
  // there).
  bool Close(std::error_code& ec) {
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
      ec = LastErrno();
      return false;
    }
    return true;
  }
  void Release() { m_path.clear(); }

 private:
  int m_fd = -1;
  std::string m_path;
};

// Follows a symbolic link so that the link itself stays and its target gets the new content.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // dangling link: replace the link itself
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// Creates a new, unique temporary file beside target, named as a hidden file so that folder
// listings by mask do not pick it up.
int CreateTempFile(const std::string& target, mode_t createMode, std::string& tempPath,
                   std::error_code& ec) {
  static std::atomic<unsigned> counter{0};
  const auto slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // A shortened base name keeps the temporary name within the file system's name limit.
  const std::string base =
      (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 120);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    tempPath = folder + "." + base + "." + std::to_string(::getpid()) + "." +
               std::to_string(counter.fetch_add(1)) + "." +
               std::to_string(static_cast<unsigned long long>(stamp) % 1000000u) + ".tmp";
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      ec = LastErrno();
      return -1;
    }
  }
  ec = std::make_error_code(std::errc::file_exists);
  return -1;
}

bool WriteAll(int fd, std::string_view data, std::error_code& ec) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = LastErrno();
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Flushes the folder entry of the rename. Some file systems cannot sync a folder; the file's
// own data is already on disk then, so this is best effort.
void SyncFolder(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, std::error_code& ec,
                         std::optional<mode_t> newFileMode) {
  ec.clear();
  if (path.empty() || path.back() == '/') {
    ec = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  const std::string target = ResolveTarget(path);

  struct stat old {};
  bool exists = false;
  if (::stat(target.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) {
      ec = std::make_error_code(std::errc::is_a_directory);
      return false;
    }
    if (!S_ISREG(old.st_mode)) {
      // Renaming over a device, pipe or socket would replace that node, not write to it.
      ec = std::make_error_code(std::errc::invalid_argument);
      return false;
    }
    exists = true;
  } else if (errno != ENOENT) {
    ec = LastErrno();
    return false;
  }

  // A new file without a given mode is created 0666 so the kernel applies the umask; every
  // other file starts owner-only and gets its final mode before any data is written.
  const bool exactMode = exists || newFileMode.has_value();
  std::string tempPath;
  TempFileGuard temp;
  {
    int fd = CreateTempFile(target, exactMode ? 0600 : 0666, tempPath, ec);
    if (fd < 0) return false;
    temp.Set(fd, tempPath);
  }
  if (exactMode) {
    const mode_t mode = exists ? (old.st_mode & 07777) : *newFileMode;
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
      // Keeps the owner when the process may set it (e.g. root editing a user's file); an
      // ordinary user cannot, and the file then becomes theirs as with any editor.
      (void)::fchown(temp.Fd(), old.st_uid, old.st_gid);
    }
    if (::fchmod(temp.Fd(), mode) != 0) {
      ec = LastErrno();
      return false;
    }
  }
  if (!WriteAll(temp.Fd(), data, ec)) return false;
  if (::fsync(temp.Fd()) != 0) {
    ec = LastErrno();
    return false;
  }
  if (!temp.Close(ec)) return false;
  if (::rename(temp.Path().c_str(), target.c_str()) != 0) {
    ec = LastErrno();
    return false;
  }
  temp.Release();
  SyncFolder(target);
  return true;
}

}  // namespace qvx::platform
