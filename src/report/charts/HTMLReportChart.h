// CHTMLReportChart: the HTML writer's library chart; its axis names, series names and point
// texts pass through the writer's translation as they are recorded. Filled by the one thread that
// writes the report; drawn there or by the writer's chart pass.
#pragma once

#include <string>

#include "report/charts/ChartPass.h"

namespace qvx {

class CReportBuilder;

class CHTMLReportChart : public CRecordedChart {
 public:
  // writer (not owned) must outlive the filling of the chart. Throws as CRecordedChart.
  CHTMLReportChart(CReportBuilder* writer, int type, bool lowColor, const std::string& title,
                   bool view3D, const std::string& fontName);

  void SetOptions(const std::string& xAxisName, const std::string& yAxisName, int xAxisType,
                  bool showLegend, bool verticalXLabels, int truncateType) override;
  void AddSeries(const std::string& name, int color) override;
  void AddPoint(double x, double y, const std::string& text, int color) override;

 private:
  CReportBuilder* m_writer;
};

}  // namespace qvx
