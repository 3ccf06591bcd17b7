// Chart pictures: the PNG writer (orientation, odd widths, chunks, failures), charts drawn
// through the chart library beside this program (background, exact series and automatic
// colours), and pngcheck's view of every chartdemo picture.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"
#include "report/charts/ChartPalette.h"
#include "report/charts/PngWriter.h"
#include "report/charts/ReportDLLChart.h"
#include "report/charts/WebImageDC.h"

namespace qvx {
namespace {

// Filled by ReadPng. While ok is false the other fields may hold defaults or values from a read
// that stopped halfway, so a test must assert ok before it looks at pixels or chunks.
struct PngPicture {
  bool ok = false;
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  std::map<std::string, std::string> texts;
  bool hasTime = false;
  std::vector<unsigned char> rgb;  // rows top first
  // Gives the pixel as 0xRRGGBB. Rows follow each other without padding, three bytes per pixel: in
  // a picture 601 wide, pixel (600, 2) starts at byte (2 * 601 + 600) * 3 = 5406. Nothing checks
  // the range, so x and y must lie inside the picture.
  uint32_t Pixel(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
  // Only exact matches count. Pixels blended along a smoothed edge have another colour and drop
  // out, which is why callers compare with a lower bound and not with an exact area.
  int Count(uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) n += Pixel(x, y) == colour;
    }
    return n;
  }
};

// libpng reports a read error by jumping back to the setjmp, which then returns nonzero and makes
// the result false. The file and both libpng structures stay the caller's to release on either way
// out.
bool ReadInto(std::FILE* file, png_structp png, png_infop info, PngPicture& picture) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 w = 0;
  png_uint_32 h = 0;
  png_get_IHDR(png, info, &w, &h, &picture.bitDepth, &picture.colorType, &picture.interlace,
               nullptr, nullptr);
  picture.width = static_cast<int>(w);
  picture.height = static_cast<int>(h);
  // Pixel counts on three bytes per pixel and no transformation is asked of libpng, so any other
  // format is refused before the buffer is sized.
  if (picture.colorType != PNG_COLOR_TYPE_RGB || picture.bitDepth != 8) return false;
  picture.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  std::vector<png_bytep> rows(h);
  // The row pointers lead into the one buffer, top row first, so libpng fills it in place; at
  // width 601, row 2 begins at byte 3606.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = picture.rgb.data() + y * w * 3;
  png_read_image(png, rows.data());
  // Texts and times may stand after the image data. Reading to the end adds them to info, so this
  // has to come before the two queries below.
  png_read_end(png, info);
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) picture.texts[texts[i].key] = texts[i].text;
  png_timep time = nullptr;
  picture.hasTime = png_get_tIME(png, info, &time) != 0;
  return true;
}

// Owns the file and the libpng structures around ReadInto, and releases them whether the read
// succeeds or not. A file that cannot be opened gives a default picture with ok false.
PngPicture ReadPng(const std::string& path) {
  PngPicture picture;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return picture;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  picture.ok = ReadInto(file, png, info, picture);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
}

using ChartPictureTest = test::TempDirTest;

// The fills overlap on purpose: green comes last and so covers the ends of the red and blue rows.
// A row of 601 pixels takes 1803 bytes, no multiple of four, so rows padded by mistake would shift
// the colours of the rows below.
TEST_F(ChartPictureTest, PngRowsTopFirstEveryPixelOfAnOddWidthAndTheChunks) {
  CWebImageDC image;
  ASSERT_TRUE(image.Create(601, 3));
  cairo_t* cr = image.Context();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 601, 1);  // top row red
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 0, 2, 601, 1);  // bottom row blue
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_rectangle(cr, 600, 0, 1, 3);  // last column green
  cairo_fill(cr);
  const std::string path = m_temp.Str() + "rows.png";
  ASSERT_TRUE(image.SaveAsPng(path));
  const PngPicture png = ReadPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 601);
  EXPECT_EQ(png.height, 3);
  EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
  EXPECT_EQ(png.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(png.Pixel(599, 0), 0xFF0000u);
  EXPECT_EQ(png.Pixel(0, 1), 0xFFFFFFu);
  EXPECT_EQ(png.Pixel(0, 2), 0x0000FFu);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(png.Pixel(600, y), 0x00FF00u) << y;
  EXPECT_EQ(png.texts.size(), 1u);
  EXPECT_EQ(png.texts.at("Software"), "Quorvex");
  EXPECT_TRUE(png.hasTime);
}

