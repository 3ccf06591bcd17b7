/*
 * Checks how chart colours are chosen: the palette lookup itself, then the two resolvers that
 * replace an automatic colour by series number or by point number. One table of expected colours,
 * picked by the low-colour and 3-D flags, serves the lookup, multi-line and pie tests. The table
 * is written as #RRGGBB and converted before comparing, because the code under test returns red in
 * the lowest byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "report/charts/ChartPalette.h"
#include "report/api/Chart.h"

namespace qvx {
namespace {

// The four palettes as #RRGGBB, by (lowColor, view3D).
struct PaletteCase {
  bool lowColor;
  bool view3D;
  std::vector<unsigned> rgb;
};

// Swaps the red and blue bytes and leaves green in place: 0xFFA500 becomes 0x00A5FF.
int AsColorRef(unsigned rgb) {
  return static_cast<int>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
}

// Entries 0 to 4 and 6 agree in all four palettes. The 3-D flag changes entries 7 and 9; low
// colour changes 5 and 8, and in 3-D also 7.
const std::vector<PaletteCase>& Palettes() {
  static const std::vector<PaletteCase> cases = {
      {false,
       true,
       {0x0000FF, 0xFF0000, 0xFFFF00, 0x008000, 0x00FFFF, 0xD3D3D3, 0xFF00FF, 0xB0E0E6, 0xFFA500,
        0x00FF00}},
      {false,
       false,
       {0x0000FF, 0xFF0000, 0xFFFF00, 0x008000, 0x00FFFF, 0xD3D3D3, 0xFF00FF, 0x00FF00, 0xFFA500,
        0x800080}},
      {true,
       true,
       {0x0000FF, 0xFF0000, 0xFFFF00, 0x008000, 0x00FFFF, 0xC0C0C0, 0xFF00FF, 0x008080, 0x808000,
        0x00FF00}},
      {true,
       false,
       {0x0000FF, 0xFF0000, 0xFFFF00, 0x008000, 0x00FFFF, 0xC0C0C0, 0xFF00FF, 0x00FF00, 0x808000,
        0x800080}},
  };
  return cases;
}

TEST(ChartPalette, FourPalettesByFlagsAsColorRefs) {
  for (const PaletteCase& c : Palettes()) {
    for (int i = 0; i < kChartPaletteSize; ++i) {
      EXPECT_EQ(ChartPaletteColor(c.lowColor, c.view3D, i), AsColorRef(c.rgb[i]))
          << "low " << c.lowColor << " 3d " << c.view3D << " index " << i;
    }
    // An index just outside 0 to 9 gives the automatic colour; it neither wraps round nor stops at
    // the last entry.
    EXPECT_EQ(ChartPaletteColor(c.lowColor, c.view3D, -1), kAutoChartColor);
    EXPECT_EQ(ChartPaletteColor(c.lowColor, c.view3D, 10), kAutoChartColor);
  }
  EXPECT_EQ(ChartPaletteColor(false, false, 0), 0xFF0000);  // blue, red in the lowest byte
  EXPECT_EQ(ChartPaletteColor(false, false, 1), 0x0000FF);  // red
}

TEST(ChartPalette, TwelveMultiLineSeriesTakeTenPaletteEntriesThenStayAutomatic) {
  for (const PaletteCase& c : Palettes()) {
    for (int n = 0; n < 12; ++n) {
      // Series 10 and 11 lie past the palette and must not start again at its first colour.
      const int want = n < 10 ? AsColorRef(c.rgb[n]) : kAutoChartColor;
      EXPECT_EQ(ResolveSeriesColor(kChartMultiLine, n, kAutoChartColor, c.lowColor, c.view3D), want)
          << n;
    }
  }
}

TEST(ChartPalette, OtherChartTypesGetBlueSeriesWhateverTheirNumber) {
  for (int type : {kChartLine, kChartBar, kChartPie, kChartHorizontalBar}) {
    for (int n : {0, 1, 9, 10, 50}) {
      // The numbers reach past the palette's end to show that it is not consulted here.
      EXPECT_EQ(ResolveSeriesColor(type, n, kAutoChartColor, false, true), kDefaultSeriesColor);
    }
  }
}

TEST(ChartPalette, TwelvePiePointsTakeTenPaletteEntriesOtherTypesStayAutomatic) {
  for (const PaletteCase& c : Palettes()) {
    for (int n = 0; n < 12; ++n) {
      const int want = n < 10 ? AsColorRef(c.rgb[n]) : kAutoChartColor;
      EXPECT_EQ(ResolvePointColor(kChartPie, n, kAutoChartColor, c.lowColor, c.view3D), want);
    }
  }
  for (int type : {kChartLine, kChartBar, kChartHorizontalBar, kChartMultiLine}) {
    // Only pie slices are coloured one by one; in the other types a point without a colour stays
    // automatic.
    EXPECT_EQ(ResolvePointColor(type, 0, kAutoChartColor, false, true), kAutoChartColor);
  }
}

TEST(ChartPalette, GivenColoursPassUnchanged) {
  // Includes 0 and -1, which must count as given colours and not as "none set".
  for (int color : {0, 0x123456, 0xFFFFFF, 0x2FFFFFE, -1}) {
    for (int type : {kChartLine, kChartPie, kChartMultiLine}) {
      EXPECT_EQ(ResolveSeriesColor(type, 3, color, true, false), color);
      EXPECT_EQ(ResolvePointColor(type, 3, color, true, false), color);
    }
  }
}

}  // namespace
}  // namespace qvx
