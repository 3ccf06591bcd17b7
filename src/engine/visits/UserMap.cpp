#include "engine/visits/UserMap.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/text/KeyedHash.h"

namespace qvx {

namespace {

// A visit that a hit at `time` cannot join: silent for longer than the timeout, or starting
// more than the timeout after the hit (a hit from much earlier in an unsorted log).
bool IsExpired(const VisitRecord& visit, int32_t time, int32_t timeout) {
  return int64_t{time} - visit.lastTime > timeout || int64_t{visit.firstTime} - time > timeout;
}

constexpr std::size_t kVisitKeyBytes = kVisitorKeyWidth;

// What the store reads of a hit, in either form.
int32_t TimeOf(const HitRecord& hit) { return hit.time; }
int32_t TimeOf(const PackedHit& hit) { return hit.Time(); }
bool IsSpiderHit(const HitRecord& hit) { return hit.isSpider != 0; }
bool IsSpiderHit(const PackedHit& hit) { return hit.IsSpider(); }

// The visit key of a hit: the client host text, cut as the visit's key field cuts it. The
// reader terminates the record's field, which then serves as it is; a record whose last byte is
// not NUL may not be terminated and is cut to a terminated copy (the same key text).
const char* KeyOf(const HitRecord& hit, char (&cut)[kVisitKeyBytes]) {
  static_assert(sizeof hit.clientHost == kVisitKeyBytes);
  if (hit.clientHost[sizeof hit.clientHost - 1] == '\0') return hit.clientHost;
  SetField(cut, std::string_view(hit.clientHost, sizeof hit.clientHost));
  return cut;
}
const char* KeyOf(const PackedHit& hit, char (&cut)[kVisitKeyBytes]) {
  const std::string_view host(hit.ClientHost());
  if (host.size() < kVisitKeyBytes) return hit.ClientHost();
  SetField(cut, host);
  return cut;
}

// A new visit from the hit, and the hit added to an open visit. Only a record can be a
// tracking-image hit, which is not stored.
std::unique_ptr<VisitRecord> NewVisitOf(const HitRecord& hit, bool tracking, bool human) {
  return tracking ? NewVisitFromTrackingHit(hit, human) : NewVisitFromHit(hit);
}
std::unique_ptr<VisitRecord> NewVisitOf(const PackedHit& hit, bool, bool) {
  auto visit = std::make_unique<VisitRecord>();
  AppendPackedHit(hit, *visit, true);
  return visit;
}
void AddToVisit(const HitRecord& hit, VisitRecord& visit, bool tracking, bool human) {
  if (tracking) {
    UpdateVisitFromTrackingHit(visit, hit, human, false);
  } else {
    AppendHitToVisit(hit, visit, false);
  }
}
void AddToVisit(const PackedHit& hit, VisitRecord& visit, bool, bool) {
  AppendPackedHit(hit, visit, false);
}

}  // namespace

CUserMap::VisitorEntry* CUserMap::VisitorIndex::Removed() {
  static VisitorEntry removed;
  return &removed;
}

CUserMap::VisitorEntry* CUserMap::VisitorIndex::Find(const char* key, uint64_t hash) const {
  if (m_slots.empty()) return nullptr;
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t i = hash & mask; m_slots[i].entry != nullptr; i = (i + 1) & mask) {
    const Slot& slot = m_slots[i];
    if (slot.hash == hash && slot.entry != Removed() && std::strcmp(slot.entry->key, key) == 0) {
      return slot.entry;
    }
  }
  return nullptr;
}

void CUserMap::VisitorIndex::Insert(VisitorEntry* entry) {
  if ((m_taken + 1) * 2 > m_slots.size()) {
    // Room for twice the entries, so removal marks alone do not make it grow.
    std::size_t capacity = 16;
    while (capacity < (m_count + 1) * 4) capacity *= 2;
    Rehash(capacity);
  }
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = entry->hash & mask;
  while (m_slots[i].entry != nullptr && m_slots[i].entry != Removed()) i = (i + 1) & mask;
  if (m_slots[i].entry == nullptr) ++m_taken;
  m_slots[i] = Slot{entry, entry->hash};
  ++m_count;
}

