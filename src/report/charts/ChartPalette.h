// Series palettes of the report charts and the rule that turns an automatic colour into a
// palette colour. Plain functions over constant tables: any thread.
#pragma once

#include <cstdint>

namespace qvx {

// Colours are COLORREF-style values 0x00BBGGRR; kAutoChartColor (report/api/Chart.h) asks the
// chart, and then the drawing library, to choose.

inline constexpr int kChartPaletteSize = 10;

// Blue, the series colour of every chart type but the multi-line chart.
inline constexpr int kDefaultSeriesColor = 0xFF0000;

// Entry `index` (0..9) of the palette chosen by the two flags; anything outside 0..9 gives
// kAutoChartColor.
int ChartPaletteColor(bool lowColor, bool view3D, int index);

// The colour a new series gets: `color` unless it is automatic; then, for a multi-line chart
// (type 101), the palette entry at `seriesBefore` while fewer than ten series came before (else
// it stays automatic), and blue for every other type.
int ResolveSeriesColor(int chartType, int seriesBefore, int color, bool lowColor, bool view3D);

// The colour a new point gets: `color` unless it is automatic; then, only for pie charts, the
// palette entry at `pointsBefore` (counted over all series) while fewer than ten points came
// before; otherwise it stays automatic.
int ResolvePointColor(int chartType, int pointsBefore, int color, bool lowColor, bool view3D);

}  // namespace qvx
