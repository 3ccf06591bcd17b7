// The geolocation answer of one address and the lookup interface through which code below log
// input (the filters) reaches the program's locator. Thread rule: as the implementation says
// (the program's locator serialises itself when multithreaded analysis is on).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

// The four texts of one address: NUL-terminated UTF-8, at most 127 bytes each.
struct IPGeoInfo {
  static constexpr std::size_t kTextSize = 128;
  char Country[kTextSize];
  char State[kTextSize];
  char City[kTextSize];
  char Org[kTextSize];
};
static_assert(sizeof(IPGeoInfo) == 4 * IPGeoInfo::kTextSize);

// Answers an IPv4 address with its country code, US state, city and organisation.
class IGeoIPLookup {
 public:
  virtual ~IGeoIPLookup() = default;
  // address: first octet in the least significant byte (as ParseIPv4 gives it). Fills all four
  // texts of info (empty where nothing is known; all empty for address 0). Never fails.
  virtual void Lookup(uint32_t address, IPGeoInfo& info) = 0;
};

}  // namespace qvx
