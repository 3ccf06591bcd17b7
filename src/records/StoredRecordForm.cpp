/*
 * Turns visit and hit records into fixed-size byte blocks and back, with each text replaced by a
 * 32-bit number. Encoding asks the caller's numberOf for the number of each non-null text;
 * decoding asks textOf for the text of each nonzero number, and a TextReader made for that one
 * record notes whether a lookup failed. Both directions take their offsets from the tables in the
 * header, so a field added there must also be written and read by hand, the hit's writing being
 * done in EncodeStoredHitWith.
 */
#include "records/StoredRecordForm.h"

#include <cstring>

namespace qvx {

namespace {

namespace visit = stored_visit;
namespace hit = stored_hit;

// Built byte by byte, so neither the host's byte order nor the alignment of `in` matters: bytes 10
// 27 00 00 (hex) give 0x2710, 10000.
uint32_t Get32(const uint8_t* in, std::size_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[offset + i]) << (8 * i);
  return value;
}

uint64_t Get64(const uint8_t* in, std::size_t offset) {
  uint64_t value = 0;
  // The cast comes before the shift because a byte would otherwise be promoted only to int, too
  // narrow for shifts up to 56.
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[offset + i]) << (8 * i);
  return value;
}

// Reads text fields, remembering whether every number was known.
class TextReader {
 public:
  TextReader(const uint8_t* in, const TextOfNumber& textOf) : m_in(in), m_textOf(textOf) {}
  const char* operator()(std::size_t offset) {
    const uint32_t number = Get32(m_in, offset);
    // 0 stands for no text and returns before the lookup, so it doesn't count as an unknown
    // number.
    if (number == 0) return nullptr;
    const char* text = m_textOf(number);
    if (text == nullptr) m_complete = false;
    return text;
  }
  bool Complete() const { return m_complete; }

 private:
  const uint8_t* m_in;
  // Held by reference: the callable must outlive the reader.
  const TextOfNumber& m_textOf;
  bool m_complete = true;
};

}  // namespace

void EncodeStoredVisit(const StoredVisitRecord& v, const TextNumberOf& numberOf,
                       std::span<uint8_t, kStoredVisitSize> out) {
  uint8_t* p = out.data();
  // Clears the bytes no field covers, 0 to 7 and 66 to 71, so nothing left in the caller's buffer
  // gets stored.
  std::memset(p, 0, kStoredVisitSize);
  const auto text = [&](std::size_t offset, const char* t) {
    PutStored32(p, offset, t != nullptr ? numberOf(t) : 0);
  };
  PutStored32(p, visit::kFirstTime, static_cast<uint32_t>(v.firstTime));
  PutStored32(p, visit::kLastTime, static_cast<uint32_t>(v.lastTime));
  text(visit::kReferrer, v.referrer);
  text(visit::kSearchEngine, v.searchEngine);
  text(visit::kSearchPhrase, v.searchPhrase);
  PutStored32(p, visit::kSearchRanking, static_cast<uint32_t>(v.searchRanking));
  text(visit::kVisitorKey, v.visitorKey);
  text(visit::kCountry, v.country);
  text(visit::kCity, v.city);
  text(visit::kRegion, v.region);
  text(visit::kOrganization, v.organization);
  text(visit::kEntryPage, v.entryPage);
  text(visit::kExitPage, v.exitPage);
  PutStored32(p, visit::kClientAddress, v.clientAddress);
  p[visit::kSpider] = v.spiderVisit;
  p[visit::kContinuation] = v.continuation;
}

bool DecodeStoredVisit(std::span<const uint8_t, kStoredVisitSize> in, const TextOfNumber& textOf,
                       StoredVisitRecord& v) {
  const uint8_t* p = in.data();
  TextReader text(p, textOf);
  // Drops whatever a reused record held. The texts set below are the very pointers textOf returns,
  // so they last only as long as its table keeps them.
  v = StoredVisitRecord{};
  v.firstTime = static_cast<int32_t>(Get32(p, visit::kFirstTime));
  v.lastTime = static_cast<int32_t>(Get32(p, visit::kLastTime));
  v.referrer = text(visit::kReferrer);
  v.searchEngine = text(visit::kSearchEngine);
  v.searchPhrase = text(visit::kSearchPhrase);
  v.searchRanking = static_cast<int32_t>(Get32(p, visit::kSearchRanking));
  v.visitorKey = text(visit::kVisitorKey);
  v.country = text(visit::kCountry);
  v.city = text(visit::kCity);
  v.region = text(visit::kRegion);
  v.organization = text(visit::kOrganization);
  v.entryPage = text(visit::kEntryPage);
  v.exitPage = text(visit::kExitPage);
  v.clientAddress = Get32(p, visit::kClientAddress);
  v.spiderVisit = p[visit::kSpider];
  v.continuation = p[visit::kContinuation];
  // Must come after the last text read, since a failed lookup shows only once it has been made.
  return text.Complete();
}

void EncodeStoredHit(const StoredHitRecord& h, const TextNumberOf& numberOf,
                     std::span<uint8_t, kStoredHitSize> out) {
  EncodeStoredHitWith(h, numberOf, out);
}

bool DecodeStoredHit(std::span<const uint8_t, kStoredHitSize> in, const TextOfNumber& textOf,
                     StoredHitRecord& h) {
  const uint8_t* p = in.data();
  TextReader text(p, textOf);
  h = StoredHitRecord{};
  h.time = static_cast<int32_t>(Get32(p, hit::kTime));
  h.path = text(hit::kPath);
  h.user = text(hit::kUser);
  h.referrer = text(hit::kReferrer);
  h.userAgent = text(hit::kUserAgent);
  h.method = text(hit::kMethod);
  h.virtualHost = text(hit::kVirtualHost);
  h.query = text(hit::kQuery);
  h.browser = text(hit::kBrowser);
  h.os = text(hit::kOs);
  h.spider = text(hit::kSpiderName);
  h.server = text(hit::kServer);
  h.status = static_cast<int32_t>(Get32(p, hit::kStatus));
  h.fileKind = static_cast<int32_t>(Get32(p, hit::kFileKind));
  h.windowsStatus = static_cast<int32_t>(Get32(p, hit::kWindowsStatus));
  // The cast restores the sign: -1 is stored as eight FF bytes and comes back as -1.
  h.bytes = static_cast<int64_t>(Get64(p, hit::kBytes));
  h.timeTaken = static_cast<int64_t>(Get64(p, hit::kTimeTaken));
  h.viewDuration = static_cast<int32_t>(Get32(p, hit::kViewDuration));
  // The flag byte at 84, apart from the spider's text number at 40; it is copied as it stands, not
  // reduced to 0 or 1.
  h.spiderHit = p[hit::kSpider];
  h.otherDay = p[hit::kOtherDay];
  h.deviceType = text(hit::kDeviceType);
  h.port = static_cast<int32_t>(Get32(p, hit::kPort));
  return text.Complete();
}

}  // namespace qvx
