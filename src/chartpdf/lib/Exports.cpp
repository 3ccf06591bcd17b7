// The exported C functions of libplotvane.so. They drive the calling thread's current chart;
// no exception leaves them.
#include <memory>

#include "chartpdf/Plotvane.h"
#include "chartpdf/QVXChart.h"
#include "chartpdf/QVXReportBuilder.h"

namespace {

using qvx::chartpdf::ChartRect;
using qvx::chartpdf::CQVXChart;

// The calling thread's current chart; none until the thread creates one. Each thread has its
// own, so charts can be built and drawn on several threads at once.
std::unique_ptr<CQVXChart>& CurrentChart() {
  static thread_local std::unique_ptr<CQVXChart> chart;
  return chart;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

extern "C" {

void CreateChart(int type, int lowColour, const char* title, int view3D, const char* fontName) {
  try {
    CurrentChart().reset();
    CurrentChart() = std::make_unique<CQVXChart>(type, lowColour != 0, OrEmpty(title), view3D != 0,
                                                 OrEmpty(fontName));
  } catch (...) {
    CurrentChart().reset();
  }
}

void DestroyChart(void) { CurrentChart().reset(); }

void DrawChart(cairo_t* cr, int left, int top, int right, int bottom) {
  try {
    if (CurrentChart()) CurrentChart()->Draw(cr, ChartRect{left, top, right, bottom});
  } catch (...) {
    // A drawing that fails part-way leaves what was drawn.
  }
}

void SetChartOptions(const char* xTitle, const char* yTitle, int xAxisType, int showLegend,
                     int verticalLabels, int truncationType) {
  try {
    if (CurrentChart()) {
      CurrentChart()->SetOptions(OrEmpty(xTitle), OrEmpty(yTitle), xAxisType, showLegend != 0,
                                 verticalLabels != 0, truncationType);
    }
  } catch (...) {
  }
}

void SetChartRegionalSettings(const char* dateFormat, char decimalSeparator,
                              char thousandsSeparator) {
  try {
    if (CurrentChart()) {
      CurrentChart()->SetRegionalSettings(dateFormat, decimalSeparator, thousandsSeparator);
    }
  } catch (...) {
  }
}

void AddChartSeries(const char* name, int colour) {
  try {
    if (CurrentChart()) CurrentChart()->AddSeries(OrEmpty(name), colour);
  } catch (...) {
  }
}

void AddChartPoint(double x, double y, const char* label, int colour) {
  try {
    if (CurrentChart()) CurrentChart()->AddPoint(OrEmpty(label), colour, x, y);
  } catch (...) {
  }
}

int CreatePDFReport(const char* reportText, const char* pdfPath, const char* templatePath,
                    PlotvanePdfProgressFn callback) {
  return qvx::chartpdf::RenderPdfReport(reportText, pdfPath, templatePath, callback);
}

}  // extern "C"