TEST_F(ChartPictureTest, PicturesThatCannotBeMadeOrSavedReportFailure) {
  CWebImageDC none;
  EXPECT_FALSE(none.SaveAsPng(m_temp.Str() + "none.png"));
  EXPECT_FALSE(std::filesystem::exists(m_temp.Str() + "none.png"));
  // Zero and negative sides are refused, and so is a size that is positive but far too large: 1 <<
  // 20 squared is 2^40 pixels. A refused Create must leave no context behind.
  for (auto [w, h] :
       {std::pair{0, 300}, std::pair{600, 0}, std::pair{-1, 5}, std::pair{1 << 20, 1 << 20}}) {
    CWebImageDC image;
    EXPECT_FALSE(image.Create(w, h)) << w << "x" << h;
    EXPECT_EQ(image.Context(), nullptr);
  }
  CWebImageDC image;
  ASSERT_TRUE(image.Create(10, 10));
  EXPECT_FALSE(image.Create(10, 10));  // made once
  const std::string missing = m_temp.Str() + "no-such-folder/chart.png";
  // Saving does not create folders, so this fails at the opening of the file.
  EXPECT_FALSE(image.SaveAsPng(missing));
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A write error (a full device) is a failure too.
  if (std::filesystem::exists("/dev/full")) {
    // The device opens normally and then refuses the data, which reaches the failure after the
    // open that the missing folder cannot show.
    EXPECT_FALSE(image.SaveAsPng("/dev/full"));
  }
}

// A picture whose bytes cannot be written (a full device, a writer that fails) is a failure that
// libpng reports to the caller alone: nothing of libpng's own appears on standard error.
TEST_F(ChartPictureTest, WriteErrorsAreTheCallersToReportAndPrintNothing) {
  CWebImageDC image;
  ASSERT_TRUE(image.Create(300, 200));
  cairo_set_source_rgb(image.Context(), 0.2, 0.4, 0.6);
  cairo_paint(image.Context());
  struct Case {
    const char* what;
    std::function<bool()> write;
  };
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // A picture of one colour compresses to little data, which could otherwise wait in the stream's
  // buffer and fail only at a later flush. The mode has to be set before the first write.
  std::setvbuf(full, nullptr, _IONBF, 0);  // so each of libpng's writes fails at once
  int calls = 0;
  const Case cases[] = {
      {"a full device", [&] { return image.WritePng(full); }},
      {"a writer failing at once",
       [&] {
         // calls starts at 0, so the first call already compares 1 < 0 and fails.
         return image.WritePng([&](const unsigned char*, std::size_t) { return ++calls < 0; });
       }},
      {"a writer failing later",
       [&] {
         calls = 0;
         // Calls 1 to 3 succeed and the fourth fails, so the error strikes after part of the
         // picture has gone out. The count is reset above because the case before has raised it.
         return image.WritePng([&](const unsigned char*, std::size_t) { return ++calls < 4; });
       }},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const bool written = c.write();
    // Fetching the text also ends the capture, so each CaptureStderr needs exactly one fetch
    // before the next pass starts another.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_FALSE(written) << c.what;
  }
  std::fclose(full);

  // The writer itself names the error once.
  PngWriteParams params;
  // params points into this vector, which must therefore outlive both writes. A source pixel takes
  // four bytes, hence the stride of 64 for 16 pixels, while the caller gives the writer no row
  // order or padding to handle.
  std::vector<uint32_t> pixels(16 * 16, 0x336699);
  params.width = params.height = 16;
  params.pixels = reinterpret_cast<const unsigned char*>(pixels.data());
  params.stride = 16 * 4;
  std::string error;
  EXPECT_FALSE(DibToPngWriter(
      params, [](const unsigned char*, std::size_t) { return false; }, &error));
  EXPECT_EQ(error, "write error");
  std::string bytes;
  // Removes the text of the failed write, so that the check below shows that a success leaves the
  // error empty.
  error.clear();
  EXPECT_TRUE(DibToPngWriter(
      params,
      [&](const unsigned char* data, std::size_t size) {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
      },
      &error));
  EXPECT_EQ(error, "");
  // The eight bytes of the PNG signature must reach the writer first, in order.
  EXPECT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
}

