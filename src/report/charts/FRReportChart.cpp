/*
 * Writes a chart as tagged text lines instead of drawing it. The constructor emits the opening
 * block, and each later call appends one complete block, so the order of calls is the order in the
 * report. AddLine is the one place where lines are added, which keeps the cleaning of values in
 * one spot. The series and point counters choose automatic colours, and the point counter also
 * decides whether the chart counts as empty.
 */
#include "report/charts/FRReportChart.h"

#include <cstdint>

#include "report/charts/ChartPalette.h"
#include "report/text/TaggedText.h"
#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

std::string Flag(bool value) { return value ? "1" : "0"; }

// Printed as an unsigned decimal, so a value with its top bit set gets no minus sign: blue,
// 0xFF0000, becomes 16711680.
std::string ColorText(int color) { return std::to_string(static_cast<uint32_t>(color)); }

}  // namespace

CFRReportChart::CFRReportChart(int type, CReportBuilder* writer, const std::string& title,
                               bool view3D)
    : m_writer(writer), m_type(type), m_view3D(view3D) {
  // AddLine is virtual, but during construction this class's own version runs, even for a derived
  // chart.
  AddLine("ChartBegin", "");
  // Only the written type changes; m_type keeps the multi-line value, which AddSeries needs to
  // pick palette colours.
  AddLine("ChartType", std::to_string(type == kChartMultiLine ? kChartLine : type));
  AddLine("ChartTitle", title);
  AddLine("Chart3D", Flag(view3D));
  AddLine("/ChartBegin", "");
}

void CFRReportChart::AddLine(const std::string& tag, const std::string& value) {
  m_lines.push_back(MakeTagLine(tag, BlankLineBreaks(KeepBreakTagsLiteral(value))));
}

void CFRReportChart::WriteRegionalSettings(const char* dateFormat, char decimalSeparator,
                                           char thousandSeparator) {
  AddLine("ChartRegSettings", "");
  AddLine("ChartDateFormat", dateFormat != nullptr ? dateFormat : "");
  AddLine("ChartDecimalSep", std::string(1, decimalSeparator));
  AddLine("ChartThousandSep", std::string(1, thousandSeparator));
  AddLine("/ChartRegSettings", "");
}

void CFRReportChart::SetOptions(const std::string& xAxisName, const std::string& yAxisName,
                                int xAxisType, bool showLegend, bool verticalXLabels,
                                int truncateType) {
  AddLine("ChartOptions", "");
  AddLine("ChartXAxisName", m_writer->TranslateAndEncode(xAxisName));
  AddLine("ChartYAxisName", m_writer->TranslateAndEncode(yAxisName));
  AddLine("ChartXAxisType", std::to_string(xAxisType));
  AddLine("ChartShowLegend", Flag(showLegend));
  AddLine("ChartVertXLabels", Flag(verticalXLabels));
  AddLine("ChartTruncateType", std::to_string(truncateType));
  AddLine("/ChartOptions", "");
}

void CFRReportChart::AddSeries(const std::string& name, int color) {
  // The tagged text has no low-colour form: the two normal palettes, chosen by the 3-D flag.
  color = ResolveSeriesColor(m_type, m_seriesCount, color, false, m_view3D);
  AddLine("Series", "");
  AddLine("SeriesName", m_writer->TranslateAndEncode(name));
  AddLine("SeriesColor", ColorText(color));
  AddLine("/Series", "");
  // Raised after the colour is resolved, so the first series sees 0 and takes palette entry 0.
  ++m_seriesCount;
}

void CFRReportChart::AddPoint(double x, double y, const std::string& text, int color) {
  // m_pointCount runs on across series, so a pie's second series continues the palette where the
  // first one stopped.
  color = ResolvePointColor(m_type, m_pointCount, color, false, m_view3D);
  AddLine("Point", "");
  AddLine("PointX", FormatTaggedReal(x));
  AddLine("PointY", FormatTaggedReal(y));
  AddLine("PointText", m_writer->TranslateAndEncode(text));
  AddLine("PointColor", ColorText(color));
  AddLine("/Point", "");
  ++m_pointCount;
}

}  // namespace qvx
