/*
 * Appends a record to a file, or reads the whole file, while holding an flock on that same file.
 * Once the open succeeds, both functions lock, transfer and close in that order, and keep the
 * first errno in a local variable that stops the later steps. The lock is advisory, so it holds
 * back only those who also take it.
 */
#include "platform/LockedAppend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qvx::platform {

bool AppendLocked(const std::string& path, std::string_view bytes, std::error_code& ec) {
  ec.clear();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  int error = result == 0 ? 0 : errno;
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    // A write may take only part of the bytes; the rest follows under the same lock, so no other
    // AppendLocked call gets in between.
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that returns 0 sets no errno, so EIO is reported instead of looping on.
      error = wrote < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Some file systems cannot flush (EINVAL); the record is written all the same.
  if (error == 0 && ::fdatasync(fd) != 0 && errno != EINVAL) error = errno;
  const bool ok = error == 0;
  if (!ok) ec.assign(error, std::generic_category());
  ::close(fd);  // releases the lock
  return ok;
}

bool ReadLocked(const std::string& path, std::string& bytes, std::error_code& ec) {
  ec.clear();
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  int result;
  do {
    result = ::flock(fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
  int error = result == 0 ? 0 : errno;
  char buffer[65536];
  while (error == 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);  // releases the lock
  if (error != 0) {
    bytes.clear();
    ec.assign(error, std::generic_category());
    return false;
  }
  return true;
}

}  // namespace qvx::platform
