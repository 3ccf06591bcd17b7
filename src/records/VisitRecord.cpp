#include "records/VisitRecord.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qvx {

VisitRecord::~VisitRecord() { FreeHitList(*this); }

std::unique_ptr<VisitRecord> NewVisitFromHit(const HitRecord& hit) {
  auto visit = std::make_unique<VisitRecord>();
  AppendHitToVisit(hit, *visit, true);
  return visit;
}

void AppendHitToVisit(const HitRecord& hit, VisitRecord& visit, bool first) {
  AppendPackedHit(PackHitRecord(hit), visit, first);
}

void AppendPackedHit(PackedHitPtr hit, VisitRecord& visit, bool first) {
  PackedHit* link = hit.release();
  link->next = nullptr;
  if (visit.hitList.tail != nullptr) {
    visit.hitList.tail->next = link;
  } else {
    visit.hitList.head = link;
  }
  visit.hitList.tail = link;
  ++visit.hitCount;
  visit.bytes += static_cast<int32_t>(link->Size()) + kPackedHitLinkBytes;

  const int32_t time = link->Time();
  if (first) {
    visit.firstTime = visit.lastTime = time;
    SetField(visit.visitorKey, link->ClientHost());
    visit.numericAddress = link->NumericAddress();
  }
  visit.firstTime = std::min(visit.firstTime, time);
  visit.lastTime = std::max(visit.lastTime, time);
}

std::unique_ptr<VisitRecord> NewVisitFromTrackingHit(const HitRecord& hit, bool human) {
  auto visit = std::make_unique<VisitRecord>();
  UpdateVisitFromTrackingHit(*visit, hit, human, true);
  return visit;
}

void UpdateVisitFromTrackingHit(VisitRecord& visit, const HitRecord& hit, bool human,
                                bool first) noexcept {
  if (first) {
    visit.firstTime = visit.lastTime = hit.time;
    SetField(visit.visitorKey,
             std::string_view(hit.clientHost, strnlen(hit.clientHost, sizeof hit.clientHost)));
    visit.numericAddress = hit.clientAddress;
  }
  visit.firstTime = std::min(visit.firstTime, hit.time);
  visit.lastTime = std::max(visit.lastTime, hit.time);
  if (HasHumanMark(visit)) return;
  if (human) {
    SetField(visit.visitAgent, kHumanVisitAgent);
  } else if (visit.visitAgent[0] == '\0') {
    SetField(visit.visitAgent,
             std::string_view(hit.userAgent, strnlen(hit.userAgent, sizeof hit.userAgent)));
  }
}

void FreeHitList(VisitRecord& visit) noexcept {
  if (visit.hitList.ownsBlocks) {
    PackedHit* link = visit.hitList.head;
    while (link != nullptr) {
      PackedHit* next = link->next;
      PackedHitFree()(link);
      link = next;
    }
  }
  visit.hitList.head = visit.hitList.tail = nullptr;
  visit.hitCount = 0;
  visit.bytes = kVisitRecordBytes;
}

}  // namespace qvx