void CUserMap::VisitorIndex::Remove(const VisitorEntry* entry) {
  if (m_slots.empty()) return;
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t i = entry->hash & mask; m_slots[i].entry != nullptr; i = (i + 1) & mask) {
    if (m_slots[i].entry == entry) {
      m_slots[i].entry = Removed();
      --m_count;
      return;
    }
  }
}

void CUserMap::VisitorIndex::Clear() {
  m_slots = {};
  m_count = m_taken = 0;
}

void CUserMap::VisitorIndex::Rehash(std::size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(m_slots);
  m_count = m_taken = 0;
  for (const Slot& slot : old) {
    if (slot.entry != nullptr && slot.entry != Removed()) Insert(slot.entry);
  }
}

CUserMap::CUserMap(IVisitReceiver& receiver, const UserMapSettings& settings)
    : m_receiver(receiver), m_settings(settings) {}

CUserMap::~CUserMap() { FreeIndex(); }

bool CUserMap::AddHit(const HitRecord& hit) { return AddStoredHit(hit); }

bool CUserMap::AddHit(const PackedHit& hit) { return AddStoredHit(hit); }

template <class Hit>
bool CUserMap::AddStoredHit(const Hit& hit) {
  if (IsSpiderHit(hit) && !m_settings.countSpidersAsVisitors) {
    // Spider hits do not make visitors: each is a visit of its own and never enters the index.
    std::unique_ptr<VisitRecord> visit = NewVisitOf(hit, false, false);
    visit->spiderVisit = true;
    HandOver(visit);
    return true;
  }
  return Add(hit, HitKind::kStored, false);
}

bool CUserMap::AddTrackingHit(const HitRecord& hit, bool human) {
  if (hit.isSpider) return true;
  return Add(hit, HitKind::kTracking, human);
}

template <class Hit>
bool CUserMap::Add(const Hit& hit, HitKind kind, bool human) {
  const int32_t timeout = m_settings.timeoutSeconds;
  const int32_t time = TimeOf(hit);
  const bool tracking = kind == HitKind::kTracking;
  char cut[kVisitKeyBytes];
  const char* key = KeyOf(hit, cut);
  const uint64_t hash = HashLogText(key);

  VisitorEntry* entry = FindVisitor(key, hash);
  if (entry != nullptr) {
    VisitRecord& open = *entry->visit;
    if (IsExpired(open, time, timeout) || open.hitCount >= kMaxVisitHits) {
      // Make the replacement first, so running out of memory leaves the store as it was.
      std::unique_ptr<VisitRecord> fresh = NewVisitOf(hit, tracking, human);
      std::unique_ptr<VisitRecord> closed = std::move(entry->visit);
      m_openBytes -= closed->bytes;
      entry->visit = std::move(fresh);
      entry->key = entry->visit->visitorKey;
      m_openBytes += entry->visit->bytes;
      MoveToFront(entry);
      HandOver(closed);
    } else {
      const int32_t before = open.bytes;
      AddToVisit(hit, open, tracking, human);
      m_openBytes += open.bytes - before;
      MoveToFront(entry);
    }
  } else {
    auto fresh = std::make_unique<VisitorEntry>();
    fresh->visit = NewVisitOf(hit, tracking, human);
    fresh->key = fresh->visit->visitorKey;
    fresh->hash = hash;
    VisitorEntry* added = fresh.release();
    m_index.Insert(added);
    if (m_newest == nullptr) {
      m_newest = m_oldest = added;
    } else {
      added->older = m_newest;
      m_newest->newer = added;
      m_newest = added;
    }
    m_lastFound = added;
    ++m_openVisitors;
    m_openBytes += added->visit->bytes;
  }

  // Close what the least recently active visitors left open; they are the only ones that can
  // have expired, since every hit moves its visitor to the front.
  while (m_oldest != nullptr && !m_receiver.IsCancelled()) {
    VisitorEntry* last = m_oldest;
    const VisitRecord& visit = *last->visit;
    if (!IsExpired(visit, time, timeout) &&
        (!m_settings.adaptiveTimeout || m_openBytes <= m_settings.openBytesLimit)) {
      break;
    }
    m_openBytes -= visit.bytes;
    std::unique_ptr<VisitRecord> closed = std::move(last->visit);
    Unlink(last);
    FreeEntry(last);
    --m_openVisitors;
    HandOver(closed);
  }
  return m_openBytes <= m_settings.openBytesLimit;
}

