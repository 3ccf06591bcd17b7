// Messages to another process of the machine over a Unix-domain packet socket (SOCK_SEQPACKET):
// the sender connects, sends one packet and closes. Safe on any thread (each call has its own
// socket).
#pragma once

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

}  // namespace qvx::platform
