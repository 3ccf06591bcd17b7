/*
 * Gives the first start of a program a lock and a listening socket, and turns later starts into
 * short requests to that socket. The lock alone decides which role a start gets; the socket only
 * carries requests. Start runs Listen on a separate thread, and Stop wakes that thread through the
 * m_wake pipe and joins it before closing the descriptors it polls.
 */
#include "platform/ipc/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/ipc/LocalSocket.h"

namespace qvx::platform {

namespace {

constexpr char kActivateRequest[] = "activate";

// Resetting fd to -1 makes a second call harmless, so Stop can clean up after a Start that got
// only part of the way.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string SingleInstance::SocketPath(const std::string& lockPath) {
  const std::string_view suffix = ".lock";
  std::string base = lockPath;
  // "run/app.lock" gives "run/app.sock"; a path without the suffix simply gets ".sock" added.
  if (base.ends_with(suffix)) base.resize(base.size() - suffix.size());
  return base + ".sock";
}

SingleInstance::~SingleInstance() { Stop(); }

SingleInstance::Outcome SingleInstance::Start(std::string_view name,
                                              std::function<void()> onActivate, int timeoutMs,
                                              std::error_code& ec) {
  Stop();
  const std::optional<std::string> lockPath = NamedLockPath(name, ec);
  if (!lockPath) return Outcome::kFailed;
  const std::string socketPath = SocketPath(*lockPath);
  if (!m_lock.Lock(*lockPath, FileLock::Mode::Exclusive, FileLock::Wait::No, ec)) {
    // Only this error means that another instance holds the lock. Any other one says nothing about
    // a running instance and is passed on.
    if (ec != std::errc::operation_would_block) return Outcome::kFailed;
    std::error_code sendEc;
    SendLocalPacket(socketPath, kActivateRequest, timeoutMs, sendEc);
    ec.clear();
    return Outcome::kActivated;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof(address.sun_path)) {
    ec = std::make_error_code(std::errc::filename_too_long);
    m_lock.Unlock();
    return Outcome::kFailed;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Holding the lock, any socket file there is left over from an instance that ended.
  ::unlink(socketPath.c_str());
  m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0 ||
      ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listener, 4) != 0) {
    // errno is stored before Stop, whose own system calls could overwrite it.
    ec = std::error_code(errno, std::generic_category());
    Stop();
    return Outcome::kFailed;
  }
  m_socketPath = socketPath;
  // Must be set before the thread starts, because Listen reads it without a lock.
  m_onActivate = std::move(onActivate);
  m_thread =
      std::thread([this, listener = m_listener, wake = m_wake[0]] { Listen(listener, wake); });
  return Outcome::kFirst;
}

void SingleInstance::Listen(int listener, int wake) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the listener, so a stop wins over requests still in the queue.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const bool sameUser = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                          credentials.uid == ::getuid();
    char buffer[32] = {};
    pollfd readable{peer, POLLIN, 0};
    ssize_t got = -1;
    // The wait is limited to one second so that a silent peer cannot hold the thread for good;
    // Stop may have to wait that long in its join.
    if (sameUser && ::poll(&readable, 1, 1000) > 0) got = ::recv(peer, buffer, sizeof(buffer), 0);
    CloseFd(peer);
    // The length is compared first, so a got of -1 never reaches memcmp as a size. A longer packet
    // cannot match its 8 bytes.
    if (got == static_cast<ssize_t>(std::strlen(kActivateRequest)) &&
        std::memcmp(buffer, kActivateRequest, got) == 0 && m_onActivate) {
      // The callback must not call Stop, which would make this thread join itself.
      m_onActivate();
    }
  }
}

void SingleInstance::Stop() {
  if (m_thread.joinable()) {
    const char byte = 0;
    // The byte is never read; its presence in the pipe is what ends the poll in Listen.
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
  }
  if (!m_socketPath.empty()) ::unlink(m_socketPath.c_str());
  m_socketPath.clear();
  CloseFd(m_listener);
  CloseFd(m_wake[0]);
  CloseFd(m_wake[1]);
  // The lock goes last: while it is held no other instance can bind the path, so the unlink above
  // cannot remove a successor's socket.
  m_lock.Unlock();
}

}  // namespace qvx::platform
