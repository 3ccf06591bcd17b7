// Reverse name lookup of IPv4 client addresses (getnameinfo with NI_NAMEREQD: an address
// without a name fails). The reverse-DNS pass calls it through IHostResolver so tests can put a
// resolver of their own in its place. Thread rule: ReverseLookup may be called from many threads
// at once.
#pragma once

#include <cstdint>
#include <string>

namespace qvx::platform {

class IHostResolver {
 public:
  virtual ~IHostResolver() = default;
  // The host name of an IPv4 address given as the hit record holds it (first octet in the lowest
  // byte). False, with name emptied, when the address has no name or the lookup fails.
  virtual bool ReverseLookup(uint32_t address, std::string& name) = 0;
};

// The system's resolver (hosts file, DNS, as the name-service switch says). Lives as long as
// the process.
IHostResolver& SystemHostResolver();

}  // namespace qvx::platform
