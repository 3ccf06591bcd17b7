// CUserMap: the visit store that turns the stream of hits into visits, one open visit per
// visitor. Used by the analysis thread alone; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/HitRecord.h"
#include "records/VisitRecord.h"

namespace qvx {

// Where closed visits go (the analyzer) and what the store asks of the run.
class IVisitReceiver {
 public:
  virtual ~IVisitReceiver() = default;
  // Takes a closed visit: a receiver that keeps it moves it out of `visit` and returns true;
  // otherwise the store frees it. finish asks for the close-time work on the visit.
  virtual bool HandOverVisit(std::unique_ptr<VisitRecord>& visit, bool finish) = 0;
  virtual bool IsCancelled() const = 0;
  // FlushAll starts (the "advanced statistics" progress phase) ...
  virtual void BeginFlushProgress() = 0;
  // ... and has closed `percent` of the visits it found open.
  virtual void ReportFlushProgress(int percent) = 0;
};

// What the store reads of the options and the profile for one run.
struct UserMapSettings {
  int32_t timeoutSeconds = 30 * 60;  // the session timeout (UserExpireMinutes x 60)
  bool adaptiveTimeout = false;      // close visits early instead of failing at the limit
  bool countSpidersAsVisitors = false;
  int64_t openBytesLimit = 0x10000000;  // open-visit bytes the store may hold
};

// A visit is closed when it holds this many hits and another one arrives.
inline constexpr int32_t kMaxVisitHits = 25000;

class CUserMap {
 public:
  // receiver must outlive the store.
  CUserMap(IVisitReceiver& receiver, const UserMapSettings& settings);
  CUserMap(const CUserMap&) = delete;
  CUserMap& operator=(const CUserMap&) = delete;
  // Frees every open visit without handing it on.
  virtual ~CUserMap();

  void SetSettings(const UserMapSettings& settings) { m_settings = settings; }
  const UserMapSettings& Settings() const { return m_settings; }

  // Adds a hit to its visitor's open visit, closing visits as the timeout, the hit limit and the
  // memory limit require. Returns false when the open bytes exceed the limit afterwards (only
  // possible without the adaptive timeout). Throws std::bad_alloc when memory runs out.
  bool AddHit(const HitRecord& hit);
  // The same for a hit packed already (a record's block, as a log read ahead gives it); the
  // block is copied into the visit.
  bool AddHit(const PackedHit& hit);
  // The same for a tracking-image hit, which widens the visit and may set its visit agent but is
  // not stored; a spider's tracking hit is ignored.
  bool AddTrackingHit(const HitRecord& hit, bool human);
  // Closes every open visit, least recently active first; when cancelled the visits are freed
  // without being handed on.
  void FlushAll();

  int32_t OpenVisitors() const { return m_openVisitors; }
  int64_t OpenBytes() const { return m_openBytes; }

 private:
  struct VisitorEntry {
    const char* key = nullptr;  // the visit's key text
    uint64_t hash = 0;          // of the key text
    std::unique_ptr<VisitRecord> visit;
    VisitorEntry* older = nullptr;
    VisitorEntry* newer = nullptr;
  };
  // The open visitors by key text: open addressing on the text's hash, at most half full; a
  // removed entry leaves a mark that searches pass over and insertions take again. Every hit
  // looks its visitor up here.
  class VisitorIndex {
   public:
    VisitorEntry* Find(const char* key, uint64_t hash) const;
    // entry's key is not in the index yet.
    void Insert(VisitorEntry* entry);
    void Remove(const VisitorEntry* entry);
    void Clear();
    std::size_t Size() const { return m_count; }

   private:
    struct Slot {
      VisitorEntry* entry = nullptr;  // null: never taken; Removed(): free again
      uint64_t hash = 0;
    };
    static VisitorEntry* Removed();
    void Rehash(std::size_t capacity);
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;  // entries
    std::size_t m_taken = 0;  // entries and removal marks
  };
  enum class HitKind { kStored, kTracking };

  // Hit is HitRecord, or PackedHit for stored hits.
  template <class Hit>
  bool AddStoredHit(const Hit& hit);
  template <class Hit>
  bool Add(const Hit& hit, HitKind kind, bool human);
  VisitorEntry* FindVisitor(const char* key, uint64_t hash);
  void MoveToFront(VisitorEntry* entry);
  void Unlink(VisitorEntry* entry);
  // Hands the visit on (finish) and frees it unless taken.
  void HandOver(std::unique_ptr<VisitRecord>& visit);
  void FreeEntry(VisitorEntry* entry);
  void FreeIndex();

  IVisitReceiver& m_receiver;
  UserMapSettings m_settings;
  int32_t m_openVisitors = 0;
  int64_t m_openBytes = 0;
  VisitorIndex m_index;
  VisitorEntry* m_newest = nullptr;  // most recently active
  VisitorEntry* m_oldest = nullptr;  // least recently active
  VisitorEntry* m_lastFound = nullptr;
};

}  // namespace qvx