// Draws a chart through the library into a picture of the given size and reads it back.
PngPicture DrawChart(const std::string& path, int type, bool view3D, int width,
                     const std::function<void(CReportDLLChart&)>& fill) {
  CReportDLLChart chart(type, false, "Title", view3D, "DejaVu Sans");
  fill(chart);
  CWebImageDC image;
  // An empty result has ok false, so the caller's single check of ok covers a failed Create, save
  // or read alike.
  if (!image.Create(width, 300)) return {};
  chart.Draw(image.Context(), ChartRect{0, 0, width, 300});
  if (!image.SaveAsPng(path)) return {};
  return ReadPng(path);
}

// Chart colours keep red in the lowest byte and blue in the third, while Pixel has them the other
// way round. 16711680 is 0xFF0000 as a chart colour: its third byte moves to the bottom and gives
// 0x0000FF, blue.
uint32_t AsRgb(int colorRef) {
  const auto c = static_cast<uint32_t>(colorRef);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TEST_F(ChartPictureTest, BarChartsPaintWhiteBackgroundsAndExactSeriesColours) {
  const PngPicture png =
      DrawChart(m_temp.Str() + "bars.png", kChartBar, false, 601, [](CReportDLLChart& c) {
        c.SetOptions("Day", "Hits", 0, true, false, 0);
        c.AddSeries("automatic", kAutoChartColor);
        for (int i = 0; i < 5; ++i) c.AddPoint(i, 10 + i, "", kAutoChartColor);
        c.AddSeries("automatic too", kAutoChartColor);
        for (int i = 0; i < 5; ++i) c.AddPoint(i, 5 + i, "", kAutoChartColor);
        // Only the green byte is set, so the value reads the same in either byte order and can be
        // counted below without AsRgb.
        c.AddSeries("given", 0x00C000);
        for (int i = 0; i < 5; ++i) c.AddPoint(i, 7, "", kAutoChartColor);
      });
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 601);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{600, 0}, std::pair{0, 299}, std::pair{600, 299}}) {
    EXPECT_EQ(png.Pixel(x, y), 0xFFFFFFu) << x << "," << y;
  }
  // Bars of every chart type but several lines are blue when automatic; a given colour stays.
  EXPECT_GT(png.Count(0x0000FF), 2000);
  EXPECT_GT(png.Count(0x00C000), 500);
}

TEST_F(ChartPictureTest, HorizontalBarsFedLikeTheTablesShowTheirValues) {
  // The tables hand each value as x and minus its place as y: the top bar is the first item and
  // the bar lengths follow the values (flat, so the front faces are all that is blue).
  const PngPicture png = DrawChart(m_temp.Str() + "hbars.png", kChartHorizontalBar, false, 600,
                                   [](CReportDLLChart& c) {
                                     c.SetOptions("Page", "", 0, false, false, 0);
                                     c.AddSeries("Hits", kAutoChartColor);
                                     const double hits[] = {300, 200, 100};
                                     for (int p = 0; p < 3; ++p)
                                       c.AddPoint(hits[p], -p, "/page", kAutoChartColor);
                                   });
  ASSERT_TRUE(png.ok);
  // The widest blue run of each bar, from the top of the picture down.
  std::vector<int> widths;
  bool inBar = false;
  for (int y = 0; y < png.height; ++y) {
    int n = 0;
    for (int x = 0; x < png.width; ++x) n += png.Pixel(x, y) == 0x0000FF;
    if (n > 0 && !inBar) widths.push_back(0);
    // A row with blue after a row without opens a new bar; further blue rows only widen it. The
    // update must follow the test above, or no bar would ever be opened.
    inBar = n > 0;
    if (n > 0) widths.back() = std::max(widths.back(), n);
  }
  ASSERT_EQ(widths.size(), 3u);
  // Ratios do not depend on the scale the axis chose: 300 / 100 is 3 and 200 / 100 is 2, provided
  // the bars start at zero. The tolerances leave room for rounding to whole pixels.
  EXPECT_NEAR(static_cast<double>(widths[0]) / widths[2], 3.0, 0.2);
  EXPECT_NEAR(static_cast<double>(widths[1]) / widths[2], 2.0, 0.15);
}

