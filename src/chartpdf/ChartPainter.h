// CChartPainter: paints one laid-out chart (ChartState) into a rectangle of a cairo context with
// pango text. Lives for one drawing; one thread.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <string>
#include <string_view>
#include <vector>

#include "chartpdf/QVXChart.h"

namespace qvx::chartpdf {

// Value-axis ticks: the smallest step of 1, 2 or 5 x 10^k whose ticks lie at least
// minSpacingPx apart on an axis of lengthPx pixels from 0 to maximum; 0 when nothing fits.
double ValueAxisStep(double maximum, double lengthPx, double minSpacingPx);
// Decimals that show every multiple of step exactly (0 for steps of 1 and more).
int DecimalsForStep(double step);

// The colour the library draws for a series or point colour (0x00BBGGRR); automatic colours
// take the library's own palette entry at index.
struct Rgb {
  double r, g, b;
};
Rgb ChartColour(int colour, std::size_t index);

class CChartPainter {
 public:
  // state, cr and the rectangle must outlive the painter.
  CChartPainter(const ChartState& state, cairo_t* cr, const ChartRect& rect, GridStyle grid);
  ~CChartPainter();
  CChartPainter(const CChartPainter&) = delete;
  CChartPainter& operator=(const CChartPainter&) = delete;

  void Paint();

 private:
  struct Box {
    double left, top, right, bottom;
    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
  };
  struct Label {
    double position;  // pixel along the axis
    std::string text;
    double x = 0;  // the value named
  };

  // Text: a layout of text in the chart font at px pixels; maxWidth > 0 ellipsizes at the end.
  PangoLayout* MakeLayout(std::string_view text, int px, bool bold, double maxWidth = 0);
  void TextSize(PangoLayout* layout, double& width, double& height) const;
  // Draws layout with its top-left corner at (x, y), turned by -90 degrees when vertical (then
  // (x, y) is the bottom-left corner of the turned text).
  void DrawLayout(PangoLayout* layout, double x, double y, bool vertical, Rgb colour);

  void SetColour(Rgb c, double factor = 1.0);
  void GridLine(double x1, double y1, double x2, double y2);
  // A closed path through four corners.
  void Quad(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  // Fills the path in a gray and outlines it like the walls.
  void FillAndOutline(double gray);

  Box PaintLegend(Box area);
  void PaintAxisChart(Box area);
  void PaintPie(Box area);

  // Category or x labels of the bottom (or, for horizontal bars, left) axis.
  // At most about maxLabels of them.
  std::vector<Label> CategoryLabels(const std::vector<double>& xs, double from, double to,
                                    double lengthPx, bool reversed, std::size_t maxLabels) const;
  std::vector<Label> LineXLabels(double from, double to, double lengthPx, double labelWidth);
  std::string NumberText(double value, int decimals) const;

  const ChartState& m_state;
  cairo_t* m_cr;
  ChartRect m_rect;
  GridStyle m_grid;
  PangoContext* m_context = nullptr;
  std::string m_font;
};

}  // namespace qvx::chartpdf
