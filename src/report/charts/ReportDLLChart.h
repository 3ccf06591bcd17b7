// CReportDLLChart: a report chart drawn by the chart library. The library holds one current
// chart per thread, so at most one CReportDLLChart may exist at a time on each thread. Used by
// one thread.
#pragma once

#include <string>

#include "report/charts/ExtChart.h"

namespace qvx {

class CReportDLLChart : public CExtChart {
 public:
  // Binds the library (LoadChartLibrary: throws CTextException "Cannot load libplotvane.so")
  // and makes the library's current chart: type 101 (several lines) is drawn as a line chart
  // but keeps its own automatic colours.
  CReportDLLChart(int type, bool lowColor, const std::string& title, bool view3D,
                  const std::string& fontName);
  // Ends the library's current chart.
  ~CReportDLLChart() override;

  void SetOptions(const std::string& xAxisName, const std::string& yAxisName, int xAxisType,
                  bool showLegend, bool verticalXLabels, int truncateType) override;
  // An automatic colour becomes the palette colour the chart type asks for.
  void AddSeries(const std::string& name, int color) override;
  void AddPoint(double x, double y, const std::string& text, int color) override;
  bool IsEmpty() override;
  void Draw(cairo_t* cr, const ChartRect& rect) override;
  void SetRegionalSettings(const char* dateFormat, char decimalSeparator,
                           char thousandSeparator) override;

 private:
  int m_type;
  int m_seriesCount = 0;
  int m_pointCount = 0;
  bool m_view3D;
  bool m_lowColor;
};

}  // namespace qvx
