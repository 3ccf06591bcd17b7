/*
 * Drives the report builder base through its public calls and checks what comes out. The recording
 * builder turns the calls that reach the output side into log lines with fields joined by '|', so
 * one comparison covers order, arguments and row kinds together; plain builders are checked by
 * their return values. Settings go in first: a profile, a run or a language table, then
 * BeginReport or BeginTable, whose state the later titles, numbers and rows depend on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/OptionsFixture.h"
#include "../common/RecordingReportBuilder.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "profile/settings/Profile.h"
#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

using test::CRecordingReportBuilder;

TEST(ReportBuilder, RowsAlternateUntilResetAndKeepOtherKinds) {
  CRecordingReportBuilder b;
  b.BeginTable("c", "s", "t", "G", kItemTable, 2, {});
  const std::vector<std::string> cells = {"a", "1"};
  for (int32_t kind : {kRowTitle, kRowAlternating, kRowAlternating, kRowAlternating}) {
    b.AddRow(kind, cells, {}, false);
  }
  // The three alternating rows were logged as kinds 3, 4 and 3, so the next one would be 4; the
  // reset makes it 3 again. The title row before them did not take a turn.
  b.ResetRowAlternation();
  b.AddRow(kRowAlternating, cells, {}, false);
  b.AddRow(kRowSummary, cells, {}, false);
  b.AddSolidRow("Section", true);
  b.EndTable();
  EXPECT_EQ(b.log, (std::vector<std::string>{"TableBegin|c|s|t|G|Table", "Row|1|a|1", "Row|3|a|1",
                                             "Row|4|a|1", "Row|3|a|1", "Row|3|a|1", "Row|2|a|1",
                                             "SolidRow|Section|1", "EndTable"}));
}

TEST(ReportBuilder, TableWithoutColumnCodesShowsEveryColumnAndPadsShortRows) {
  CRecordingReportBuilder b;
  b.BeginTable("c", "s", "t", "G", kItemTable, 3, {});
  EXPECT_EQ(b.VisibleColumnCount, 3);
  const std::vector<std::string> cells = {"x", "y"};  // one short: the last cell is empty
  // One width more than the table has columns: the expected line stops after the third, while the
  // missing third cell shows up as an empty field.
  const std::vector<std::string> widths = {"100%", "0%", "0%", "ignored"};
  b.AddRow(kRowTitle, cells, widths, false);
  EXPECT_EQ(b.log.back(), "Row|1|x|y||widths:100%|0%|0%");
}

TEST(ReportBuilder, ChartsOfTheBaseAreNullAndAddChartPassesThrough) {
  CReportBuilder base;
  EXPECT_EQ(base.AddChart("c", "s", "t", "G", kItemChart, kChartLine, ""), nullptr);
  EXPECT_FALSE(base.IsCancelled());
  base.ReportProgress("x", 50, true);  // no run: nothing happens

  CRecordingReportBuilder b;
  CChart* chart = b.AddChart("c", "s", "t", "G", kItemChart, kChartPie, "%d");
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->IsEmpty());
  chart->SetOptions("x", "y", 1, true, false, 2);
  // The automatic colour is passed on as its plain number, 50331647 (0x2FFFFFF), and is not
  // resolved to a real colour on the way.
  chart->AddSeries("Hits", kAutoChartColor);
  chart->AddPoint(42.5, 7, "p", 0xFF);
  EXPECT_FALSE(chart->IsEmpty());
  b.EndChart();
  EXPECT_EQ(b.log, (std::vector<std::string>{"Chart|c|s|t|G|Chart|3|%d", "SetOptions|x|y|1|1|0|2",
                                             "AddSeries|Hits|50331647", "AddPoint|42.5|7|p|255",
                                             "EndChart"}));
  // The base chart keeps no points, so it stays empty even after AddPoint.
  CChart plain;
  plain.AddPoint(1, 1, "", 0);
  EXPECT_TRUE(plain.IsEmpty());
}

TEST(ReportBuilder, TitleMarksResolve) {
  CRecordingReportBuilder b;
  b.translations["Report|Hits"] = "Zugriffe";
  struct Case {
    // The mark \x05 ends the key: EncodeText returns the part before it, TranslateAndEncode the
    // part after it, or the key's translation if nothing follows. A leading \x06 is dropped and
    // turns the lookup off, so "\x06Hits" stays "Hits" although an entry exists. The literals are
    // split after \x05 where a letter such as B or d follows, because the hex escape would swallow
    // it.
    std::string text, encoded, translated;
  } cases[] = {
      {"Hits\x05", "Hits", "Zugriffe"},
      {"Visitors\x05", "Visitors", "Visitors"},
      {"\x06Top Pages\x05x", "Top Pages", "Top Pages"},
      {"A\x05"
       "B",
       "A", "B"},
      {"key\x05"
       "display",
       "key", "display"},
      {"plain", "plain", "plain"},
      {"\x06Hits", "Hits", "Hits"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b.EncodeText(c.text), c.encoded) << c.text;
    EXPECT_EQ(b.TranslateAndEncode(c.text), c.translated) << c.text;
  }
}

TEST(ReportBuilder, LanguageTitleAndNumbers) {
  CReportBuilder b;
  // The exact name "English" is stored as the empty string, meaning no translation; in lower case
  // it is a language name like others.
  b.SetLanguage("English");
  EXPECT_EQ(b.GetLanguage(), "");
  b.SetLanguage("english");
  EXPECT_EQ(b.GetLanguage(), "english");

  CTranslationTable table;
  ASSERT_TRUE(AddTranslation(table, '\x01', "Report", "DecimalSeparator", ","));
  ASSERT_TRUE(AddTranslation(table, '\x02', "Report", "Report for %ProfileName%", "Bericht"));
  ASSERT_TRUE(AddTranslation(table, '\x02', "Size", "KB", "KiB"));
  EXPECT_TRUE(b.LoadLanguage(table));
  b.BeginReport("");
  EXPECT_NE(b.GenerationTime, 0);
  EXPECT_EQ(b.GetReportTitle(), "Bericht");
  // 1536 / 1024 = 1.5, written with two decimals, the loaded comma and the translated unit. Below
  // 1024 the size stays a whole number of bytes.
  EXPECT_EQ(b.FormatSize(1536), "1,50 KiB");
  EXPECT_EQ(b.FormatSize(500), "500 B");
  EXPECT_EQ(b.FormatNumber(2.5, 2), "2,50");
  EXPECT_EQ(b.FormatInteger(-1234), "-1234");
  EXPECT_EQ(b.FormatReferrer("", 0, "", 0), "No Referrer");
  EXPECT_EQ(b.MakeIdentifier("Top 10 Pages/Day"), "Top_10_Pages_Day");
  EXPECT_EQ(b.MakeIdentifier(std::string(150, 'a')).size(), 100u);

  CTranslationTable empty;
  CReportBuilder plain;
  EXPECT_FALSE(plain.LoadLanguage(empty));
  plain.BeginReport("");
  // With no profile there is no name to fill in, so the placeholder stays in the title.
  EXPECT_EQ(plain.GetReportTitle(), "Report for %ProfileName%");
  EXPECT_EQ(plain.FormatNumber(2.5, 2), "2.50");
}

TEST(ReportBuilder, ShortenPathJoinsPagesAndMarksACutPath) {
  CReportBuilder b;
  EXPECT_EQ(b.ShortenPath("/a\n/b\n/c", 0), "/a -> /b -> /c");
  // A \x01 at the very end says that the path was cut and becomes "..."; between two pages it
  // separates them like a line break.
  EXPECT_EQ(b.ShortenPath("/a\n/b\x01", 0), "/a -> /b -> ...");
  EXPECT_EQ(b.FormatPath("/a\x01/b"), "/a -> /b");
}

class ReportBuilderWithProfile : public test::OptionsFixture {};

TEST_F(ReportBuilderWithProfile, HiddenColumnsOfTheReportContentsAreLeftOut) {
  COptions options(Prog());
  CProfile profile(options, nullptr);
  profile.Name = "Shop";
  const std::string id = "0A0B0C0D-1111-2222-3333-444455556666";
  profile.reportContents.AddItem(id, kItemTable, 0, 0x1E, 0x1E, 0x2, true);
  // Hides the codes 0x2 and 0x8, which belong to the first and third column below. Cells b and d
  // remain, and their widths 1% and 3% must move with them.
  profile.reportContents.SetHideData(id, kItemTable, 0x2 | 0x8);
  CRecordingReportBuilder b;
  b.SetProfile(&profile);
  const uint64_t codes[] = {0x2, 0x4, 0x8, 0x10};
  const std::vector<std::string> cells = {"a", "b", "c", "d"};
  const std::vector<std::string> widths = {"0%", "1%", "2%", "3%"};
  b.BeginTable("c", "s", "t", id, kItemTable, 4, codes);
  EXPECT_EQ(b.VisibleColumnCount, 2);
  b.AddRow(kRowTitle, cells, widths, false);
  EXPECT_EQ(b.log.back(), "Row|1|b|d|widths:1%|3%");
  // Without column codes nothing can be hidden.
  b.BeginTable("c", "s", "t", id, kItemTable, 4, {});
  EXPECT_EQ(b.VisibleColumnCount, 4);
  b.AddRow(kRowTitle, cells, {}, false);
  EXPECT_EQ(b.log.back(), "Row|1|a|b|c|d");

  b.BeginReport("");
  EXPECT_EQ(b.GetReportTitle(), "Report for Shop");
}

TEST(ReportBuilder, ProgressAndCancelGoThroughTheRun) {
  // Declared before the run that gets its address, so it is destroyed after it.
  struct Sink : IProgressSink {
    std::vector<std::string> texts;
    void OnStage(const std::string&) override {}
    void OnProgress(const std::string& text, int percent, bool force) override {
      texts.push_back(text + "|" + std::to_string(percent) + "|" + std::to_string(force));
    }
    void OnError(const std::string&, const std::string&, const std::string&) override {}
  } sink;
  CRunContext run(&sink);
  CReportBuilder b;
  b.SetReportRun(&run);
  b.ReportProgress("Saving...", 100, true);
  EXPECT_FALSE(b.IsCancelled());
  run.Cancel();
  EXPECT_TRUE(b.IsCancelled());
  EXPECT_EQ(sink.texts, std::vector<std::string>{"Saving...|100|1"});
}

}  // namespace
}  // namespace qvx
