// VisitRecord: one visit of one visitor with its packed hits in arrival order.
// Plain data: held by one thread at a time (the visit store, then the analyzer or a worker).
#pragma once

#include <cstdint>
#include <memory>

#include "records/HitRecord.h"
#include "records/PackedHit.h"

namespace qvx {

// A visit's own share of the open-visit byte count, whatever sizeof(VisitRecord) is here, so the
// memory limit of the visit store means the same number of visits everywhere.
inline constexpr int32_t kVisitRecordBytes = 2852;

// The hits of a visit, linked through PackedHit::next from head to tail.
struct VisitHitList {
  PackedHit* head = nullptr;
  PackedHit* tail = nullptr;
  bool ownsBlocks = true;  // the blocks are freed with the list (always set by the visit builders)
};

// One visit. The visit owns its hit blocks while hitList.ownsBlocks is set and frees them when it
// is destroyed; it can be neither copied nor moved, since the list points into its blocks.
struct VisitRecord {
  VisitRecord() = default;
  VisitRecord(const VisitRecord&) = delete;
  VisitRecord& operator=(const VisitRecord&) = delete;
  ~VisitRecord();

  int32_t firstTime = 0;              // earliest hit time (seconds)
  int32_t lastTime = 0;               // latest hit time
  char visitorKey[256] = {};          // the client host text of the hits
  char visitReferrer[2048] = {};      // set when the visit closes
  char visitAgent[512] = {};          // set by tracking-image hits only
  uint32_t numericAddress = 0;        // the client address of the first hit
  int32_t bytes = kVisitRecordBytes;  // kVisitRecordBytes + (data size + 8) for every hit
  bool spiderVisit = false;           // a one-hit spider visit
  int32_t hitCount = 0;               // number of hits in hitList
  VisitHitList hitList;
};

// A new visit holding the hit as its first hit (see AppendHitToVisit). Throws std::bad_alloc
// when memory runs out.
std::unique_ptr<VisitRecord> NewVisitFromHit(const HitRecord& hit);

// Packs the hit and links it at the tail of the visit (see AppendPackedHit). Throws
// std::bad_alloc when memory runs out; the visit is then unchanged.
void AppendHitToVisit(const HitRecord& hit, VisitRecord& visit, bool first);

// Links a packed hit (not null) at the tail of the visit, which takes it over: hit count + 1, bytes
// + (data size + 8). For the first hit of a visit, first and last time become the hit's time and
// the visitor key (cut to 255 bytes) and numeric address are the hit's; then first and last time
// are widened to include the hit's time.
void AppendPackedHit(PackedHitPtr hit, VisitRecord& visit, bool first);

// The visit agent of a visitor that the tracking code showed to be a person: the byte 0x01.
inline constexpr char kHumanVisitAgent[] = "\x01";

// A new visit without hits for a tracking-image hit: UpdateVisitFromTrackingHit as its first
// hit. Throws std::bad_alloc when memory runs out.
std::unique_ptr<VisitRecord> NewVisitFromTrackingHit(const HitRecord& hit, bool human);

// Records a tracking-image hit in the visit without storing it: the times are widened to the
// hit's time (for the first hit they become it, and the visitor key and numeric address are the
// hit's). Unless the visit agent already holds the human mark, human sets it; otherwise an empty
// visit agent takes the hit's user agent.
void UpdateVisitFromTrackingHit(VisitRecord& visit, const HitRecord& hit, bool human,
                                bool first) noexcept;

// True when the visit agent is the human mark.
inline bool HasHumanMark(const VisitRecord& visit) noexcept {
  return visit.visitAgent[0] == kHumanVisitAgent[0] && visit.visitAgent[1] == '\0';
}

// Empties the visit's hit list, freeing the blocks when the list owns them: no hits, bytes back
// to kVisitRecordBytes. Times, texts and flags stay.
void FreeHitList(VisitRecord& visit) noexcept;

}  // namespace qvx
