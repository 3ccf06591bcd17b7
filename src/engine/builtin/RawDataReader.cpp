#include "engine/builtin/RawDataReader.h"

#include <cstring>
#include <span>

#include "engine/builtin/RawDataProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/database/StorageRecord.h"
#include "engine/processors/DataProcessor.h"
#include "engine/processors/ProcessorSet.h"
#include "records/StoredRecordForm.h"

namespace qvx {

bool ReadRawDataStream(CAnalysisDatabase& db, const std::string& stream,
                       std::map<int32_t, RawDataDay>& days, std::string& error) {
  if (!db.OpenReadStream(stream, false)) {
    error = "cannot open " + stream + ": " + db.GetLastError();
    return false;
  }
  auto fail = [&](const std::string& why) {
    error = stream + ": " + why;
    db.CloseStreams();
    return false;
  };
  uint32_t length = 0;
  while (const uint8_t* payload = db.ReadRecord(length)) {
    if (length < 8) return fail("record too short");
    const int32_t dayKey = ReadStoredInt32(payload);
    const int32_t tag = ReadStoredInt32(payload + 4);
    const uint8_t* rest = payload + 8;
    const uint32_t restLength = length - 8;
    RawDataDay& day = days[dayKey];
    const TextOfNumber textOf = [&day](uint32_t number) -> const char* {
      const auto found = day.numbers.find(number);
      return found != day.numbers.end() ? found->second : nullptr;
    };
    if (tag == kRawTextTag) {
      const auto* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, restLength));
      if (nul == nullptr || rest + restLength - (nul + 1) != 4) return fail("bad text record");
      if (!day.acceptsTexts) {
        day.numbers.clear();  // a later save of the day numbers its texts anew
        day.acceptsTexts = true;
      }
      day.texts.emplace_back(reinterpret_cast<const char*>(rest),
                             static_cast<std::size_t>(nul - rest));
      day.numbers[static_cast<uint32_t>(ReadStoredInt32(nul + 1))] = day.texts.back().c_str();
    } else if (tag == kRawVisitTag) {
      if (restLength != kStoredVisitSize) return fail("bad visit record");
      day.acceptsTexts = false;
      RawDataVisit visit;
      if (!DecodeStoredVisit(std::span<const uint8_t, kStoredVisitSize>(rest, kStoredVisitSize),
                             textOf, visit.visit)) {
        return fail("unknown text number in a visit");
      }
      day.visits.push_back(std::move(visit));
    } else if (tag == kRawHitTag) {
      if (restLength != kStoredHitSize || day.visits.empty()) return fail("bad hit record");
      day.acceptsTexts = false;
      StoredHitRecord hit;
      if (!DecodeStoredHit(std::span<const uint8_t, kStoredHitSize>(rest, kStoredHitSize), textOf,
                           hit)) {
        return fail("unknown text number in a hit");
      }
      day.visits.back().hits.push_back(hit);
    } else {
      return fail("unknown record tag " + std::to_string(tag));
    }
  }
  if (db.ReadMetDamage()) return fail("damaged: " + db.GetLastError());
  if (!db.CloseStreams()) {
    error = stream + ": " + db.GetLastError();
    return false;
  }
  return true;
}

void FeedRawDataDay(const RawDataDay& day, CDataProcessor& processor) {
  const uint32_t flags = processor.GetFlags();
  for (const RawDataVisit& v : day.visits) {
    if ((flags & kReceivesVisits) != 0 && WantsVisit(flags, v.visit.spiderVisit != 0)) {
      processor.ProcessStoredVisit(v.visit, v.hits);
    }
    if ((flags & kReceivesHits) == 0) continue;
    for (const StoredHitRecord& hit : v.hits) {
      if (hit.otherDay == 0 && WantsHit(flags, hit.status, hit.spiderHit != 0)) {
        processor.ProcessStoredHit(v.visit, hit);
      }
    }
  }
}

}  // namespace qvx
