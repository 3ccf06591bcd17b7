// The binding of the program to the chart library libplotvane.so: loaded once per process from
// the program's own folder on first use and never unloaded. Loaded by the one thread that writes
// reports; once bound, the entries may be used from any thread (the chart pass's workers).
#pragma once

#include <string>
#include <vector>

#include "chartpdf/Plotvane.h"

namespace qvx {

inline constexpr char kChartLibraryFileName[] = "libplotvane.so";

// The library's exported functions, bound by name.
struct ChartLibraryEntries {
  PlotvaneCreateChartFn CreateChart = nullptr;
  PlotvaneDestroyChartFn DestroyChart = nullptr;
  PlotvaneDrawChartFn DrawChart = nullptr;
  PlotvaneSetChartOptionsFn SetChartOptions = nullptr;
  PlotvaneSetChartRegionalSettingsFn SetChartRegionalSettings = nullptr;
  PlotvaneAddChartSeriesFn AddChartSeries = nullptr;
  PlotvaneAddChartPointFn AddChartPoint = nullptr;
  PlotvaneCreatePDFReportFn CreatePDFReport = nullptr;
};

// Where the library is looked for, in order: beside the running program, then, for a program
// installed in <prefix>/bin/, in <prefix>/lib/quorvex/. Code running inside a shared library
// looks beside that library, then in the install prefix's lib/quorvex/. Absolute paths only.
std::vector<std::string> ChartLibraryCandidates();

// Binds the library unless it is bound already. Throws CTextException "Cannot load
// libplotvane.so" when no candidate exists, loading fails or an export is missing; the library
// then stays unbound, so the next call tries again.
void LoadChartLibrary();

// The bound entry points; only valid after LoadChartLibrary returned.
const ChartLibraryEntries& ChartLibrary();

// Binds the library and renders the tagged report text into a PDF at pdfPath with the report
// template; true on success. Throws as LoadChartLibrary.
bool CreatePdfFromStream(const char* reportText, const std::string& pdfPath,
                         const std::string& templatePath, PlotvanePdfProgressFn callback);

}  // namespace qvx
