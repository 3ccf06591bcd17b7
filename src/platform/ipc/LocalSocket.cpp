#include "platform/ipc/LocalSocket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvx::platform {

bool SendLocalPacket(const std::string& path, std::string_view bytes, int timeoutMs,
                     std::error_code& ec) {
  ec.clear();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path ||
      path.find('\0') != std::string::npos) {
    ec = std::make_error_code(std::errc::filename_too_long);
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  // The send time-out of a Unix-domain socket also bounds a blocking connect that waits for room
  // in the listener's queue.
  timeval limit{};
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  int error = 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) error = errno;
  if (error == 0) {
    int result;
    do {
      result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) error = errno == EAGAIN || errno == EINPROGRESS ? ETIMEDOUT : errno;
  }
  if (error == 0) {
    ssize_t sent;
    do {
      sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      error = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
    } else if (static_cast<std::size_t>(sent) != bytes.size()) {
      error = EMSGSIZE;
    }
  }
  ::close(fd);
  if (error != 0) {
    ec.assign(error, std::generic_category());
    return false;
  }
  return true;
}

}  // namespace qvx::platform
