/*
 * Turns hits and visits into eight running counts and prints them as a sectioned table. During
 * analysis ProcessHit and ProcessVisit add to the counts of a day in m_days, and SaveData writes
 * these out as one group per day. For a report m_totals is filled in one of two ways: LoadData
 * adds up the stored groups, or ProcessStoredVisit and ProcessStoredHit count replayed visits.
 * Using both for the same period would count it twice. Configure has to run before the first hit,
 * because CountHit reads a switch it sets, and SetPeriod before WriteReport, because the daily
 * averages divide by the period's length.
 */
#include "engine/builtin/SummaryProcessor.h"

#include <array>
#include <functional>
#include <vector>

#include "engine/processors/DataProcLink.h"
#include "foundation/text/TextUtils.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"

namespace qvx {

namespace {}  // namespace

CSummaryProcessor::CSummaryProcessor(CAnalyzerMemoryManager* pool, bool reportMode)
    : CDataProcessor(pool, reportMode, false) {}

// Both switches start as false, so without this call spiders' page views would be left out and the
// unique IPs asked for. Named values are exchanged only for the sake of the unique IPs, hence not
// at all when the hosts report is off.
void CSummaryProcessor::Configure() {
  m_hostsReportOff = IsHostsReportOff(m_profile, m_options);
  m_spidersAreVisitors = SpidersCountAsVisitors(m_profile, m_options);
  m_exchangesNamedValues = !m_hostsReportOff;
}

// In report mode the time is ignored and everything goes into the one set of totals. Otherwise the
// result may be null, and callers then drop the hit or visit.
SummaryCounts* CSummaryProcessor::GetDayStats(int32_t time) {
  if (m_reportMode) return &m_totals;
  return m_days.Get(time);
}

// One hit can raise several counts: a spider's hit with status 404 and 500 bytes adds 1 to failed
// requests, hits and spider hits, and 500 to both byte sums. The spider counts are thus a part of
// the full counts, which WriteSummaryTable relies on when it subtracts them.
void CSummaryProcessor::CountHit(SummaryCounts& stats, int32_t status, int32_t fileKind,
                                 int64_t bytes, bool spider) const {
  auto& c = stats.counts;
  // The unsigned comparison also counts a negative status as failed.
  if (static_cast<uint32_t>(status) > 399) ++c[SummaryStats::kFailedRequests];
  if (status == 304) ++c[SummaryStats::kCachedRequests];
  c[SummaryStats::kBytes] = AddSaturated(c[SummaryStats::kBytes], static_cast<uint64_t>(bytes));
  ++c[SummaryStats::kHits];
  if (spider) {
    c[SummaryStats::kSpiderBytes] =
        AddSaturated(c[SummaryStats::kSpiderBytes], static_cast<uint64_t>(bytes));
    ++c[SummaryStats::kSpiderHits];
  }
  // A stored day keeps the page views as the switch stood when its hits were counted; changing the
  // switch later does not alter them.
  if (fileKind == 1 && (!spider || m_spidersAreVisitors)) ++c[SummaryStats::kPageViews];
}

void CSummaryProcessor::ProcessHit(const PackedHit& hit) {
  SummaryCounts* stats = GetDayStats(hit.Time());
  if (stats != nullptr) CountHit(*stats, hit.Status(), hit.FileKind(), hit.Bytes(), hit.IsSpider());
}

// The visit is counted once, on the day of its first time, even if its hits go on into the next
// day.
void CSummaryProcessor::ProcessVisit(const VisitRecord& visit) {
  SummaryCounts* stats = GetDayStats(visit.firstTime);
  if (stats != nullptr) ++stats->counts[SummaryStats::kVisits];
}

// Only the visit count skips continuation copies; the hits handed over with such a copy are still
// counted by ProcessStoredHit.
void CSummaryProcessor::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList) {
  if (visit.continuation != 0) return;
  ++m_totals.counts[SummaryStats::kVisits];
}

void CSummaryProcessor::ProcessStoredHit(const StoredVisitRecord&, const StoredHitRecord& hit) {
  CountHit(m_totals, hit.status, hit.fileKind, hit.bytes, hit.spiderHit != 0);
}

// The first group that fails ends the loop, so later days are not tried. With no days counted
// nothing is written and the result is true.
bool CSummaryProcessor::SaveData(CAnalysisDatabase& db) {
  for (const auto& [day, stats] : m_days.Days()) {
    if (!SaveDayCountsGroup(*this, db, {kSummaryFolder}, day, stats->counts.data(),
                            SummaryStats::kCount)) {
      return false;
    }
  }
  return true;
}

bool CSummaryProcessor::LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                 bool& damaged, std::string&) {
  // Set before the early return, so a repeated call still updates the period used for the
  // averages.
  SetPeriod(periodStart, periodEnd);
  if (m_loaded) return true;
  // Set before loading, so that even after a failed load a second call does not add the same
  // groups to the totals again.
  m_loaded = true;
  return LoadDayCountsGroups(*this, db, {kSummaryFolder}, SummaryStats::kCount, damaged,
                             [this](const uint8_t* values) { m_totals.Add(values); });
}

// Makes the same test as WriteReport, so a hidden table has weight 0 and writes nothing.
int32_t CSummaryProcessor::GetWriteWeight() {
  return IsContentsItemVisible(kSummaryTableId, kItemTable) ? 1 : 0;
}

