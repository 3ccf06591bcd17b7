// Messages to another process of the machine over a Unix-domain packet socket (SOCK_SEQPACKET):
// the sender connects, sends one packet and closes. Safe on any thread (each call has its own
// socket).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qvx::platform {

// Sends bytes as one packet to the socket bound at path. Connecting and sending each give up
// after timeoutMs milliseconds (a listener whose queue stays full). False with ec set when the
// packet was not delivered: ENOENT or ECONNREFUSED when nothing listens at path, ETIMEDOUT on a
// time out, ENAMETOOLONG for a path longer than a socket address holds.
bool SendLocalPacket(const std::string& path, std::string_view bytes, int timeoutMs,
                     std::error_code& ec);

// The receiving side: a packet socket bound at a path (mode 0600), close-on-exec. Used by one
// thread.
class LocalListener {
 public:
  LocalListener() = default;
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Binds path and listens, removing any file at path first: call it only while holding the
  // lock that owns the path. False with ec set on failure.
  bool Listen(const std::string& path, std::error_code& ec);
  // Readable while a connection waits; -1 when not listening.
  int Descriptor() const { return m_fd; }
  // Takes one waiting connection and reads its one packet, waiting at most timeoutMs for it.
  // A peer whose uid allowPeer refuses is closed unread. Empty when no packet came (refused,
  // nothing or an empty packet within the wait, no connection waiting). A packet longer than
  // maxBytes is returned cut to maxBytes + 1 bytes, so the caller sees that it is too long.
  std::optional<std::string> AcceptPacket(std::size_t maxBytes, int timeoutMs,
                                          const std::function<bool(uint32_t uid)>& allowPeer);
  // Stops listening and removes the socket file.
  void Close();

 private:
  int m_fd = -1;
  std::string m_path;
};

}  // namespace qvx::platform
