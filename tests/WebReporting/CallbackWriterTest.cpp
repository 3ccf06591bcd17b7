// The callback writer and chart on their own: the events, texts and link markup processors get
// for what they write, including the texts of hostile log data.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../common/TempDir.h"
#include "WebReporting/CallbackReportBuilder.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

using Events = std::vector<std::pair<int, std::string>>;
// Events since the last Take, in the order the writer sent them. The callback has no context
// argument, so it needs a global to store into. The list outlives a test in the same process,
// hence the clear in SetUp.
Events g_events;

// Copies the text, so the pointer need not outlive the call. An event without a text has to arrive
// as "", because building a std::string from a null pointer is undefined.
void Record(int code, const char* text) { g_events.emplace_back(code, text); }

class CallbackWriter : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    g_events.clear();
    m_profile.Domain = "www.x.example";
    m_profile.PaidSearchAndGoals = true;
    m_profile.conversionGoals.resize(1);
    m_profile.conversionGoals[0].Name = "Order";
    m_profile.conversionGoals[0].Enabled = true;
    m_writer.SetCallback(&Record);
    m_writer.SetOptions(&m_options);
    m_writer.SetProfile(&m_profile);
  }
  // The events since the last call.
  Events Take() { return std::exchange(g_events, {}); }

  // Declaration order matters: the profile is built from the options, and the writer keeps the
  // addresses SetUp gives it. Members are destroyed in reverse, so the writer goes before what it
  // points to.
  COptions m_options{NoDataRootPreparation{}};
  CProfile m_profile{m_options, nullptr};
  CCallbackReportBuilder m_writer;
};

TEST_F(CallbackWriter, RowsWidthsAndAlternation) {
  m_writer.BeginReport("");
  EXPECT_EQ(Take(), (Events{{41, "0"}, {44, "0"}}));
  m_writer.BeginTable("Cat", "Sec", "Title", "T1", "Table", 3, {});
  EXPECT_EQ(Take(), (Events{{35, "Sec"}, {1, ""}, {2, "Title"}, {3, "3"}, {38, "T1"}}));
  // TAB separates the cells of a row event, so the one inside the first cell is dropped and the
  // cell arrives as ab. The CR LF in the second cell stays.
  const std::vector<std::string> title = {"a\tb", "c\r\nd", "e"};
  const std::vector<std::string> row = {"1", "2", "3"};
  m_writer.AddRow(kRowTitle, title, {}, true);
  m_writer.AddSolidRow("solid", true);
  // The three alternating rows run 9, 10, 9. The kRowFirstStyle row after the first of them
  // reports 9 and leaves that run as it is; the title and solid rows before them do not advance it
  // either.
  for (const int kind : {kRowAlternating, kRowFirstStyle, kRowAlternating, kRowAlternating}) {
    m_writer.AddRow(kind, row, {}, true);
  }
  m_writer.AddRow(kRowSummary, row, {}, true);
  m_writer.EndTable();
  EXPECT_EQ(Take(), (Events{{6, "0\t0\t0"},
                            {7, "ab\tc\r\nd\te"},
                            {5, "solid"},
                            {9, "1\t2\t3"},
                            {9, "1\t2\t3"},
                            {10, "1\t2\t3"},
                            {9, "1\t2\t3"},
                            {8, "1\t2\t3"},
                            {4, ""}}));
}

