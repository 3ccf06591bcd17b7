/*
 * Stores a fixed-length array of counters per day and reads it back, next to small helpers for
 * settings and HTML text. Saving puts one value record between two empty ones in a day's stream.
 * Loading walks the streams of the processor's period and hands each matching record to a
 * callback, which does any summing.
 */
#include "engine/DayCounters.h"

#include "engine/DataProcessor.h"
#include "foundation/Options.h"
#include "profile/Profile.h"

namespace qvx {

bool SaveDayCountsGroup(CDataProcessor& processor, CAnalysisDatabase& db, const LogicalPath& folder,
                        int32_t day, const uint64_t* counts, int32_t count) {
  if (!db.OpenDayWriteStream(folder, day)) return false;
  std::vector<int64_t> values(counts, counts + count);
  // Writing ends at the first record that fails, but the streams are still closed below.
  const bool written = processor.WriteRecord(db, 1, nullptr, nullptr, 0, day) &&
                       processor.WriteRecord(db, 3, "", values.data(), count, day) &&
                       processor.WriteRecord(db, 2, nullptr, nullptr, 0, day);
  const bool closed = db.CloseStreams();
  return written && closed;
}

// Call this only after the record loop has ended, because the check itself reads on and uses up a
// record.
bool StoppedBeforeStreamEnd(CAnalysisDatabase& db) {
  if (db.ReadMetDamage()) return true;
  // A malformed payload ends the processor's reading although records follow it.
  uint32_t length = 0;
  return db.ReadRecord(length) != nullptr || db.ReadMetDamage();
}

// A cancelled load returns true with damaged untouched. After a failure, values already passed to
// add are not taken back.
bool LoadDayCountsGroups(CDataProcessor& processor, CAnalysisDatabase& db,
                         const LogicalPath& folder, int32_t count, bool& damaged,
                         const std::function<void(const uint8_t* values)>& add) {
  std::vector<std::string> streams;
  db.ListStreams(folder, streams, processor.GetPeriodStart(), processor.GetPeriodEnd());
  for (const std::string& stream : streams) {
    if (processor.IsCancelled()) break;
    if (!db.OpenReadStream(stream, false)) {
      damaged = true;
      return false;
    }
    int32_t tag = 0;
    const char* key = nullptr;
    const uint8_t* values = nullptr;
    int32_t valueCount = 0;
    int32_t day = 0;
    while (processor.ReadRecord(db, tag, key, values, valueCount, &day)) {
      if (tag == 3 && valueCount == count) add(values);
    }
    // Cancelling also leaves records unread, so it must not count as damage.
    const bool cut = !processor.IsCancelled() && StoppedBeforeStreamEnd(db);
    if (!db.CloseStreams() || cut) {
      damaged = true;
      return false;
    }
  }
  return true;
}

// A profile's effective settings win over the options; with neither, the answer is false.
bool IsHostsReportOff(const CProfile* profile, const COptions* options) {
  if (profile != nullptr) return profile->GetEffectiveAnalysisSettings().hostsReportOff;
  return options != nullptr && options->DisableHostsReport;
}

bool SpidersCountAsVisitors(const CProfile* profile, const COptions* options) {
  if (profile != nullptr) return profile->GetEffectiveAnalysisSettings().spidersAreVisitors;
  return options != nullptr && options->CountSpidersAsVisitors;
}

std::string NonBreakingText(std::string text) {
  std::string out;
  // Each blank grows by five bytes, so 16 spare bytes cover three blanks before the string must
  // grow.
  out.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == ' ') {
      out += "&nbsp;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qvx
