// Reading the raw-data store back: the stored visits of a period replayed block by block, their
// texts resolved through each block's string table, each visit numbered with its visitor ID and
// handed with its hits to a sink (the web-reporting library filters and feeds its processors
// there); and, on the same reader, whole streams collected in memory for tools and tests.
// Single-threaded; another thread may only set the run's cancel flag.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/StoredRecords.h"

namespace qvx {

class CAnalysisDatabase;
class CDataProcessor;

// The error texts of the reader's limit stops.
inline constexpr char kRawDataMemoryText[] = "Too much memory is required to load report table.";

// Where the reader hands each stored visit.
class IStoredVisitSink {
 public:
  virtual ~IStoredVisitSink() = default;
  // One visit of the record day day with its hits, in stored order. The texts point into the
  // reader's string table and stay valid only during the call: whoever keeps one copies it.
  // The sink may remove hits by moving the kept ones to the front and shortening hits. False
  // stops the read (an orderly stop; error may carry its reason).
  // With visit null (and hits empty), after each stream: whether more data is wanted.
  virtual bool FilterStoredVisit(int32_t day, StoredVisitRecord* visit,
                                 std::span<StoredHitRecord>& hits, std::string& error) = 0;
};

// The next record of the open stream whose day value lies in raw's period (both ends
// inclusive): tag, for a string record its text (NUL-terminated, inside the database's buffer)
// and id, else the payload and its length. False at the end of the stream, when the database
// gives no record (see ReadMetDamage), when the run is cancelled while records outside the
// period are skipped, and for a malformed record: fewer than 4 bytes after the day value, no
// payload, or a string record that is not exactly a text, its NUL and a 4-byte id.
bool NextRawRecord(CAnalysisDatabase& db, CDataProcessor& raw, int32_t& tag, const char*& text,
                   uint32_t& stringId, const uint8_t*& payload, uint32_t& length);

// Replays the raw-data streams of the days firstDay to lastDay (midnights) into sink, oldest
// stream first or, with newestFirst, newest first. raw carries the run (cancel flag, memory and
// time limits) and keeps the period. Every 10,001st record the limits are tested: the memory
// limit stops with kRawDataMemoryText, the time limit with kTimeoutText, both in error.
// True when the read ran to its end, was cancelled (the visit being read is still handed on)
// or the sink wanted no more data after a stream. False for a stop: corrupt set for damaged
// data (a hit before any visit of its block, a visit or hit of a wrong size, a stream that
// cannot be opened, read or closed), clear for an orderly stop (a limit, or the sink's false).
// A malformed record ends its stream quietly; the next stream is read.
bool ReadStoredRawData(int32_t firstDay, int32_t lastDay, CDataProcessor& raw,
                       CAnalysisDatabase& db, bool& corrupt, std::string& error,
                       IStoredVisitSink& sink, bool newestFirst);

// A stored visit of a day with its hit records, in stored order.
struct RawDataVisit {
  StoredVisitRecord visit;
  std::vector<StoredHitRecord> hits;
};

// One day of raw data: its visits, whose texts point into this object.
struct RawDataDay {
  RawDataDay() = default;
  RawDataDay(const RawDataDay&) = delete;
  RawDataDay& operator=(const RawDataDay&) = delete;
  RawDataDay(RawDataDay&&) = default;
  RawDataDay& operator=(RawDataDay&&) = default;

  // A text owned by the day (null for an empty or null text).
  const char* Keep(const char* text);

  std::vector<RawDataVisit> visits;
  std::unordered_set<std::string> texts;  // owns every text the records point to
};

// Reads every visit of one stream into days by their record day, with the reader above (all
// days, oldest first). False with error set when the stream is damaged; what was read before
// stays in days.
bool ReadRawDataStream(CAnalysisDatabase& db, const std::string& stream,
                       std::map<int32_t, RawDataDay>& days, std::string& error);

// Hands one stored visit to the processor by its dispatch flags: ProcessStoredVisit with the
// hits when it takes visits (and, with kNoSpiderVisits, the visit is no spider's), then
// ProcessStoredHit for each hit that lies on the record's own day and passes kOnlySuccessfulHits
// and kNoSpiderHits when it takes hits.
void DispatchStoredVisit(CDataProcessor& processor, const StoredVisitRecord& visit,
                         StoredHitList hits);

// DispatchStoredVisit of every visit of the day, as the web-reporting library feeds a report
// without filters.
void FeedRawDataDay(const RawDataDay& day, CDataProcessor& processor);

}  // namespace qvx
