/*
 * Fills a hash secret from the platform's random source or, when that reports failure, from mixed
 * clock readings and a stack address, so the caller gets a secret either way.
 */
#include "foundation/text/KeyedHash.h"

#include <chrono>
#include <cstring>

#include "platform/Guid.h"

namespace qvx {

LogHashSecret MakeLogHashSecret() noexcept {
  LogHashSecret secret{};
  if (platform::FillRandomBytes(secret.bytes, sizeof secret.bytes)) return secret;
  // splitmix64 over what differs between processes.
  uint64_t state =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<uintptr_t>(&secret) ^
      (static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 1);
  // The 192 bytes take exactly 24 words; a size that is no multiple of 8 would make the last copy
  // run past the array.
  for (std::size_t at = 0; at < sizeof secret.bytes; at += 8) {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    std::memcpy(secret.bytes + at, &z, 8);
  }
  return secret;
}

}  // namespace qvx