TEST_F(CallbackWriter, InlineChartCellAndHooks) {
  m_writer.BeginTable("Cat", "Sec", "Title", "T1", "Table", 4, {});
  m_writer.SetSortInfo(0x6, 2);
  m_writer.SetPagingInfo(3, 1, 25, 10, 20);
  m_writer.SetMapInfo(true, true, false, false, true);
  m_writer.SetLayoutValues(1, 500);
  Take();
  const std::vector<std::string> cells = {"a", "b", "c", "40"};
  const std::vector<std::string> widths = {"10%", "20%", "30%", "40%"};
  m_writer.AddRow(kRowAlternating, cells, widths, true);
  // The last cell, 40, moves to index 2, right after column 1 of SetLayoutValues, behind the chart
  // marker, and c shifts to the end. The chart column gets 0%, the given 40% is dropped, and c
  // keeps its 30%. The literal is split because a hex escape takes in every hex digit that
  // follows: the C of Chart and the 40 would otherwise become part of the escapes.
  EXPECT_EQ(Take(), (Events{{6, "10%\t20%\t0%\t30%"},
                            {9,
                             "a\tb\t\x01"
                             "Chart\x01"
                             "40\tc"}}));
  m_writer.BeginTable("Cat", "Sec", "Title", "T1", "Table", 4, {});
  m_writer.SetSortInfo(0x6, 2);
  m_writer.SetPagingInfo(3, 1, 25, 10, 20);
  m_writer.SetMapInfo(true, true, false, false, true);
  m_writer.SetLayoutValues(1, 500);
  const Events events = Take();
  // Five events from BeginTable plus one from each of the four setters. Stopping here keeps the
  // indexing below inside the vector.
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[5], (std::pair<int, std::string>{36, "SortableColumns=6\nSortColumn=2"}));
  // The arguments 3, 1, 25, 10, 20 are page count, page index, item count, items per page and its
  // default: 25 items at 10 a page make 3 pages. The text lists them in another order.
  EXPECT_EQ(events[6], (std::pair<int, std::string>{
                           37,
                           "PageCount=3\nPageIndex=1\nDefaultItemsPerPage=20\nItemsPerPage=10\n"
                           "ItemCount=25"}));
  EXPECT_EQ(events[7], (std::pair<int, std::string>{
                           39,
                           "MapSupported=1\nChartSupported=1\nShowMap=0\nMapFallback=0\n"
                           "SwitchableDailyActivity=1"}));
  EXPECT_EQ(events[8], (std::pair<int, std::string>{43, "Column=1\nMaxChartValue=500"}));
}

