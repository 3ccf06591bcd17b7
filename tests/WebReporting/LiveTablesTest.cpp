// The live tables of the stored raw data (Last Hits, Last Visitors, visitor details): which
// entries they keep and in what order, their columns, paging and counts, and reading newest
// first only as far as the table needs, over fixture streams.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../common/RawRecordFixture.h"
#include "../common/RecordingReportBuilder.h"
#include "../common/TempDir.h"
#include "WebReporting/SessionLists.h"
#include "WebReporting/ViewState.h"
#include "WebReporting/rawdata/LastHitsProcessor.h"
#include "WebReporting/rawdata/LastVisitorsProcessor.h"
#include "WebReporting/rawdata/RawDataFilter.h"
#include "WebReporting/rawdata/VisitorDetailsProcessor.h"
#include "engine/builtin/RawDataProcessor.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

// std::getline yields no field after a final tab, so "a\tb\t" gives two fields and an empty line
// gives none. A row whose last cells are empty therefore comes out shorter than its head.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// Column column of every data row, joined by blanks.
std::string Column(const test::CRecordingReportBuilder& writer, std::size_t column) {
  std::string out;
  for (const std::string& line : writer.dump) {
    const std::vector<std::string> fields = Split(line);
    // at() throws on an empty dump line, where fields[0] would read past the end. Since field 0
    // holds the line's kind, the cells of a row count from 1.
    if (fields.at(0) != "row") continue;
    // A row too short for the column adds an empty text but still its separating blank, so a
    // missing cell after the first value shows up in the comparison.
    out += (out.empty() ? "" : " ") + (column < fields.size() ? fields[column] : "");
  }
  return out;
}

// The cell count of the first head line, without the leading word "head", or 0 if no head was
// written.
std::size_t HeadColumns(const test::CRecordingReportBuilder& writer) {
  for (const std::string& line : writer.dump) {
    if (line.rfind("head\t", 0) == 0) return Split(line).size() - 1;
  }
  return 0;
}

// Holds what the processors are given by pointer. A processor declared in a test body is destroyed
// before these members, so the pointers stay valid for its whole life.
class LiveTables : public test::TempDirTest {
 protected:
  LiveTables() : m_options(NoDataRootPreparation{}), m_profile(m_options, nullptr) {}
  // Sets the table's paging in the view state, hands the processor its surroundings and configures
  // it last, when options, profile, context and view state are all in place. Repeated calls
  // overwrite the same table entry, so the cases of a loop don't inherit each other's paging.
  void Prepare(CDataProcessor& processor, const char* tableId, int32_t itemsPerPage,
               int32_t page = 0) {
    m_view.tables[tableId].ItemsPerPage = itemsPerPage;
    m_view.tables[tableId].Page = page;
    processor.SetOptions(&m_options);
    processor.SetProfile(&m_profile);
    processor.SetContext(&m_run);
    processor.SetViewStateTable(&m_view.tables);
    processor.Configure();
  }
  COptions m_options;
  CProfile m_profile;
  CRunContext m_run;
  CReportViewState m_view;
};

// One hit or visit to feed in. The hit tests use path as the URL path, the visitor test as a
// one-letter host with an optional mark.
struct Offered {
  int32_t time;
  std::string path;
};

