// The Summary and tracked-file summary processors: counting rules, their stored day records,
// loading a period, the tables they write, and stored visits (continuation copies skipped).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../common/RecordingReportBuilder.h"
#include "../../common/TempDir.h"
#include "../BuiltinProcessorSupport.h"
#include "../DbTestUtil.h"
#include "engine/builtin/SummaryProcessor.h"
#include "engine/builtin/TrackedFileSummaryProcessor.h"
#include "engine/processors/DataProcLink.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tables/CustomReportTable.h"

namespace qvx {
namespace {

using test::HitSpec;
using test::kDay;
using test::kOneDay;
using test::Le64;
using test::MakeVisit;

// Every payload of every stream of the folder.
std::vector<std::string> FolderPayloads(const std::string& path, const LogicalPath& folder) {
  CAnalysisDatabase db;
  // A store that cannot be opened gives a marker text instead of an empty list, so that a failed
  // comparison shows the cause.
  if (!db.Open(path, CAnalysisDatabase::kModeReadOnly, nullptr)) return {"<cannot open>"};
  std::vector<std::string> streams;
  db.ListStreams(folder, streams, 0, 0);
  // Sorting the stream names makes the result independent of the order in which they are listed;
  // within a stream the records keep their stored order.
  std::sort(streams.begin(), streams.end());
  std::vector<std::string> all;
  for (const std::string& stream : streams) {
    for (std::string& record : test::ReadRecords(db, stream)) all.push_back(std::move(record));
  }
  db.Close();
  return all;
}

// A logged line with the translation marks of whole fields taken away ("Hits\x05|" -> "Hits|").
std::string Shown(std::string line) {
  // After an erase the position stays, because the next character has moved into it. A mark that
  // is kept must be stepped over, or find would return the same place forever. In "Hits\x05|" the
  // mark at 4 goes, as '|' follows; a mark between two texts stays.
  for (std::size_t at = 0; (at = line.find('\x05', at)) != std::string::npos;) {
    // The end of the line is tested first, so the look at the next character stays inside the
    // string.
    if (at + 1 == line.size() || line[at + 1] == '|') {
      line.erase(at, 1);
    } else {
      ++at;
    }
  }
  return line;
}

// The lines are changed as copies; a caller that wants the log itself cleaned has to assign the
// result back.
std::vector<std::string> ShownLog(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log) lines.push_back(Shown(line));
  return lines;
}

class SummaryTest : public test::ProcessorTest {
 protected:
  SummaryTest() {
    // Both tables are put into the report contents for all tests of the fixture. Tests that need
    // other columns or hidden data remove these items first and add their own.
    m_profile.reportContents.AddItem(kSummaryTableId, "Table", 0, 0, 0, 0, true);
    m_profile.reportContents.AddItem(kTrackedFileSummaryTableId, "Table", 0, 0, 0, 0, true);
  }
  void SpidersAreVisitors(bool yes) {
    // The profile's own analysis settings are switched on together with the value, where 1 means
    // yes and 2 means no.
    m_profile.CustomAnalysisSettings = true;
    m_profile.analysisSettings.iCountSpidersAsVisitors = yes ? 1 : 2;
  }
};

// The counting rules of one hit, spiders counted as visitors or not.
TEST_F(SummaryTest, CountsEachHitByItsRules) {
  struct Case {
    HitSpec hit;
    bool spidersAreVisitors;
    std::array<uint64_t, 8> counts;  // hits, spider hits, failed, cached, page views, visits,
                                     // bytes, spider bytes
  };
  // The pair 399 and 400 marks where failure begins, and -1 counts as failed too. A failed or
  // cached hit can still be a page view, but file kinds 0 and 3 are none. Spider bytes are part of
  // the total as well: 9 appears in both places. A spider's hit becomes a page view just when
  // spiders count as visitors.
  const std::vector<Case> cases = {
      {{.status = 304, .bytes = 0}, false, {1, 0, 0, 1, 1, 0, 0, 0}},
      {{.status = 400, .bytes = 7}, false, {1, 0, 1, 0, 1, 0, 7, 0}},
      {{.status = 399, .bytes = 7, .fileKind = 3}, false, {1, 0, 0, 0, 0, 0, 7, 0}},
      {{.status = -1, .bytes = 5, .fileKind = 0}, false, {1, 0, 1, 0, 0, 0, 5, 0}},
      {{.bytes = 9, .spider = true}, false, {1, 1, 0, 0, 0, 0, 9, 9}},
      {{.bytes = 9, .spider = true}, true, {1, 1, 0, 0, 1, 0, 9, 9}},
  };
  for (const Case& c : cases) {
    SpidersAreVisitors(c.spidersAreVisitors);
    CSummaryProcessor summary(nullptr, false);
    Setup(summary);
    const auto visit = MakeVisit("h", 1, {c.hit});
    // The hit is passed without its visit, which is why the visit count is 0 in every case.
    summary.ProcessHit(*visit->hitList.head);
    const auto* day = summary.GetDays().Days().at(kDay).get();
    EXPECT_EQ(day->counts, c.counts) << c.hit.status << " spider " << c.hit.spider;
  }
}

// Visits count on the day of their first hit; a time of 0 belongs to no day; the day records
// are stored as tag 1, tag 3 "" with the eight counts, tag 2, each with its day; a period
// loads only its days, and continuation copies of stored visits are not counted again.
TEST_F(SummaryTest, StoresDaysLoadsAPeriodAndSkipsContinuations) {
  CSummaryProcessor summary(nullptr, false);
  Setup(summary);
  // The first hit comes 400 seconds before midnight and the second 100 seconds after it, so the
  // hits fall on two days while the visit counts on the first day alone.
  const auto late = MakeVisit("h", 1, {{.time = kDay + 86000}, {.time = kDay + kOneDay + 100}});
  test::Feed(summary, *late);
  test::Feed(summary, *MakeVisit("h", 1, {{.time = kDay + kOneDay + 5000, .bytes = 3}}));
  test::Feed(summary, *MakeVisit("z", 1, {{.time = 0}}));
  // The visit at time 0 must not open a third day.
  ASSERT_EQ(summary.GetDays().Days().size(), 2u);
  ASSERT_TRUE(test::SaveInto(summary, Db()));

  std::string day1 = test::Le32(kDay);
  std::string counts;
  // The values follow the order of the counters: one hit, no spider hit, failure or cached
  // request, one page view, one visit, 1000 bytes (the size a hit has unless a test sets it) and
  // no spider bytes.
  for (const uint64_t v : {1, 0, 0, 0, 1, 1, 1000, 0}) counts += Le64(v);
  const std::vector<std::string> expected = {day1 + test::Le32(1),
                                             day1 + test::Le32(3) + std::string(1, '\0') + counts,
                                             day1 + test::Le32(2)};
  auto stored = FolderPayloads(Db(), {kSummaryFolder});
  // Two days with three records each: the opening tag 1, the counts under tag 3 and the closing
  // tag 2.
  ASSERT_EQ(stored.size(), 6u);
  // Both days share one stream; their groups come in any order.
  const auto first = std::find(stored.begin(), stored.end(), expected[0]);
  // Three records must remain from the match onwards before the range up to first + 3 may be
  // formed. The comparison then also proves that the group of a day is not split.
  ASSERT_TRUE(first != stored.end() && stored.end() - first >= 3);
  EXPECT_EQ(std::vector<std::string>(first, first + 3), expected);

  struct Period {
    int32_t start, end;
    uint64_t hits, visits, bytes;
  };
  // The second day has two hits but one visit, because the late visit belongs to the day before;
  // its bytes are 1000 + 3. The whole period is the sum of both days: 3 hits, 2 visits and 2003
  // bytes.
  for (const Period& p :
       {Period{kDay, kDay, 1, 1, 1000}, Period{kDay + kOneDay, kDay + kOneDay, 2, 1, 1003},
        Period{kDay, kDay + kOneDay, 3, 2, 2003}}) {
    // A new processor for each period keeps the totals of one load out of the next.
    CSummaryProcessor report(nullptr, true);
    Setup(report);
    bool damaged = false;
    std::string message;
    ASSERT_TRUE(test::LoadFrom(report, Db(), p.start, p.end, damaged, message));
    EXPECT_FALSE(damaged);
    const auto& c = report.GetTotals().counts;
    EXPECT_EQ(c[SummaryStats::kHits], p.hits);
    EXPECT_EQ(c[SummaryStats::kVisits], p.visits);
    EXPECT_EQ(c[SummaryStats::kBytes], p.bytes);
  }

  // Stored visits: the continuation copy of a visit is not counted again.
  CSummaryProcessor report(nullptr, true);
  Setup(report);
  StoredVisitRecord own;
  StoredVisitRecord copy;
  copy.continuation = 1;
  // The visits are passed with empty hit lists, so the single hit handed over below is the source
  // of the failure, page view and byte counts.
  report.ProcessStoredVisit(own, {});
  report.ProcessStoredVisit(copy, {});
  StoredHitRecord hit;
  hit.status = 404;
  hit.fileKind = 1;
  hit.bytes = 12;
  report.ProcessStoredHit(own, hit);
  const auto& c = report.GetTotals().counts;
  EXPECT_EQ(c[SummaryStats::kVisits], 1u);
  EXPECT_EQ(c[SummaryStats::kFailedRequests], 1u);
  EXPECT_EQ(c[SummaryStats::kPageViews], 1u);
  EXPECT_EQ(c[SummaryStats::kBytes], 12u);
}

// A damaged record sets the damaged flag; a group without tag 3 or with another value count
// adds nothing.
TEST_F(SummaryTest, DamagedAndForeignRecords) {
  CSummaryProcessor summary(nullptr, false);
  Setup(summary);
  {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(db.OpenDayWriteStream({kSummaryFolder}, kDay));
    // The counters number eight, so a group of seven values is well formed but not a set of this
    // table's counts. Loading succeeds and leaves the totals at 0.
    const int64_t seven[7] = {1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(summary.WriteRecord(db, 1, nullptr, nullptr, 0, kDay));
    ASSERT_TRUE(summary.WriteRecord(db, 3, "", seven, 7, kDay));
    ASSERT_TRUE(summary.WriteRecord(db, 2, nullptr, nullptr, 0, kDay));
    ASSERT_TRUE(db.CloseStreams());
    ASSERT_TRUE(db.Close());
  }
  CSummaryProcessor report(nullptr, true);
  Setup(report);
  bool damaged = false;
  std::string message;
  EXPECT_TRUE(test::LoadFrom(report, Db(), kDay, kDay, damaged, message));
  EXPECT_EQ(report.GetTotals().counts[SummaryStats::kHits], 0u);

  // A record whose value area is not a multiple of 8 bytes.
  {
    CAnalysisDatabase db;
    ASSERT_TRUE(db.Open(Db(), CAnalysisDatabase::kModeCreate, nullptr));
    ASSERT_TRUE(db.OpenDayWriteStream({kSummaryFolder}, kDay));
    // The empty text is just its NUL, and the five bytes after it cannot be split into 8-byte
    // values. The record is built by hand because WriteRecord takes whole 64-bit values and could
    // not produce it. The day is missing from the buffer since WriteDayRecord receives it
    // separately.
    const std::string tag = test::Le32(3) + std::string(1, '\0') + "12345";
    ASSERT_TRUE(db.WriteDayRecord(kDay, tag.data(), static_cast<uint32_t>(tag.size())));
    ASSERT_TRUE(summary.WriteRecord(db, 2, nullptr, nullptr, 0, kDay));
    ASSERT_TRUE(db.CloseStreams());
    ASSERT_TRUE(db.Close());
  }
  CSummaryProcessor damagedReport(nullptr, true);
  Setup(damagedReport);
  EXPECT_FALSE(test::LoadFrom(damagedReport, Db(), kDay, kDay, damaged, message));
  EXPECT_TRUE(damaged);
}

// The written table: sections, conditions and averages for a two-day period.
TEST_F(SummaryTest, WritesTheSummaryTable) {
  CSummaryProcessor report(nullptr, true);
  Setup(report);
  // The period supplies the number of days for the averages, here two. They are cut to whole
  // numbers: 3 hits give 1 and 1 visitor gives 0. Averages per visitor keep two decimals.
  report.SetPeriod(kDay, kDay + kOneDay);
  StoredVisitRecord visit;
  StoredHitRecord page;
  page.fileKind = 1;
  page.bytes = 3000;
  // This hit feeds the rows for spider hits and cached requests and adds its 1000 bytes to the
  // 7000 of the total. It is left out of the average per visitor, which is 2 visitor hits / 1
  // visit = 2.00, not 3.00.
  StoredHitRecord spider;
  spider.spiderHit = 1;
  spider.status = 304;
  spider.bytes = 1000;
  report.ProcessStoredVisit(visit, {});
  report.ProcessStoredHit(visit, page);
  report.ProcessStoredHit(visit, page);
  report.ProcessStoredHit(visit, spider);

  // "Unique IPs" from a publisher.
  struct Publisher : CDataProcessor {
    Publisher() : CDataProcessor(nullptr, true, false) {}
    std::string GetNamedValue(const std::string&) override { return "17"; }
  } hosts;
  // The report asks for the number of unique IPs by this name. The publisher is a local object
  // while the link belongs to the fixture, so it has to be unregistered before the test ends, or
  // the link would keep a dangling pointer.
  m_link.Register(kUniqueIPsName, &hosts);

  test::CRecordingReportBuilder builder;
  report.WriteReport(builder);
  m_link.Unregister(&hosts);
  // The first number of a row switches between 3 and 4 and starts again at 3 after each section
  // heading, so adding or dropping a row changes the numbers of the rows below it in that section.
  const std::vector<std::string> expected = {
      "TableBegin|General Statistics|Summary|Summary|" + std::string(kSummaryTableId) + "|Table",
      "SolidRow|Hits|0",
      "Row|3|Total Hits|3|widths:100%|0%",
      "Row|4|Visitor Hits|2|widths:100%|0%",
      "Row|3|Spider Hits|1|widths:100%|0%",
      "Row|4|Average Hits per Day|1",
      "Row|3|Average Hits per Visitor|2.00",
      "Row|4|Cached Requests|1",
      "Row|3|Failed Requests|0",
      "SolidRow|Page Views|0",
      "Row|3|Total Page Views|2|widths:100%|0%",
      "Row|4|Average Page Views per Day|1",
      "Row|3|Average Page Views per Visitor|2.00",
      "SolidRow|Visitors|0",
      "Row|3|Total Visitors|1|widths:100%|0%",
      "Row|4|Average Visitors per Day|0",
      "Row|3|Total Unique IPs|17",
      "SolidRow|Bandwidth|0",
      "Row|3|Total Bandwidth|" + test::CRecordingReportBuilder().FormatSize(7000) +
          "|widths:100%|0%",
  };
  // The log goes on after the expected lines, so they are compared as its beginning, and the last
  // entry is checked separately. The assertion keeps the index within the log.
  ASSERT_GE(builder.log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string line = Shown(builder.log[i]);
    // Each round removes one "&nbsp;" and puts in a plain space, so the search ends when none is
    // left.
    for (std::size_t at; (at = line.find("&nbsp;")) != std::string::npos;) line.replace(at, 6, " ");
    EXPECT_EQ(line, expected[i]) << i;
  }
  EXPECT_EQ(builder.log.back(), "EndTable");
}

// Conditions of the rows: spiders as visitors, the dashboard, hidden sections, the hosts report
// off, and "-" for no visits.
TEST_F(SummaryTest, RowConditions) {
  struct Case {
    const char* name;
    bool spidersAreVisitors;
    bool dashboard;
    uint64_t hidden;
    bool hostsOff;
    // Both lists hold parts of lines that are looked up in the whole log, so "Average Hits per
    // Visitor|-" checks a label together with its value.
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The mask 0x7F << 22 sets bits 22 to 28. With them hidden, the heading of the Hits section has
  // to vanish along with its rows, while Page Views still appears.
  const std::vector<Case> cases = {
      {"spiders are visitors",
       true,
       false,
       0,
       false,
       {"Total Hits", "Average Hits per Visitor|-"},
       {"Visitor Hits", "Visitor Bandwidth"}},
      {"dashboard",
       false,
       true,
       0,
       false,
       {"Total Hits", "Visitor Hits", "Spider Hits", "Failed Requests", "Total Bandwidth"},
       {"Average Hits per Day", "Cached Requests", "Total Unique IPs"}},
      {"hits hidden",
       false,
       false,
       0x7FULL << 22,
       false,
       {"SolidRow|Page Views"},
       {"SolidRow|Hits", "Total Hits", "Failed Requests"}},
      {"hosts report off",
       false,
       false,
       0,
       true,
       {"SolidRow|Visitors", "Total Visitors"},
       {"Total Unique IPs"}},
      {"no visits",
       false,
       false,
       0,
       false,
       {"Average Page Views per Visitor|-", "Average Bandwidth per Visitor|-"},
       {}},
  };
  for (const Case& c : cases) {
    // The profile is shared by all rounds of the loop, so each case sets every value it depends on
    // instead of relying on the one before.
    m_profile.CustomAnalysisSettings = true;
    m_profile.analysisSettings.iCountSpidersAsVisitors = c.spidersAreVisitors ? 1 : 2;
    m_profile.analysisSettings.iHostsReport = c.hostsOff ? 2 : 1;
    // This also takes out the items that the fixture's constructor added, so the item added next
    // is the sole one for this table.
    m_profile.reportContents.RemoveAll();
    m_profile.reportContents.AddItem(kSummaryTableId, "Table", 0, 0x1FFULL << 22, 0, 0, true);
    m_profile.reportContents.SetHideData(kSummaryTableId, "Table", c.hidden);
    // No visit or hit is fed in any case, so each average per visitor would divide by zero and
    // must read "-".
    CSummaryProcessor report(nullptr, true);
    Setup(report);
    struct Publisher : CDataProcessor {
      Publisher() : CDataProcessor(nullptr, true, false) {}
      std::string GetNamedValue(const std::string&) override { return "5"; }
    } hosts;
    // The publisher is present in every case. With the hosts report off, the missing row is
    // therefore the effect of the setting and not of a missing value.
    m_link.Register(kUniqueIPsName, &hosts);
    test::CRecordingReportBuilder builder;
    builder.SetDashboard(c.dashboard);
    report.WriteReport(builder);
    m_link.Unregister(&hosts);
    std::string all;
    // The line break between entries keeps a searched text from matching across two of them.
    for (const std::string& line : ShownLog(builder.log)) all += line + "\n";
    for (const std::string& text : c.present) {
      EXPECT_NE(all.find(text), std::string::npos) << c.name << ": " << text;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(all.find(text), std::string::npos) << c.name << ": " << text;
    }
  }
}

// A tracked file: status 206 is a hit and an incomplete request; its records lie under a folder
// named by its path, so files whose paths hold '/', ".." or odd bytes never mix.
TEST_F(SummaryTest, TrackedFilesKeepTheirOwnFolders) {
  // Taken as file system paths, some of these would climb out of their folder or meet in the same
  // place. Each has to stay a folder name of its own.
  const std::vector<std::string> files = {"/a/b.zip", "../b.zip", "/a/b.zip/..",
                                          std::string("/\x01\xff.zip"), "b.zip"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    CTrackedFileSummaryProcessor tracked(nullptr, false, files[i]);
    Setup(tracked);
    std::vector<HitSpec> hits;
    // File i gets i + 1 partial hits of 10 bytes and one complete hit of 1 byte, so every file has
    // different totals and a mix-up would show. For the last one, i = 4, that is 6 hits, 5
    // incomplete requests and 51 bytes.
    for (std::size_t n = 0; n <= i; ++n) hits.push_back({.status = 206, .bytes = 10});
    hits.push_back({.status = 200, .bytes = 1});
    test::Feed(tracked, *MakeVisit("h", 1, hits));
    // Just the first save passes true. The loop below finds the records of all files in one store,
    // so the later saves have to add to it.
    ASSERT_TRUE(test::SaveInto(tracked, Db(), i == 0)) << files[i];
  }
  // Reading starts after everything has been written; a file that overwrote the records of an
  // earlier one would be noticed here.
  for (std::size_t i = 0; i < files.size(); ++i) {
    CTrackedFileSummaryProcessor report(nullptr, true, files[i]);
    Setup(report);
    bool damaged = false;
    std::string message;
    ASSERT_TRUE(test::LoadFrom(report, Db(), kDay, kDay, damaged, message));
    const auto& c = report.GetTotals().counts;
    EXPECT_EQ(c[TrackedFileStats::kHits], i + 2) << files[i];
    EXPECT_EQ(c[TrackedFileStats::kIncompleteRequests], i + 1) << files[i];
    EXPECT_EQ(c[TrackedFileStats::kVisits], 1u) << files[i];
    EXPECT_EQ(c[TrackedFileStats::kBytes], 10 * (i + 1) + 1) << files[i];
  }
  // The folder is made of the common folder, the file's path as one part and the table ID. Index 1
  // is the record between the opening and the closing one; it holds hits, incomplete requests,
  // visits and bytes in that order.
  EXPECT_EQ(FolderPayloads(Db(), {kTrackedFilesFolder, "b.zip", kTrackedFileSummaryTableId})[1],
            test::Le32(kDay) + test::Le32(3) + std::string(1, '\0') + Le64(6) + Le64(5) + Le64(1) +
                Le64(51));
}

// Stored visits: continuation copies are not counted again (a visit over midnight is one
// visit); the table with column 41 hidden has three rows in its Hits section.
TEST_F(SummaryTest, TrackedFileStoredVisitsAndTable) {
  CTrackedFileSummaryProcessor report(nullptr, true, "/f.pdf");
  Setup(report);
  StoredVisitRecord own;
  StoredVisitRecord copy;
  copy.continuation = 1;
  StoredHitRecord partial;
  partial.status = 206;
  partial.bytes = 2048;
  report.ProcessStoredVisit(own, {});
  report.ProcessStoredVisit(copy, {});
  report.ProcessStoredHit(own, partial);
  // A hit handed over with a continuation copy still counts, which gives 2 incomplete requests;
  // the copy is left out of the visit count alone.
  report.ProcessStoredHit(copy, partial);
  EXPECT_EQ(report.GetTotals().counts[TrackedFileStats::kVisits], 1u);
  EXPECT_EQ(report.GetTotals().counts[TrackedFileStats::kIncompleteRequests], 2u);

  m_profile.reportContents.RemoveAll();
  // The shifts bind tighter than the |, so the mask sets bits 32 to 41 and 22 to 30. Bit 41,
  // hidden below, is the highest of them.
  m_profile.reportContents.AddItem(kTrackedFileSummaryTableId, "Table", 0,
                                   0x3FFULL << 32 | 0x1FFULL << 22, 0, 0, true);
  m_profile.reportContents.SetHideData(kTrackedFileSummaryTableId, "Table", 1ULL << 41);
  // Start and end are the same day, which counts as one day: 2 hits / 1 day gives the average of
  // 2.
  report.SetPeriod(kDay, kDay);
  test::CRecordingReportBuilder builder;
  report.WriteReport(builder);
  // The entries 0 to 5 are read by index below, so the log must have at least six.
  ASSERT_GE(builder.log.size(), 6u);
  builder.log = ShownLog(builder.log);
  // The mark between the two copies of the title stays because text follows it, whereas marks at
  // the end of a field have been removed.
  EXPECT_EQ(builder.log[0],
            "TableBegin|Tracked Files|\x06/f.pdf|General Statistics for /f.pdf\x05General "
            "Statistics for /f.pdf|" +
                std::string(kTrackedFileSummaryTableId) + "|Table");
  EXPECT_EQ(builder.log[1], "SolidRow|Hits|0");
  EXPECT_EQ(builder.log[2], "Row|3|Hits|2|widths:100%|0%");
  EXPECT_EQ(builder.log[3], "Row|4|Average Hits per Day|2");
  EXPECT_EQ(builder.log[4], "Row|3|Average Hits per Visitor|2.00");
  // The Visitors heading directly after three rows shows that no row for incomplete requests is
  // written while column 41 is hidden, although two were counted.
  EXPECT_EQ(builder.log[5], "SolidRow|Visitors|0");
}

}  // namespace
}  // namespace qvx
