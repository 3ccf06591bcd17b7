/*
 * Turns an automatic series or point colour into a concrete one. Both resolvers pass an explicit
 * colour through and otherwise may look up one of four constant tables, picked by the low-colour
 * and 3-D flags. No count is kept here: the caller passes how many series or points came before
 * and must raise that number after each one, or neighbours would share a colour.
 */
#include "report/charts/ChartPalette.h"

#include <array>

#include "report/api/Chart.h"

namespace qvx {
namespace {

// #RRGGBB as a COLORREF (red in the lowest byte).
constexpr int Rgb(uint32_t rgb) {
  // Swaps the outer bytes and leaves green in place: 0xFFA500 becomes 0x00A5FF.
  return static_cast<int>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

using Palette = std::array<int, kChartPaletteSize>;

// The flat palettes trade the pale 3-D shades for colours that stay apart without shading; the
// low-colour ones keep to colours a 16-colour display shows without dithering.
constexpr Palette kNormal3D = {Rgb(0x0000FF), Rgb(0xFF0000), Rgb(0xFFFF00), Rgb(0x008000),
                               Rgb(0x00FFFF), Rgb(0xD3D3D3), Rgb(0xFF00FF), Rgb(0xB0E0E6),
                               Rgb(0xFFA500), Rgb(0x00FF00)};
constexpr Palette kNormalFlat = {Rgb(0x0000FF), Rgb(0xFF0000), Rgb(0xFFFF00), Rgb(0x008000),
                                 Rgb(0x00FFFF), Rgb(0xD3D3D3), Rgb(0xFF00FF), Rgb(0x00FF00),
                                 Rgb(0xFFA500), Rgb(0x800080)};
constexpr Palette kLow3D = {Rgb(0x0000FF), Rgb(0xFF0000), Rgb(0xFFFF00), Rgb(0x008000),
                            Rgb(0x00FFFF), Rgb(0xC0C0C0), Rgb(0xFF00FF), Rgb(0x008080),
                            Rgb(0x808000), Rgb(0x00FF00)};
constexpr Palette kLowFlat = {Rgb(0x0000FF), Rgb(0xFF0000), Rgb(0xFFFF00), Rgb(0x008000),
                              Rgb(0x00FFFF), Rgb(0xC0C0C0), Rgb(0xFF00FF), Rgb(0x00FF00),
                              Rgb(0x808000), Rgb(0x800080)};

}  // namespace

int ChartPaletteColor(bool lowColor, bool view3D, int index) {
  // Indexes do not wrap round: an eleventh series (index 10) stays automatic instead of repeating
  // the first colour.
  if (index < 0 || index >= kChartPaletteSize) return kAutoChartColor;
  const Palette& p = lowColor ? (view3D ? kLow3D : kLowFlat) : (view3D ? kNormal3D : kNormalFlat);
  return p[static_cast<size_t>(index)];
}

int ResolveSeriesColor(int chartType, int seriesBefore, int color, bool lowColor, bool view3D) {
  if (color != kAutoChartColor) return color;
  if (chartType != kChartMultiLine) return kDefaultSeriesColor;
  return ChartPaletteColor(lowColor, view3D, seriesBefore);
}

int ResolvePointColor(int chartType, int pointsBefore, int color, bool lowColor, bool view3D) {
  // One return serves two cases: an explicit colour, and an automatic one outside a pie, where
  // `color` is still kAutoChartColor.
  if (color != kAutoChartColor || chartType != kChartPie) return color;
  return ChartPaletteColor(lowColor, view3D, pointsBefore);
}

}  // namespace qvx