TEST_F(ChartPictureTest, PieSlicesTakeThePaletteForTheirFirstTenAutomaticColours) {
  for (bool view3D : {false, true}) {
    const PngPicture png =
        DrawChart(m_temp.Str() + "pie.png", kChartPie, view3D, 600, [](CReportDLLChart& c) {
          c.AddSeries("Share", kAutoChartColor);
          // Twelve equal values make slices of 30 degrees each, so every colour checked below has
          // a fair area of its own.
          for (int i = 0; i < 12; ++i) c.AddPoint(i, 1, "slice", kAutoChartColor);
        });
    ASSERT_TRUE(png.ok);
    for (int i = 0; i < kChartPaletteSize; ++i) {
      // The palette is asked with the same view3D as the chart was drawn with, since the expected
      // colours may depend on it.
      const uint32_t rgb = AsRgb(ChartPaletteColor(false, view3D, i));
      EXPECT_GT(png.Count(rgb), 100) << "slice " << i << (view3D ? " 3-D" : " flat");
    }
  }
}

TEST_F(ChartPictureTest, SeveralLinesTakeThePaletteForTheirFirstTenSeries) {
  // Flat lines, one per series: their middle rows are drawn in the exact series colour.
  const PngPicture png =
      DrawChart(m_temp.Str() + "lines.png", kChartMultiLine, false, 600, [](CReportDLLChart& c) {
        c.SetOptions("", "", 0, false, false, 0);
        for (int s = 0; s < 12; ++s) {
          c.AddSeries("series", kAutoChartColor);
          // Series s lies level at 10 + 10 * s, from 10 for the first to 120 for the last, so no
          // line covers another.
          for (int x = 0; x < 5; ++x) c.AddPoint(x, 10 + 10 * s, "", kAutoChartColor);
        }
      });
  ASSERT_TRUE(png.ok);
  for (int i = 0; i < kChartPaletteSize; ++i) {
    EXPECT_GT(png.Count(AsRgb(ChartPaletteColor(false, false, i))), 100) << "series " << i;
  }
}

TEST_F(ChartPictureTest, AChartIsEmptyUntilItsFirstPoint) {
  CReportDLLChart chart(kChartLine, false, "t", false, "");
  chart.SetOptions("", "", 0, false, false, 0);
  chart.AddSeries("s", kAutoChartColor);
  EXPECT_TRUE(chart.IsEmpty());
  chart.AddPoint(1, 1, "", kAutoChartColor);
  EXPECT_FALSE(chart.IsEmpty());
}

// Runs the chartdemo tool into a fresh folder, then compares three things for each file there:
// pngcheck's verdict, its chunk listing, and the tool's own output, which must name the file.
TEST_F(ChartPictureTest, EveryChartdemoPicturePassesPngcheck) {
  const std::string out = m_temp.Str() + "demo";
  const auto [status, listing] =
      test::RunShell(test::ShellQuote(test::ToolPath("chartdemo")) + " " + test::ShellQuote(out));
  ASSERT_EQ(status, 0) << listing;
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    ++pictures;
    const std::string path = entry.path().string();
    const auto [rc, report] = test::RunShell("pngcheck -vt " + test::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(rc, 0) << report;
    const bool wide = path.find("wide") != std::string::npos;
    EXPECT_NE(report.find(wide ? "900 x 300 image, 24-bit RGB, non-interlaced"
                               : "600 x 300 image, 24-bit RGB, non-interlaced"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("keyword: Software\n    Quorvex"), std::string::npos) << report;
    EXPECT_NE(report.find("chunk tIME"), std::string::npos) << report;
    EXPECT_NE(listing.find(path), std::string::npos) << path;
  }
  // The lower bound also keeps the test from passing on an empty folder, where the loop would
  // check nothing, and lets more pictures be added.
  EXPECT_GE(pictures, 16);
}

}  // namespace
}  // namespace qvx
