// The chart's own rules: label shortening, the value-axis range, the layout of line, bar and pie
// charts, regional settings and the texts of its axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chartpdf/ChartPainter.h"
#include "chartpdf/ChartText.h"
#include "chartpdf/QVXChart.h"

namespace qvx::chartpdf {
namespace {

// A label of `length` characters starting with `start` and filled with 'a', with extra
// characters put at 1-based positions.
std::string Label(std::size_t length, const std::string& start,
                  std::vector<std::pair<std::size_t, char>> at = {}) {
  // length must be at least the size of start: the subtraction is unsigned and would wrap to a
  // huge count. Position 10 is index 9, so substr(9) of such a label begins at the character put
  // there.
  std::string text = start + std::string(length - start.size(), 'a');
  for (auto [pos, c] : at) text[pos - 1] = c;
  return text;
}

struct ShortenCase {
  const char* name;
  // 0 chooses by the label: a path keeps its end, plain text its start. 1 keeps the end of plain
  // text too, and 2 the start of a path too.
  int truncation;
  std::string label;
  // Counted in characters. It decides whether a label is shortened and how much goes, but does not
  // cap the result when the end is kept: 50 characters with no break lose 7 and gain 3 dots,
  // giving 46 for a maximum of 40.
  std::size_t max;
  std::string expected;
};

TEST(ChartLabelTest, ShortensByTypeAndTruncation) {
  // With a maximum of 40 the scan starts at position 2 and meets the slash at 10, which stays: 9
  // characters go, and 36 plus 3 dots make 39.
  const std::string slashAt10 = Label(45, "/", {{10, '/'}});
  const std::string plain45 = Label(45, "b");
  const std::string blankAt8 = Label(45, "b", {{8, ' '}, {20, ' '}});
  const std::string noBreak = Label(50, "/");
  const std::vector<ShortenCase> cases = {
      {"fits", 0, plain45, 45, plain45},
      {"path keeps its end from the slash", 0, slashAt10, 40, "..." + slashAt10.substr(9)},
      {"plain text keeps its start", 0, plain45, 40, plain45.substr(0, 37) + "..."},
      {"truncation 2 keeps the start of a path", 2, slashAt10, 40, slashAt10.substr(0, 37) + "..."},
      {"truncation 1 keeps the end of plain text", 1, plain45, 40, "..." + plain45.substr(2)},
      // The scan starts at position 45 - 40 - 3 = 2; the blank at 8 and everything before it go.
      {"a blank is dropped with what is before it", 1, blankAt8, 40, "..." + blankAt8.substr(8)},
      // No break after position 7: the first 50 - 40 - 3 = 7 characters go.
      {"no break drops the excess", 0, noBreak, 40, "..." + noBreak.substr(7)},
  };
  for (const ShortenCase& c : cases) {
    CQVXChart chart(kPieChart, false, "", false, "");
    chart.SetOptions("", "", 0, false, false, c.truncation);
    EXPECT_EQ(chart.ShortenLabel(c.label, c.max), c.expected) << c.name;
  }
}

TEST(ChartLabelTest, CutsOnlyBetweenWholeUtf8Characters) {
  CQVXChart chart(kBarChart, false, "", false, "");
  // Truncation 2 keeps the start, so the cut falls after 37 characters. Counted in bytes, 37 would
  // end in the middle of the 19th character.
  chart.SetOptions("", "", 0, false, false, 2);
  std::string umlauts;
  for (int i = 0; i < 45; ++i) umlauts += "\xC3\xA4";  // 45 x U+00E4, 90 bytes
  std::string expected;
  for (int i = 0; i < 37; ++i) expected += "\xC3\xA4";
  EXPECT_EQ(chart.ShortenLabel(umlauts, 40), expected + "...");
  // 45 characters of 2 bytes are not "longer than 45".
  EXPECT_EQ(chart.ShortenLabel(umlauts, 45), umlauts);
  // A stray continuation byte counts as one character and is never split from its neighbours.
  const std::string broken = "\x80" + std::string(44, 'x');
  EXPECT_EQ(chart.ShortenLabel(broken, 40), broken.substr(0, 37) + "...");
}

TEST(ChartLabelTest, PointLabelsAreShortenedForPiesAndHorizontalBarsOnly) {
  const std::string url = Label(45, "/", {{10, '/'}});
  struct Case {
    int type;
    std::string expected;
  };
  // Without SetOptions the pie shortens as with truncation 0, here up to the slash at 10. The
  // other types keep all 45 characters.
  for (const Case& c : {Case{kPieChart, "..." + url.substr(9)}, Case{kHorizontalBarChart, url},
                        Case{kBarChart, url}, Case{kLineChart, url}}) {
    CQVXChart chart(c.type, false, "", false, "");
    chart.AddSeries("s", kAutoColour);
    chart.AddPoint(url, kAutoColour, 1, 1);
    ASSERT_EQ(chart.State().series.size(), 1u);
    EXPECT_EQ(chart.State().series[0].points[0].label, c.expected) << c.type;
  }
  // Line series names: shortened to 30, a blank appended, then to 40.
  CQVXChart line(kLineChart, false, "", false, "");
  // 35 characters become 27 plus 3 dots; the added blank makes 31, which is under 40, so the
  // second shortening changes nothing.
  line.AddSeries(std::string(35, 'n'), kAutoColour);
  EXPECT_EQ(line.State().series[0].title, std::string(27, 'n') + "... ");
}

TEST(ChartLabelTest, WeekAxisLabelsArePointDatesInTheChartFormat) {
  CQVXChart chart(kLineChart, false, "", false, "");
  // Quotes enclose literal text, so the doubled ones at either end are empty literals and add
  // nothing to the label.
  chart.SetRegionalSettings("''dd'.'mm'.'yyyy''", ',', '.');
  chart.SetOptions("", "", 2, false, false, 0);
  chart.AddSeries("w", kAutoColour);
  chart.AddPoint("ignored", kAutoColour, 46327, 5);  // 1 November 2026
  EXPECT_EQ(chart.State().series[0].points[0].label, "01.11.2026");
  EXPECT_TRUE(chart.State().labelsAsText);
}

TEST(ChartStateTest, PointsWithoutSeriesAndSeriesOfUnknownTypesAreDropped) {
  CQVXChart chart(kLineChart, false, "", false, "");
  chart.AddPoint("early", kAutoColour, 1, 1);
  chart.AddSeries("s", kAutoColour);
  EXPECT_TRUE(chart.State().series[0].points.empty());
  // No series is made for type 7, so the point after it has none to join and is dropped as well.
  CQVXChart odd(7, false, "", false, "");
  odd.AddSeries("s", kAutoColour);
  odd.AddPoint("p", kAutoColour, 1, 1);
  EXPECT_TRUE(odd.State().series.empty());
}

TEST(ChartStateTest, NullDateFormatKeepsTheFormatAndTakesTheSeparators) {
  CQVXChart chart(kLineChart, false, "", false, "");
  chart.SetRegionalSettings("''d'/'m''", ',', '.');
  chart.SetRegionalSettings(nullptr, ';', ' ');
  EXPECT_EQ(chart.State().dateFormat, "''d'/'m''");
  EXPECT_EQ(chart.State().decimalSeparator, ';');
  EXPECT_EQ(chart.State().thousandsSeparator, ' ');
}

struct AxisCase {
  const char* name;
  std::vector<double> values;
  // The largest finite value times 1.1. A maximum that is negative, zero or as small as 0.0005
  // gives the fixed 1.1, so the axis keeps a positive length.
  double expectedMax;
};

TEST(ChartLayoutTest, ValueAxisRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<AxisCase> cases = {
      {"zero maximum shows 0 to 1.1", {0, 0}, 1.1},
      {"no points", {}, 1.1},
      {"negative values only", {-5, -2}, 1.1},
      {"tiny values", {0.0005}, 1.1},
      {"maximum times 1.1", {3, 200, 17}, 220},
      {"non-finite values are left out", {nan, 50, inf, -inf}, 55},
  };
  for (const AxisCase& c : cases) {
    for (int type : {kLineChart, kBarChart, kHorizontalBarChart}) {
      CQVXChart chart(type, false, "", false, "");
      chart.AddSeries("s", kAutoColour);
      // Horizontal bars carry the value in x and their place in y, as the report tables add them.
      double place = 0;
      for (double v : c.values) {
        if (type == kHorizontalBarChart) {
          chart.AddPoint("", kAutoColour, v, place--);
        } else {
          chart.AddPoint("", kAutoColour, 1, v);
        }
      }
      chart.Layout(ChartRect{0, 0, 600, 300});
      EXPECT_NEAR(chart.State().valueMax, c.expectedMax, 1e-9) << c.name << " type " << type;
    }
  }
}

TEST(ChartLayoutTest, NewMaximumWithinFivePercentOfTheAxisKeepsTheAxis) {
  CQVXChart chart(kBarChart, false, "", false, "");
  chart.AddSeries("s", kAutoColour);
  chart.AddPoint("", kAutoColour, 1, 1000);
  // Each call starts from the axis the previous one left in the chart, so the order of calls and
  // added points matters here.
  chart.SetAxisStyle();
  EXPECT_NEAR(chart.State().valueMax, 1100, 1e-9);
  chart.SetAxisStyle();  // 1000 is 9 % below 1100: the axis is worked out again, the same
  EXPECT_NEAR(chart.State().valueMax, 1100, 1e-9);
  chart.AddPoint("", kAutoColour, 2, 1060);  // within 5 % of 1100: 1100 stays the maximum
  chart.SetAxisStyle();
  // 1060 is 40 below 1100, which is 3.6 %, so 1100 is taken as the maximum and multiplied again:
  // 1100 x 1.1 = 1210, not 1060 x 1.1 = 1166.
  EXPECT_NEAR(chart.State().valueMax, 1210, 1e-9);
  chart.AddPoint("", kAutoColour, 3, 1500);
  chart.SetAxisStyle();
  EXPECT_NEAR(chart.State().valueMax, 1650, 1e-9);
}

TEST(ChartLayoutTest, SingleXLineGetsPointsOnEitherSide) {
  CQVXChart chart(kLineChart, false, "", false, "");
  chart.AddSeries("a", kAutoColour);
  chart.AddPoint("", kAutoColour, 46327, 10);
  chart.AddPoint("", kAutoColour, 46327, 30);
  chart.AddSeries("empty", kAutoColour);
  chart.AddSeries("b", kAutoColour);
  chart.AddPoint("x", kAutoColour, 46327, 7);
  chart.Layout(ChartRect{0, 0, 600, 300});
  const auto& series = chart.State().series;
  ASSERT_EQ(series[0].points.size(), 4u);
  // Each series that has points gains two, appended at the end: first x + 0.0001, then x - 0.0001.
  // The points are therefore no longer in the order of x.
  EXPECT_DOUBLE_EQ(series[0].points[2].x, 46327 + 0.0001);
  EXPECT_DOUBLE_EQ(series[0].points[3].x, 46327 - 0.0001);
  EXPECT_EQ(series[0].points[2].y, 10);  // the first point's value
  EXPECT_EQ(series[0].points[3].label, "");
  EXPECT_TRUE(series[1].points.empty());
  ASSERT_EQ(series[2].points.size(), 3u);
  EXPECT_EQ(series[2].points[1].y, 7);
  EXPECT_FALSE(chart.State().xRangeFixed);
  // Drawn again, the points now spread: no further points, a fixed range around them.
  chart.Layout(ChartRect{0, 0, 600, 300});
  EXPECT_EQ(series[0].points.size(), 4u);
  EXPECT_TRUE(chart.State().xRangeFixed);
  // The smallest x less a margin of 0.0000001. The tolerance of 1e-9 is finer than the margin, so
  // a missing margin would fail.
  EXPECT_NEAR(chart.State().xMin, 46327 - 0.0001 - 0.0000001, 1e-9);
}

TEST(ChartLayoutTest, DepthsFollowTheShapeAndThePointCount) {
  struct Case {
    int type;
    int points;
    ChartRect rect;
    // For bars 75 x width / height / points, for horizontal bars 75 x height / width / points,
    // rounded with halves to even. Horizontal bars in 300 x 600 with 3 points give 75 x 2 / 3 =
    // 50. The line chart has 12, where the bar rule would give 30.
    int depth;
  };
  const std::vector<Case> cases = {
      {kLineChart, 5, {0, 0, 600, 300}, 12},
      {kBarChart, 31, {0, 0, 600, 300}, 5},            // 75 x 2 / 31 = 4.84
      {kBarChart, 4, {0, 0, 400, 400}, 19},            // 18.75
      {kBarChart, 6, {0, 0, 600, 300}, 25},            // 25
      {kBarChart, 60, {0, 0, 600, 300}, 2},            // 2.5: halves go to the even neighbour
      {kHorizontalBarChart, 6, {0, 0, 600, 300}, 6},   // 75 / 2 / 6 = 6.25
      {kHorizontalBarChart, 10, {0, 0, 600, 300}, 4},  // 3.75
      {kHorizontalBarChart, 3, {0, 0, 300, 600}, 50},
  };
  for (const Case& c : cases) {
    CQVXChart chart(c.type, false, "", true, "");
    chart.AddSeries("s", kAutoColour);
    for (int i = 0; i < c.points; ++i) chart.AddPoint("", kAutoColour, i, i + 1);
    chart.Layout(c.rect);
    EXPECT_EQ(chart.State().depthPercent, c.depth) << c.type << " " << c.points;
  }
}

TEST(ChartLayoutTest, PieRotationBringsTheSmallSlicesToTheSide) {
  struct Case {
    const char* name;
    std::vector<double> values;
    // The angle to the middle of the run of small slices, rounded, plus 180 (540 less a full
    // turn). Without small slices the half turn is left out too, so {50, 50} gives 0.
    int rotation;
  };
  const std::vector<Case> cases = {
      // Last slice 2 % (< 5 %): run from it, 2 + 3 = 5 % (7 % would pass 10 %).
      // round(5 / 2 / 100 x 360) + 540 = 549 -> 189.
      {"run ending with the last slice", {60, 30, 5, 3, 2}, 189},
      // Last slice 6 %: the run starts before it: 2 + 1 = 3 %; (6 + 1.5) % of 360 = 27 -> 207.
      {"run before a larger last slice", {80, 11, 1, 2, 6}, 207},
      // No small slices: no rotation.
      {"no small slices", {50, 50}, 0},
      // 10 / 2 / 720 x 360 = 2.5 -> 2 and 30 / 2 / 720 x 360 = 7.5 -> 8: halves go to even.
      {"half a degree down to even", {710, 10}, 182},
      {"half a degree up to even", {690, 30}, 188},
      // Values 90, 0, 0, 4: 4 / 2 / 94 x 360 = 7.66 -> 8.
      {"negative and non-finite values count as 0", {90, -5, std::nan(""), 4}, 188},
  };
  for (const Case& c : cases) {
    CQVXChart chart(kPieChart, false, "", false, "");
    chart.AddSeries("s", kAutoColour);
    for (double v : c.values) chart.AddPoint("p", kAutoColour, 0, v);
    chart.Layout(ChartRect{0, 0, 600, 300});
    EXPECT_EQ(chart.State().pieRotation, c.rotation) << c.name;
  }
}

TEST(ChartTextTest, AxisNumbersUseTheGivenSeparators) {
  struct Case {
    double value;
    int decimals;
    char decimal;
    char thousands;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {1234567.5, 1, ',', '.', "1.234.567,5"},
      {1234567.5, 1, '.', ',', "1,234,567.5"},
      {0.25, 2, ',', '.', "0,25"},
      {-1500, 0, '.', ',', "-1,500"},
      {999, 0, '.', ',', "999"},
      {-0.0001, 2, '.', ',', "0.00"},
      {1e6, 0, '.', '\0', "1000000"},
  };
  for (const Case& c : cases) {
    // A thousands separator of '\0' means no grouping. The sign is dropped when rounding leaves
    // zero, so -0.0001 with 2 decimals gives 0.00 and not -0.00.
    EXPECT_EQ(FormatAxisNumber(c.value, c.decimals, c.decimal, c.thousands), c.expected);
  }
  EXPECT_EQ(FormatAxisNumber(std::nan(""), 0, '.', ','), "");
}

TEST(ChartTextTest, DatesInTheChartNotation) {
  // Serials count days from 30 December 1899, which is 0, and go on below it: -1 is the day
  // before.
  const double nov1 = SerialFromDate(2026, 11, 1);
  EXPECT_EQ(nov1, 46327);
  EXPECT_EQ(SerialFromDate(1899, 12, 30), 0);
  struct Case {
    double serial;
    const char* pattern;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {nov1, "''mm'/'dd'/'yyyy''", "11/01/2026"},  // the form the writers hand over
      {nov1 + 1, "d.m.yy", "2.11.26"},
      {nov1, "mmm yyyy", "Nov 2026"},
      {nov1, "mmmm", "November"},
      {nov1, "\"day\" d", "day 1"},
      {nov1 + 0.75, "dd", "01"},  // the time of day is ignored
      {0, "yyyy-mm-dd", "1899-12-30"},
      {-1, "yyyy-mm-dd", "1899-12-29"},
      {nov1, "'unclosed", "unclosed"},
      {nov1, "", "11/1/2026"},  // none given: the short date format
  };
  for (const Case& c : cases) {
    // An unclosed quote takes the rest as literal text. The length of a run of m picks the form of
    // the month: m and mm give 11, mmm gives Nov and mmmm November.
    EXPECT_EQ(FormatChartDate(c.serial, c.pattern), c.expected) << c.pattern;
  }
}

TEST(ChartTextTest, ValueTicksAreOneTwoOrFiveTimesAPowerOfTenAtLeastTheSpacingApart) {
  struct Case {
    double max;
    double length;
    double spacing;
    // The smallest of 1, 2 or 5 times a power of ten that is at least max x spacing / length: 220
    // x 26 / 200 = 28.6 gives 50. For 1.1 over a length of 5 the need is 5.72, so the step of 10
    // lies beyond the end of the axis.
    double step;
  };
  const std::vector<Case> cases = {
      {1.1, 200, 26, 0.2},    {220, 200, 26, 50}, {1100, 230, 26, 200},
      {15000, 180, 26, 5000}, {55, 400, 15, 5},   {1.1, 5, 26, 10},
  };
  for (const Case& c : cases) {
    const double step = ValueAxisStep(c.max, c.length, c.spacing);
    EXPECT_NEAR(step, c.step, 1e-12) << c.max << " over " << c.length;
    // Turns the step back into a distance along the axis; the factor just below 1 lets a step that
    // fits exactly pass despite rounding.
    EXPECT_GE(step / c.max * c.length, c.spacing * (1 - 1e-9));
  }
  EXPECT_EQ(DecimalsForStep(0.2), 1);
  EXPECT_EQ(DecimalsForStep(0.05), 2);
  EXPECT_EQ(DecimalsForStep(5), 0);
}

TEST(ChartTextTest, BrokenUtf8IsRepairedForTheTextLayout) {
  EXPECT_EQ(RepairUtf8("ok \xC3\xA4"), "ok \xC3\xA4");
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \xFF escape. The bad byte becomes U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(RepairUtf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(RepairUtf8("\xC3"), "\xEF\xBF\xBD");  // cut-off sequence
  // The sequence has the shape of a three-byte character, but UTF-8 does not allow its code point.
  // Each byte is replaced on its own, which gives three replacement characters.
  EXPECT_EQ(RepairUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace qvx::chartpdf
