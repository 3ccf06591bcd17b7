// StoredVisitRecord and StoredHitRecord: one visit and one hit as the raw per-user data keeps them
// in memory, texts pointing to interned texts. Plain data, read by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "records/PackedHit.h"
#include "records/VisitRecord.h"

namespace qvx {

// A text field of a stored record as a view: "" for none (null).
inline std::string_view StoredText(const char* text) noexcept {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// One visit. Every text points to an interned text owned by the day's string table (must outlive
// the record), null for none.
struct StoredVisitRecord {
  int32_t firstTime = 0;  // seconds, in the time base of hit times
  int32_t lastTime = 0;
  const char* referrer = nullptr;
  // The paid-search result as one character (' ' + 0 none, 1 a landing page's engine matched, 2
  // full landing-page match), then the engine's name; null when the referrer is no search engine.
  const char* searchEngine = nullptr;
  const char* searchPhrase = nullptr;  // decoded
  int32_t searchRanking = 0;           // result position from the referrer (0 when absent)
  const char* visitorKey = nullptr;    // the client host text
  const char* country = nullptr;       // upper-case code
  const char* city = nullptr;
  const char* region = nullptr;
  const char* organization = nullptr;
  const char* entryPage = nullptr;  // first hit with status at most 399 and file kind page
  const char* exitPage = nullptr;   // last such hit
  uint32_t clientAddress = 0;       // IPv4, first octet in the lowest byte; 0 when none
  uint8_t spiderVisit = 0;
  uint8_t continuation = 0;  // 1 in the copy made for a later day of a visit
  // Given by the web-reporting reader as it reads the stored visits of a day: the day number
  // (first time / 86,400) plus 65,536 times the visit's position among the day's visit records.
  // Not stored (the stored form keeps 0 there).
  int64_t visitorId = 0;
};

// One hit of a stored visit. Texts as in StoredVisitRecord; a spider's hit has a spider name and
// no browser, operating system or device type.
struct StoredHitRecord {
  int32_t time = 0;
  const char* path = nullptr;
  const char* user = nullptr;
  const char* referrer = nullptr;
  const char* userAgent = nullptr;
  const char* method = nullptr;
  const char* virtualHost = nullptr;
  const char* query = nullptr;
  const char* browser = nullptr;  // may hold the version marker "%VersionSep%"
  const char* os = nullptr;
  const char* spider = nullptr;  // spider rule name, or the prefetcher name of a tracked robot
  const char* server = nullptr;
  int32_t status = 0;
  int32_t fileKind = 0;  // 0 other, 1 page, 2 download, 3 image
  int32_t windowsStatus = 0;
  int64_t bytes = 0;
  int64_t timeTaken = 0;  // milliseconds
  int32_t viewDuration = 0;
  uint8_t spiderHit = 0;
  uint8_t otherDay = 0;  // the hit lies on another day than its visit record
  const char* deviceType = nullptr;
  int32_t port = 0;
};

// The hits of one stored visit in order.
using StoredHitList = std::span<const StoredHitRecord>;

// What the stored-hit matcher knows of a hit's visitor: the values of its visit record.
struct StoredVisitorInfo {
  std::string_view host;
  uint32_t address = 0;
  std::string_view country;
  std::string_view region;
  std::string_view city;
  std::string_view organization;
};

// The visitor values of a stored visit.
StoredVisitorInfo VisitorInfoOf(const StoredVisitRecord& visit) noexcept;

// Gives the interned copy of a text (null for an empty text); the copy must outlive the records.
using TextInterner = std::function<const char*(std::string_view text)>;

// The agent-derived names of a hit (null for none), as the engine found them for its user agent.
struct StoredAgentNames {
  const char* browser = nullptr;
  const char* os = nullptr;
  const char* spider = nullptr;
  const char* deviceType = nullptr;
};

// The text fields of a stored hit, as MakeStoredHitWith names them to its interner.
enum class StoredHitText : uint8_t {
  kPath,
  kUser,
  kReferrer,
  kUserAgent,
  kMethod,
  kVirtualHost,
  kQuery,
  kServer,
  kSpider,
  kBrowser,
  kOs,
  kDeviceType,
};
inline constexpr std::size_t kStoredHitTextCount = 12;

// A stored hit with the values of a packed hit; its texts interned through intern. A spider's
// hit (names.spider set) keeps no browser, operating system or device type.
StoredHitRecord MakeStoredHit(const PackedHit& hit, const StoredAgentNames& names,
                              const TextInterner& intern);

// MakeStoredHit with an interner called as intern(StoredHitText field, const char* text) (text
// never null), for writers that keep something per field.
template <class Intern>
StoredHitRecord MakeStoredHitWith(const PackedHit& hit, const StoredAgentNames& names,
                                  Intern&& intern) {
  StoredHitRecord stored;
  stored.time = hit.Time();
  stored.path = intern(StoredHitText::kPath, hit.Path());
  stored.user = intern(StoredHitText::kUser, hit.User());
  stored.referrer = intern(StoredHitText::kReferrer, hit.Referrer());
  stored.userAgent = intern(StoredHitText::kUserAgent, hit.UserAgent());
  stored.method = intern(StoredHitText::kMethod, hit.Method());
  stored.virtualHost = intern(StoredHitText::kVirtualHost, hit.VirtualHost());
  stored.query = intern(StoredHitText::kQuery, hit.Query());
  stored.server = intern(StoredHitText::kServer, hit.Server());
  const bool spider = names.spider != nullptr && names.spider[0] != '\0';
  if (spider) {
    stored.spider = intern(StoredHitText::kSpider, names.spider);
  } else {
    if (names.browser != nullptr) stored.browser = intern(StoredHitText::kBrowser, names.browser);
    if (names.os != nullptr) stored.os = intern(StoredHitText::kOs, names.os);
    if (names.deviceType != nullptr) {
      stored.deviceType = intern(StoredHitText::kDeviceType, names.deviceType);
    }
  }
  stored.status = hit.Status();
  stored.fileKind = hit.FileKind();
  stored.windowsStatus = hit.WindowsStatus();
  stored.bytes = hit.Bytes();
  stored.timeTaken = hit.TimeTaken();
  stored.viewDuration = hit.ViewDuration();
  stored.spiderHit = hit.IsSpider() ? 1 : 0;
  stored.port = hit.Port();
  return stored;
}

// A stored visit with the times, visitor key, address, spider flag and the entry and exit pages
// of a visit, its referrer, search engine text and phrase as given; the location texts stay null
// for the caller to fill.
StoredVisitRecord MakeStoredVisit(const VisitRecord& visit, std::string_view searchEngine,
                                  std::string_view searchPhrase, const TextInterner& intern);

}  // namespace qvx
