/*
 * Passes chart calls on to the chart library and keeps the chart type, the display flags and
 * running counts of series and points. The counts serve as indexes when automatic colours are
 * resolved, so the order of adding decides the colours. No call carries a chart handle: the
 * constructor makes the library's current chart, later calls act on it, and the destructor ends
 * it.
 */
#include "report/charts/ReportDLLChart.h"

#include "report/charts/ChartLibrary.h"
#include "report/charts/ChartPalette.h"

namespace qvx {

CReportDLLChart::CReportDLLChart(int type, bool lowColor, const std::string& title, bool view3D,
                                 const std::string& fontName)
    : m_type(type), m_view3D(view3D), m_lowColor(lowColor) {
  // Has to come before the first ChartLibrary() call. If it throws, the destructor does not run,
  // so DestroyChart is not called for a chart that was not made.
  LoadChartLibrary();
  ChartLibrary().CreateChart(type == kChartMultiLine ? kChartLine : type, lowColor ? 1 : 0,
                             title.c_str(), view3D ? 1 : 0, fontName.c_str());
}

CReportDLLChart::~CReportDLLChart() { ChartLibrary().DestroyChart(); }

void CReportDLLChart::SetOptions(const std::string& xAxisName, const std::string& yAxisName,
                                 int xAxisType, bool showLegend, bool verticalXLabels,
                                 int truncateType) {
  ChartLibrary().SetChartOptions(xAxisName.c_str(), yAxisName.c_str(), xAxisType,
                                 showLegend ? 1 : 0, verticalXLabels ? 1 : 0, truncateType);
}

void CReportDLLChart::AddSeries(const std::string& name, int color) {
  // The count is the zero-based index of the new series, so it is raised only afterwards: the
  // first series resolves with 0, the second with 1.
  color = ResolveSeriesColor(m_type, m_seriesCount, color, m_lowColor, m_view3D);
  ChartLibrary().AddChartSeries(name.c_str(), color);
  ++m_seriesCount;
}

void CReportDLLChart::AddPoint(double x, double y, const std::string& text, int color) {
  // The index runs through the whole chart and AddSeries does not restart it: after a series of
  // three points, the next series begins at index 3.
  color = ResolvePointColor(m_type, m_pointCount, color, m_lowColor, m_view3D);
  ChartLibrary().AddChartPoint(x, y, text.c_str(), color);
  ++m_pointCount;
}

// Looks at points only, so a chart with series but no points is still empty.
bool CReportDLLChart::IsEmpty() { return m_pointCount == 0; }

void CReportDLLChart::Draw(cairo_t* cr, const ChartRect& rect) {
  ChartLibrary().DrawChart(cr, rect.left, rect.top, rect.right, rect.bottom);
}

void CReportDLLChart::SetRegionalSettings(const char* dateFormat, char decimalSeparator,
                                          char thousandSeparator) {
  ChartLibrary().SetChartRegionalSettings(dateFormat, decimalSeparator, thousandSeparator);
}

}  // namespace qvx
