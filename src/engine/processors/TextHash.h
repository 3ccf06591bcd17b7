// HashTextBytes: a fast 64-bit hash of a short text for the processors' in-memory lookup tables
// (host names, interned texts). Reads the text eight bytes at a time; never stored, so it may
// change freely. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qvx {

inline uint64_t HashTextBytes(std::string_view text) noexcept {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  uint64_t h = static_cast<uint64_t>(n) * kMultiplier;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word = 0;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  if (n > 0) {
    uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) {
      word |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  h *= 0xD6E8FEB86659FD93ULL;
  return h ^ (h >> 32);
}

}  // namespace qvx
