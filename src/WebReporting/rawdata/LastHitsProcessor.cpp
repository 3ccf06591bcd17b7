/*
 * Collects stored hits in a bounded set ordered by time and writes the kept ones as a table.
 * Configure has to run before the first hit, because the row limit starts at 0 and a set with that
 * limit takes nothing. ProcessStoredHit then offers each hit, and an accepted one is copied
 * together with details of its visit. WriteReport turns the entries into cells without changing
 * them.
 */
#include "WebReporting/rawdata/LastHitsProcessor.h"

#include <array>
#include <string>

#include "WebReporting/SessionLists.h"
#include "foundation/text/TextUtils.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"

namespace qvx {

// Called when an entry is filled and again when the text pool is compacted. Each text pointer of
// the entry must be in this list: one left out would still point into the old pool after that pool
// is freed. Null texts come back as "".
void LastHitEntry::PoolTexts(CLiveTextPool& texts) {
  for (const char** text :
       {&hit.path, &hit.user, &hit.referrer, &hit.userAgent, &hit.method, &hit.virtualHost,
        &hit.query, &hit.browser, &hit.os, &hit.spider, &hit.server, &hit.deviceType, &host,
        &country, &city, &region, &organization}) {
    *text = texts.PoolText(*text);
  }
}

CLastHitsProcessor::CLastHitsProcessor()
    : CDataProcessor(nullptr, true, true), m_entries(m_memoryManager) {
  SetFlags(kReceivesHits);
}

void CLastHitsProcessor::Configure() {
  m_entries.SetRowLimit(LiveTableRowLimit(*this, kLastHitsTableId));
}

void CLastHitsProcessor::ProcessStoredHit(const StoredVisitRecord& visit,
                                          const StoredHitRecord& hit) {
  // The function runs only if the set takes the hit, so a rejected one costs no copying. The entry
  // may be a reused one that still holds an older hit, so every field has to be assigned.
  m_entries.Offer(hit.time, [&](LastHitEntry& entry) {
    entry.hit = hit;
    entry.host = visit.visitorKey;
    entry.country = visit.country;
    entry.city = visit.city;
    entry.region = visit.region;
    entry.organization = visit.organization;
    entry.visitorId = visit.spiderVisit != 0 ? -1 : visit.visitorId;
    // Must come last: until then the pointers copied above still refer to the caller's records.
    entry.PoolTexts(m_entries.Texts());
  });
}

void CLastHitsProcessor::WriteReport(CReportBuilder& writer) {
  const std::vector<std::string> titles =
      MarkedTitles({"", "Date & Time", "Host", "Visitor ID", "Method", "URL", "Status Code",
                    "Referrer", "Browser", "Operating System", "Spider", "Country", "User Name",
                    "Virtual Domain", "Time Taken&nbsp;(ms)", "Bandwidth&nbsp;(KB)"});
  const std::vector<const LastHitEntry*> rows = m_entries.NewestFirst();
  const std::string name = AppendTitleMark("Last Hits");
  BeginLiveTable(writer, *this, name, name, kLastHitsTableId, titles,
                 static_cast<int32_t>(rows.size()));
  int64_t number = 0;
  for (const LastHitEntry* e : rows) {
    const StoredHitRecord& h = e->hit;
    const std::string visitor =
        e->visitorId == -1 ? MakeCellText(writer, "Spider", false)
                           : writer.FormatVisitorText(Int64ToText(e->visitorId), std::string());
    // The shared cells are built once a row and then moved out, so each member may be used only
    // once below.
    HitCells c = MakeHitCells(writer, h);
    // The order must match the 16 titles above. A missing cell would still compile and leave an
    // empty text at the end of the row.
    const std::array<std::string, 16> cells = {
        Int64ToText(++number),
        std::move(c.dateTime),
        MakeCellText(writer, e->host, false),
        visitor,
        std::move(c.method),
        std::move(c.url),
        std::move(c.status),
        std::move(c.referrer),
        std::move(c.browser),
        std::move(c.os),
        MakeCellText(writer, StoredText(h.spider), false),
        MakeCountryCell(writer, e->country, true),
        std::move(c.user),
        std::move(c.virtualHost),
        std::move(c.timeTaken),
        std::move(c.kilobytes),
    };
    writer.AddRow(kRowAlternating, cells, {}, false);
  }
  writer.EndTable();
}

}  // namespace qvx
