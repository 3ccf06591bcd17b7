// CItemKey: the key text of one report-table item, built in a fixed 2,048-byte buffer and moved
// to its own allocation only when it grows to 2,048 bytes or more; EncodeSortableNumber for
// keys that sort by number. A key belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qvx {

// Bytes with a fixed role inside key texts.
inline constexpr char kKeyPairSeparator = '\x01';   // joins a main and a group key
inline constexpr char kKeyValueSeparator = '\x02';  // between the values of a multi-value key
inline constexpr char kKeyReplacement = '\x03';     // stands for a byte 1 or 2 of a text
inline constexpr char kKeyMissing = '\x04';         // alone: the key of a missing value
inline constexpr std::string_view kMissingKey{"\x04", 1};

// A key is at most this long inside its buffer (one byte is kept for the terminator).
inline constexpr std::size_t kItemKeyBufferSize = 2048;

// A NUL-terminated byte string. Empty means "no key": the record is not counted.
class CItemKey {
 public:
  CItemKey() { m_buf[0] = '\0'; }
  CItemKey(const CItemKey&) = delete;
  CItemKey& operator=(const CItemKey&) = delete;

  void Clear() noexcept {
    m_size = 0;
    m_buf[0] = '\0';
    if (m_onHeap) {
      m_heap.clear();
      m_onHeap = false;
    }
  }
  void Assign(std::string_view text) {
    Clear();
    Append(text);
  }
  void Append(std::string_view text);
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // Cuts the key to its first size bytes (size not above Size()).
  void Resize(std::size_t size) noexcept;
  // Replaces the last byte (the key must not be empty).
  void SetLast(char c) noexcept { Data()[m_size - 1] = c; }

  std::size_t Size() const noexcept { return m_size; }
  bool IsEmpty() const noexcept { return m_size == 0; }
  // True once the key has grown to kItemKeyBufferSize bytes or more.
  bool IsOnHeap() const noexcept { return m_onHeap; }
  std::string_view View() const noexcept { return {Data(), m_size}; }
  const char* CStr() const noexcept { return m_onHeap ? m_heap.c_str() : m_buf; }

  // The byte rule applied to every finished key: a byte 1 that is not the last byte becomes
  // byte 3, and so does a byte 2 that is not the last byte unless the key is a multi-value key
  // (its byte 2 separates values). A heap key that ends up empty is freed.
  void ApplyByteRules(bool multiValue) noexcept;

 private:
  char* Data() noexcept { return m_onHeap ? m_heap.data() : m_buf; }
  const char* Data() const noexcept { return m_onHeap ? m_heap.data() : m_buf; }

  char m_buf[kItemKeyBufferSize];
  std::size_t m_size = 0;
  std::string m_heap;
  bool m_onHeap = false;
};

// Appends value as length bytes, most significant first, each 10 + one base-100 digit; the
// positions in front of the highest digit are 10, so equal-length texts sort as the numbers do.
// 2024 in 3 bytes gives 10, 30, 34. Digits above the length are dropped; negative values count
// as 0.
void EncodeSortableNumber(int64_t value, int32_t length, CItemKey& out);
// The number such a text encodes (bytes below 10 or above 109 count as 0 digits).
int64_t DecodeSortableNumber(std::string_view text) noexcept;

}  // namespace qvx
