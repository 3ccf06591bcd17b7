/*
 * Holds the longer parts of the item key text: growing from the fixed buffer to the heap, cutting,
 * and cleaning of reserved bytes, plus the number form whose byte order is the numeric order.
 * m_size is kept in step with whichever storage is in use, and every change leaves a terminator
 * behind the last byte. ApplyByteRules belongs at the end, when the key is complete.
 */
#include "tableengine/ItemKey.h"

#include <cstring>

namespace qvx {

void CItemKey::Append(std::string_view text) {
  if (text.empty()) return;
  if (!m_onHeap) {
    if (m_size + text.size() < kItemKeyBufferSize) {
      std::memcpy(m_buf + m_size, text.data(), text.size());
      m_size += text.size();
      m_buf[m_size] = '\0';
      return;
    }
    // The spare room lets a long key grow further without a new allocation each time.
    m_heap.reserve(m_size + text.size() + kItemKeyBufferSize);
    // The bytes so far must be copied before the buffer is given up; the new text is appended
    // below.
    m_heap.assign(m_buf, m_size);
    m_onHeap = true;
    m_buf[0] = '\0';
  }
  m_heap.append(text);
  m_size = m_heap.size();
}

void CItemKey::Resize(std::size_t size) noexcept {
  if (size >= m_size) return;
  m_size = size;
  if (m_onHeap) {
    m_heap.resize(size);
  } else {
    m_buf[size] = '\0';
  }
}

void CItemKey::ApplyByteRules(bool multiValue) noexcept {
  if (m_size == 0) {
    Clear();
    return;
  }
  char* data = Data();
  // Most keys hold neither byte: eight bytes at a time find out (a byte of b ^ 0x01... or
  // b ^ 0x02... is zero exactly where b holds byte 1 or 2).
  bool marked = false;
  // A cut visitor path ends in byte 1 as its mark, so that byte must survive.
  const std::size_t checked = m_size - 1;  // the last byte is never replaced
  std::size_t i = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  for (; i + 8 <= checked; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    const uint64_t a = word ^ kOnes;
    const uint64_t b = word ^ (kOnes * 2);
    if ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighs) {
      marked = true;
      break;
    }
  }
  for (; !marked && i < checked; ++i) {
    marked = data[i] == kKeyPairSeparator || data[i] == kKeyValueSeparator;
  }
  if (!marked) return;
  for (std::size_t at = 0; at < checked; ++at) {
    if (data[at] == kKeyPairSeparator || (data[at] == kKeyValueSeparator && !multiValue)) {
      data[at] = kKeyReplacement;
    }
  }
}

void EncodeSortableNumber(int64_t value, int32_t length, CItemKey& out) {
  if (length <= 0) return;
  uint64_t rest = value < 0 ? 0 : static_cast<uint64_t>(value);
  char bytes[32];
  const int32_t n = length > 32 ? 32 : length;
  for (int32_t i = n - 1; i >= 0; --i) {
    // Digits come lowest first, so the loop fills from the back; adding 10 keeps the bytes clear
    // of the reserved values 1 to 4.
    bytes[i] = static_cast<char>(10 + rest % 100);
    rest /= 100;
  }
  out.Append(std::string_view(bytes, static_cast<std::size_t>(n)));
}

int64_t DecodeSortableNumber(std::string_view text) noexcept {
  int64_t value = 0;
  for (const char c : text) {
    const int digit = static_cast<unsigned char>(c) - 10;
    value = value * 100 + ((digit >= 0 && digit < 100) ? digit : 0);
  }
  return value;
}

}  // namespace qvx
