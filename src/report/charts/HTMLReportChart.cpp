/*
 * Passes texts through the writer's translation before handing them to the recording base class.
 * Because this happens while the chart is being filled, the recorded calls hold finished strings
 * and a worker that replays them never touches the writer.
 */
#include "report/charts/HTMLReportChart.h"

#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

std::string Translated(CReportBuilder* writer, const std::string& text) {
  // Without a writer the text is recorded as given.
  return writer != nullptr ? writer->TranslateAndEncode(text) : text;
}

}  // namespace

CHTMLReportChart::CHTMLReportChart(CReportBuilder* writer, int type, bool lowColor,
                                   const std::string& title, bool view3D,
                                   const std::string& fontName)
    : CRecordedChart(type, lowColor, title, view3D, fontName), m_writer(writer) {}

void CHTMLReportChart::SetOptions(const std::string& xAxisName, const std::string& yAxisName,
                                  int xAxisType, bool showLegend, bool verticalXLabels,
                                  int truncateType) {
  // The qualified name matters: an unqualified call would come back to this override and recurse
  // without end.
  CRecordedChart::SetOptions(Translated(m_writer, xAxisName), Translated(m_writer, yAxisName),
                             xAxisType, showLegend, verticalXLabels, truncateType);
}

void CHTMLReportChart::AddSeries(const std::string& name, int color) {
  CRecordedChart::AddSeries(Translated(m_writer, name), color);
}

void CHTMLReportChart::AddPoint(double x, double y, const std::string& text, int color) {
  CRecordedChart::AddPoint(x, y, Translated(m_writer, text), color);
}

}  // namespace qvx
