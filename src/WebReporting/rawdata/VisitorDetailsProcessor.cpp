/*
 * Picks one visitor's visit out of a replay of stored visits and writes it as two tables.
 * ProcessStoredVisit copies the matching visit and its hits and adds up the totals; WriteReport,
 * which needs the replay to be over, prints the summary from those totals and then one page of the
 * copied hits. The view state chooses the page. The texts of the copied records go through
 * m_texts, a member that lives as long as the records do.
 */
#include "WebReporting/rawdata/VisitorDetailsProcessor.h"

#include <algorithm>
#include <array>
#include <string>

#include "WebReporting/rawdata/LastHitsProcessor.h"
#include "WebReporting/rawdata/LastVisitorsProcessor.h"
#include "engine/processors/DayCounters.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "report/api/ReportBuilder.h"
#include "tableengine/CustomTableText.h"
#include "tables/CustomReportTable.h"

namespace qvx {

namespace {

// A title with every "%s" replaced by the ID, carrying its untranslated and translated forms.
std::string VisitorTitle(CReportBuilder& writer, const char* pattern, const std::string& id) {
  // The pattern is translated before the ID goes in, so the lookup sees "Visitor %s" and not a
  // different text for each ID. For ID 42 the untranslated form is "Visitor 42".
  return AppendTitleMarkAndText(ReplaceAllText(pattern, "%s", id),
                                ReplaceAllText(writer.TranslateReportText(pattern), "%s", id));
}

// "-" for an empty text, else the text made by make.
template <class Make>
std::string DashOr(std::string_view text, Make&& make) {
  // make runs only on a non-empty text, so the link and referrer formatters below are not called
  // for a missing value.
  return text.empty() ? std::string("-") : make(std::string(text));
}

}  // namespace

// The hit list allocates from m_memoryManager, which is inherited and so already constructed when
// m_visitHits is initialised.
CVisitorDetailsProcessor::CVisitorDetailsProcessor(int64_t visitorId)
    : CDataProcessor(nullptr, true, true),
      m_visitorId(visitorId),
      m_visitHits(PoolAllocator<StoredHitRecord>(m_memoryManager)) {
  SetFlags(kReceivesVisits | kNoSpiderVisits);
}

void CVisitorDetailsProcessor::ProcessStoredVisit(const StoredVisitRecord& visit,
                                                  StoredHitList hits) {
  // After the first match, every later visit is ignored, even one with the same ID, so the totals
  // describe a single visit.
  if (visit.continuation != 0 || m_found || visit.visitorId != m_visitorId) return;
  m_found = true;
  m_visit = visit;
  PoolVisitTexts(m_visit, m_texts);
  const bool spidersAreVisitors = SpidersCountAsVisitors(m_profile, m_options);
  m_visitHits.reserve(hits.size());
  for (const StoredHitRecord& hit : hits) {
    LastHitEntry kept;
    // PoolTexts works on this copy, as the record passed in is const and belongs to the caller.
    kept.hit = hit;
    kept.PoolTexts(m_texts);
    m_visitHits.push_back(kept.hit);
    ++m_hits;
    if (IsPageView(hit, spidersAreVisitors)) ++m_pageViews;
    // Status 206 is HTTP's partial content, and anything above 399 is a client or server error. A
    // 404 thus counts as a hit and as failed, but not as incomplete; its bytes still go into the
    // bandwidth.
    if (hit.status == 206) ++m_incomplete;
    if (hit.status > 399) ++m_failed;
    m_bandwidth += hit.bytes;
  }
}

void CVisitorDetailsProcessor::WriteReport(CReportBuilder& writer) {
  if (!m_found) return;
  const std::string visitorTitle = VisitorTitle(writer, "Visitor %s", Int64ToText(m_visitorId));
  WriteSummary(writer, visitorTitle);
  WriteHits(writer, visitorTitle);
}

void CVisitorDetailsProcessor::WriteSummary(CReportBuilder& writer,
                                            const std::string& visitorTitle) {
  writer.BeginTable(AppendTitleMark("Log Details"), visitorTitle, visitorTitle,
                    kVisitorSummaryTableId, kItemTable, 2, {});
  // Static, because the rows are handed a span that refers to this array.
  static const std::array<std::string, 2> kWidths = {"0%", "100%"};
  const auto group = [&](const char* heading) {
    writer.AddSolidRow(AppendTitleMark(heading), false);
    writer.ResetRowAlternation();
  };
  // Only rows that pass widths as true carry the column widths; the others hand over an empty
  // span. The labels use &nbsp; so that HTML does not break them across lines.
  const auto row = [&](const char* label, const std::string& value, bool widths = false) {
    const std::array<std::string, 2> cells = {AppendTitleMark(label), value};
    writer.AddRow(kRowAlternating, cells,
                  widths ? std::span<const std::string>(kWidths) : std::span<const std::string>(),
                  false);
  };
  const StoredVisitRecord& v = m_visit;
  group("Host");
  row("Host", MakeCellText(writer, StoredText(v.visitorKey), false), true);
  row("Country", MakeCountryCell(writer, StoredText(v.country), false), true);
  row("City", MakeCellText(writer, StoredText(v.city), false));
  row("State", MakeCellText(writer, StoredText(v.region), false));
  // Without options or organization data the row is left out, not shown empty.
  if (m_options != nullptr && m_options->GeoIPOrgInfoAvailable) {
    row("Organization", MakeCellText(writer, StoredText(v.organization), false));
  }
  group("Hits");
  row("First&nbsp;Hit&nbsp;Time", writer.FormatDateTime(v.firstTime, true));
  row("Last&nbsp;Hit&nbsp;Time", writer.FormatDateTime(v.lastTime, true));
  // Widened to 64 bits before the subtraction, so the difference is not computed in a narrower
  // type. Equal first and last times give 0.
  row("Visit&nbsp;Length", FormatDuration(static_cast<int64_t>(v.lastTime) - v.firstTime));
  row("Hits", writer.FormatInteger(m_hits));
  row("Incomplete&nbsp;Requests", writer.FormatInteger(m_incomplete));
  row("Failed&nbsp;Requests", writer.FormatInteger(m_failed));
  // A negative total is raised to 0 before the cast, since -1 would turn into a huge unsigned
  // number. The blank between number and unit becomes &nbsp; to keep them on one line.
  row("Bandwidth",
      ReplaceAllText(writer.FormatSize(static_cast<uint64_t>(std::max<int64_t>(m_bandwidth, 0))),
                     " ", "&nbsp;"),
      true);
  group("Pages");
  row("Page&nbsp;Views", writer.FormatInteger(m_pageViews));
  const auto link = [&](const std::string& page) {
    return writer.FormatLink(page, false, false, 0);
  };
  row("Entry&nbsp;Page", DashOr(StoredText(v.entryPage), link));
  row("Exit&nbsp;Page", DashOr(StoredText(v.exitPage), link));
  group("Referrer");
  row("Referrer", DashOr(StoredText(v.referrer), [&](const std::string& referrer) {
        return writer.FormatReferrer(referrer, 0, std::string(), 0);
      }));
  row("Search&nbsp;Engine", DashOr(StoredText(v.searchEngine), [&](const std::string& engine) {
        return MakeCellText(writer, FormatSearchEngineName(engine, &writer), false);
      }));
  row("Search&nbsp;Phrase", DashOr(StoredText(v.searchPhrase), [&](const std::string& phrase) {
        return MakeCellText(writer, phrase, false);
      }));
  writer.EndTable();
}

void CVisitorDetailsProcessor::WriteHits(CReportBuilder& writer, const std::string& visitorTitle) {
  // The order must match the cells built below: twelve titles, twelve cells. The untitled first
  // column holds the hit's number.
  const std::vector<std::string> titles = MarkedTitles(
      {"", "Date & Time", "Method", "URL", "Status Code", "Referrer", "Browser", "Operating System",
       "User Name", "Virtual Domain", "Time Taken&nbsp;(ms)", "Bandwidth&nbsp;(KB)"});
  // Signed, so that count - 1 is -1 for an empty list and does not wrap around.
  const auto count = static_cast<int64_t>(m_visitHits.size());
  BeginLiveTable(writer, *this, visitorTitle,
                 VisitorTitle(writer, "Hits of Visitor %s", Int64ToText(m_visitorId)),
                 kVisitorHitsTableId, titles, static_cast<int32_t>(count));
  const int32_t perPage = LiveTableRowLimit(*this, kVisitorHitsTableId);
  // Pages count from 1; a missing view state or a stored 0 means page 1.
  const int32_t page =
      m_viewState != nullptr && GetStrStatsValue1(*m_viewState, kVisitorHitsTableId) != 0
          ? GetStrStatsValue1(*m_viewState, kVisitorHitsTableId)
          : 1;
  // A row limit of 0 is taken as one row a page.
  const int64_t size = perPage != 0 ? perPage : 1;
  // Page 3 with 20 rows a page starts at index 40; with 45 hits the last index is min(59, 44) =
  // 44, giving the rows numbered 41 to 45. The 64-bit arithmetic keeps a large page number from
  // overflowing.
  int64_t first = (static_cast<int64_t>(page) - 1) * size;
  // A page past the last hit (or before the first) shows the first page.
  if (first < 0 || first > count - 1) first = 0;
  // With no hits, first is 0 and last is -1, so the loop is skipped and the table closes without
  // rows.
  const int64_t last = std::min(first + size - 1, count - 1);
  for (int64_t i = first; i <= last; ++i) {
    const StoredHitRecord& h = m_visitHits[static_cast<std::size_t>(i)];
    HitCells c = MakeHitCells(writer, h);
    const std::array<std::string, 12> cells = {
        Int64ToText(i + 1),       std::move(c.dateTime),  std::move(c.method),
        std::move(c.url),         std::move(c.status),    std::move(c.referrer),
        std::move(c.browser),     std::move(c.os),        std::move(c.user),
        std::move(c.virtualHost), std::move(c.timeTaken), std::move(c.kilobytes),
    };
    writer.AddRow(kRowAlternating, cells, {}, false);
  }
  writer.EndTable();
}

}  // namespace qvx
