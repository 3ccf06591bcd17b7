#include "engine/builtin/RawDataReader.h"

#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "engine/builtin/RawDataProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcessor.h"
#include "engine/processors/ProcessorSet.h"
#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/run/RunProgress.h"
#include "records/StoredRecordForm.h"

namespace qvx {

namespace {

constexpr int32_t kDaySeconds = 86400;
// Ids below this live in the block's table, larger ones in its overflow lookup.
constexpr uint32_t kStringSlots = 65536;
constexpr uint32_t kPoolBlockSize = 131072;
constexpr uint32_t kPoolLowWaterMark = 32;
// The hit pool is released at the next visit once it has handed out more than this, so a
// long read holds at most one large visit's hits.
constexpr uint64_t kHitPoolReleaseBytes = 524288;
// The memory and time limits are tested once per this many records plus one.
constexpr int32_t kRecordsPerLimitTest = 10000;
// A hit record of older data, whose last 8 bytes (device type and port) read as zero.
constexpr uint32_t kOldStoredHitSize = 88;

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

enum class Stop { kNone, kOrderly, kCorrupt };

// The state of one read: the block's string table, the pending visit with its hits, the
// visitor counts per day and the record count for the limit tests.
class CRawReplay {
 public:
  CRawReplay(CDataProcessor& raw, IStoredVisitSink& sink)
      : m_raw(raw),
        m_sink(sink),
        m_textPool(kPoolBlockSize, kPoolLowWaterMark),
        m_hitPool(kPoolBlockSize, kPoolLowWaterMark),
        m_visitorCounts(53),
        m_textOf([this](uint32_t id) { return TextOf(id); }) {}

  // Reads the open stream to its end (or a stop); the visit pending at the end is handed on.
  Stop ReadStream(CAnalysisDatabase& db, std::string& error);
  // Empties the hit list, drops the string table and releases both pools.
  void ReleaseAll() {
    m_pending = false;
    m_hitCount = 0;
    m_hits = nullptr;
    m_hitCapacity = 0;
    m_hitPool.FreeAll();
    DropStrings();
  }

 private:
  const char* TextOf(uint32_t id) const {
    if (id < kStringSlots) return m_slots.empty() ? nullptr : m_slots[id];
    const auto found = m_overflow.find(id);
    return found != m_overflow.end() ? found->second : nullptr;
  }
  void StoreString(const char* text, uint32_t id);
  void DropStrings() {
    for (const uint32_t id : m_filled) m_slots[id] = nullptr;
    m_filled.clear();
    m_overflow.clear();
    m_textPool.FreeAll();
  }
  StoredHitRecord& NewHit();
  // Hands the pending visit to the sink; false for an orderly stop.
  bool HandOn(std::string& error) {
    m_pending = false;
    std::span<StoredHitRecord> hits(m_hits, m_hitCount);
    return m_sink.FilterStoredVisit(m_visitDay, &m_visit, hits, error);
  }

