/*
 * Keeps the latest visits in a bounded set ordered by start time, adds up the hits of each, and
 * writes them as a table. Configure runs first: it sets the row limit, without which nothing is
 * kept, and the spider rule that page-view counting uses. ProcessStoredVisit totals the hits at
 * once, so only the sums are kept and not the hits themselves. WriteReport formats the entries and
 * drops the organization column from titles and rows alike when there is no such data.
 */
#include "WebReporting/rawdata/LastVisitorsProcessor.h"

#include <string>
#include <vector>

#include "WebReporting/SessionLists.h"
#include "engine/processors/DayCounters.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"

namespace qvx {

// The list must name every text pointer of the record that is kept, because compaction frees the
// pool that a forgotten one would still point into.
void PoolVisitTexts(StoredVisitRecord& v, CLiveTextPool& texts) {
  for (const char** text :
       {&v.referrer, &v.searchEngine, &v.searchPhrase, &v.visitorKey, &v.country, &v.city,
        &v.region, &v.organization, &v.entryPage, &v.exitPage}) {
    *text = texts.PoolText(*text);
  }
}

// A hit with fileKind 1 and spiderHit 1 counts only if spidersAreVisitors is set; a hit of another
// kind does not count either way.
bool IsPageView(const StoredHitRecord& hit, bool spidersAreVisitors) {
  return hit.fileKind == 1 && (hit.spiderHit == 0 || spidersAreVisitors);
}

void LastVisitorEntry::PoolTexts(CLiveTextPool& texts) { PoolVisitTexts(visit, texts); }

CLastVisitorsProcessor::CLastVisitorsProcessor()
    : CDataProcessor(nullptr, true, true), m_entries(m_memoryManager) {
  SetFlags(kReceivesVisits | kNoSpiderVisits);
}

void CLastVisitorsProcessor::Configure() {
  m_entries.SetRowLimit(LiveTableRowLimit(*this, kLastVisitorsTableId));
  m_spidersAreVisitors = SpidersCountAsVisitors(m_profile, m_options);
}

void CLastVisitorsProcessor::ProcessStoredVisit(const StoredVisitRecord& visit,
                                                StoredHitList hits) {
  if (visit.continuation != 0) return;
  // Visits are ordered by their first time, not by their last hit. The hits are walked only for a
  // visit the set accepts.
  m_entries.Offer(visit.firstTime, [&](LastVisitorEntry& entry) {
    entry.visit = visit;
    entry.PoolTexts(m_entries.Texts());
    // The entry may be one that held an older visit, so the totals have to start again from zero.
    entry.bandwidth = 0;
    entry.hits = 0;
    entry.pageViews = 0;
    for (const StoredHitRecord& hit : hits) {
      ++entry.hits;
      // Summed in bytes and divided only when written: three hits of 600 bytes give 1,800 and show
      // as 1 KB, whereas dividing each first would give 0.
      entry.bandwidth += hit.bytes;
      if (IsPageView(hit, m_spidersAreVisitors)) ++entry.pageViews;
    }
  });
}

void CLastVisitorsProcessor::WriteReport(CReportBuilder& writer) {
  const bool organizations = m_options != nullptr && m_options->GeoIPOrgInfoAvailable;
  std::vector<std::string> titles = MarkedTitles(
      {"", "Visitor ID", "Date & Time", "Host", "Entry Page", "Exit Page", "Referrer", "Country",
       "City", "State", "Organization", "Hits", "Page Views", "Bandwidth&nbsp;(KB)"});
  // Zero-based place of "Organization" in both the titles and the cells. A column added or removed
  // before it must change this number too.
  constexpr std::size_t kOrganization = 10;
  if (!organizations) titles.erase(titles.begin() + kOrganization);
  const std::vector<const LastVisitorEntry*> rows = m_entries.NewestFirst();
  const std::string name = AppendTitleMark("Last Visitors");
  BeginLiveTable(writer, *this, name, name, kLastVisitorsTableId, titles,
                 static_cast<int32_t>(rows.size()));
  int64_t number = 0;
  std::vector<std::string> cells;
  for (const LastVisitorEntry* e : rows) {
    const StoredVisitRecord& v = e->visit;
    // The assignment replaces the whole vector, so each row starts with all 14 cells again even
    // though the previous one may have been cut to 13.
    cells = {
        Int64ToText(++number),
        writer.FormatVisitorText(Int64ToText(v.visitorId), std::string()),
        MakeCellText(writer, writer.FormatDateTime(v.firstTime, true), true),
        MakeCellText(writer, StoredText(v.visitorKey), false),
        MakeCellText(writer, StoredText(v.entryPage), false),
        MakeCellText(writer, StoredText(v.exitPage), false),
        MakeReferrerCell(writer, StoredText(v.referrer)),
        MakeCountryCell(writer, StoredText(v.country), true),
        MakeCellText(writer, StoredText(v.city), false),
        MakeCellText(writer, StoredText(v.region), false),
        MakeCellText(writer, StoredText(v.organization), false),
        writer.FormatInteger(e->hits),
        writer.FormatInteger(e->pageViews),
        writer.FormatInteger(e->bandwidth / 1024),
    };
    // Has to follow the same condition as the titles, or the cells after "State" would stand under
    // the wrong headings.
    if (!organizations) cells.erase(cells.begin() + kOrganization);
    writer.AddRow(kRowAlternating, cells, {}, false);
  }
  writer.EndTable();
}

}  // namespace qvx
