/* The C interface of libplotvane.so, the chart and PDF library: one current chart per thread,
   built through the chart calls and drawn into a cairo context. The chart calls of different
   threads act on different charts and may run at the same time; CreatePDFReport is used from
   one thread at a time. Texts are zero-terminated UTF-8; the library copies what it keeps.
   Flags are ints (0 false, anything else true). Colours are 0x00BBGGRR values; 0x02FFFFFF lets
   the library choose. */
#ifndef QVX_CHARTPDF_PLOTVANE_H
#define QVX_CHARTPDF_PLOTVANE_H

#include <cairo.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Chart types of CreateChart: 1 line, 2 bar, 3 pie, 4 horizontal bar; other values give a chart
   without series. */
typedef void (*PlotvaneCreateChartFn)(int type, int lowColour, const char* title, int view3D,
                                      const char* fontName);
typedef void (*PlotvaneDestroyChartFn)(void);
/* Draws the current chart into the rectangle of cr (device units; right and bottom exclusive).
   An empty or negative rectangle, or no current chart, draws nothing. */
typedef void (*PlotvaneDrawChartFn)(cairo_t* cr, int left, int top, int right, int bottom);
/* xAxisType: 0 numbers, 1 dates (x in days from 30 December 1899), 2 weeks shown as date
   labels, 3 months and 4 years labelled by the points' texts. truncationType: 0 automatic,
   1 keep the end of long labels, 2 keep the start. */
typedef void (*PlotvaneSetChartOptionsFn)(const char* xTitle, const char* yTitle, int xAxisType,
                                          int showLegend, int verticalLabels, int truncationType);
/* dateFormat may be null (the chart keeps its own); the separators are single bytes. */
typedef void (*PlotvaneSetChartRegionalSettingsFn)(const char* dateFormat, char decimalSeparator,
                                                   char thousandsSeparator);
typedef void (*PlotvaneAddChartSeriesFn)(const char* name, int colour);
/* Line, bar and pie charts take the value from y; horizontal bars take it from x and are placed by
   y, larger y higher up (the top bar at y 0, the next at -1, ...). */
typedef void (*PlotvaneAddChartPointFn)(double x, double y, const char* label, int colour);
/* Progress of CreatePDFReport: work goes on only while it returns 1. */
typedef int (*PlotvanePdfProgressFn)(const char* text, int percent, int force);
/* Renders a tagged report text into a PDF file; 1 on success, 0 on failure. */
typedef int (*PlotvaneCreatePDFReportFn)(const char* reportText, const char* pdfPath,
                                         const char* templatePath, PlotvanePdfProgressFn callback);

#define PLOTVANE_API __attribute__((visibility("default")))

PLOTVANE_API void CreateChart(int type, int lowColour, const char* title, int view3D,
                              const char* fontName);
PLOTVANE_API void DestroyChart(void);
PLOTVANE_API void DrawChart(cairo_t* cr, int left, int top, int right, int bottom);
PLOTVANE_API void SetChartOptions(const char* xTitle, const char* yTitle, int xAxisType,
                                  int showLegend, int verticalLabels, int truncationType);
PLOTVANE_API void SetChartRegionalSettings(const char* dateFormat, char decimalSeparator,
                                           char thousandsSeparator);
PLOTVANE_API void AddChartSeries(const char* name, int colour);
PLOTVANE_API void AddChartPoint(double x, double y, const char* label, int colour);
PLOTVANE_API int CreatePDFReport(const char* reportText, const char* pdfPath,
                                 const char* templatePath, PlotvanePdfProgressFn callback);

#ifdef __cplusplus
}
#endif

#endif /* QVX_CHARTPDF_PLOTVANE_H */
