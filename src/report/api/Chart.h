// CChart: the chart a report writer hands out for a processor to fill. The base accepts every
// call and draws nothing. Used by the one thread that writes the report.
#pragma once

#include <string>

namespace qvx {

// The colour that lets the chart choose (a COLORREF-style 0x00BBGGRR value otherwise).
inline constexpr int kAutoChartColor = 0x2FFFFFF;

// Chart kinds the processors ask for.
inline constexpr int kChartLine = 1;
inline constexpr int kChartBar = 2;
inline constexpr int kChartPie = 3;
inline constexpr int kChartHorizontalBar = 4;
inline constexpr int kChartMultiLine = 101;

class CChart {
 public:
  CChart() = default;
  CChart(const CChart&) = delete;
  CChart& operator=(const CChart&) = delete;
  virtual ~CChart() = default;

  // x-axis type: 0 no date axis, 1 days, 2 weeks, 3 months, 4 years (x counted in days from
  // 30 December 1899); truncation: 0 automatic, 1 keep the end of long labels, 2 keep the start.
  virtual void SetOptions(const std::string& xAxisName, const std::string& yAxisName, int xAxisType,
                          bool showLegend, bool verticalXLabels, int truncateType);
  // Starts a series; the points that follow belong to it.
  virtual void AddSeries(const std::string& name, int color);
  // Adds a point to the last series.
  virtual void AddPoint(double x, double y, const std::string& text, int color);
  // True while no point was added (always, for the base).
  virtual bool IsEmpty();
};

}  // namespace qvx