// Asks for the setting afresh instead of using m_hostsReportOff, so the answer does not depend on
// Configure having run.
void CSummaryProcessor::DeclareNeededValues(StringMap& names) {
  if (!IsHostsReportOff(m_profile, m_options)) names[kUniqueIPsName] = kUniqueIPsName;
}

bool CSummaryProcessor::IsRowShown(uint64_t mask) const {
  return IsContentsColumnShown(kSummaryTableId, kItemTable, mask);
}

void CSummaryProcessor::WriteReport(CReportBuilder& builder) {
  if (IsContentsItemVisible(kSummaryTableId, kItemTable)) WriteSummaryTable(builder);
}

void CSummaryProcessor::WriteSummaryTable(CReportBuilder& builder) {
  const auto& c = m_totals.counts;
  const uint64_t hits = c[SummaryStats::kHits];
  const uint64_t spiderHits = c[SummaryStats::kSpiderHits];
  const uint64_t visits = c[SummaryStats::kVisits];
  const uint64_t pageViews = c[SummaryStats::kPageViews];
  const uint64_t bytes = c[SummaryStats::kBytes];
  const uint64_t spiderBytes = c[SummaryStats::kSpiderBytes];
  // Both ends of the period count: a start and end 172800 seconds apart give 2 + 1 = 3 days, and a
  // period of one day gives 1, which keeps perDay from dividing by zero.
  const int64_t days = static_cast<int64_t>(m_periodEnd - m_periodStart) / 86400 + 1;
  const bool v = !m_spidersAreVisitors;  // spiders are not visitors
  const bool d = !builder.IsDashboard();
  int64_t uniqueIPs = 0;
  // Without the hosts report, a link or a value under this name, u is false and the Unique IPs row
  // stays out instead of showing 0.
  const bool u =
      !m_hostsReportOff && m_link != nullptr && m_link->GetValue(kUniqueIPsName, uniqueIPs);

  auto integer = [&](uint64_t value) { return builder.FormatInteger(static_cast<int64_t>(value)); };
  auto size = [&](uint64_t value) { return NonBreakingText(builder.FormatSize(value)); };
  // Whole-number division drops the rest: 11 hits in 3 days give 3.
  auto perDay = [&](uint64_t value) { return static_cast<uint64_t>(value / days); };
  auto ratio = [&](uint64_t value, uint64_t divisor) -> std::string {
    if (divisor == 0) return "-";
    return builder.FormatNumber(static_cast<double>(value) / static_cast<double>(divisor), 2);
  };
  // Averages per visitor must leave out spiders when these are not visitors: 100 hits, 20 of them
  // by spiders, and 40 visits give 80 / 40 = 2.
  const uint64_t visitorHits = v ? hits - spiderHits : hits;
  const uint64_t visitorBytes = v ? bytes - spiderBytes : bytes;

  // The first flag of a row decides whether it applies: v for rows that set visitors apart from
  // spiders, d for those left out on a dashboard. The lambdas hold references to the locals above,
  // so the list must be used before this method returns.
  const std::vector<CountSection> sections = {
      {"Hits",
       {{22, "Total Hits", true, true, [&] { return integer(hits); }},
        {23, "Visitor Hits", v, true, [&] { return integer(hits - spiderHits); }},
        {24, "Spider Hits", true, true, [&] { return integer(spiderHits); }},
        {25, "Average Hits per Day", d, false, [&] { return integer(perDay(hits)); }},
        {26, "Average Hits per Visitor", d, false, [&] { return ratio(visitorHits, visits); }},
        {27, "Cached Requests", d, false,
         [&] { return integer(c[SummaryStats::kCachedRequests]); }},
        {28, "Failed Requests", true, false,
         [&] { return integer(c[SummaryStats::kFailedRequests]); }}}},
      {"Page Views",
       {{29, "Total Page Views", true, true, [&] { return integer(pageViews); }},
        {30, "Average Page Views per Day", d, false, [&] { return integer(perDay(pageViews)); }},
        {31, "Average Page Views per Visitor", d, false,
         [&] { return ratio(pageViews, visits); }}}},
      {"Visitors",
       {{32, "Total Visitors", true, true, [&] { return integer(visits); }},
        {33, "Average Visitors per Day", d, false, [&] { return integer(perDay(visits)); }},
        {34, "Total Unique IPs", d && u, false, [&] { return builder.FormatInteger(uniqueIPs); }}}},
      {"Bandwidth",
       {{35, "Total Bandwidth", true, true, [&] { return size(bytes); }},
        {36, "Visitor Bandwidth", v, false, [&] { return size(bytes - spiderBytes); }},
        {37, "Spider Bandwidth", true, false, [&] { return size(spiderBytes); }},
        {38, "Average Bandwidth per Day", d, false, [&] { return size(perDay(bytes)); }},
        {39, "Average Bandwidth per Hit", d, false,
         [&] { return hits == 0 ? std::string("-") : size(bytes / hits); }},
        {40, "Average Bandwidth per Visitor", d, false,
         [&] { return visits == 0 ? std::string("-") : size(visitorBytes / visits); }}}},
  };

  builder.BeginTable(AppendTitleMark("General Statistics"), AppendTitleMark("Summary"),
                     AppendTitleMark("Summary"), kSummaryTableId, kItemTable, 2, {});
  WriteCountSections(*this, builder, kSummaryTableId, sections);
  builder.EndTable();
}

}  // namespace qvx
