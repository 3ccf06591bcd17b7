/*
 * Keeps four counts for a single tracked file and prints them as a table titled with its path.
 * Analysis fills m_days through ProcessHit and ProcessVisit, and SaveData stores each day under
 * GetFolder. A report fills m_totals instead, either from those stored groups in LoadData or from
 * replayed visits in ProcessStoredVisit and ProcessStoredHit. No hit is compared with the tracked
 * path here, so the caller must pass only those that belong to it. The period must be set before
 * WriteReport, which needs it for the daily averages.
 */
#include "engine/builtin/TrackedFileSummaryProcessor.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/text/TextUtils.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"

namespace qvx {

CTrackedFileSummaryProcessor::CTrackedFileSummaryProcessor(CAnalyzerMemoryManager* pool,
                                                           bool reportMode, std::string trackedFile)
    : CDataProcessor(pool, reportMode, false), m_trackedFile(std::move(trackedFile)) {}

// SaveData and LoadData both take their folder from here; a change to its parts would leave the
// days already stored out of reach.
LogicalPath CTrackedFileSummaryProcessor::GetFolder() const {
  return {kTrackedFilesFolder, m_trackedFile, kTrackedFileSummaryTableId};
}

// Report mode has a single set of totals whatever the time. In analysis a null result makes the
// callers skip the hit or visit.
TrackedFileCounts* CTrackedFileSummaryProcessor::GetDayStats(int32_t time) {
  if (m_reportMode) return &m_totals;
  return m_days.Get(time);
}

// A 206 response counts as incomplete and as a hit: with 1000 bytes it adds 1, 1 and 1000. Spiders
// are not told apart, so no switch is needed and the method can be static.
void CTrackedFileSummaryProcessor::CountHit(TrackedFileCounts& stats, int32_t status,
                                            int64_t bytes) {
  if (status == 206) ++stats.counts[TrackedFileStats::kIncompleteRequests];
  stats.counts[TrackedFileStats::kBytes] =
      AddSaturated(stats.counts[TrackedFileStats::kBytes], static_cast<uint64_t>(bytes));
  ++stats.counts[TrackedFileStats::kHits];
}

void CTrackedFileSummaryProcessor::ProcessHit(const PackedHit& hit) {
  TrackedFileCounts* stats = GetDayStats(hit.Time());
  if (stats != nullptr) CountHit(*stats, hit.Status(), hit.Bytes());
}

// Uses the visit's first time, so a visit over midnight belongs to the day it began, while each
// hit goes by its own time.
void CTrackedFileSummaryProcessor::ProcessVisit(const VisitRecord& visit) {
  TrackedFileCounts* stats = GetDayStats(visit.firstTime);
  if (stats != nullptr) ++stats->counts[TrackedFileStats::kVisits];
}

// Adds straight to the totals without looking at the mode, as does ProcessStoredHit, which also
// counts the hits of continuation copies.
void CTrackedFileSummaryProcessor::ProcessStoredVisit(const StoredVisitRecord& visit,
                                                      StoredHitList) {
  if (visit.continuation != 0) return;
  ++m_totals.counts[TrackedFileStats::kVisits];
}

void CTrackedFileSummaryProcessor::ProcessStoredHit(const StoredVisitRecord&,
                                                    const StoredHitRecord& hit) {
  CountHit(m_totals, hit.status, hit.bytes);
}

// Stops at the first day that cannot be written and reports false.
bool CTrackedFileSummaryProcessor::SaveData(CAnalysisDatabase& db) {
  const LogicalPath folder = GetFolder();
  for (const auto& [day, stats] : m_days.Days()) {
    if (!SaveDayCountsGroup(*this, db, folder, day, stats->counts.data(),
                            TrackedFileStats::kCount)) {
      return false;
    }
  }
  return true;
}

bool CTrackedFileSummaryProcessor::LoadData(CAnalysisDatabase& db, int32_t periodStart,
                                            int32_t periodEnd, bool& damaged, std::string&) {
  // Comes before the test of m_loaded, so each call sets the period even when the totals are
  // already there.
  SetPeriod(periodStart, periodEnd);
  if (m_loaded) return true;
  // Marked before the load starts: a repeated call must not add the stored days a second time,
  // even if the first load failed part way.
  m_loaded = true;
  return LoadDayCountsGroups(*this, db, GetFolder(), TrackedFileStats::kCount, damaged,
                             [this](const uint8_t* values) { m_totals.Add(values); });
}

// Must agree with the test at the start of WriteReport, so that a hidden table carries no weight.
int32_t CTrackedFileSummaryProcessor::GetWriteWeight() {
  return IsContentsItemVisible(kTrackedFileSummaryTableId, kItemTable) ? 1 : 0;
}

void CTrackedFileSummaryProcessor::WriteReport(CReportBuilder& builder) {
  if (!IsContentsItemVisible(kTrackedFileSummaryTableId, kItemTable)) return;
  const auto& c = m_totals.counts;
  const uint64_t hits = c[TrackedFileStats::kHits];
  const uint64_t visits = c[TrackedFileStats::kVisits];
  const uint64_t bytes = c[TrackedFileStats::kBytes];
  // The last day is included, so the divisor is 1 for a period that starts and ends on the same
  // day.
  const int64_t days = static_cast<int64_t>(m_periodEnd - m_periodStart) / 86400 + 1;
  auto integer = [&](uint64_t value) { return builder.FormatInteger(static_cast<int64_t>(value)); };
  auto size = [&](uint64_t value) { return NonBreakingText(builder.FormatSize(value)); };
  auto perDay = [&](uint64_t value) { return static_cast<uint64_t>(value / days); };

  // The text is translated with its placeholder still in it, because a title that already held the
  // path would differ for each file.
  std::string translated = builder.TranslateReportText("General Statistics for %TrackedFile%");
  // The search goes on behind the inserted path: with the placeholder at 23 and a path of 6
  // characters it resumes at 29. A path that itself contains the placeholder would otherwise be
  // replaced again without end.
  for (std::size_t at = translated.find("%TrackedFile%"); at != std::string::npos;
       at = translated.find("%TrackedFile%", at + m_trackedFile.size())) {
    // 13 is the length of the placeholder and must change with it.
    translated.replace(at, 13, m_trackedFile);
  }
  // Repeats the wording of the text translated above; the two must be kept in step.
  const std::string untranslated = "General Statistics for " + m_trackedFile;

  // The lambdas refer to locals of this method, so the sections have to be written before it
  // returns.
  const std::vector<CountSection> sections = {
      {"Hits",
       {{22, "Hits", true, true, [&] { return integer(hits); }},
        {25, "Average Hits per Day", true, false, [&] { return integer(perDay(hits)); }},
        {26, "Average Hits per Visitor", true, false,
         [&]() -> std::string {
           // Hits without a visit are possible, as when a replay brings only continuation copies,
           // so the division needs this guard.
           if (visits == 0) return "-";
           return builder.FormatNumber(static_cast<double>(hits) / static_cast<double>(visits), 2);
         }},
        {41, "Incomplete Requests", true, false,
         [&] { return integer(c[TrackedFileStats::kIncompleteRequests]); }}}},
      {"Visitors",
       {{32, "Visitors", true, true, [&] { return integer(visits); }},
        {33, "Average Visitors per Day", true, false, [&] { return integer(perDay(visits)); }}}},
      {"Bandwidth",
       {{35, "Bandwidth", true, true, [&] { return size(bytes); }},
        {38, "Average Bandwidth per Day", true, false, [&] { return size(perDay(bytes)); }}}},
  };

  builder.BeginTable(AppendTitleMark("Tracked Files"), PrependTitleMark(m_trackedFile),
                     AppendTitleMarkAndText(untranslated, translated), kTrackedFileSummaryTableId,
                     kItemTable, 2, {});
  WriteCountSections(*this, builder, kTrackedFileSummaryTableId, sections);
  builder.EndTable();
}

}  // namespace qvx
