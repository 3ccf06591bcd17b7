// Reading the raw-data store back: the days of a raw-data stream with their string tables
// resolved, and feeding their stored visits and hits to a processor as the web-reporting reader
// does. Single-threaded; the texts live in the day object.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/StoredRecords.h"

namespace qvx {

class CAnalysisDatabase;
class CDataProcessor;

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

  std::vector<RawDataVisit> visits;
  // The text of each number of the save being read; a later save's string table replaces it.
  std::unordered_map<uint32_t, const char*> numbers;
  std::deque<std::string> texts;  // owns every text the records point to
  bool acceptsTexts = true;       // no visit or hit read since the last string table
};

// Reads every record of the stream (day records of the raw-data folder) into days by their day.
// False when the stream cannot be opened or holds a damaged record: a record too short for its
// day or tag, a text record without NUL or number, a visit or hit of the wrong size, a hit
// before any visit of its day, or a text number the day's table lacks. What was read before
// stays in days.
bool ReadRawDataStream(CAnalysisDatabase& db, const std::string& stream,
                       std::map<int32_t, RawDataDay>& days, std::string& error);

// Hands every visit of the day to the processor, as the web-reporting library does, honouring
// its dispatch flags: ProcessStoredVisit with the visit's hits, then ProcessStoredHit for each
// of the hits that lie on the record's own day.
void FeedRawDataDay(const RawDataDay& day, CDataProcessor& processor);

}  // namespace qvx
