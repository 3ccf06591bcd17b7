// The stored byte forms of StoredVisitRecord (72 bytes) and StoredHitRecord (96 bytes):
// little-endian fields, texts as their numbers in the day's string table (0 for none).
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The field offsets of the two forms; each table ends exactly at its record's size.
namespace stored_visit {
inline constexpr std::size_t kFirstTime = 8, kLastTime = 12, kReferrer = 16, kSearchEngine = 20,
                             kSearchPhrase = 24, kSearchRanking = 28, kVisitorKey = 32,
                             kCountry = 36, kCity = 40, kRegion = 44, kOrganization = 48,
                             kEntryPage = 52, kExitPage = 56, kClientAddress = 60, kSpider = 64,
                             kContinuation = 65, kPadding = 66, kEnd = kPadding + 6;
}  // namespace stored_visit
static_assert(stored_visit::kEnd == kStoredVisitSize, "a stored visit is 72 bytes");

namespace stored_hit {
inline constexpr std::size_t kTime = 0, kPath = 4, kUser = 8, kReferrer = 12, kUserAgent = 16,
                             kMethod = 20, kVirtualHost = 24, kQuery = 28, kBrowser = 32, kOs = 36,
                             kSpiderName = 40, kServer = 44, kStatus = 48, kFileKind = 52,
                             kWindowsStatus = 56, kBytes = 64, kTimeTaken = 72, kViewDuration = 80,
                             kSpider = 84, kOtherDay = 85, kDeviceType = 88, kPort = 92,
                             kEnd = kPort + 4;
}  // namespace stored_hit
static_assert(stored_hit::kEnd == kStoredHitSize, "a stored hit is 96 bytes");

// Little-endian field writers of the stored forms.
inline void PutStored32(uint8_t* out, std::size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutStored64(uint8_t* out, std::size_t offset, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// EncodeStoredHit with numberOf any callable (const char* text) -> uint32_t, inlined into a
// writer that encodes many hits.
template <class NumberOf>
void EncodeStoredHitWith(const StoredHitRecord& h, NumberOf&& numberOf,
                         std::span<uint8_t, kStoredHitSize> out) {
  namespace hit = stored_hit;
  uint8_t* p = out.data();
  std::memset(p, 0, kStoredHitSize);
  const auto text = [&](std::size_t offset, const char* t) {
    PutStored32(p, offset, t != nullptr ? numberOf(t) : 0);
  };
  PutStored32(p, hit::kTime, static_cast<uint32_t>(h.time));
  text(hit::kPath, h.path);
  text(hit::kUser, h.user);
  text(hit::kReferrer, h.referrer);
  text(hit::kUserAgent, h.userAgent);
  text(hit::kMethod, h.method);
  text(hit::kVirtualHost, h.virtualHost);
  text(hit::kQuery, h.query);
  text(hit::kBrowser, h.browser);
  text(hit::kOs, h.os);
  text(hit::kSpiderName, h.spider);
  text(hit::kServer, h.server);
  PutStored32(p, hit::kStatus, static_cast<uint32_t>(h.status));
  PutStored32(p, hit::kFileKind, static_cast<uint32_t>(h.fileKind));
  PutStored32(p, hit::kWindowsStatus, static_cast<uint32_t>(h.windowsStatus));
  PutStored64(p, hit::kBytes, static_cast<uint64_t>(h.bytes));
  PutStored64(p, hit::kTimeTaken, static_cast<uint64_t>(h.timeTaken));
  PutStored32(p, hit::kViewDuration, static_cast<uint32_t>(h.viewDuration));
  p[hit::kSpider] = h.spiderHit;
  p[hit::kOtherDay] = h.otherDay;
  text(hit::kDeviceType, h.deviceType);
  PutStored32(p, hit::kPort, static_cast<uint32_t>(h.port));
}
bool DecodeStoredHit(std::span<const uint8_t, kStoredHitSize> in, const TextOfNumber& textOf,
                     StoredHitRecord& hit);

}  // namespace qvx
