/* Drives the exports of libplotvane.so from C through dlopen, as any program may: every export
   is found, calls without a current chart and bad arguments do nothing, a chart draws into its
   rectangle of a cairo picture, and PDF reports fail for now. Usage: PlotvaneCTest LIBRARY.
   Exits 0 when every check holds, 1 otherwise (each failed check is printed). */
#include <cairo.h>
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "chartpdf/Plotvane.h"

static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

static uint32_t Pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  return ((const uint32_t*)(data + y * stride))[x] & 0xFFFFFFu;
}

static int Count(cairo_surface_t* surface, uint32_t rgb) {
  int n = 0;
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
      n += Pixel(surface, x, y) == rgb;
  }
  return n;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: PlotvaneCTest LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  PlotvaneCreateChartFn createChart = (PlotvaneCreateChartFn)dlsym(library, "CreateChart");
  PlotvaneDestroyChartFn destroyChart = (PlotvaneDestroyChartFn)dlsym(library, "DestroyChart");
  PlotvaneDrawChartFn drawChart = (PlotvaneDrawChartFn)dlsym(library, "DrawChart");
  PlotvaneSetChartOptionsFn setOptions =
      (PlotvaneSetChartOptionsFn)dlsym(library, "SetChartOptions");
  PlotvaneSetChartRegionalSettingsFn setRegional =
      (PlotvaneSetChartRegionalSettingsFn)dlsym(library, "SetChartRegionalSettings");
  PlotvaneAddChartSeriesFn addSeries = (PlotvaneAddChartSeriesFn)dlsym(library, "AddChartSeries");
  PlotvaneAddChartPointFn addPoint = (PlotvaneAddChartPointFn)dlsym(library, "AddChartPoint");
  PlotvaneCreatePDFReportFn createPdf =
      (PlotvaneCreatePDFReportFn)dlsym(library, "CreatePDFReport");
  if (!createChart || !destroyChart || !drawChart || !setOptions || !setRegional || !addSeries ||
      !addPoint || !createPdf) {
    fprintf(stderr, "an export is missing\n");
    return 1;
  }
  /* Nothing but the eight exports: internal names stay hidden. */
  CHECK(dlsym(library, "_ZN3qvx8chartpdf9CQVXChart4DrawEP6_cairoRKNS0_9ChartRectE") == NULL);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 250);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);

  /* Without a current chart every call does nothing. */
  drawChart(cr, 0, 0, 400, 250);
  setOptions("x", "y", 1, 1, 1, 0);
  setRegional("dd", ',', '.');
  addSeries("s", 0xFF);
  addPoint(1, 2, "p", 0xFF);
  destroyChart();
  destroyChart();
  CHECK(Count(surface, 0) == 400 * 250);

  /* A bar chart in red, in a rectangle that leaves a black border. */
  createChart(2, 0, "From C", 0, "DejaVu Sans");
  createChart(2, 0, NULL, 0, NULL); /* replaces the first one */
  setRegional(NULL, ',', '.');
  setOptions(NULL, "Hits", 0, 1, 0, 0);
  addSeries(NULL, 0x0000FF);
  for (int i = 0; i < 5; ++i) addPoint(i, 10.0 * (i + 1), i == 2 ? NULL : "bar", 0x02FFFFFF);
  addPoint(NAN, INFINITY, "bad", 0x02FFFFFF);
  drawChart(NULL, 0, 0, 100, 100);
  drawChart(cr, 300, 200, 250, 150); /* negative rectangle */
  CHECK(Count(surface, 0) == 400 * 250);
  drawChart(cr, 10, 10, 390, 240);
  CHECK(Pixel(surface, 10, 10) == 0xFFFFFFu);
  CHECK(Pixel(surface, 389, 239) == 0xFFFFFFu);
  CHECK(Pixel(surface, 9, 10) == 0);
  CHECK(Pixel(surface, 390, 239) == 0);
  CHECK(Count(surface, 0xFF0000u) > 1000);
  CHECK(cairo_status(cr) == CAIRO_STATUS_SUCCESS);
  destroyChart();

  /* An unknown chart type draws an empty chart. */
  createChart(42, 1, "odd", 1, "");
  addSeries("s", 0x0000FF);
  addPoint(1, 1, "p", 0x0000FF);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  drawChart(cr, 0, 0, 400, 250);
  CHECK(Count(surface, 0xFF0000u) == 0);
  destroyChart();

  /* PDF reports are not rendered yet: they fail and write nothing. */
  CHECK(createPdf("[ReportBegin]\n", "/nonexistent/x.pdf", "", NULL) == 0);
  CHECK(createPdf(NULL, NULL, NULL, NULL) == 0);

  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
