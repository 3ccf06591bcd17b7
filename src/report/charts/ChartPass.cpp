/*
 * Separates filling a chart from drawing it: the filling calls are stored as closures and replayed
 * into a fresh library chart when the picture is made. The pass hands each chart with its size and
 * path to a bounded queue that worker threads empty, or draws it in the submitting thread when it
 * has no worker. One mutex guards the queue, the finishing flag and the first failed path, while
 * drawing runs outside it so that charts can overlap. A failure on a worker reaches the submitting
 * thread only at its next Submit or ThrowIfFailed, so a caller has to check once more after
 * Finish.
 */
#include "report/charts/ChartPass.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "foundation/run/TextException.h"
#include "report/charts/ChartLibrary.h"
#include "report/charts/ReportDLLChart.h"
#include "report/charts/WebImageDC.h"

namespace qvx {

CRecordedChart::CRecordedChart(int type, bool lowColor, const std::string& title, bool view3D,
                               const std::string& fontName)
    : m_type(type), m_lowColor(lowColor), m_title(title), m_view3D(view3D), m_fontName(fontName) {
  LoadChartLibrary();
}

void CRecordedChart::SetOptions(const std::string& xAxisName, const std::string& yAxisName,
                                int xAxisType, bool showLegend, bool verticalXLabels,
                                int truncateType) {
  // Captures by value: the strings belong to the caller and may be gone when a worker replays the
  // call.
  m_calls.emplace_back([=](CReportDLLChart& chart) {
    chart.SetOptions(xAxisName, yAxisName, xAxisType, showLegend, verticalXLabels, truncateType);
  });
}

void CRecordedChart::AddSeries(const std::string& name, int color) {
  m_calls.emplace_back([=](CReportDLLChart& chart) { chart.AddSeries(name, color); });
}

void CRecordedChart::AddPoint(double x, double y, const std::string& text, int color) {
  m_calls.emplace_back([=](CReportDLLChart& chart) { chart.AddPoint(x, y, text, color); });
  ++m_pointCount;
}

bool CRecordedChart::IsEmpty() { return m_pointCount == 0; }

void CRecordedChart::SetRegionalSettings(const char* dateFormat, char decimalSeparator,
                                         char thousandSeparator) {
  // Null and "" mean different things to the chart, so the flag is kept beside the copy and null
  // is replayed as null.
  const bool hasFormat = dateFormat != nullptr;
  std::string format = hasFormat ? dateFormat : "";
  m_calls.emplace_back([=](CReportDLLChart& chart) {
    chart.SetRegionalSettings(hasFormat ? format.c_str() : nullptr, decimalSeparator,
                              thousandSeparator);
  });
}

void CRecordedChart::Draw(cairo_t* cr, const ChartRect& rect) {
  // Each Draw builds its own library chart and leaves the recorded calls in place, so drawing
  // twice gives the full chart twice. The calls run in recorded order.
  CReportDLLChart chart(m_type, m_lowColor, m_title, m_view3D, m_fontName);
  for (const auto& call : m_calls) call(chart);
  chart.Draw(cr, rect);
}

bool CRecordedChart::SavePicture(int width, int height, const std::string& path,
                                 bool* writeFailed) {
  CWebImageDC image;
  // Returning here leaves *writeFailed as the caller set it, which is why Run starts it at false:
  // a picture that could not be created does not stop the pass.
  if (!image.Create(width, height)) return false;
  Draw(image.Context(), ChartRect{0, 0, width, height});
  const bool saved = image.SaveAsPng(path);
  if (writeFailed != nullptr) *writeFailed = !saved;
  return saved;
}

CChartPass::CChartPass(int workers) : m_workers(std::max(0, workers)) {}

CChartPass::~CChartPass() { Finish(); }

int CChartPass::DefaultWorkers() {
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // worker.
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

void CChartPass::Run(Job& job) {
  bool skip = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    skip = !m_failedPath.empty();
  }
  bool writeFailed = false;
  if (!skip) {
    try {
      job.chart->SavePicture(job.width, job.height, job.path, &writeFailed);
    } catch (...) {
      // A chart that cannot be drawn leaves no picture, as on the writing thread.
    }
  }
  // Frees the recorded calls at once, for a skipped chart too, and outside the lock.
  job.chart.reset();
  if (writeFailed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Workers may fail at nearly the same time; the path recorded first stays.
    if (m_failedPath.empty()) m_failedPath = job.path;
  }
}

std::string CChartPass::FailedPicture() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failedPath;
}

void CChartPass::ThrowIfFailed() {
  const std::string failed = FailedPicture();
  if (!failed.empty()) throw CTextException(TextErrorKind::Other, "Error saving " + failed);
}

void CChartPass::Submit(std::unique_ptr<CRecordedChart> chart, int width, int height,
                        std::string path) {
  ThrowIfFailed();
  Job job{std::move(chart), width, height, std::move(path)};
  if (m_workers == 0) {
    Run(job);
    ThrowIfFailed();
    return;
  }
  // Adds at most one thread per submitted chart, so a report with two charts starts no more than
  // two.
  if (m_threads.size() < static_cast<std::size_t>(m_workers)) {
    try {
      m_threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to be had: the running workers take the chart, or this thread draws it.
      if (m_threads.empty()) {
        Run(job);
        ThrowIfFailed();
        return;
      }
    }
  }
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // With 4 workers, 8 jobs may wait; the next Submit blocks until a worker takes one.
    m_room.wait(lock, [&] { return m_queue.size() < 2 * static_cast<std::size_t>(m_workers); });
    m_queue.push_back(std::move(job));
  }
  m_ready.notify_one();
}

void CChartPass::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_ready.wait(lock, [&] { return !m_queue.empty() || m_finishing; });
      // Woken with an empty queue means finishing. Jobs still queued are taken first, so Finish
      // loses none.
      if (m_queue.empty()) return;
      job = std::move(m_queue.front());
      m_queue.pop_front();
    }
    m_room.notify_one();
    Run(job);
  }
}

void CChartPass::Finish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex so that a worker about to wait cannot miss the wake-up that follows.
    m_finishing = true;
  }
  m_ready.notify_all();
  for (auto& thread : m_threads) thread.join();
  m_threads.clear();
  std::lock_guard<std::mutex> lock(m_mutex);
  // Cleared only after the joins, since a worker seeing false would wait again. A recorded failure
  // is kept, so later charts are still refused.
  m_finishing = false;
}

}  // namespace qvx
