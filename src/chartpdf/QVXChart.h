// CQVXChart: one chart of the chart library (type, options, regional settings, series and
// points) with its layout rules and its drawing on cairo. One thread at a time.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::chartpdf {

inline constexpr int kLineChart = 1;
inline constexpr int kBarChart = 2;
inline constexpr int kPieChart = 3;
inline constexpr int kHorizontalBarChart = 4;

// The colour that lets the library choose (0x00BBGGRR otherwise).
inline constexpr int kAutoColour = 0x2FFFFFF;

// A rectangle in device units; right and bottom are exclusive.
struct ChartRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  long long Width() const { return static_cast<long long>(right) - left; }
  long long Height() const { return static_cast<long long>(bottom) - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  // Sides past this many pixels are not drawn: no picture or page is that large, and text and
  // path coordinates would no longer be exact.
  static constexpr long long kMaxSide = 65535;
  bool IsDrawable() const { return !IsEmpty() && Width() <= kMaxSide && Height() <= kMaxSide; }
};

struct ChartPoint {
  double x = 0;
  double y = 0;
  std::string label;
  int colour = kAutoColour;
};

struct ChartSeries {
  std::string title;
  int colour = kAutoColour;
  std::vector<ChartPoint> points;
};

// Everything the drawing reads; the layout rules fill the axis ranges, depth and rotation.
struct ChartState {
  int type = 0;
  bool lowColour = false;
  bool view3D = false;
  std::string title;
  std::string fontName;
  std::string xTitle;
  std::string yTitle;
  int xAxisType = 0;
  bool showLegend = false;
  bool verticalLabels = false;
  int truncationType = 0;
  // The bottom axis shows the points' labels instead of numbers or dates.
  bool labelsAsText = false;
  // Line charts with a date or label axis keep a wider right margin for the last label.
  bool wideRightMargin = false;
  std::string dateFormat;
  char decimalSeparator = '.';
  char thousandsSeparator = ',';
  std::vector<ChartSeries> series;
  // Index of the series that points go to; -1 before the first series.
  int currentSeries = -1;

  // Value axis (left, or bottom for horizontal bars): minimum 0, maximum from the range rule.
  double valueMax = 0;
  // Bottom axis of line charts: fixed range once the layout has set it.
  bool xRangeFixed = false;
  double xMin = 0;
  double xMax = 0;
  // 3-D depth in percent, pie rotation in degrees.
  int depthPercent = 15;
  int pieRotation = 0;
};

enum class GridStyle { DottedGray, SolidSilver };

class CQVXChart {
 public:
  // The date format starts as "m/d/yyyy" and the separators as '.' and ','.
  CQVXChart(int type, bool lowColour, std::string_view title, bool view3D,
            std::string_view fontName);

  void SetOptions(std::string_view xTitle, std::string_view yTitle, int xAxisType, bool showLegend,
                  bool verticalLabels, int truncationType);
  // A null dateFormat keeps the chart's own; the separators are always taken.
  void SetRegionalSettings(const char* dateFormat, char decimalSeparator, char thousandsSeparator);
  void AddSeries(std::string_view name, int colour);
  // Dropped when there is no series yet. Horizontal bars take their value from x and their place
  // from y (larger y higher up); the other charts take the value from y.
  void AddPoint(std::string_view label, int colour, double x, double y);

  // The label shortened to about maxLength characters (UTF-8 characters, never cut inside one)
  // by the chart's truncation type; see the source for the rule.
  std::string ShortenLabel(std::string_view label, std::size_t maxLength) const;

  // Fits axes, 3-D depth and pie rotation to the rectangle; run before every drawing.
  void Layout(const ChartRect& rect);
  // The value-axis range rule.
  void SetAxisStyle();

  // Lays out and paints into rect of cr; an empty rectangle, or one with a side over kMaxSide,
  // draws nothing. cr's state is kept.
  void Draw(cairo_t* cr, const ChartRect& rect);
  // A recording surface holding the chart as vectors (grid solid silver), for a PDF page to
  // paint; null for a rectangle Draw would not draw or when the surface cannot be made. The
  // caller owns it
  // (cairo_surface_destroy).
  cairo_surface_t* DrawToMetafile(const ChartRect& rect);

  const ChartState& State() const { return m_state; }

 private:
  void Paint(cairo_t* cr, const ChartRect& rect, GridStyle grid);

  ChartState m_state;
};

}  // namespace qvx::chartpdf
