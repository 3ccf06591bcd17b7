// chart_reload LIBRARY OUT.png: run from a folder without the chart library, makes a chart (which
// must fail to load the library), copies LIBRARY beside itself, and makes the next chart, saved
// as OUT.png. Prints "first: ..." and "second: ..." with "drawn" or the error text; exits 0.
// Used by the report tests to show that a failed load is tried again.
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/run/TextException.h"
#include "platform/DataFolders.h"
#include "report/charts/ReportDLLChart.h"
#include "report/charts/WebImageDC.h"

namespace {

std::string Attempt(const std::string& out) {
  try {
    qvx::CReportDLLChart chart(qvx::kChartBar, false, "Reloaded", false, "DejaVu Sans");
    chart.AddSeries("s", qvx::kAutoChartColor);
    chart.AddPoint(1, 5, "a", qvx::kAutoChartColor);
    qvx::CWebImageDC image;
    if (!image.Create(300, 200)) return "no picture";
    chart.Draw(image.Context(), qvx::ChartRect{0, 0, 300, 200});
    return image.SaveAsPng(out) ? "drawn" : "not saved";
  } catch (const qvx::CTextException& e) {
    return e.what();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: chart_reload LIBRARY OUT.png\n");
    return 2;
  }
  std::printf("first: %s\n", Attempt(argv[2]).c_str());
  const std::filesystem::path self = qvx::platform::GetExecutablePath();
  std::error_code error;
  std::filesystem::copy_file(argv[1], self.parent_path() / "libplotvane.so",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) std::printf("copy: %s\n", error.message().c_str());
  std::printf("second: %s\n", Attempt(argv[2]).c_str());
  return 0;
}
