// The system resolver behind IHostResolver: getnameinfo over an AF_INET socket address.
#include "platform/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace qvx::platform {

namespace {

class CSystemHostResolver final : public IHostResolver {
 public:
  bool ReverseLookup(uint32_t address, std::string& name) override {
    name.clear();
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = 0;
    // The hit record holds the first octet in the lowest byte: in memory that is network order
    // on a little-endian machine; rebuild it portably from the octets.
    const uint8_t octets[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address >> 16),
                               static_cast<uint8_t>(address >> 24)};
    std::memcpy(&socketAddress.sin_addr.s_addr, octets, 4);
    char host[1025];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, host,
                    sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
      return false;
    }
    name = host;
    return true;
  }
};

}  // namespace

IHostResolver& SystemHostResolver() {
  static CSystemHostResolver resolver;
  return resolver;
}

}  // namespace qvx::platform