// In the first case /10, /20a and /20b fill the three rows, and /20b stands before /20a. Then /30
// pushes out /10, /5 is too old, and /20c only equals the oldest kept time, so it changes nothing.
TEST_F(LiveTables, LastHitsKeepTheNewest) {
  struct Case {
    const char* name;
    int32_t itemsPerPage;
    int32_t maxReportItems;
    std::vector<Offered> hits;
    std::string urls;
  };
  const std::vector<Case> cases = {
      {"newest three, equal times newest arrival first, a later equal time ignored",
       3,
       50,
       {{10, "/10"}, {20, "/20a"}, {20, "/20b"}, {30, "/30"}, {5, "/5"}, {20, "/20c"}},
       "/30 /20b /20a"},
      {"no view-state rows: the option's", 0, 2, {{1, "/1"}, {2, "/2"}, {3, "/3"}}, "/3 /2"},
      {"a negative row limit keeps nothing", -1, 50, {{1, "/1"}}, ""},
      {"a zero row limit keeps nothing", 0, 0, {{1, "/1"}}, ""},
  };
  for (const Case& c : cases) {
    // The option counts only where the view state gives 0 rows: with 0 and an option of 2 the hits
    // 2 and 3 remain, while -1 keeps nothing although the option is 50.
    m_options.MaxReportItems = c.maxReportItems;
    CLastHitsProcessor processor;
    Prepare(processor, kLastHitsTableId, c.itemsPerPage);
    StoredVisitRecord visit;
    for (const Offered& o : c.hits) {
      StoredHitRecord hit;
      hit.time = o.time;
      hit.path = o.path.c_str();
      processor.ProcessStoredHit(visit, hit);
    }
    test::CRecordingReportBuilder writer;
    processor.WriteReportOnly(writer, 0, 0);
    EXPECT_EQ(Column(writer, 6), c.urls) << c.name;
    // The head is expected in full even in the cases that keep no row.
    EXPECT_EQ(HeadColumns(writer), 16u) << c.name;
  }
}

// Texts of replaced hits are dropped when the text pool is compacted; the kept ones stay whole.
TEST_F(LiveTables, KeptTextsOutliveCompaction) {
  CLastHitsProcessor processor;
  Prepare(processor, kLastHitsTableId, 2);
  StoredVisitRecord visit;
  for (int i = 0; i < 1500; ++i) {  // 1,498 replacements of 2 KB texts: past 1,000 and 1 MiB
    // The path lives for one turn of the loop, so the two texts read at the end must come from the
    // processor's own copies. The times rise with i, which makes each hit after the second replace
    // the older kept one.
    const std::string path = "/" + std::to_string(i) + std::string(2000, 'x');
    StoredHitRecord hit;
    hit.time = i;
    hit.path = path.c_str();
    processor.ProcessStoredHit(visit, hit);
  }
  test::CRecordingReportBuilder writer;
  processor.WriteReportOnly(writer, 0, 0);
  EXPECT_EQ(Column(writer, 6),
            "/1499" + std::string(2000, 'x') + " /1498" + std::string(2000, 'x'));
  // The pools now hold the two kept texts, not all 1,500.
  EXPECT_LT(CAnalyzerMemoryManager::GetProcessAllocatedBytes(), 2000u * 1500u);
}

// Two hits through one table. The person's hit is newer, so in each expected pair its cell comes
// first and the spider's second.
TEST_F(LiveTables, LastHitCells) {
  m_options.MaxReportItems = 50;
  CLastHitsProcessor processor;
  Prepare(processor, kLastHitsTableId, 0);
  StoredVisitRecord spider;
  spider.spiderVisit = 1;
  spider.visitorId = 17;
  StoredVisitRecord person;
  person.visitorId = 19787;
  StoredHitRecord hit;
  hit.bytes = 1023;
  hit.browser = "Firefox%VersionSep%123%VersionSep%x";
  hit.time = 1;
  processor.ProcessStoredHit(spider, hit);
  // The record is reused: the browser carries over from the first hit, while the referrer is set
  // only now, which leaves the spider's row with "-".
  hit.bytes = 1024;
  hit.referrer = "HTTP://Search.Example.ORG/?q=a";
  hit.time = 2;
  processor.ProcessStoredHit(person, hit);
  test::CRecordingReportBuilder writer;
  processor.WriteReportOnly(writer, 0, 0);
  EXPECT_EQ(Column(writer, 4), "19787 Spider");                     // visitor ID
  EXPECT_EQ(Column(writer, 8), "http://search.example.org/... -");  // the host lowered
  // Only the first separator mark becomes a blank; a second one stays in the text as it is.
  EXPECT_EQ(Column(writer, 9), "Firefox 123%VersionSep%x Firefox 123%VersionSep%x");
  EXPECT_EQ(Column(writer, 12), "Unknown Unknown");  // no country
  EXPECT_EQ(Column(writer, 16), "1 0");              // KB, 1,023 bytes show 0
}

