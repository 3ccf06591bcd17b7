/*
 * Checks how table, section and chart titles are made from a table definition, an item name and a
 * builder. Placeholders such as %Goal%, %Item% and %TableName% are filled in, and with translation
 * on the result carries two texts, the original and the translated one, joined by \x05, the mark
 * at which the builder later splits them. The builder supplies the translations and the dashboard
 * mode and may be null, in which case the title follows from the definition alone.
 */
#include <gtest/gtest.h>

#include "../common/RecordingReportBuilder.h"
#include "report/api/TableTitles.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

using test::CRecordingReportBuilder;

CCustomReportTable GoalTable() {
  CCustomReportTable t;
  t.Title = "Conversion of %Goal% by Country";
  t.Section = "Goals";
  t.iTableType = kTablePerGoal;
  t.MainData = kDataCountry;
  t.Translate = true;
  return t;
}

TEST(TableTitles, ItemNameGoesIntoTheTitleAndItsTranslation) {
  CRecordingReportBuilder b;
  b.translations["Report|Conversion of %Goal% by Country"] = "Konversion von %Goal% nach Land";
  const CCustomReportTable t = GoalTable();
  EXPECT_EQ(GetTableTitle(t, "Signup", &b, false), "Conversion of Signup by Country");
  // The lookup uses the text with %Goal% still in it, and the item goes into both halves
  // afterwards; looking up "Conversion of Signup by Country" would find nothing.
  EXPECT_EQ(GetTableTitle(t, "Signup", &b, true),
            "Conversion of Signup by Country\x05Konversion von Signup nach Land");
  // With no item the placeholder stays and nothing follows the mark, which leaves the translation
  // to the builder.
  EXPECT_EQ(GetTableTitle(t, "", &b, true), "Conversion of %Goal% by Country\x05");
  // The definition's Translate flag decides too.
  CCustomReportTable untranslated = t;
  untranslated.Translate = false;
  EXPECT_EQ(GetTableTitle(untranslated, "Signup", &b, true), "Conversion of Signup by Country");
  // Per-goal and per-file tables are sectioned by their item.
  EXPECT_EQ(FormatTitle(t, &b, "Signup", true, true, false), "\x06Signup");
  // The first flag decides about the leading \x06, which keeps the builder from translating an
  // item name; without it the name comes back bare.
  EXPECT_EQ(FormatTitle(t, &b, "Signup", false, true, false), "Signup");
}

TEST(TableTitles, DashboardShowsTopAndMostTablesUnderTheirSection) {
  CRecordingReportBuilder b;
  b.SetDashboard(true);
  struct Case {
    const char* title;
    const char* section;
    bool translate;
    // On a dashboard a title that begins with "Top" or "Most" gives way to the section title. A
    // section may itself hold %TableName%, which is filled with the table's own title:
    // "%TableName% Section" becomes "Most Popular Pages Section".
    const char* expected;
  } cases[] = {
      {"Top Search Phrases", "Search Phrases", false, "Search Phrases"},
      {"Most Popular Pages", "Pages", false, "Pages"},
      {"Most Popular Pages", "%TableName% Section", true, "Most Popular Pages Section\x05"},
      {"Popular Pages", "Pages", false, "Popular Pages"},
      {"top Pages", "Pages", false, "top Pages"},  // case-sensitive
  };
  for (const Case& c : cases) {
    CCustomReportTable t;
    t.Title = c.title;
    t.Section = c.section;
    t.Translate = true;
    EXPECT_EQ(GetTableTitle(t, "", &b, c.translate), c.expected) << c.title;
  }
  CCustomReportTable t;
  t.Title = "Top Search Phrases";
  t.Section = "Search Phrases";
  b.SetDashboard(false);
  EXPECT_EQ(GetTableTitle(t, "", &b, false), "Top Search Phrases");
  // Without a builder there is no dashboard mode, so the title stays.
  EXPECT_EQ(GetTableTitle(t, "", nullptr, false), "Top Search Phrases");
}

TEST(TableTitles, SectionTitleWithItemAndPath) {
  CRecordingReportBuilder b;
  b.translations["Report|Pages of %Item%"] = "Seiten von %Item%";
  CCustomReportTable t;
  t.Title = "Pages";
  t.Section = "%TableName% of %Item%";
  t.Translate = true;
  EXPECT_EQ(FormatTitle(t, &b, "", false, true, false), "Pages of %Item%\x05");
  EXPECT_EQ(FormatTitle(t, &b, "", false, false, false), "Pages of %Item%");
  EXPECT_EQ(FormatTitle(t, &b, "/x", false, false, true), "Pages of /x > /x");
  // %TableName% is filled in before the lookup, which makes the key "Pages of %Item%"; the item
  // and the path " > /x" are then put into both halves.
  EXPECT_EQ(FormatTitle(t, &b, "/x", false, true, true), "Pages of /x > /x\x05Seiten von /x > /x");
  // Without a builder a translating call keeps the text as its own translation.
  EXPECT_EQ(FormatTitle(t, nullptr, "/x", false, true, false), "Pages of /x\x05Pages of /x");
}

TEST(TableTitles, ChartTitlesByPeriodAndTheDailyReplacement) {
  CCustomReportTable t;
  t.Title = "Countries";
  t.ChartTitle = "%TableName% Chart";
  t.MainData = kDataCountry;
  EXPECT_EQ(GetChartTitle(t, "", nullptr, false), "Countries Chart");
  const std::pair<int32_t, const char*> periods[] = {{1, "Daily Countries"},
                                                     {2, "Weekly Countries"},
                                                     {3, "Monthly Countries"},
                                                     {4, "Yearly Countries"},
                                                     {0, "Daily Countries"}};
  for (const auto& [period, expected] : periods) {
    // The period's word goes in front of the table title, and the chart title "%TableName% Chart"
    // is not used. Period 0 is treated as daily.
    EXPECT_EQ(GetDailyChartTitle(t, period, "", nullptr, false), expected) << period;
  }
  CCustomReportTable byDate;
  byDate.Title = "Activity";
  byDate.MainData = kDataActivityByDate;
  EXPECT_EQ(GetTableTitle(byDate, "", nullptr, false), "Activity");
  // The main data alone does not change the title; this flag has to allow it as well.
  byDate.AllowActivityByDateReplacementInDynamicReports = true;
  EXPECT_EQ(GetTableTitle(byDate, "", nullptr, false), "Daily Activity");
  EXPECT_EQ(GetChartTitle(byDate, "", nullptr, false), "Daily Activity");
  byDate.GroupData = kDataCountry;  // a grouped table keeps its own title
  EXPECT_EQ(GetTableTitle(byDate, "", nullptr, false), "Activity");
}

TEST(TableTitles, TrackedFileAndItemPlaceholders) {
  CCustomReportTable t;
  t.Title = "Hits of %TrackedFile% and %Item%";
  t.iTableType = kTablePerTrackedFile;
  // The table type decides which placeholder the item fills: a table per tracked file takes
  // %TrackedFile% and leaves %Item%, an ordinary table does the reverse.
  EXPECT_EQ(GetTableTitle(t, "/f.zip", nullptr, false), "Hits of /f.zip and %Item%");
  t.iTableType = kTableOrdinary;
  EXPECT_EQ(GetTableTitle(t, "/f.zip", nullptr, false), "Hits of %TrackedFile% and /f.zip");
}

}  // namespace
}  // namespace qvx
