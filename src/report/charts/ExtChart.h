// CExtChart: a report chart that can draw itself and takes the report's regional settings.
// Abstract; used by the one thread that writes the report.
#pragma once

#include <cairo.h>

#include "report/api/Chart.h"

namespace qvx {

// A rectangle in device units; right and bottom are exclusive.
struct ChartRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class CExtChart : public CChart {
 public:
  // Paints the chart into the rectangle of cr (which must outlive the call).
  virtual void Draw(cairo_t* cr, const ChartRect& rect) = 0;
  // dateFormat may be null: the chart keeps its own.
  virtual void SetRegionalSettings(const char* dateFormat, char decimalSeparator,
                                   char thousandSeparator) = 0;
};

}  // namespace qvx
