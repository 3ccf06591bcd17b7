/*
 * Checks the tagged text lines with which CFRReportChart describes a chart instead of drawing it.
 * The tests make the calls that build a chart and then read the lines back, which stand in the
 * order of the calls. One test compares a complete list, including how special characters and
 * numbers are written, and takes the lines out. The other picks single tags through Values to
 * follow how automatic colours are settled for series and points.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/charts/ChartPalette.h"
#include "report/charts/FRReportChart.h"
#include "report/text/TaggedText.h"
#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

// The values of the tag in the chart's lines, in order.
std::vector<std::string> Values(const CFRReportChart& chart, std::string_view wanted) {
  // Lines that do not parse as a tag line are passed over, and a tag that never occurs gives an
  // empty result. The values are copied because the views only point into the line.
  std::vector<std::string> values;
  for (const std::string& line : chart.Lines()) {
    std::string_view tag, value;
    if (ParseTagLine(line, tag, value) && tag == wanted) values.emplace_back(value);
  }
  return values;
}

TEST(FRReportChart, WritesItsBlocksInOrder) {
  CReportBuilder writer;
  CFRReportChart chart(kChartMultiLine, &writer, "Hits<br>per day", false);
  // The null first argument shows up as an empty [ChartDateFormat] line.
  chart.WriteRegionalSettings(nullptr, ',', '.');
  EXPECT_TRUE(chart.IsEmpty());
  // The control characters in both axis names must be gone from the lines.
  chart.SetOptions("Day\x05", "\x06Hits", 1, true, false, 2);
  // CR and LF each become a blank. The bracketed text therefore stays inside the [SeriesName] line
  // and cannot begin a line that reads as a tag of its own.
  chart.AddSeries("Visits\r\n[ReportEnd]", 0x123456);
  EXPECT_TRUE(chart.IsEmpty()) << "series without points draw nothing";
  chart.AddPoint(36526, 42.5, "a<br>b", kAutoChartColor);
  EXPECT_FALSE(chart.IsEmpty());
  // Colours are written in decimal, so 0x123456 becomes 1193046. Coordinates have six decimals and
  // a three-digit exponent, so 36526 becomes 3.652600E+004. A <br> in a text gains a blank.
  const std::vector<std::string> want = {"[ChartBegin]",
                                         "[ChartType]1",
                                         "[ChartTitle]Hits<br >per day",
                                         "[Chart3D]0",
                                         "[/ChartBegin]",
                                         "[ChartRegSettings]",
                                         "[ChartDateFormat]",
                                         "[ChartDecimalSep],",
                                         "[ChartThousandSep].",
                                         "[/ChartRegSettings]",
                                         "[ChartOptions]",
                                         "[ChartXAxisName]Day",
                                         "[ChartYAxisName]Hits",
                                         "[ChartXAxisType]1",
                                         "[ChartShowLegend]1",
                                         "[ChartVertXLabels]0",
                                         "[ChartTruncateType]2",
                                         "[/ChartOptions]",
                                         "[Series]",
                                         "[SeriesName]Visits  [ReportEnd]",
                                         "[SeriesColor]1193046",
                                         "[/Series]",
                                         "[Point]",
                                         "[PointX]3.652600E+004",
                                         "[PointY]4.250000E+001",
                                         "[PointText]a<br >b",
                                         "[PointColor]50331647",
                                         "[/Point]"};
  EXPECT_EQ(chart.Lines(), want);
  // Taking the lines empties the chart, so this must follow the comparison above.
  EXPECT_EQ(chart.TakeLines().size(), want.size());
  EXPECT_TRUE(chart.Lines().empty());
}

TEST(FRReportChart, AutomaticColoursFollowTypeAndFlag) {
  CReportBuilder writer;
  for (bool view3D : {false, true}) {
    CFRReportChart lines(kChartMultiLine, &writer, "t", view3D);
    for (int i = 0; i < 12; ++i) lines.AddSeries("s", kAutoChartColor);
    const auto colors = Values(lines, "SeriesColor");
    ASSERT_EQ(colors.size(), 12u);
    for (int i = 0; i < 12; ++i) {
      // Series 0 to 9 get palette colours; 10 and 11 find none left and keep the automatic value.
      const int want = i < 10 ? ChartPaletteColor(false, view3D, i) : kAutoChartColor;
      EXPECT_EQ(colors[i], std::to_string(want)) << i;
    }
    EXPECT_EQ(Values(lines, "Chart3D"), std::vector<std::string>{view3D ? "1" : "0"});

    CFRReportChart pie(kChartPie, &writer, "t", view3D);
    pie.AddSeries("s", kAutoChartColor);
    for (int i = 0; i < 12; ++i) pie.AddPoint(i, i, "p", kAutoChartColor);
    // In a pie the points take the palette, not the series, and a colour given outright is kept
    // even after the palette has run out.
    pie.AddPoint(12, 12, "p", 255);
    const auto points = Values(pie, "PointColor");
    ASSERT_EQ(points.size(), 13u);
    for (int i = 0; i < 12; ++i) {
      const int want = i < 10 ? ChartPaletteColor(false, view3D, i) : kAutoChartColor;
      EXPECT_EQ(points[i], std::to_string(want)) << i;
    }
    EXPECT_EQ(points[12], "255");
    EXPECT_EQ(Values(pie, "SeriesColor"), std::vector<std::string>{"16711680"});  // blue
  }
  CFRReportChart bars(kChartBar, &writer, "t", true);
  for (int i = 0; i < 12; ++i) bars.AddSeries("s", kAutoChartColor);
  bars.AddPoint(1, 1, "", kAutoChartColor);
  // Bars do not use the palette: all twelve series get the same blue, 0xFF0000 with blue in the
  // third byte, and the point stays automatic.
  EXPECT_EQ(Values(bars, "SeriesColor"), std::vector<std::string>(12, "16711680"));
  EXPECT_EQ(Values(bars, "PointColor"), std::vector<std::string>{"50331647"});
  EXPECT_EQ(Values(bars, "ChartType"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace qvx
