// VisitRecord: one visit of one visitor with its packed hits in arrival order.
// Plain data: held by one thread at a time (the visit store, then the analyzer or a worker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "records/HitRecord.h"
#include "records/PackedHit.h"

namespace qvx {

// A visit's own share of the open-visit byte count, whatever sizeof(VisitRecord) is here, so the
// memory limit of the visit store means the same number of visits everywhere.
inline constexpr int32_t kVisitRecordBytes = 2852;

// The hits of a visit, linked through PackedHit::next from head to tail. Their blocks lie in the
// list's chunks, in arrival order; a hit taken out of the list keeps its room until the chunks go.
struct VisitHitList {
  PackedHit* head = nullptr;
  PackedHit* tail = nullptr;
  HitChunk* chunks = nullptr;  // owned, newest first
};

// The widths of a visit's texts, those of the hit fields they come from: a text holds at most
// its width less one characters.
inline constexpr std::size_t kVisitorKeyWidth = sizeof(HitRecord::clientHost);
inline constexpr std::size_t kVisitReferrerWidth = sizeof(HitRecord::referrer);
inline constexpr std::size_t kVisitAgentWidth = sizeof(HitRecord::userAgent);

// One visit. The visit owns its hit chunks and frees them when it is destroyed; it can be neither
// copied nor moved, since the list points into its chunks.
struct VisitRecord {
  VisitRecord() noexcept = default;
  VisitRecord(const VisitRecord&) = delete;
  VisitRecord& operator=(const VisitRecord&) = delete;
  ~VisitRecord();

  // Visits come and go at the rate of the log's visits, and glibc's heap serves them slowly when
  // they are freed in bunches (as the work queue does): each thread keeps the visits it frees for
  // its next ones (VisitRecord.cpp).
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

  int32_t firstTime = 0;              // earliest hit time (seconds)
  int32_t lastTime = 0;               // latest hit time
  // The texts are never null. Each points at a text of one of the visit's hits or at a copy in
  // its chunks (a text cut to its width, or one a tracking-image hit gave), so it lives as long as
  // the visit's hits; a visit made by hand may point at a text that outlives it.
  const char* visitorKey = "";     // the client host text of the hits
  const char* visitReferrer = "";  // set when the visit closes
  const char* visitAgent = "";     // set by tracking-image hits only
  uint32_t numericAddress = 0;        // the client address of the first hit
  int32_t bytes = kVisitRecordBytes;  // kVisitRecordBytes + (data size + 8) for every hit
  bool spiderVisit = false;           // a one-hit spider visit
  int32_t hitCount = 0;               // number of hits in hitList
  VisitHitList hitList;
};

// A new visit holding the hit as its first hit (see AppendHitToVisit). Throws std::bad_alloc
// when memory runs out.
std::unique_ptr<VisitRecord> NewVisitFromHit(const HitRecord& hit);

// Packs the hit into the visit's chunks and links it at the tail (see AppendPackedHit). Throws
// std::bad_alloc when memory runs out; the visit is then unchanged.
void AppendHitToVisit(const HitRecord& hit, VisitRecord& visit, bool first);

// Copies a packed hit into the visit's chunks and links the copy at the tail of the visit: hit
// count + 1, bytes + (data size + 8). For the first hit of a visit, first and last time become
// the hit's time and the visitor key (cut to 255 bytes) and numeric address are the hit's; then
// first and last time are widened to include the hit's time. Throws std::bad_alloc like
// AppendHitToVisit.
void AppendPackedHit(const PackedHit& hit, VisitRecord& visit, bool first);
// The same for a block of its own (not null), which is freed.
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
                                bool first);

// Sets the visit referrer to one of the visit's hit texts (cut to kVisitReferrerWidth - 1
// characters, in a copy, when longer).
void SetVisitReferrer(VisitRecord& visit, const char* text);

// True when the visit agent is the human mark.
inline bool HasHumanMark(const VisitRecord& visit) noexcept {
  return visit.visitAgent[0] == kHumanVisitAgent[0] && visit.visitAgent[1] == '\0';
}

// Empties the visit's hit list and frees its chunks: no hits, bytes back to kVisitRecordBytes,
// the texts (which may lie in the chunks) empty. Times and flags stay.
void FreeHitList(VisitRecord& visit) noexcept;

// Frees `count` visits (null entries are skipped) and leaves the pointers null. The same as
// resetting each, but the visits and their chunks are fetched ahead of their turn: the visits of
// a work-queue batch are freed long after they were built, from cold memory.
void FreeVisits(std::unique_ptr<VisitRecord>* visits, std::size_t count) noexcept;

}  // namespace qvx