// In the first case c replaces a, then d goes in before b and pushes out c, and e only equals the
// oldest kept time. In the second, a keeps its time of 100: had the continuation at 500 counted, a
// would stand before c.
TEST_F(LiveTables, LastVisitorsKeepTheNewest) {
  struct Case {
    const char* name;
    std::vector<Offered> visits;  // a path ending in '+' marks a continuation record
    bool organizations;
    std::string firstHosts;
    std::size_t columns;
  };
  const std::vector<Case> cases = {
      {"two newest, the later arrival first; a further equal time ignored",
       {{100, "a"}, {300, "b"}, {200, "c"}, {300, "d"}, {300, "e"}},
       true,
       "d b",
       14},
      {"continuations are not counted again, 13 columns without organizations",
       {{100, "a"}, {500, "a+"}, {200, "c"}},
       false,
       "c a",
       13},
  };
  for (const Case& c : cases) {
    m_options.GeoIPOrgInfoAvailable = c.organizations;
    CLastVisitorsProcessor processor;
    Prepare(processor, kLastVisitorsTableId, 2);
    for (const Offered& o : c.visits) {
      StoredVisitRecord visit;
      visit.firstTime = o.time;
      // A named string keeps the characters behind visitorKey alive through the call. Taking one
      // letter drops the '+', so a continuation carries the same host as the visit it continues.
      const std::string host = o.path.substr(0, 1);
      visit.visitorKey = host.c_str();
      visit.continuation = o.path.back() == '+' ? 1 : 0;
      processor.ProcessStoredVisit(visit, {});
    }
    test::CRecordingReportBuilder writer;
    processor.WriteReportOnly(writer, 0, 0);
    EXPECT_EQ(Column(writer, 4), c.firstHosts) << c.name;
    EXPECT_EQ(HeadColumns(writer), c.columns) << c.name;
  }
}

// With 25 hits at 10 a page, page 3 holds the last five, and page 4, past the end, falls back to
// the first page.
TEST_F(LiveTables, VisitorDetailsPagesAndCounts) {
  std::vector<StoredHitRecord> hits(25);
  for (std::size_t i = 0; i < hits.size(); ++i) hits[i].time = static_cast<int32_t>(i);
  // These three statuses mark the borders: 206 counts as incomplete, 400 as failed, and 399 as
  // neither.
  hits[0].status = 206;
  hits[1].status = 400;
  hits[2].status = 399;
  StoredVisitRecord visit;
  visit.visitorId = 148072;
  struct Case {
    int32_t page;
    std::string numbers;
  };
  for (const Case& c : std::vector<Case>{{3, "21 22 23 24 25"}, {4, "1 2 3 4 5 6 7 8 9 10"}}) {
    CVisitorDetailsProcessor processor(148072);
    Prepare(processor, kVisitorHitsTableId, 10, c.page);
    processor.ProcessStoredVisit(visit, hits);
    test::CRecordingReportBuilder writer;
    processor.WriteReportOnly(writer, 0, 0);
    std::string rows;
    for (const std::string& line : writer.dump) {
      // Hit rows and summary rows share the dump and are told apart by their length: "row" plus 12
      // cells for a hit, "row" plus a label and a value for the summary.
      if (line.rfind("row\t", 0) == 0 && Split(line).size() == 13) rows += Split(line)[1] + " ";
    }
    EXPECT_EQ(rows, c.numbers + " ") << c.page;
    std::string summary;
    for (const std::string& line : writer.dump) {
      const std::vector<std::string> f = Split(line);
      if (f[0] == "row" && f.size() == 3 && (f[1].find("Requests") != std::string::npos)) {
        summary += f[1] + "=" + f[2] + " ";
      }
    }
    // The counts cover the whole visit and not just the page: hits 1 and 2, which cause them, are
    // not among the rows 21 to 25 of page 3.
    EXPECT_EQ(summary, "Incomplete&nbsp;Requests=1 Failed&nbsp;Requests=1 ");
  }
}

