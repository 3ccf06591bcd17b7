/*
 * Stores and reloads per-day counters as small groups of storage records, and lays out two-column
 * count tables. Loading lists the streams of the processor's period, so the period must be set
 * first, and runs them through one shared loop that opens, reads, checks and closes each stream.
 * That loop decides whether a read ended normally or was cut short; the callback only consumes
 * records. Table sections and rows are filtered by the columns that the report contents hide.
 */
#include "engine/processors/DayCounters.h"

#include <array>
#include <span>

#include "engine/processors/DataProcessor.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"

namespace qvx {

bool SaveDayCountsGroup(CDataProcessor& processor, CAnalysisDatabase& db, const LogicalPath& folder,
                        int32_t day, const uint64_t* counts, int32_t count) {
  if (!db.OpenDayWriteStream(folder, day)) return false;
  // WriteRecord takes signed values, so the counts are copied into signed form; the cast in
  // DayCounts::Add restores the same 64 bits on loading.
  std::vector<int64_t> values(counts, counts + count);
  const bool written = processor.WriteRecord(db, 1, nullptr, nullptr, 0, day) &&
                       processor.WriteRecord(db, 3, "", values.data(), count, day) &&
                       processor.WriteRecord(db, 2, nullptr, nullptr, 0, day);
  // Closed in a statement of its own: inside the && chain, a failed write would skip it and leave
  // the streams open.
  const bool closed = db.CloseStreams();
  return written && closed;
}

bool StoppedBeforeStreamEnd(CAnalysisDatabase& db) {
  if (db.ReadMetDamage()) return true;
  // A malformed payload ends the processor's reading although records follow it.
  uint32_t length = 0;
  return db.ReadRecord(length) != nullptr || db.ReadMetDamage();
}

bool ReadEachStream(CDataProcessor& processor, CAnalysisDatabase& db,
                    const std::vector<std::string>& streams, bool& damaged,
                    const std::function<bool()>& readRecords) {
  for (const std::string& stream : streams) {
    if (processor.IsCancelled()) break;
    if (!db.OpenReadStream(stream, false)) {
      damaged = true;
      return false;
    }
    if (!readRecords()) {
      db.CloseStreams();
      return false;
    }
    // Probed while the stream is still open, and not after a cancel, because a cancelled read
    // leaves records behind that would pass for damage.
    const bool cut = !processor.IsCancelled() && StoppedBeforeStreamEnd(db);
    if (!db.CloseStreams() || cut) {
      damaged = true;
      return false;
    }
  }
  return true;
}

bool LoadDayCountsGroups(CDataProcessor& processor, CAnalysisDatabase& db,
                         const LogicalPath& folder, int32_t count, bool& damaged,
                         const std::function<void(const uint8_t* values)>& add) {
  std::vector<std::string> streams;
  db.ListStreams(folder, streams, processor.GetPeriodStart(), processor.GetPeriodEnd());
  return ReadEachStream(processor, db, streams, damaged, [&] {
    int32_t tag = 0;
    const char* key = nullptr;
    const uint8_t* values = nullptr;
    int32_t valueCount = 0;
    int32_t day = 0;
    while (processor.ReadRecord(db, tag, key, values, valueCount, &day)) {
      // The callback is written for exactly count values, so a tag 3 record of another length is
      // skipped.
      if (tag == 3 && valueCount == count) add(values);
    }
    return true;
  });
}

void WriteCountSections(CDataProcessor& processor, CReportBuilder& builder,
                        const std::string& tableId, const std::vector<CountSection>& sections) {
  const std::array<std::string, 2> wideWidths = {"100%", "0%"};
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const CountSection& section = sections[s];
    uint64_t mask = 0;
    // Rows with bits 0 and 3 give mask 9; the section stays while one of those columns is shown,
    // whatever the row conditions say.
    for (const CountRow& row : section.rows) mask |= uint64_t{1} << row.bit;
    if (!processor.IsContentsColumnShown(tableId, kItemTable, mask)) continue;
    builder.AddSolidRow(AppendTitleMark(section.label), false);
    if (s != 0) builder.ResetRowAlternation();
    for (const CountRow& row : section.rows) {
      if (!row.condition ||
          !processor.IsContentsColumnShown(tableId, kItemTable, uint64_t{1} << row.bit)) {
        continue;
      }
      const std::array<std::string, 2> cells = {AppendTitleMark(row.label), row.value()};
      builder.AddRow(
          kRowAlternating, cells,
          row.wide ? std::span<const std::string>(wideWidths) : std::span<const std::string>(),
          false);
    }
  }
}

bool IsHostsReportOff(const CProfile* profile, const COptions* options) {
  if (profile != nullptr) return profile->GetEffectiveAnalysisSettings().hostsReportOff;
  return options != nullptr && options->DisableHostsReport;
}

bool SpidersCountAsVisitors(const CProfile* profile, const COptions* options) {
  if (profile != nullptr) return profile->GetEffectiveAnalysisSettings().spidersAreVisitors;
  return options != nullptr && options->CountSpidersAsVisitors;
}

std::string NonBreakingText(std::string text) {
  // The search resumes 6 characters on, the length of the replacement: in "1.5 MB" the blank at 3
  // is replaced and the next search starts at 9.
  for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 6)) {
    text.replace(at, 1, "&nbsp;");
  }
  return text;
}

}  // namespace qvx