void CUserMap::FlushAll() {
  const int32_t n = std::max(m_openVisitors, 1);
  m_receiver.BeginFlushProgress();
  if (m_oldest != nullptr) m_receiver.ReportFlushProgress(0);
  int reported = 0;
  int32_t closed = 0;
  while (m_oldest != nullptr) {
    VisitorEntry* last = m_oldest;
    std::unique_ptr<VisitRecord> visit = std::move(last->visit);
    m_openBytes -= visit->bytes;
    Unlink(last);
    FreeEntry(last);
    --m_openVisitors;
    if (!m_receiver.IsCancelled()) m_receiver.HandOverVisit(visit, true);
    visit.reset();  // nothing left when the receiver took it
    ++closed;
    const int percent = static_cast<int>(int64_t{100} * closed / n);
    if (percent != reported) {
      reported = percent;
      m_receiver.ReportFlushProgress(percent);
    }
  }
  m_openBytes = 0;
  m_openVisitors = 0;
}

CUserMap::VisitorEntry* CUserMap::FindVisitor(const char* key, uint64_t hash) {
  if (m_lastFound != nullptr && m_lastFound->hash == hash &&
      std::strcmp(m_lastFound->key, key) == 0) {
    return m_lastFound;
  }
  VisitorEntry* found = m_index.Find(key, hash);
  if (found != nullptr) m_lastFound = found;
  return found;
}

void CUserMap::MoveToFront(VisitorEntry* entry) {
  m_lastFound = entry;
  if (entry == m_newest) return;
  // Not the newest, so it has a newer neighbour.
  if (entry == m_oldest) m_oldest = entry->newer;
  if (entry->older != nullptr) entry->older->newer = entry->newer;
  entry->newer->older = entry->older;
  entry->newer = nullptr;
  entry->older = m_newest;
  m_newest->newer = entry;
  m_newest = entry;
}

void CUserMap::Unlink(VisitorEntry* entry) {
  m_index.Remove(entry);
  if (entry->newer != nullptr) {
    entry->newer->older = entry->older;
  } else {
    m_newest = entry->older;
  }
  if (entry->older != nullptr) {
    entry->older->newer = entry->newer;
  } else {
    m_oldest = entry->newer;
  }
  entry->older = entry->newer = nullptr;
  if (m_lastFound == entry) m_lastFound = nullptr;
}

void CUserMap::HandOver(std::unique_ptr<VisitRecord>& visit) {
  m_receiver.HandOverVisit(visit, true);
  visit.reset();  // nothing left when the receiver took it
}

void CUserMap::FreeEntry(VisitorEntry* entry) { delete entry; }

void CUserMap::FreeIndex() {
  // Entries are unlinked from the index before they are freed; the activity list holds them all.
  m_index.Clear();
  VisitorEntry* entry = m_newest;
  while (entry != nullptr) {
    VisitorEntry* older = entry->older;
    FreeEntry(entry);
    entry = older;
  }
  m_newest = m_oldest = m_lastFound = nullptr;
  m_openVisitors = 0;
  m_openBytes = 0;
}

}  // namespace qvx