// Stored days read through the report's filters into a live processor, as a report does.
class LiveTablesFromStreams : public LiveTables {
 protected:
  // Counts the streams read (the reader asks after each whether more is wanted).
  struct CountingSink : IStoredVisitSink {
    explicit CountingSink(IStoredVisitSink& inner) : m_inner(inner) {}
    bool FilterStoredVisit(int32_t day, StoredVisitRecord* visit, std::span<StoredHitRecord>& hits,
                           std::string& error) override {
      // The call without a visit is counted and still passed on, so the decision to stop reading
      // stays with the wrapped filter.
      if (visit == nullptr) ++streams;
      return m_inner.FilterStoredVisit(day, visit, hits, error);
    }
    IStoredVisitSink& m_inner;
    int streams = 0;
  };
  // Replays the days first to last into processor; the number of streams read.
  int Replay(CDataProcessor& processor, int32_t first, int32_t last) {
    CAnalysisDatabase db;
    EXPECT_TRUE(db.Open(m_temp.Str() + "raw.db", CAnalysisDatabase::kModeReadOnly, nullptr));
    CRawDataProcessor raw(nullptr, true, &m_options);
    raw.SetContext(&m_run);
    // The view has no filters in these tests, so what limits the reading is the processor's need
    // for more rows.
    CStoredDataFilter filter(processor, m_view, m_profile);
    CountingSink counting(filter);
    bool corrupt = false;
    std::string error;
    EXPECT_TRUE(ReadStoredRawData(first, last, raw, db, corrupt, error, counting,
                                  processor.GetRawReadFlag()));
    return counting.streams;
  }
};

// Each day brings two hits. Two rows are filled by the newest day alone, three need a second day,
// and sixty need all 30. Once the table is full, an older day can't change it, so reading further
// would be wasted.
TEST_F(LiveTablesFromStreams, NewestFirstReadsOnlyTheDaysTheTableShows) {
  const int32_t first = 17000 * 86400;
  test::RawStreams month;
  for (int d = 0; d < 30; ++d) {
    const int32_t day = first + d * 86400;
    month.push_back(
        {day,
         {test::RawVisit(day, {.time = day + 10}), test::RawHit(day, {.time = day + 10}),
          test::RawHit(day, {.time = day + 20})}});
  }
  test::WriteRawStreams(m_temp.Str() + "raw.db", month);
  const int32_t last = first + 29 * 86400;
  struct Case {
    int32_t rows;
    int streams;
  };
  for (const Case& c : std::vector<Case>{{2, 1}, {3, 2}, {60, 30}}) {
    CLastHitsProcessor processor;
    Prepare(processor, kLastHitsTableId, c.rows);
    EXPECT_EQ(Replay(processor, first, last), c.streams) << c.rows;
  }
}

// An ID is the day number plus 65536 times the visit's place in that day, counted from 0. The
// spider's visit takes place 1 although it can't be opened, so third.example is 17000 + 2 * 65536,
// and place 3 doesn't exist.
TEST_F(LiveTablesFromStreams, VisitorIdsOpenTheirVisit) {
  const int32_t day = 17000 * 86400;
  test::WriteRawStreams(
      m_temp.Str() + "raw.db",
      {{day,
        {test::RawText(day, "first.example", 1), test::RawText(day, "third.example", 2),
         test::RawVisit(day, {.time = day + 1, .host = 1}), test::RawHit(day, {.time = day + 1}),
         test::RawVisit(day, {.time = day + 2, .spider = true}),
         test::RawHit(day, {.time = day + 2}), test::RawVisit(day, {.time = day + 3, .host = 2}),
         test::RawHit(day, {.time = day + 3})}}});
  struct Case {
    int64_t id;
    const char* host;  // empty: no table
  };
  for (const Case& c : std::vector<Case>{{17000, "first.example"},
                                         {17000 + 2 * 65536, "third.example"},
                                         {17000 + 65536, ""},  // a spider's visit
                                         {17000 + 3 * 65536, ""}}) {
    CVisitorDetailsProcessor processor(c.id);
    Prepare(processor, kVisitorHitsTableId, 0);
    Replay(processor, day, day);
    test::CRecordingReportBuilder writer;
    processor.WriteReportOnly(writer, day, day);
    std::string host;
    for (const std::string& line : writer.dump) {
      const std::vector<std::string> f = Split(line);
      if (f[0] == "row" && f.size() == 3 && f[1] == "Host") host = f[2];
    }
    EXPECT_EQ(host, c.host) << c.id;
    // For an ID that opens no visit the processor must write nothing at all, not even an empty
    // table.
    EXPECT_EQ(writer.dump.empty(), host.empty()) << c.id;
  }
}

}  // namespace
}  // namespace qvx
