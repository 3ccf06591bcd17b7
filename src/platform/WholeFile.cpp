/*
 * Loads a file's bytes into a string. Both public functions go through ReadFrom, which opens the
 * path, turns folders away and hands the descriptor to the ReadInto loop; they differ in the byte
 * limit and the open flags. The outcome travels in ec, and a set ec also means that data is
 * emptied.
 */
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qvx::platform {

namespace {

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// Reads from fd into data until the end or until data holds limit bytes.
bool ReadInto(int fd, std::size_t limit, std::string& data, std::error_code& ec) {
  char buffer[65536];
  while (data.size() < limit) {
    // The request never exceeds what the limit leaves: with a limit of 100000, a full read of
    // 65536 bytes is followed by one for at most 34464.
    const std::size_t want = std::min(sizeof buffer, limit - data.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n > 0) {
      data.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ec = LastError();
      return false;
    }
  }
  return true;
}

bool ReadFrom(const std::string& path, int extraFlags, std::size_t limit, std::string& data,
              std::error_code& ec) {
  data.clear();
  ec.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = LastError();
  } else if (S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
  } else {
    // The size only saves reallocations. Reading still runs to the end or the limit, so a file
    // that reports size 0 or grows meanwhile is read too.
    if (st.st_size > 0) {
      data.reserve(std::min(limit, static_cast<std::size_t>(st.st_size)));
    }
    ReadInto(fd, limit, data, ec);
  }
  ::close(fd);
  // A read that fails midway has already appended bytes; they are dropped here.
  if (ec) data.clear();
  return !ec;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& data, std::error_code& ec) {
  return ReadFrom(path, 0, std::string::npos, data, ec);
}

bool ReadFileHead(const std::string& path, std::size_t maxBytes, std::string& data,
                  std::error_code& ec) {
  return ReadFrom(path, O_NONBLOCK, maxBytes, data, ec);
}

}  // namespace qvx::platform