  CDataProcessor& m_raw;
  IStoredVisitSink& m_sink;
  CAnalyzerMemoryManager m_textPool;
  CAnalyzerMemoryManager m_hitPool;
  std::vector<const char*> m_slots;  // made at the first string record
  std::vector<uint32_t> m_filled;    // the slots this block filled
  std::unordered_map<uint32_t, const char*> m_overflow;
  std::unordered_map<int32_t, int64_t> m_visitorCounts;
  TextOfNumber m_textOf;
  StoredVisitRecord m_visit;
  int32_t m_visitDay = 0;
  bool m_pending = false;
  StoredHitRecord* m_hits = nullptr;  // in the hit pool
  std::size_t m_hitCount = 0;
  std::size_t m_hitCapacity = 0;
  int32_t m_records = 0;
};

void CRawReplay::StoreString(const char* text, uint32_t id) {
  if (text == nullptr || id == 0) return;
  const char* copy = m_textPool.CopyText(text);
  if (id < kStringSlots) {
    if (m_slots.empty()) {
      m_slots.assign(kStringSlots, nullptr);
      m_slots[0] = "";
    }
    if (m_slots[id] == nullptr) m_filled.push_back(id);
    m_slots[id] = copy;
  } else {
    m_overflow[id] = copy;
  }
}

StoredHitRecord& CRawReplay::NewHit() {
  if (m_hitCount == m_hitCapacity) {
    // The hits of a visit stay one array, so they reach the sink as a span; a grown array
    // leaves the old one in the pool until the pool is released.
    const std::size_t capacity = m_hitCapacity == 0 ? 64 : m_hitCapacity * 2;
    auto* grown =
        static_cast<StoredHitRecord*>(m_hitPool.Alloc(capacity * sizeof(StoredHitRecord)));
    if (m_hitCount != 0) std::memcpy(grown, m_hits, m_hitCount * sizeof(StoredHitRecord));
    m_hits = grown;
    m_hitCapacity = capacity;
  }
  return m_hits[m_hitCount++];
}

Stop CRawReplay::ReadStream(CAnalysisDatabase& db, std::string& error) {
  int32_t previousTag = kRawTextTag;
  int32_t tag = 0;
  const char* text = nullptr;
  uint32_t stringId = 0;
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  while (!m_raw.IsCancelled() && NextRawRecord(db, m_raw, tag, text, stringId, payload, length)) {
    if (tag == kRawTextTag) {
      if (previousTag != kRawTextTag) {
        if (m_pending && !HandOn(error)) return Stop::kOrderly;
        DropStrings();
      }
      StoreString(text, stringId);
    } else if (tag == kRawHitTag) {
      if (previousTag == kRawTextTag || !m_pending) return Stop::kCorrupt;
      std::array<uint8_t, kStoredHitSize> bytes{};
      if (length != kStoredHitSize && length != kOldStoredHitSize) return Stop::kCorrupt;
      std::memcpy(bytes.data(), payload, length);
      DecodeStoredHit(bytes, m_textOf, NewHit());
    } else if (tag == kRawVisitTag) {
      if (m_pending && !HandOn(error)) return Stop::kOrderly;
      if (length != kStoredVisitSize) return Stop::kCorrupt;
      m_hitCount = 0;
      if (m_hitPool.GetBytesHandedOut() > kHitPoolReleaseBytes) {
        m_hitPool.FreeAll();
        m_hits = nullptr;
        m_hitCapacity = 0;
      }
      DecodeStoredVisit(std::span<const uint8_t, kStoredVisitSize>(payload, kStoredVisitSize),
                        m_textOf, m_visit);
      // The day's count numbers its visits in reading order, whatever filters later drop.
      const int32_t dayNumber = m_visit.firstTime / kDaySeconds;
      int64_t& count = m_visitorCounts[dayNumber];
      m_visit.visitorId = count * 65536 + dayNumber;
      ++count;
      // The record's day value and tag come right before its payload.
      m_visitDay = static_cast<int32_t>(ReadLe32(payload - 8));
      m_pending = true;
    }
    previousTag = tag;
    if (++m_records > kRecordsPerLimitTest) {
      if (m_raw.IsMemoryLimitExceeded()) {
        error = kRawDataMemoryText;
        return Stop::kOrderly;
      }
      if (m_raw.IsTimeLimitExceeded()) {
        error = kTimeoutText;
        return Stop::kOrderly;
      }
      m_records = 0;
    }
  }
  if (db.ReadMetDamage()) return Stop::kCorrupt;
  if (m_pending && !HandOn(error)) return Stop::kOrderly;
  return Stop::kNone;
}

}  // namespace

bool NextRawRecord(CAnalysisDatabase& db, CDataProcessor& raw, int32_t& tag, const char*& text,
                   uint32_t& stringId, const uint8_t*& payload, uint32_t& length) {
  for (;;) {
    uint32_t size = 0;
    const uint8_t* record = db.ReadRecord(size);
    if (record == nullptr || size < 8) return false;
    const auto day = static_cast<int32_t>(ReadLe32(record));
    if (day < raw.GetPeriodStart() || day > raw.GetPeriodEnd()) {
      if (raw.IsCancelled()) return false;
      continue;
    }
    tag = static_cast<int32_t>(ReadLe32(record + 4));
    payload = record + 8;
    length = size - 8;
    if (length == 0) return false;
    text = nullptr;
    stringId = 0;
    if (tag == kRawTextTag) {
      const auto* nul = static_cast<const uint8_t*>(std::memchr(payload, 0, length));
      if (nul == nullptr || payload + length - (nul + 1) != 4) return false;
      text = reinterpret_cast<const char*>(payload);
      stringId = ReadLe32(nul + 1);
    }
    return true;
  }
}

bool ReadStoredRawData(int32_t firstDay, int32_t lastDay, CDataProcessor& raw,
                       CAnalysisDatabase& db, bool& corrupt, std::string& error,
                       IStoredVisitSink& sink, bool newestFirst) {
  corrupt = false;
  raw.SetPeriod(firstDay, lastDay);
  std::vector<std::string> streams;
  db.ListStreams({kRawDataFolder}, streams, firstDay, lastDay, newestFirst);
  CRawReplay replay(raw, sink);
  for (const std::string& stream : streams) {
    if (raw.IsCancelled()) break;
    if (!db.OpenReadStream(stream, false)) {
      corrupt = true;
      return false;
    }
    const Stop stop = replay.ReadStream(db, error);
    const bool closed = db.CloseStreams();
    replay.ReleaseAll();
    if (stop != Stop::kNone || !closed) {
      corrupt = stop == Stop::kCorrupt || !closed;
      return false;
    }
    std::span<StoredHitRecord> none;
    if (!sink.FilterStoredVisit(0, nullptr, none, error)) break;
  }
  return true;
}

// --- whole streams in memory -----------------------------------------------------------------

const char* RawDataDay::Keep(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  return texts.emplace(text).first->c_str();
}

namespace {

// Collects every visit into the days of its records, its texts copied into the day.
class CRawDayCollector : public IStoredVisitSink {
 public:
  explicit CRawDayCollector(std::map<int32_t, RawDataDay>& days) : m_days(days) {}

