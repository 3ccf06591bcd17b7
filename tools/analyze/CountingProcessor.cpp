/*
 * Counts hits, visits and bytes per day in memory and raises two counters owned by the caller as
 * records arrive. SaveData turns the day map into one stored record per day, and LoadTotals reads
 * such records back and adds them up, so several records for one day end as one sum. Both sides
 * share Folder and kCountTag, and the order hits, visits, bytes; changing one side alone makes
 * stored data unreadable or wrong.
 */
#include "CountingProcessor.h"

#include <string>
#include <vector>

#include "engine/database/StorageRecord.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"

namespace qvx::tools {

namespace {
constexpr int32_t kCountTag = 3;
}  // namespace

CCountingProcessor::CCountingProcessor(int index, std::atomic<int64_t>& hits,
                                       std::atomic<int64_t>& visits)
    : CDataProcessor(nullptr, false, false), m_index(index), m_hits(hits), m_visits(visits) {
  SetFlags(kReceivesHits | kReceivesVisits | kNoSpiderVisits);
}

void CCountingProcessor::ProcessHit(const PackedHit& hit) {
  // Counted before the time test, so the shared counter also includes hits that no day holds.
  // Relaxed order is enough because the counter guards no other data.
  m_hits.fetch_add(1, std::memory_order_relaxed);
  if (hit.Time() == 0) return;  // a time of 0 belongs to no day
  DayCounts& day = m_days[CAnalysisDatabase::DayOf(hit.Time())];
  ++day.hits;
  day.bytes += hit.Bytes();
}

void CCountingProcessor::ProcessVisit(const VisitRecord& visit) {
  m_visits.fetch_add(1, std::memory_order_relaxed);
  if (visit.firstTime == 0) return;
  // A visit counts once, on the day of its first time, even when it runs past midnight.
  ++m_days[CAnalysisDatabase::DayOf(visit.firstTime)].visits;
}

bool CCountingProcessor::SaveData(CAnalysisDatabase& db) {
  for (const auto& [day, counts] : m_days) {
    if (!db.OpenDayWriteStream(Folder(m_index), day)) return false;
    const int64_t values[3] = {counts.hits, counts.visits, counts.bytes};
    // The result is kept instead of returned at once, so that the stream is closed after a failed
    // write too.
    const bool written = WriteRecord(db, kCountTag, "", values, 3, day);
    if (!db.CloseWriteStream() || !written) return false;
  }
  return true;
}

LogicalPath CCountingProcessor::Folder(int index) {
  return {"AnalyzeCounts", std::to_string(index)};
}

bool CCountingProcessor::LoadTotals(CAnalysisDatabase& db, int index, DayCountMap& days) {
  std::vector<std::string> streams;
  db.ListStreams(Folder(index), streams, 0, 0);
  for (const std::string& stream : streams) {
    if (!db.OpenReadStream(stream, false)) return false;
    uint32_t length = 0;
    while (const uint8_t* payload = db.ReadRecord(length)) {
      StorageRecordView record;
      if (!ParseStorageRecord(payload, length, true, record) || record.tag != kCountTag ||
          record.count < 3) {
        db.CloseReadStream();
        return false;
      }
      // A new day starts from zeros. days is not cleared first, so sums add to what the caller
      // passed in, and after a failure it holds a partial result.
      DayCounts& day = days[record.day];
      day.hits += StorageValue(record.values, 0);
      day.visits += StorageValue(record.values, 1);
      day.bytes += StorageValue(record.values, 2);
    }
    // A null payload ends the loop without telling why, so damage is asked for separately, before
    // the stream is closed.
    const bool damaged = db.ReadMetDamage();
    db.CloseReadStream();
    if (damaged) return false;
  }
  return true;
}

}  // namespace qvx::tools
