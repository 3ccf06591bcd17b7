// CFRReportChart: a chart written as a chart block of the tagged report text (PDF dialect),
// which the chart and PDF library draws into the PDF later. Used by the one thread that writes
// the report.
//
//   [ChartBegin] [ChartType]1 [ChartTitle]Hits per day [Chart3D]0 [/ChartBegin]
//   [ChartRegSettings] [ChartDateFormat]MM/dd/yyyy [ChartDecimalSep]. [ChartThousandSep],
//   [/ChartRegSettings]
//   [ChartOptions] [ChartXAxisName]Day ... [ChartTruncateType]0 [/ChartOptions]
//   [Series] [SeriesName]Hits [SeriesColor]16711680 [/Series]
//   [Point] [PointX]3.652600E+004 [PointY]4.200000E+001 [PointText] [PointColor]50331647 [/Point]
// (one tag per line); the writer adds [ChartEnd] and takes the lines when the chart has points.
#pragma once

#include <string>
#include <vector>

#include "report/api/Chart.h"

namespace qvx {

class CReportBuilder;

class CFRReportChart : public CChart {
 public:
  // Writes the ChartBegin block. type 101 (several lines with palette colours) is written as a
  // line chart but kept for the colours; the title is written as given. writer must outlive
  // the chart.
  CFRReportChart(int type, CReportBuilder* writer, const std::string& title, bool view3D);

  void SetOptions(const std::string& xAxisName, const std::string& yAxisName, int xAxisType,
                  bool showLegend, bool verticalXLabels, int truncateType) override;
  // An automatic colour becomes a palette colour (type 101) or blue (other types).
  void AddSeries(const std::string& name, int color) override;
  // An automatic colour of a pie point becomes the palette colour at the point's number.
  void AddPoint(double x, double y, const std::string& text, int color) override;
  bool IsEmpty() override { return m_pointCount == 0; }

  // Appends "[" + tag + "]" + value, with every "<br>" of the value written "<br >" and CR and
  // LF as blanks, so no value can break its line.
  virtual void AddLine(const std::string& tag, const std::string& value);
  // The ChartRegSettings block; a null date format is written empty.
  void WriteRegionalSettings(const char* dateFormat, char decimalSeparator, char thousandSeparator);

  // The finished lines, moved out (the chart holds none afterwards).
  std::vector<std::string> TakeLines() { return std::move(m_lines); }
  const std::vector<std::string>& Lines() const { return m_lines; }

 private:
  CReportBuilder* m_writer;
  std::vector<std::string> m_lines;
  int m_type;
  int m_seriesCount = 0;
  int m_pointCount = 0;
  bool m_view3D;
};

}  // namespace qvx
