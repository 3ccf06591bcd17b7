/*
 * Copies one visit or hit into its flat stored form, passing texts through the caller's interner,
 * and reads the visitor values back out as views for the matcher.
 */
#include "records/StoredRecords.h"

namespace qvx {

StoredVisitorInfo VisitorInfoOf(const StoredVisitRecord& visit) noexcept {
  // The views point into the visit's interned texts, so they stay valid only as long as those do.
  StoredVisitorInfo info;
  info.host = StoredText(visit.visitorKey);
  info.address = visit.clientAddress;
  info.country = StoredText(visit.country);
  info.region = StoredText(visit.region);
  info.city = StoredText(visit.city);
  info.organization = StoredText(visit.organization);
  return info;
}

StoredHitRecord MakeStoredHit(const PackedHit& hit, const StoredAgentNames& names,
                              const TextInterner& intern) {
  // The field tag is dropped here: a plain interner treats every field alike.
  return MakeStoredHitWith(hit, names,
                           [&intern](StoredHitText, const char* text) { return intern(text); });
}

StoredVisitRecord MakeStoredVisit(const VisitRecord& visit, std::string_view searchEngine,
                                  std::string_view searchPhrase, const TextInterner& intern) {
  StoredVisitRecord stored;
  stored.firstTime = visit.firstTime;
  stored.lastTime = visit.lastTime;
  stored.referrer = intern(visit.visitReferrer);
  stored.searchEngine = intern(searchEngine);
  stored.searchPhrase = intern(searchPhrase);
  stored.visitorKey = intern(visit.visitorKey);
  stored.clientAddress = visit.numericAddress;
  stored.spiderVisit = visit.spiderVisit ? 1 : 0;
  const PackedHit* entry = nullptr;
  const PackedHit* exit = nullptr;
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    // The unsigned cast turns a negative status into a huge number, so it fails the test as 400
    // does. A single page hit becomes both entry and exit.
    if (hit->FileKind() == 1 && static_cast<uint32_t>(hit->Status()) <= 399) {
      if (entry == nullptr) entry = hit;
      exit = hit;
    }
  }
  if (entry != nullptr) stored.entryPage = intern(entry->Path());
  if (exit != nullptr) stored.exitPage = intern(exit->Path());
  return stored;
}

}  // namespace qvx
