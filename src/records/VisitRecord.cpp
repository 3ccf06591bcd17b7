#include "records/VisitRecord.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qvx {

namespace {

// Freed visits kept by each thread, at most kMaxKept of them; the rest go back to the heap. The
// sanitizer builds use the heap alone, so they still see every use after free.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCacheVisits = false;
#else
constexpr bool kCacheVisits = true;
#endif

class VisitCache {
 public:
  static constexpr std::size_t kMaxKept = 2048;

  VisitCache() = default;
  VisitCache(const VisitCache&) = delete;
  VisitCache& operator=(const VisitCache&) = delete;
  ~VisitCache();

  void* Take() noexcept {
    FreeVisit* visit = m_free;
    if (visit == nullptr) return nullptr;
    m_free = visit->next;
    --m_count;
    if (m_free != nullptr) __builtin_prefetch(m_free, 1);  // for the next visit
    return visit;
  }
  bool Keep(void* block) noexcept {
    if (m_count >= kMaxKept) return false;
    auto* visit = static_cast<FreeVisit*>(block);
    visit->next = m_free;
    m_free = visit;
    ++m_count;
    return true;
  }

 private:
  struct FreeVisit {
    FreeVisit* next;
  };
  FreeVisit* m_free = nullptr;
  std::size_t m_count = 0;
};

thread_local VisitCache t_visitCache;
// Set when this thread's cache is gone (thread exit): later frees go to the heap.
thread_local bool t_visitCacheClosed = false;

VisitCache::~VisitCache() {
  t_visitCacheClosed = true;
  while (m_free != nullptr) {
    FreeVisit* next = m_free->next;
    ::operator delete(m_free);
    m_free = next;
  }
  m_count = 0;
}

}  // namespace

void* VisitRecord::operator new(std::size_t size) {
  if (kCacheVisits && size == sizeof(VisitRecord) && !t_visitCacheClosed) {
    if (void* block = t_visitCache.Take()) return block;
  }
  return ::operator new(size);
}

void VisitRecord::operator delete(void* block) noexcept {
  if (block == nullptr) return;
  if (kCacheVisits && !t_visitCacheClosed && t_visitCache.Keep(block)) return;
  ::operator delete(block);
}

VisitRecord::~VisitRecord() { FreeHitList(*this); }

std::unique_ptr<VisitRecord> NewVisitFromHit(const HitRecord& hit) {
  auto visit = std::make_unique<VisitRecord>();
  AppendHitToVisit(hit, *visit, true);
  return visit;
}

namespace {

// A hit text as the visit keeps it: in place when within the width (a hit's text in the visit's
// chunks), else a copy cut to the width less one.
const char* KeptText(const char* text, std::size_t width, VisitRecord& visit) {
  const std::size_t length = strnlen(text, width);
  if (length < width) return text;
  return CopyTextInto(std::string_view(text, width - 1), visit.hitList.chunks);
}

// A text of a hit record, which the visit does not keep: a copy in its chunks, cut to the width.
template <std::size_t N>
const char* CopiedText(const char (&field)[N], std::size_t width, VisitRecord& visit) {
  return CopyTextInto(std::string_view(field, strnlen(field, std::min(N, width - 1))),
                      visit.hitList.chunks);
}

// Links a block laid into the visit's chunks at the tail of its list.
void LinkHit(PackedHit* link, VisitRecord& visit, bool first) {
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
    visit.visitorKey = KeptText(link->ClientHost(), kVisitorKeyWidth, visit);
    visit.numericAddress = link->NumericAddress();
  }
  visit.firstTime = std::min(visit.firstTime, time);
  visit.lastTime = std::max(visit.lastTime, time);
}

}  // namespace

void AppendHitToVisit(const HitRecord& hit, VisitRecord& visit, bool first) {
  LinkHit(PackHitRecordInto(hit, visit.hitList.chunks), visit, first);
}

void AppendPackedHit(const PackedHit& hit, VisitRecord& visit, bool first) {
  LinkHit(CopyPackedHitInto(hit, visit.hitList.chunks), visit, first);
}

void AppendPackedHit(PackedHitPtr hit, VisitRecord& visit, bool first) {
  AppendPackedHit(*hit, visit, first);
}

std::unique_ptr<VisitRecord> NewVisitFromTrackingHit(const HitRecord& hit, bool human) {
  auto visit = std::make_unique<VisitRecord>();
  UpdateVisitFromTrackingHit(*visit, hit, human, true);
  return visit;
}

void UpdateVisitFromTrackingHit(VisitRecord& visit, const HitRecord& hit, bool human,
                                bool first) {
  if (first) {
    visit.firstTime = visit.lastTime = hit.time;
    visit.visitorKey = CopiedText(hit.clientHost, kVisitorKeyWidth, visit);
    visit.numericAddress = hit.clientAddress;
  }
  visit.firstTime = std::min(visit.firstTime, hit.time);
  visit.lastTime = std::max(visit.lastTime, hit.time);
  if (HasHumanMark(visit)) return;
  if (human) {
    visit.visitAgent = kHumanVisitAgent;
  } else if (visit.visitAgent[0] == '\0') {
    visit.visitAgent = CopiedText(hit.userAgent, kVisitAgentWidth, visit);
  }
}

void SetVisitReferrer(VisitRecord& visit, const char* text) {
  visit.visitReferrer = KeptText(text, kVisitReferrerWidth, visit);
}

void FreeHitList(VisitRecord& visit) noexcept {
  FreeHitChunks(visit.hitList.chunks);
  visit.visitorKey = visit.visitReferrer = visit.visitAgent = "";
  visit.hitList.head = visit.hitList.tail = nullptr;
  visit.hitCount = 0;
  visit.bytes = kVisitRecordBytes;
}

void FreeVisits(std::unique_ptr<VisitRecord>* visits, std::size_t count) noexcept {
  constexpr std::size_t kAhead = 8;  // visits fetched ahead of the one being freed
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 2 * kAhead < count && visits[i + 2 * kAhead]) {
      __builtin_prefetch(&visits[i + 2 * kAhead]->hitList);
    }
    if (i + kAhead < count && visits[i + kAhead]) {
      if (HitChunk* chunk = visits[i + kAhead]->hitList.chunks) __builtin_prefetch(chunk);
    }
    visits[i].reset();
  }
}

}  // namespace qvx
