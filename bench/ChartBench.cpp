// Chart drawing speed: draws and saves 1,000 charts of 600 x 300 (line, bar, pie and horizontal
// bar in turn, three series of 31 points) through the chart library and the PNG writer, and
// prints charts per second (target: at least 100 on one core). References from the same run:
// drawing alone, the same pictures saved with cairo's own PNG writer, and the report's chart pass
// drawing and saving them on worker threads (the machine's cores, at most 8).
//   build/release/bin/bench_ChartBench [COUNT]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "report/charts/ChartPass.h"
#include "report/charts/ReportDLLChart.h"
#include "report/charts/WebImageDC.h"

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 300;
const int kTypes[] = {qvx::kChartLine, qvx::kChartBar, qvx::kChartPie, qvx::kChartHorizontalBar};

template <typename Chart>
void Fill(Chart& chart, int type) {
  chart.SetRegionalSettings("''mm'/'dd'/'yyyy''", '.', ',');
  chart.SetOptions("Day", "Visits", type == qvx::kChartLine || type == qvx::kChartBar ? 1 : 0, true,
                   false, 0);
  const int colours[] = {0xFF0000, 0x0000FF, 0x008000};
  for (int s = 0; s < 3; ++s) {
    chart.AddSeries("Series " + std::to_string(s + 1), colours[s]);
    for (int d = 0; d < 31; ++d) {
      const double y = 500 + 300 * std::sin(d * 0.4 + s) + 40 * s;
      const std::string label =
          type == qvx::kChartLine || type == qvx::kChartBar ? "" : "/page/" + std::to_string(d);
      chart.AddPoint(46327 + d, y, label, qvx::kAutoChartColor);
    }
  }
}

enum class Save { Ours, Cairo, None };

double Run(int count, Save save, const std::string& folder) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const int type = kTypes[i % 4];
    qvx::CReportDLLChart chart(type, false, "Chart " + std::to_string(i), i % 8 >= 4, "Arial");
    Fill(chart, type);
    qvx::CWebImageDC image;
    if (!image.Create(kWidth, kHeight)) std::abort();
    chart.Draw(image.Context(), qvx::ChartRect{0, 0, kWidth, kHeight});
    const std::string path = folder + "chart" + std::to_string(i % 16) + ".png";
    if (save == Save::Ours && !image.SaveAsPng(path)) std::abort();
    if (save == Save::Cairo && cairo_surface_write_to_png(cairo_get_target(image.Context()),
                                                          path.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::abort();
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return count / seconds;
}

// The same charts recorded on this thread and drawn and saved by a chart pass.
double RunPass(int count, int workers, const std::string& folder) {
  const auto start = std::chrono::steady_clock::now();
  {
    qvx::CChartPass pass(workers);
    for (int i = 0; i < count; ++i) {
      const int type = kTypes[i % 4];
      auto chart = std::make_unique<qvx::CRecordedChart>(type, false, "Chart " + std::to_string(i),
                                                         i % 8 >= 4, "Arial");
      Fill(*chart, type);
      pass.Submit(std::move(chart), kWidth, kHeight,
                  folder + "pass" + std::to_string(i % 64) + ".png");
    }
    pass.Finish();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return count / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(4, std::atoi(argv[1])) : 1000;
  char pattern[] = "/tmp/qvx-chartbench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = std::string(pattern) + "/";
  Run(8, Save::Ours, folder);  // warm-up: fonts and library loaded
  const double ours = Run(count, Save::Ours, folder);
  const double drawOnly = Run(count, Save::None, folder);
  const double cairoPng = Run(count, Save::Cairo, folder);
  const int workers = qvx::CChartPass::DefaultWorkers();
  const double passed = RunPass(count, workers, folder);
  std::printf("%d charts of %dx%d (line, bar, pie, horizontal bar; 3 series x 31 points)\n", count,
              kWidth, kHeight);
  std::printf("draw + save with our PNG writer: %8.1f charts/s  (target >= 100)\n", ours);
  std::printf("reference, draw only:            %8.1f charts/s\n", drawOnly);
  std::printf("reference, draw + cairo PNG:     %8.1f charts/s\n", cairoPng);
  std::printf("chart pass, %d workers:           %8.1f charts/s\n", workers, passed);
  std::filesystem::remove_all(folder);
  return 0;
}
