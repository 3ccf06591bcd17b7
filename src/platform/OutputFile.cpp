/*
 * Gathers data in a 256 KiB buffer and hands it to a descriptor in large writes. Create and Adopt
 * start a file, Write fills the buffer, and Flush and Close empty it through WriteOut. The first
 * failed write stays in m_error and blocks further writes until Adopt clears it, so a caller may
 * skip the result of each Write and check Close alone.
 */
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/WholeFile.h"

namespace qvx::platform {
namespace {

// Large enough that a report of hundreds of megabytes costs few system calls.
constexpr std::size_t kBufferSize = 1 << 18;

}  // namespace

int OpenOutputFile(const std::string& path, std::error_code& ec) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) ec = std::error_code(errno, std::generic_category());
  return fd;
}

bool CopyToOutputFile(const std::string& source, const std::string& target, std::error_code& ec) {
  std::string data;
  // The source is in memory before Create empties the target, so an unreadable source leaves an
  // existing target untouched.
  if (!ReadWholeFile(source, data, ec)) return false;
  COutputFile file;
  if (!file.Create(target, ec)) return false;
  file.Write(data);
  if (!file.Close()) {
    ec = file.Error();
    return false;
  }
  return true;
}

COutputFile::~COutputFile() {
  if (m_fd >= 0) Close();
}

bool COutputFile::Create(const std::string& path, std::error_code& ec) {
  if (m_fd >= 0) Close();
  const int fd = OpenOutputFile(path, ec);
  if (fd < 0) return false;
  Adopt(fd);
  return true;
}

void COutputFile::Adopt(int fd) {
  if (m_fd >= 0) Close();
  m_fd = fd;
  m_error.clear();
  m_buffer.clear();
  m_buffer.reserve(kBufferSize);
}

bool COutputFile::Write(std::string_view data) {
  if (m_fd < 0 || m_error) return false;
  if (m_buffer.size() + data.size() <= kBufferSize) {
    m_buffer.append(data);
    return true;
  }
  // Buffered bytes go out first to keep the order: with 200,000 held, 100,000 more would pass
  // 262,144, so the 200,000 are written and the 100,000 buffered.
  if (!Flush()) return false;
  if (data.size() >= kBufferSize) return WriteOut(data.data(), data.size());
  m_buffer.append(data);
  return true;
}

bool COutputFile::Flush() {
  if (m_fd < 0 || m_error) return false;
  const bool ok = WriteOut(m_buffer.data(), m_buffer.size());
  m_buffer.clear();
  return ok;
}

bool COutputFile::WriteOut(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = std::error_code(errno, std::generic_category());
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool COutputFile::Close() {
  if (m_fd < 0) return false;
  bool ok = !m_error && Flush();
  // The descriptor is closed even after a failure, but a close error is recorded only when nothing
  // failed before it.
  if (::close(m_fd) != 0 && ok) {
    m_error = std::error_code(errno, std::generic_category());
    ok = false;
  }
  m_fd = -1;
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  return ok;
}

}  // namespace qvx::platform
