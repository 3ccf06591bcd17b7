// Per-day counter records of the summary processors (Summary, tracked-file summary): a day map
// with a one-entry cache, their stored record groups (tag 1, tag 3 "" with the counts, tag 2 per
// day) and the effective analysis switches they read. One processor's thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/database/AnalysisDatabase.h"
#include "engine/database/StorageRecord.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

class CDataProcessor;
class COptions;
class CReportBuilder;
class CProfile;

// The start of the day of a time (seconds, truncating toward zero).
inline int32_t DayKeyOf(int32_t time) { return time / 86400 * 86400; }

// N unsigned 64-bit counts of one day, in their stored order.
template <std::size_t N>
struct DayCounts {
  std::array<uint64_t, N> counts{};
  void Add(const uint8_t* values) {
    for (std::size_t i = 0; i < N; ++i) {
      counts[i] = AddSaturated(
          counts[i], static_cast<uint64_t>(StorageValue(values, static_cast<int32_t>(i))));
    }
  }
  void Add(const DayCounts& other) {
    for (std::size_t i = 0; i < N; ++i) counts[i] = AddSaturated(counts[i], other.counts[i]);
  }
};

// Day key -> counts, records created zeroed on first use; the last day looked up is cached, so
// the hits of one day need no map search.
template <std::size_t N>
class CDayCountsMap {
 public:
  using Map = std::unordered_map<int32_t, std::unique_ptr<DayCounts<N>>>;
  // The record of the day of time; null for time 0, which belongs to no day.
  DayCounts<N>* Get(int32_t time) {
    if (time == 0) return nullptr;
    const int32_t key = DayKeyOf(time);
    if (m_last != nullptr && key == m_lastKey) return m_last;
    std::unique_ptr<DayCounts<N>>& slot = m_days[key];
    if (!slot) slot = std::make_unique<DayCounts<N>>();
    m_lastKey = key;
    m_last = slot.get();
    return m_last;
  }
  const Map& Days() const { return m_days; }
  void Clear() {
    m_days.clear();
    m_last = nullptr;
  }

 private:
  Map m_days;
  int32_t m_lastKey = 0;
  DayCounts<N>* m_last = nullptr;
};

// Writes one day's group into the day stream of folder: tag 1, tag 3 with key "" and the counts,
// tag 2, each carrying the day; closes the streams. False on the first failure.
bool SaveDayCountsGroup(CDataProcessor& processor, CAnalysisDatabase& db, const LogicalPath& folder,
                        int32_t day, const uint64_t* counts, int32_t count);

// Reads the streams of folder in the processor's period and hands add the values of every tag-3
// record with exactly count values. Stops (true) when the run is cancelled. A stream that cannot
// be opened, closed or read to its end (a damaged record) sets damaged and gives false.
bool LoadDayCountsGroups(CDataProcessor& processor, CAnalysisDatabase& db,
                         const LogicalPath& folder, int32_t count, bool& damaged,
                         const std::function<void(const uint8_t* values)>& add);

// True when the read of a stream stopped before its end: the last record read was damaged or
// malformed. Call after the processor's ReadRecord returned false (the run not cancelled).
bool StoppedBeforeStreamEnd(CAnalysisDatabase& db);

// Opens each stream for reading in turn, lets readRecords read it and closes it, until the run
// is cancelled (true). A stream that cannot be opened or closed, or whose reading stopped before
// its end, sets damaged and gives false. When readRecords returns false (having set its own
// outcome), the streams are closed and the result is false.
bool ReadEachStream(CDataProcessor& processor, CAnalysisDatabase& db,
                    const std::vector<std::string>& streams, bool& damaged,
                    const std::function<bool()>& readRecords);

// One row of a two-column counts table: its column bit in the report contents, its label, its
// condition, whether it is a wide row (cell widths "100%", "0%") and its value text.
struct CountRow {
  int bit;
  const char* label;
  bool condition;
  bool wide;
  std::function<std::string()> value;
};
struct CountSection {
  const char* label;
  std::vector<CountRow> rows;
};

// Writes the sections of a two-column counts table between BeginTable and EndTable: a section
// whose rows' columns are all hidden is left out; otherwise its label as a solid row (then, but
// for the first section, the row alternation restarts) and each row whose condition holds and
// whose column is shown. Labels get the translation mark.
void WriteCountSections(CDataProcessor& processor, CReportBuilder& builder,
                        const std::string& tableId, const std::vector<CountSection>& sections);

// The effective switches of a run: the profile's own analysis settings when it overrides them,
// else the options (neither given: false).
bool IsHostsReportOff(const CProfile* profile, const COptions* options);
bool SpidersCountAsVisitors(const CProfile* profile, const COptions* options);

// A size text of the report writer with every blank made "&nbsp;".
std::string NonBreakingText(std::string text);

}  // namespace qvx
