// The chart pass: recorded charts drawn and saved on worker threads give the same PNG files as
// the same charts drawn one after the other on the calling thread, and a recorded chart knows
// whether it has points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../common/TempDir.h"
#include "foundation/run/TextException.h"
#include "report/charts/ChartPass.h"

namespace qvx {
namespace {

using ChartPassTest = test::TempDirTest;

// The file without its tIME chunk (the moment of writing); empty when it is not a PNG.
std::string WithoutTime(const std::string& png) {
  // The eight signature bytes are copied into the result, so the comparison covers them too.
  const std::size_t signature = 8;
  if (png.size() < signature) return {};
  std::string kept = png.substr(0, signature);
  std::size_t pos = signature;
  // A chunk takes 12 bytes besides its data: four of length, four of type and four of checksum.
  while (pos + 12 <= png.size()) {
    const auto byte = [&](std::size_t i) {
      // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
      // otherwise widen to a huge number and spoil the length.
      return static_cast<uint32_t>(static_cast<uint8_t>(png[pos + i]));
    };
    // PNG lengths have the high byte first: the bytes 0, 0, 1, 2 give 258.
    const std::size_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    // A chunk that claims more bytes than are left marks a cut-off file.
    if (pos + 12 + length > png.size()) return {};
    // The type follows the length field, hence pos + 4. A kept chunk is copied whole, checksum
    // included.
    if (png.compare(pos + 4, 4, "tIME") != 0) kept.append(png, pos, 12 + length);
    pos += 12 + length;
  }
  // One to eleven bytes left over after the last chunk also make the result empty.
  return pos == png.size() ? kept : std::string();
}

struct ChartCase {
  const char* name;
  int type;
  bool view3D;
  int width;
  int series;
  int points;
  // With 0 the points of line, bar and pie charts carry a text; with other values the text is
  // empty and only x places them.
  int axisType;
};

// The result depends on nothing but the case and the variant, so two calls give equal charts. The
// tests need this because Submit takes the chart over and each pass must get its own.
std::unique_ptr<CRecordedChart> MakeChart(const ChartCase& c, int variant) {
  auto chart = std::make_unique<CRecordedChart>(c.type, false, c.name, c.view3D, "DejaVu Sans");
  chart->SetRegionalSettings(variant % 2 == 0 ? "''mm'/'dd'/'yyyy''" : nullptr, ',', '.');
  chart->SetOptions("Day", "Visits", c.axisType, c.series > 1, variant % 3 == 0, 0);
  for (int s = 0; s < c.series; ++s) {
    // The third series has a fixed colour, so charts with three or more series mix given and
    // automatic colours.
    chart->AddSeries("Series " + std::to_string(s + 1), s == 2 ? 0x008000 : kAutoChartColor);
    for (int p = 0; p < c.points; ++p) {
      // With at most four series the values stay between 200 and 920, never zero or negative.
      const double value = 500 + 300 * std::sin(p * 0.4 + s + variant) + 40 * s;
      if (c.type == kChartHorizontalBar) {
        // Horizontal bars take the value as x and the place as y; the places run downwards from 0,
        // -1, -2.
        chart->AddPoint(value, -p, "/page/" + std::to_string(p), kAutoChartColor);
      } else {
        chart->AddPoint(46327 + p, value, c.axisType == 0 ? "item " + std::to_string(p) : "",
                        kAutoChartColor);
      }
    }
  }
  return chart;
}

TEST_F(ChartPassTest, WorkerPicturesEqualThePicturesDrawnInTurn) {
  const ChartCase cases[] = {
      {"lines", kChartLine, false, 600, 3, 31, 1},
      {"lines 3-D", kChartLine, true, 900, 2, 31, 1},
      {"several lines", kChartMultiLine, false, 600, 4, 12, 3},
      {"bars", kChartBar, false, 600, 2, 24, 0},
      {"bars 3-D", kChartBar, true, 601, 1, 7, 0},
      {"pie", kChartPie, false, 600, 1, 9, 0},
      {"pie 3-D", kChartPie, true, 600, 1, 5, 0},
      {"horizontal bars", kChartHorizontalBar, false, 600, 1, 10, 0},
      {"horizontal bars 3-D", kChartHorizontalBar, true, 599, 1, 20, 0},
  };
  // Each case twice over, with other values, so workers draw several charts each.
  std::vector<std::pair<const ChartCase*, int>> charts;
  // Nine cases in two variants make 18 charts a round for four workers. The pairs point into
  // cases, which outlives them.
  for (int variant = 0; variant < 2; ++variant) {
    for (const ChartCase& c : cases) charts.emplace_back(&c, variant);
  }
  const auto fileName = [&](std::size_t i) { return "chart" + std::to_string(i) + ".png"; };
  {
    // With no workers each chart is drawn on the calling thread. The block ends the pass before
    // its files are read.
    CChartPass inTurn(0);
    for (std::size_t i = 0; i < charts.size(); ++i) {
      inTurn.Submit(MakeChart(*charts[i].first, charts[i].second), charts[i].first->width, 300,
                    m_temp.Str() + "serial-" + fileName(i));
    }
  }
  CChartPass workers(4);
  for (int round = 0; round < 2; ++round) {
    // A finished pass takes charts again.
    for (std::size_t i = 0; i < charts.size(); ++i) {
      workers.Submit(MakeChart(*charts[i].first, charts[i].second), charts[i].first->width, 300,
                     m_temp.Str() + "parallel" + std::to_string(round) + "-" + fileName(i));
    }
    // Must come before the files are read, as workers may still be drawing or writing until it
    // returns.
    workers.Finish();
    for (std::size_t i = 0; i < charts.size(); ++i) {
      const std::string serial =
          WithoutTime(test::TempDir::ReadFile(m_temp.Str() + "serial-" + fileName(i)));
      const std::string parallel = WithoutTime(test::TempDir::ReadFile(
          m_temp.Str() + "parallel" + std::to_string(round) + "-" + fileName(i)));
      // Without this check two unreadable pictures would both come back empty and count as equal.
      ASSERT_FALSE(serial.empty()) << charts[i].first->name;
      EXPECT_EQ(serial, parallel) << charts[i].first->name << " variant " << charts[i].second
                                  << " round " << round;
    }
  }
}

TEST_F(ChartPassTest, RecordedChartsAreEmptyUntilAPointAndUnsavedPicturesLeaveNoFile) {
  CRecordedChart chart(kChartBar, false, "t", false, "DejaVu Sans");
  EXPECT_TRUE(chart.IsEmpty());
  chart.SetOptions("x", "y", 0, false, false, 0);
  chart.AddSeries("s", kAutoChartColor);
  // A series without points still leaves the chart empty.
  EXPECT_TRUE(chart.IsEmpty());
  chart.AddPoint(1, 2, "a", kAutoChartColor);
  EXPECT_FALSE(chart.IsEmpty());
  // A width of zero is refused, although the folder exists and the chart has a point.
  EXPECT_FALSE(chart.SavePicture(0, 300, m_temp.Str() + "empty.png"));
  // The missing folder is not created; the call reports the failure by its result and does not
  // throw.
  EXPECT_FALSE(chart.SavePicture(300, 200, m_temp.Str() + "missing/chart.png"));
  EXPECT_TRUE(chart.SavePicture(300, 200, m_temp.Str() + "chart.png"));
  // A pass whose folder is missing drops the picture, names it, and takes no chart after it.
  CChartPass pass(2);
  pass.Submit(std::make_unique<CRecordedChart>(kChartPie, false, "p", false, "DejaVu Sans"), 300,
              200, m_temp.Str() + "missing/pie.png");
  // The failure is looked at only after Finish, since a worker may not have tried the picture
  // before.
  pass.Finish();
  EXPECT_FALSE(std::filesystem::exists(m_temp.Str() + "missing/pie.png"));
  EXPECT_TRUE(std::filesystem::exists(m_temp.Str() + "chart.png"));
  EXPECT_EQ(pass.FailedPicture(), m_temp.Str() + "missing/pie.png");
  // The folder of after.png exists, so the exception can come only from the earlier failure.
  EXPECT_THROW(
      pass.Submit(std::make_unique<CRecordedChart>(kChartPie, false, "p", false, "DejaVu Sans"),
                  300, 200, m_temp.Str() + "after.png"),
      CTextException);
  // Finish may be called again after a refused chart, and it does not draw that chart late.
  pass.Finish();
  EXPECT_FALSE(std::filesystem::exists(m_temp.Str() + "after.png"));
}

}  // namespace
}  // namespace qvx
