// SHA-1 digests of memory and of the head of a file (used to recognise a log file seen before
// and for the web-server users' password hashes). A Sha1Hasher is used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx {

// The state of one SHA-1 digest. Use: Reset (the constructor does it), Update any number of
// times, Final, then read digest. Final wipes the working state, so Reset must be called before
// the object hashes again.
class Sha1Hasher {
 public:
  static constexpr std::size_t kDigestSize = 20;
  // Size of the buffer ReportHash needs: 20 groups of two hex digits, 19 blanks and the NUL.
  static constexpr std::size_t kReportSize = 60;

  Sha1Hasher() { Reset(); }
  ~Sha1Hasher();

  // Sets the standard initial chaining values and a bit count of 0.
  void Reset();
  // Adds count bytes; every completed 64-byte block is compressed at once. A null pointer adds
  // nothing.
  void Update(std::size_t count, const void* bytes);
  // Pads the message and leaves the 20-byte result in digest (the most significant byte of each
  // chaining word first), then wipes the chaining words, the count and the block.
  void Final();
  // Writes the digest as upper-case hex, two digits per byte with one blank between bytes
  // ("DA 39 A3 ..."), NUL-terminated, into out (at least kReportSize bytes). False, writing
  // nothing, when out is null.
  bool ReportHash(char* out) const;

  // The result of the last Final.
  std::array<uint8_t, kDigestSize> digest{};

 private:
  void Transform(const uint8_t* block);

  uint32_t m_state[5]{};
  uint64_t m_bitCount = 0;
  uint8_t m_block[64]{};
};

// The largest number of bytes Sha1OfFileHead reads.
inline constexpr int64_t kSha1FileHeadMax = 2048;

// SHA-1 of the first min(limit, 2048) bytes of the file at path. Unless keepTrailingZeros is set,
// zero bytes at the end of what was read are left out (a head of only zeros digests nothing).
// count receives the number of bytes digested and digest (when not null, 20 bytes) the result.
// Returns false, with count -1 and a zero digest, for a limit of 0 or less or a file that cannot
// be opened or read.
bool Sha1OfFileHead(int64_t limit, int32_t& count, uint8_t* digest, const std::string& path,
                    bool keepTrailingZeros);

}  // namespace qvx
