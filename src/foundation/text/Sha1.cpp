/*
 * Computes SHA-1 piece by piece and applies it to the start of a file. Update counts the message
 * bits, keeps an incomplete block in m_block and hands full 64-byte blocks to Transform, which
 * folds them into m_state. Final pads by calling Update itself, then copies the state into digest.
 * Sha1OfFileHead runs one hasher over bytes it has read beforehand.
 */
#include "foundation/text/Sha1.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/WholeFile.h"

namespace qvx {

namespace {

constexpr uint32_t Rotl(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

// Overwrites memory in a way the compiler cannot drop as a dead store.
void Wipe(void* data, std::size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size-- > 0) *p++ = 0;
}

}  // namespace

Sha1Hasher::~Sha1Hasher() {
  Wipe(m_state, sizeof m_state);
  Wipe(m_block, sizeof m_block);
}

void Sha1Hasher::Reset() {
  m_state[0] = 0x67452301u;
  m_state[1] = 0xEFCDAB89u;
  m_state[2] = 0x98BADCFEu;
  m_state[3] = 0x10325476u;
  m_state[4] = 0xC3D2E1F0u;
  m_bitCount = 0;
}

void Sha1Hasher::Transform(const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
  m_state[4] += e;
  Wipe(w, sizeof w);
}

void Sha1Hasher::Update(std::size_t count, const void* bytes) {
  if (bytes == nullptr || count == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // The count is in bits: after 70 bytes it is 560, so 70 & 63 gives 6 bytes waiting in m_block.
  std::size_t used = static_cast<std::size_t>((m_bitCount >> 3) & 63);
  m_bitCount += static_cast<uint64_t>(count) << 3;
  if (used > 0) {
    const std::size_t take = std::min<std::size_t>(64 - used, count);
    std::memcpy(m_block + used, in, take);
    used += take;
    in += take;
    count -= take;
    if (used < 64) return;
    Transform(m_block);
  }
  // m_block holds nothing pending here, so full blocks are compressed straight from the caller's
  // memory and the rest is stored from its start.
  while (count >= 64) {
    Transform(in);
    in += 64;
    count -= 64;
  }
  if (count > 0) std::memcpy(m_block, in, count);
}

void Sha1Hasher::Final() {
  // The padding below goes through Update and raises m_bitCount, so the message length must be
  // saved first.
  const uint64_t bits = m_bitCount;
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  const uint8_t pad80 = 0x80;
  Update(1, &pad80);
  // Zeros run up to byte 56 so that the 8 length bytes complete a block. A 3-byte message gets 52
  // zeros after the 0x80; a 56-byte one has no room left and gets 63, spilling into a second
  // block.
  const uint8_t zero = 0;
  while (((m_bitCount >> 3) & 63) != 56) Update(1, &zero);
  Update(8, length);
  for (int i = 0; i < 20; ++i) {
    // Byte 5, for example, is bits 16 to 23 of m_state[1], whatever the machine's byte order.
    digest[i] = static_cast<uint8_t>(m_state[i / 4] >> (24 - 8 * (i % 4)));
  }
  Wipe(m_state, sizeof m_state);
  Wipe(m_block, sizeof m_block);
  m_bitCount = 0;
}

bool Sha1Hasher::ReportHash(char* out) const {
  if (out == nullptr) return false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* p = out;
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    if (i > 0) *p++ = ' ';
    *p++ = kHex[digest[i] >> 4];
    *p++ = kHex[digest[i] & 15];
  }
  *p = '\0';
  return true;
}

bool Sha1OfFileHead(int64_t limit, int32_t& count, uint8_t* digest, const std::string& path,
                    bool keepTrailingZeros) {
  // Set before the checks so that each early return leaves the failure values behind.
  count = -1;
  if (digest != nullptr) std::memset(digest, 0, Sha1Hasher::kDigestSize);
  if (limit <= 0) return false;

  // A log file may be written by the server while we read it; a plain read-only open shares it.
  std::string bytes;
  std::error_code ec;
  // limit is positive here and capped, so the cast keeps its value.
  const std::size_t wanted = static_cast<std::size_t>(std::min(limit, kSha1FileHeadMax));
  if (!platform::ReadFileHead(path, wanted, bytes, ec)) return false;
  const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
  std::size_t got = bytes.size();

  if (!keepTrailingZeros) {
    while (got > 0 && head[got - 1] == 0) --got;
  }
  count = static_cast<int32_t>(got);
  Sha1Hasher hasher;
  hasher.Update(got, head);
  hasher.Final();
  if (digest != nullptr) std::memcpy(digest, hasher.digest.data(), Sha1Hasher::kDigestSize);
  return true;
}

}  // namespace qvx
