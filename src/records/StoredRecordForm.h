// The stored byte forms of StoredVisitRecord (72 bytes) and StoredHitRecord (96 bytes):
// little-endian fields, texts as their numbers in the day's string table (0 for none).
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "records/StoredRecords.h"

namespace qvx {

inline constexpr std::size_t kStoredVisitSize = 72;
inline constexpr std::size_t kStoredHitSize = 96;

// The number of a text in the string table: 0 for null (the string table belongs to the
// writer of the raw data).
using TextNumberOf = std::function<uint32_t(const char* text)>;
// The text of a number: null for 0 and for a number the table does not hold.
using TextOfNumber = std::function<const char*(uint32_t number)>;

// A visit, stored:
//   offset  0  4  0                       32  4  visitor key (text)
//           4  4  0                       36  4  country (text)
//           8  4  first hit time          40  4  city (text)
//          12  4  last hit time           44  4  region (text)
//          16  4  referrer (text)         48  4  organization (text)
//          20  4  search engine (text)    52  4  entry page (text)
//          24  4  search phrase (text)    56  4  exit page (text)
//          28  4  search ranking          60  4  client address (IPv4, first octet lowest)
//          64  1  spider visit  65  1  continuation  66  6  0
void EncodeStoredVisit(const StoredVisitRecord& visit, const TextNumberOf& numberOf,
                       std::span<uint8_t, kStoredVisitSize> out);
// False when a text number is not in the table (that text reads as none); the other fields
// are read whatever they hold.
bool DecodeStoredVisit(std::span<const uint8_t, kStoredVisitSize> in, const TextOfNumber& textOf,
                       StoredVisitRecord& visit);

// A hit, stored:
//   offset  0  4  time                    48  4  HTTP status
//           4  4  path (text)             52  4  file kind
//           8  4  user (text)             56  4  Windows status
//          12  4  referrer (text)         60  4  0
//          16  4  user agent (text)       64  8  bytes sent
//          20  4  method (text)           72  8  time taken (ms)
//          24  4  virtual host (text)     80  4  view duration
//          28  4  query (text)            84  1  spider hit  85  1  other day  86  2  0
//          32  4  browser (text)          88  4  device type (text)
//          36  4  operating system (text) 92  4  server port
//          40  4  spider (text)
//          44  4  server (text)
void EncodeStoredHit(const StoredHitRecord& hit, const TextNumberOf& numberOf,
                     std::span<uint8_t, kStoredHitSize> out);
bool DecodeStoredHit(std::span<const uint8_t, kStoredHitSize> in, const TextOfNumber& textOf,
                     StoredHitRecord& hit);

}  // namespace qvx
