/*
 * Passes single packets between processes through a Unix-domain socket file. SendLocalPacket makes
 * a fresh connection for its packet, while LocalListener keeps one listening descriptor from
 * Listen to Close and takes at most one connection per AcceptPacket call. SOCK_SEQPACKET keeps
 * packet boundaries, so neither side frames or reassembles bytes. m_fd is -1 while not listening,
 * and AcceptPacket then returns empty at once.
 */
#include "platform/ipc/LocalSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qvx::platform {

bool SendLocalPacket(const std::string& path, std::string_view bytes, int timeoutMs,
                     std::error_code& ec) {
  ec.clear();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the ending zero, which the zeroed address supplies. On Linux an
  // empty path or a leading NUL would name an abstract socket instead of a file, so these get the
  // same error as a path that is too long.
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
  // 1500 ms becomes 1 s and 500000 microseconds. A zero timeval means no time limit to the socket.
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  int error = 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) error = errno;
  if (error == 0) {
    int result;
    do {
      result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    // An expired send time-out shows up as EAGAIN here, so it is translated for the caller.
    if (result != 0) error = errno == EAGAIN || errno == EINPROGRESS ? ETIMEDOUT : errno;
  }
  if (error == 0) {
    ssize_t sent;
    do {
      // Without MSG_NOSIGNAL, a listener that has closed the connection would raise SIGPIPE, which
      // by default ends the process; with it the send fails with EPIPE.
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

LocalListener::~LocalListener() { Close(); }

bool LocalListener::Listen(const std::string& path, std::error_code& ec) {
  ec.clear();
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path ||
      path.find('\0') != std::string::npos) {
    ec = std::make_error_code(std::errc::filename_too_long);
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  // A file left by a process that died; the caller's lock says no live listener owns it.
  (void)::unlink(path.c_str());
  // Mode 0600 right after binding; the caller's folder keeps others out meanwhile (the umask is
  // the process's, so it is not touched while other threads may create files).
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // If bind fails, the || below stops there and this saved value is reported; otherwise errno
  // comes from the chmod or listen that failed.
  const int bindError = errno;
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    ec.assign(bound != 0 ? bindError : errno, std::generic_category());
    ::close(fd);
    // Only after a successful bind is the file at path this call's own to remove.
    if (bound == 0) (void)::unlink(path.c_str());
    return false;
  }
  // Set only once everything has worked, so Close never unlinks a path that this object did not
  // bind.
  m_fd = fd;
  m_path = path;
  return true;
}

std::optional<std::string> LocalListener::AcceptPacket(
    std::size_t maxBytes, int timeoutMs, const std::function<bool(uint32_t uid)>& allowPeer) {
  if (m_fd < 0) return std::nullopt;
  // The listener is non-blocking, so this returns at once when no connection waits. The accepted
  // socket is non-blocking too, which leaves poll as the one place that waits for the peer.
  const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> packet;
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel supplies the peer's uid, and allowPeer judges it before any byte is read.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
      allowPeer(peer.uid)) {
    pollfd wait{fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && (wait.revents & POLLIN) != 0) {
      // The extra byte reveals an oversized packet: with maxBytes 4, a packet of 9 bytes arrives
      // as 5, and the socket discards the rest.
      std::vector<char> buffer(maxBytes + 1);
      ssize_t got;
      do {
        got = ::recv(fd, buffer.data(), buffer.size(), 0);
      } while (got < 0 && errno == EINTR);
      // Zero means an empty packet or a peer that closed without sending; both leave packet empty.
      if (got > 0) packet.emplace(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return packet;
}

// Does nothing when not listening, so Listen and the destructor can call it in any state.
void LocalListener::Close() {
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
  (void)::unlink(m_path.c_str());
  m_path.clear();
}

}  // namespace qvx::platform