TEST_F(CallbackWriter, TextsAndLinkMarkup) {
  m_writer.BeginReport("");
  // The got values are computed while the array is built, so they see the view style from before
  // SendViewStyle below. PassText adds the filter to an existing link, wraps other text in a new
  // link, and returns the text unchanged when the filter is empty.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {m_writer.FormatReferrer("", 0, "", 0), "No Referrer"},
      {m_writer.FormatReferrer("/a?b=1&c=2", 0, "", 0),
       "<link url=\"/a?b=1&amp;c=2\" text=\"/a?b=1&amp;c=2\">"},
      {m_writer.FormatReferrer("http://r.example/", 1, "r.example", 0),
       "<link url=\"http://r.example/\" text=\"r.example\" trackeditem=\"http://r.example/\">"},
      {m_writer.PassText("<link text=\"x\">", "0;x"), "<link text=\"x\" filter=\"0;x\">"},
      {m_writer.PassText("x &amp; y", "0;x&y"), "<link text=\"x &amp; y\" filter=\"0;x&amp;y\">"},
      {m_writer.PassText("plain", ""), "plain"},
      {m_writer.FormatValueText("k\"", ""), "<link text=\"k&quot;\" trackeditem=\"k&quot;\">"},
      {m_writer.FormatVisitorText("7", "Seven"), "<link text=\"Seven\" trackedvisitor=\"7\">"},
      {m_writer.FormatLinkText("/f.zip"),
       "<link url=\"http://www.x.example/f.zip\" text=\"http://www.x.example/f.zip\" "
       "trackedfile=\"/f.zip\">"},
      // Goal names stay plain without a shown goal table.
      {m_writer.FormatText("<Order>"), "&lt;Order&gt;"},
      {m_writer.FormatInteger(1234567), "1,234,567"},
      {m_writer.FormatInteger(-5), "-5"},
      {m_writer.EscapeText("a<b>\"&amp;", true), "a&lt;b&gt;&quot;&amp;amp;"},
      // With the flag clear only markup this writer made passes.
      {m_writer.EscapeText("<link url=\"javascript:x\">", false),
       "&lt;link url=&quot;javascript:x&quot;&gt;"},
      {m_writer.EscapeText("<b>" + m_writer.FormatLinkText("/f.zip") + "&nbsp;", false),
       "&lt;b&gt;<link url=\"http://www.x.example/f.zip\" text=\"http://www.x.example/f.zip\" "
       "trackedfile=\"/f.zip\">&nbsp;"},
      {m_writer.GetOption("InlineTableBarCharts"), "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  m_writer.SendViewStyle(0);
  EXPECT_EQ(m_writer.GetOption("InlineTableBarCharts"), "0");
  EXPECT_FALSE(m_writer.HasGoalLinks());
}

// A blank separator comes out as a non-breaking space, so a browser cannot wrap inside the number.
// Without a loaded table the separator is a comma, as in the case above that gives 1,234,567.
TEST_F(CallbackWriter, BlankThousandsSeparator) {
  CTranslationTable table;
  AddTranslation(table, '\x01', "Report", "ThousandSeparator", " ");
  m_writer.LoadLanguage(table);
  m_writer.BeginReport("");
  EXPECT_EQ(m_writer.FormatInteger(1234567), "1&nbsp;234&nbsp;567");
}

TEST_F(CallbackWriter, ChartEvents) {
  m_options.SystemDateFormat = true;
  m_options.Use3DCharts = false;
  m_writer.EndChart();  // no chart: nothing
  EXPECT_TRUE(Take().empty());
  // This chart is still open when the next one is created. The list expected below starts with the
  // new chart's 35, so no closing 15 is sent for the old one.
  m_writer.CreateChart("Cat", "Old", "Old", "C0", "Chart", 1, "");
  Take();
  CChart* chart = m_writer.CreateChart("Cat", "Sec", "Title", "C1", "Chart", 2, "");
  ASSERT_NE(chart, nullptr);
  chart->SetOptions("Day", "Visitors", 1, true, false, 2);
  chart->AddSeries("S", 0xFFFFFF);
  // The last argument has its top bit set and is negative as an int; event 30 has to carry it
  // unsigned, as 2147483649.
  chart->AddPoint(1, 2.5, "p", static_cast<int>(0x80000001u));
  m_writer.EndChart();
  m_writer.EndChart();
  EXPECT_EQ(Take(), (Events{{35, "Sec"},
                            {11, ""},
                            {12, "2"},
                            {13, "Title"},
                            {14, "0"},
                            {38, "C1"},
                            {32, ""},
                            {33, "."},
                            {34, ","},
                            {16, "Day"},
                            {17, "Visitors"},
                            {18, "1"},
                            {19, "1"},
                            {20, "0"},
                            {21, "2"},
                            {22, ""},
                            {23, "S"},
                            {24, "16777215"},
                            {26, ""},
                            {27, "1.000000E+00"},
                            {28, "2.500000E+00"},
                            {29, "p"},
                            {30, "2147483649"},
                            {31, ""},
                            {15, ""}}));
  m_options.SystemDateFormat = false;
  m_options.DateFormat = "%d.%m.%Y";
  m_options.Use3DCharts = true;
  m_writer.CreateChart("Cat", "Sec", "Title", "C1", "Chart", 2, "");
  // This chart is not ended, so these are events CreateChart sends by itself. Index 6 is the date
  // format, which was empty while SystemDateFormat was set.
  const Events events = Take();
  EXPECT_EQ(events[4], (std::pair<int, std::string>{14, "1"}));
  EXPECT_EQ(events[6], (std::pair<int, std::string>{32, "%d.%m.%Y"}));
}

}  // namespace
}  // namespace qvx
