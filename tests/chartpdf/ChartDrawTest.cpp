// Drawing: bad input never crashes (run under the sanitizers), the grid of pictures and of the
// vector form, and drawing only into the given rectangle.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "chartpdf/QVXChart.h"

namespace qvx::chartpdf {
namespace {

// Owns a cairo image and the context that draws on it. Tests hand cr to the chart, then read the
// result back as 0xRRGGBB numbers.
struct Surface {
  explicit Surface(int width = 600, int height = 300)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
        cr(cairo_create(surface)) {
    // A background the chart must paint over inside its rectangle.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The flush must come before the data is read, because cairo may hold back drawing. The stride
  // counts bytes, hence the step to row y before the cast to 32-bit pixels; the mask drops the top
  // byte, which RGB24 does not use. x and y must lie inside the image.
  uint32_t Pixel(int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
  }
  // Counts exact matches only, so pixels blended at the edge of a shape are left out.
  int Count(uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
      for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) n += Pixel(x, y) == rgb;
    }
    return n;
  }
  // Declared before cr because members are initialised in this order and cr is created from
  // surface.
  cairo_surface_t* surface;
  cairo_t* cr;
};

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGray = 0x808080;
constexpr uint32_t kSilver = 0xC0C0C0;

struct BadInput {
  // More than a message text: the test compares it with "one point" and "10,000 points" to choose
  // the rectangles and to skip the vector form, so renaming an input can change what is run.
  const char* name;
  int type;
  std::function<void(CQVXChart&)> fill;
};

TEST(ChartDrawTest, BadInputNeverCrashes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string hugeLabel(10000, 'w');
  // Holds bytes that never occur in UTF-8, a lead byte followed by a plain character, and
  // sequences cut short in the middle and at the end of the text.
  const std::string broken = "\xFF\xFE\xC3(\xE2\x82 \xF0\x9F\x98";
  const std::vector<BadInput> inputs = {
      {"non-finite values", 0,
       [&](CQVXChart& c) {
         c.AddSeries("s", kAutoColour);
         // 1e308 and -1e308 are both finite, but the distance between them overflows a double.
         for (double v : {nan, inf, -inf, 5.0, 1e308, -1e308}) c.AddPoint("p", kAutoColour, v, v);
         c.AddPoint("q", kAutoColour, 3, nan);
       }},
      {"negative values", 0,
       [&](CQVXChart& c) {
         c.AddSeries("s", kAutoColour);
         for (int i = 0; i < 5; ++i) c.AddPoint("p", kAutoColour, i, -10.0 * i);
       }},
      {"empty series", 0,
       [&](CQVXChart& c) {
         c.AddSeries("", kAutoColour);
         c.AddSeries("second", 0x00FF00);
       }},
      {"no series", 0, [&](CQVXChart&) {}},
      {"10,000 points", 0,
       [&](CQVXChart& c) {
         c.SetOptions("x", "y", 1, true, true, 0);
         c.AddSeries("s", kAutoColour);
         for (int i = 0; i < 10000; ++i) c.AddPoint("", kAutoColour, 40000 + i, i % 97);
       }},
      {"labels of 10,000 bytes and broken UTF-8", 0,
       [&](CQVXChart& c) {
         c.SetOptions(hugeLabel, broken, 2, true, true, 0);
         c.SetRegionalSettings(broken.c_str(), '\xFF', '\0');
         c.AddSeries(hugeLabel, kAutoColour);
         c.AddPoint(hugeLabel, kAutoColour, 1, 2);
         c.AddPoint(broken, kAutoColour, 2, 3);
         c.AddSeries(broken, 12345678);
         c.AddPoint(broken + hugeLabel, -5, 3, 4);
       }},
      {"one point", 0,
       [&](CQVXChart& c) {
         c.AddSeries("s", kAutoColour);
         c.AddPoint("only", kAutoColour, 7, 7);
       }},
      {"far dates", 0,
       [&](CQVXChart& c) {
         c.SetOptions("", "", 1, false, false, 0);
         c.AddSeries("s", kAutoColour);
         c.AddPoint("", kAutoColour, -1e9, 1);
         c.AddPoint("", kAutoColour, 1e9, 2);
       }},
  };
  // Odd rectangles with small data; large data in a normal one.
  const std::vector<ChartRect> oddRects = {{0, 0, 0, 0},
                                           {10, 10, 5, 300},
                                           {0, 0, 600, -3},
                                           {590, 290, 610, 310},
                                           {0, 0, 3, 2},
                                           {-5000, -5000, 5000, 5000},
                                           {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                           {0, 0, 70000, 300}};
  for (const BadInput& input : inputs) {
    // Only the one-point chart meets the odd rectangles, 9 in all with the normal one. Among them
    // is INT_MIN to INT_MAX, whose width does not fit an int.
    const bool small = std::string(input.name) == "one point";
    std::vector<ChartRect> rects = {{0, 0, 600, 300}};
    if (small) rects.insert(rects.end(), oddRects.begin(), oddRects.end());
    for (int type : {1, 2, 3, 4, 0}) {
      for (bool view3D : {false, true}) {
        // A new chart for each type and view, but the same one for all rectangles, so what one
        // drawing leaves in the chart is carried into the next.
        CQVXChart chart(type, false, "Title", view3D, "DejaVu Sans");
        input.fill(chart);
        for (const ChartRect& rect : rects) {
          // A cairo context keeps its first error, so a fresh picture ties a failed status to a
          // single drawing.
          Surface picture;
          chart.Draw(picture.cr, rect);
          EXPECT_EQ(cairo_status(picture.cr), CAIRO_STATUS_SUCCESS) << input.name;
        }
        // The vector form records every shape: large data only in the picture, to stay fast.
        if (std::string(input.name) == "10,000 points") continue;
        cairo_surface_t* vectors = chart.DrawToMetafile({0, 0, 600, 300});
        EXPECT_NE(vectors, nullptr) << input.name;
        cairo_surface_destroy(vectors);
        EXPECT_EQ(chart.DrawToMetafile({0, 0, 0, 300}), nullptr);
      }
    }
  }
}

TEST(ChartDrawTest, PaintsOnlyItsRectangleAndDrawsNothingForAnEmptyOne) {
  CQVXChart chart(kBarChart, false, "t", false, "");
  chart.AddSeries("s", 0x0000FF);
  chart.AddPoint("a", kAutoColour, 1, 5);
  Surface picture;
  // Right and bottom are exclusive: the chart covers columns 100 to 300 and rows 50 to 200. The
  // checks take its first and last corner and pixels just outside.
  chart.Draw(picture.cr, {100, 50, 301, 201});
  EXPECT_EQ(picture.Pixel(100, 50), kWhite);
  EXPECT_EQ(picture.Pixel(300, 200), kWhite);
  EXPECT_EQ(picture.Pixel(99, 50), 0u);
  EXPECT_EQ(picture.Pixel(301, 200), 0u);
  EXPECT_EQ(picture.Pixel(300, 201), 0u);
  Surface untouched;
  chart.Draw(untouched.cr, {100, 100, 100, 200});
  chart.Draw(nullptr, {0, 0, 600, 300});
  EXPECT_EQ(untouched.Count(0), 600 * 300);
}

TEST(ChartDrawTest, GridIsDottedGrayInPicturesAndSolidSilverInTheVectorForm) {
  CQVXChart chart(kLineChart, false, "", false, "");
  chart.AddSeries("s", 0x0000FF);
  for (int i = 0; i < 10; ++i) chart.AddPoint("", kAutoColour, i, i);
  Surface picture;
  chart.Draw(picture.cr, {0, 0, 600, 300});
  EXPECT_GT(picture.Count(kGray), 200);
  EXPECT_EQ(picture.Count(kSilver), 0);

  cairo_surface_t* vectors = chart.DrawToMetafile({0, 0, 600, 300});
  ASSERT_NE(vectors, nullptr);
  // The recorded shapes are painted onto a black picture, so the white expected at (2, 2) must
  // come from the chart's own background.
  Surface replay;
  cairo_set_source_surface(replay.cr, vectors, 0, 0);
  cairo_paint(replay.cr);
  cairo_surface_destroy(vectors);
  EXPECT_GT(replay.Count(kSilver), 500);
  EXPECT_EQ(replay.Count(kGray), 0);
  EXPECT_EQ(replay.Pixel(2, 2), kWhite);
}

TEST(ChartDrawTest, HorizontalBarsTakeTheirLengthFromXAndTheirPlaceFromY) {
  // As the report tables feed them: value in x, place 0, -1, ... from the top down.
  CQVXChart chart(kHorizontalBarChart, false, "", false, "");
  // Chart colours carry red in the low byte, while pixels carry it in the high byte, so this
  // series is searched for as 0xFF0000.
  chart.AddSeries("s", 0x0000FF);
  chart.AddPoint("first", kAutoColour, 400, 0);
  chart.AddPoint("second", kAutoColour, 100, -1);
  Surface picture;
  chart.Draw(picture.cr, {0, 0, 600, 300});
  constexpr uint32_t kRed = 0xFF0000;
  // Takes the row with the most red pixels, which gives a bar's length whatever its thickness or
  // exact place within the rows.
  const auto widest = [&](int fromRow, int toRow) {
    int most = 0;
    for (int y = fromRow; y < toRow; ++y) {
      int n = 0;
      for (int x = 0; x < 600; ++x) n += picture.Pixel(x, y) == kRed;
      most = std::max(most, n);
    }
    return most;
  };
  const int top = widest(0, 150);
  const int bottom = widest(150, 300);
  // Stops here if the lower bar is missing, because the next line divides by its length.
  ASSERT_GT(bottom, 20);
  EXPECT_NEAR(static_cast<double>(top) / bottom, 4.0, 0.25);
  // 400 x 1.1: the axis follows x. The y values, 0 and -1, would give 1.1.
  EXPECT_NEAR(chart.State().valueMax, 440, 1e-9);
}

TEST(ChartDrawTest, AxisNumbersFollowTheChartSeparatorsOnly) {
  // Two charts of the same data with other separators draw different pictures, and the first
  // draws the same picture again afterwards: nothing process-wide was left changed.
  const auto draw = [](char decimal, char thousands) {
    CQVXChart chart(kBarChart, false, "", false, "");
    chart.SetRegionalSettings(nullptr, decimal, thousands);
    chart.AddSeries("s", 0x0000FF);
    // The axis reaches 12345 x 1.1 = 13579.5, far enough for numbers that need a thousands
    // separator.
    chart.AddPoint("a", kAutoColour, 1, 12345);
    auto picture = std::make_unique<Surface>();
    chart.Draw(picture->cr, {0, 0, 600, 300});
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 300; ++y) {
      // Reads only the left 80 columns, which must take in axis numbers for the two results to
      // differ.
      for (int x = 0; x < 80; ++x) pixels.push_back(picture->Pixel(x, y));
    }
    return pixels;
  };
  const auto english = draw('.', ',');
  const auto german = draw(',', '.');
  EXPECT_NE(english, german);
  EXPECT_EQ(draw('.', ','), english);
}

}  // namespace
}  // namespace qvx::chartpdf
