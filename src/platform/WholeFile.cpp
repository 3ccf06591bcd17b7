#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvx::platform {

bool ReadWholeFile(const std::string& path, std::string& data, std::error_code& ec) {
  data.clear();
  ec.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = std::error_code(errno, std::generic_category());
  } else if (S_ISDIR(st.st_mode)) {
    ec = std::make_error_code(std::errc::is_a_directory);
  } else {
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        ec = std::error_code(errno, std::generic_category());
        break;
      }
    }
  }
  ::close(fd);
  if (ec) data.clear();
  return !ec;
}

}  // namespace qvx::platform