  bool FilterStoredVisit(int32_t day, StoredVisitRecord* visit, std::span<StoredHitRecord>& hits,
                         std::string&) override {
    if (visit == nullptr) return true;
    RawDataDay& into = m_days[day];
    const auto keep = [&into](const char*& text) { text = into.Keep(text); };
    RawDataVisit& kept = into.visits.emplace_back();
    kept.visit = *visit;
    StoredVisitRecord& v = kept.visit;
    for (const char** text :
         {&v.referrer, &v.searchEngine, &v.searchPhrase, &v.visitorKey, &v.country, &v.city,
          &v.region, &v.organization, &v.entryPage, &v.exitPage}) {
      keep(*text);
    }
    kept.hits.assign(hits.begin(), hits.end());
    for (StoredHitRecord& h : kept.hits) {
      for (const char** text :
           {&h.path, &h.user, &h.referrer, &h.userAgent, &h.method, &h.virtualHost, &h.query,
            &h.browser, &h.os, &h.spider, &h.server, &h.deviceType}) {
        keep(*text);
      }
    }
    return true;
  }

 private:
  std::map<int32_t, RawDataDay>& m_days;
};

}  // namespace

bool ReadRawDataStream(CAnalysisDatabase& db, const std::string& stream,
                       std::map<int32_t, RawDataDay>& days, std::string& error) {
  if (!db.OpenReadStream(stream, false)) {
    error = "cannot open " + stream + ": " + db.GetLastError();
    return false;
  }
  // Every day of the stream, outside any run.
  CRawDataProcessor raw(nullptr, true, nullptr);
  raw.SetPeriod(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  CRawDayCollector collector(days);
  CRawReplay replay(raw, collector);
  const Stop stop = replay.ReadStream(db, error);
  const bool closed = db.CloseStreams();
  if (stop != Stop::kNone || !closed) {
    error = stream + ": damaged raw data" +
            (db.GetLastError().empty() ? std::string() : ": " + db.GetLastError());
    return false;
  }
  return true;
}

void DispatchStoredVisit(CDataProcessor& processor, const StoredVisitRecord& visit,
                         StoredHitList hits) {
  const uint32_t flags = processor.GetFlags();
  if (WantsVisit(flags, visit.spiderVisit != 0)) processor.ProcessStoredVisit(visit, hits);
  if ((flags & kReceivesHits) == 0) return;
  for (const StoredHitRecord& hit : hits) {
    if (hit.otherDay == 0 && WantsHit(flags, hit.status, hit.spiderHit != 0)) {
      processor.ProcessStoredHit(visit, hit);
    }
  }
}

void FeedRawDataDay(const RawDataDay& day, CDataProcessor& processor) {
  for (const RawDataVisit& v : day.visits) DispatchStoredVisit(processor, v.visit, v.hits);
}

}  // namespace qvx
