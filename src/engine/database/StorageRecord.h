// The storage record every processor writes into its day streams: [day] tag [key NUL] [values].
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <cstring>

namespace qvx {

// One processor storage record as stored: [day] tag [key NUL] [count 8-byte values], each
// number little-endian. Day 2024-03-27, tag 3, key "k1", values 5 and -1:
//   80 61 03 66  03 00 00 00  6b 31 00  05 00 00 00 00 00 00 00  ff ff ff ff ff ff ff ff
// The payload says nothing of which parts it has: a processor reads its records with a day
// exactly when it wrote them with one.
struct StorageRecordView {
  int32_t day = 0;
  int32_t tag = 0;
  const char* key = nullptr;        // null when the record has only its tag
  const uint8_t* values = nullptr;  // unaligned; read with StorageValue; null when count is 0
  int32_t count = 0;
};

// The signed 32-bit little-endian number at p.
inline int32_t ReadStoredInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

// Reads a payload (withDay: it begins with the day). False when it is too short for its day
// (4 bytes or less) or tag, when the text after the tag has no NUL, or when the bytes after the
// NUL are not a multiple of 8. The view points into the payload. Inline: processors read
// millions of records through it.
inline bool ParseStorageRecord(const uint8_t* payload, uint32_t length, bool withDay,
                               StorageRecordView& record) {
  record = StorageRecordView{};
  if (withDay) {
    if (length <= 4) return false;
    record.day = ReadStoredInt32(payload);
    payload += 4;
    length -= 4;
  }
  if (length < 4) return false;
  record.tag = ReadStoredInt32(payload);
  if (length == 4) return true;
  const uint8_t* rest = payload + 4;
  const uint32_t restLength = length - 4;
  const auto* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, restLength));
  if (nul == nullptr) return false;
  const auto valueBytes = static_cast<uint32_t>(rest + restLength - (nul + 1));
  if (valueBytes % 8 != 0) return false;
  record.key = reinterpret_cast<const char*>(rest);
  record.count = static_cast<int32_t>(valueBytes / 8);
  record.values = record.count > 0 ? nul + 1 : nullptr;
  return true;
}

// Value i of a value area (the area need not be aligned).
inline int64_t StorageValue(const uint8_t* values, int32_t i) {
  int64_t value;
  std::memcpy(&value, values + static_cast<std::size_t>(i) * 8, sizeof value);
  return value;
}

}  // namespace qvx
