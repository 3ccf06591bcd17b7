/*
 * Splits a stored record into day, tag, key and values without copying, so the view is valid only
 * as long as the payload.
 */
#include "engine/StorageRecord.h"

#include <bit>

namespace qvx {

// Values are the processors' 8-byte items copied as they are; the stored form is little-endian.
static_assert(std::endian::native == std::endian::little,
              "storage record values are copied in their little-endian form");

int32_t ReadStoredInt32(const uint8_t* p) {
  // Widening to unsigned first keeps the top byte's shift out of the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

bool ParseStorageRecord(const uint8_t* payload, uint32_t length, bool withDay,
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
  // A record may end after its tag, without key or values.
  if (length == 4) return true;
  const uint8_t* rest = payload + 4;
  const uint32_t restLength = length - 4;
  const auto* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, restLength));
  if (nul == nullptr) return false;
  const auto valueBytes = static_cast<uint32_t>(rest + restLength - (nul + 1));
  // After "ab" and its NUL, 16 bytes give a count of 2, while 12 bytes are refused.
  if (valueBytes % 8 != 0) return false;
  record.key = reinterpret_cast<const char*>(rest);
  record.count = static_cast<int32_t>(valueBytes / 8);
  // The values start wherever the key ends, so they may be unaligned.
  record.values = record.count > 0 ? nul + 1 : nullptr;
  return true;
}

}  // namespace qvx
