// HashLogText: the hash of every in-memory hash table whose keys can come from a log (pages,
// hosts, users, queries, referrers, agents): XXH3 keyed with a secret drawn from the kernel's
// generator once per process, so nobody who writes requests into a log can choose texts that
// all land in one slot. The values differ from run to run: they are never stored, and nothing
// written may follow their order. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace qvx {

struct LogHashSecret {
  static constexpr std::size_t kSize = 192;  // XXH3's own default secret size
  alignas(64) unsigned char bytes[kSize];
};

// Fills a secret with random bytes (from the clock and addresses when the kernel's generator
// cannot be read, which still differs from process to process).
LogHashSecret MakeLogHashSecret() noexcept;

// The process's secret, made on first use.
inline const LogHashSecret& ProcessLogHashSecret() noexcept {
  static const LogHashSecret secret = MakeLogHashSecret();
  return secret;
}

inline uint64_t HashLogText(std::string_view text) noexcept {
  static_assert(LogHashSecret::kSize >= XXH3_SECRET_SIZE_MIN);
  return XXH3_64bits_withSecret(text.data(), text.size(), ProcessLogHashSecret().bytes,
                                LogHashSecret::kSize);
}

// For standard containers keyed by log texts; takes texts and views alike (transparent).
struct LogTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(HashLogText(text));
  }
};

}  // namespace qvx
