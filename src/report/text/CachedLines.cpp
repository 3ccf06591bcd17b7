#include "report/text/CachedLines.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

// Blocks start small (most items are a handful of lines) and double up to this size; a longer
// line gets a block of its own size.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 64 * 1024;
// A line's length is stored in front of it, 7 bits a byte, low bits first; the high bit of a
// byte says that another follows.
constexpr std::size_t kMaxLengthBytes = 10;

std::size_t LengthBytes(std::size_t length) {
  std::size_t n = 1;
  while (length >= 0x80) {
    length >>= 7;
    ++n;
  }
  return n;
}

}  // namespace

void CCachedLines::Append(std::string_view line) {
  const std::size_t need = LengthBytes(line.size()) + line.size();
  if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < need) {
    const std::size_t next =
        m_blocks.empty() ? kFirstBlock : std::min(m_blocks.back().capacity * 2, kLargestBlock);
    Block block;
    block.capacity = std::max(next, need);
    block.data = std::make_unique_for_overwrite<char[]>(block.capacity);
    m_blocks.push_back(std::move(block));
  }
  Block& block = m_blocks.back();
  char* out = block.data.get() + block.used;
  std::size_t length = line.size();
  while (length >= 0x80) {
    *out++ = static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  *out++ = static_cast<char>(length);
  if (!line.empty()) std::memcpy(out, line.data(), line.size());
  block.used += need;
  ++m_count;
}

std::size_t CCachedLines::GetCapacity() const {
  std::size_t total = 0;
  for (std::size_t i = m_first; i < m_blocks.size(); ++i) total += m_blocks[i].capacity;
  return total;
}

std::string_view CCachedLines::ReadLine(Block& block) {
  const char* in = block.data.get() + block.read;
  std::size_t length = 0;
  for (std::size_t shift = 0, i = 0; i < kMaxLengthBytes; ++i, shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  const std::string_view line(in, length);
  block.read = static_cast<std::size_t>(in - block.data.get()) + length;
  return line;
}

}  // namespace qvx
