/*
 * Reads a file front to back through one descriptor the object owns: Open acquires it, Read
 * advances its position, and the destructor or the next Open closes it.
 */
#include "platform/SequentialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvx::platform {

CSequentialFile::~CSequentialFile() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CSequentialFile::Open(const std::string& path, std::error_code& ec) {
  ec.clear();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    return false;
  }
  struct stat st {};
  // Opening a folder read-only succeeds, so it is turned away here. If fstat fails, st is still
  // zeroed, S_ISDIR is false and errno is reported, taken before close can change it.
  if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ec = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                             : std::error_code(errno, std::generic_category());
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  m_size = static_cast<int64_t>(st.st_size);
  ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

std::optional<std::size_t> CSequentialFile::Read(char* buffer, std::size_t size,
                                                 std::error_code& ec) {
  ec.clear();
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // Only an interrupted read is repeated; a short count goes back as it is.
    if (errno != EINTR) {
      ec = std::error_code(errno, std::generic_category());
      return std::nullopt;
    }
  }
}

}  // namespace qvx::platform
