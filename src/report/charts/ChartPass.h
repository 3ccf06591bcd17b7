// CRecordedChart and CChartPass: report charts drawn away from the thread that writes the report.
// A CRecordedChart keeps the calls that fill it and replays them into a library chart when it is
// drawn; CChartPass draws recorded charts and saves them as PNG files on a few worker threads
// while the report goes on. Every picture is drawn exactly as on the writing thread, so the files
// are the same whichever thread makes them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "report/charts/ExtChart.h"

namespace qvx {

class CReportDLLChart;

// A chart whose calls are kept to be replayed into a CReportDLLChart (on any thread; one thread
// uses a CRecordedChart at a time).
class CRecordedChart : public CExtChart {
 public:
  // Binds the chart library now (throws as LoadChartLibrary), so a chart that cannot be drawn
  // fails where it is created.
  CRecordedChart(int type, bool lowColor, const std::string& title, bool view3D,
                 const std::string& fontName);

  void SetOptions(const std::string& xAxisName, const std::string& yAxisName, int xAxisType,
                  bool showLegend, bool verticalXLabels, int truncateType) override;
  void AddSeries(const std::string& name, int color) override;
  void AddPoint(double x, double y, const std::string& text, int color) override;
  bool IsEmpty() override;
  // Replays the calls into a library chart and draws it.
  void Draw(cairo_t* cr, const ChartRect& rect) override;
  void SetRegionalSettings(const char* dateFormat, char decimalSeparator,
                           char thousandSeparator) override;

  // Draws the chart into a picture of width x height and saves it at path; false when the
  // picture cannot be made or saved. *writeFailed (when given) tells a picture that was drawn
  // but could not be saved.
  bool SavePicture(int width, int height, const std::string& path, bool* writeFailed = nullptr);

 private:
  int m_type;
  bool m_lowColor;
  std::string m_title;
  bool m_view3D;
  std::string m_fontName;
  int m_pointCount = 0;
  std::vector<std::function<void(CReportDLLChart&)>> m_calls;
};

// Draws and saves recorded charts on up to `workers` threads, owned by the pass and started with
// the first chart; with 0 workers each chart is drawn in Submit. One thread submits. Once a
// picture could not be saved, the charts after it are dropped and Submit throws, so the first
// failed picture ends the report.
class CChartPass {
 public:
  explicit CChartPass(int workers);
  CChartPass(const CChartPass&) = delete;
  CChartPass& operator=(const CChartPass&) = delete;
  // Finishes the submitted charts.
  ~CChartPass();

  // The worker count for report charts: the machine's cores, at most 8.
  static int DefaultWorkers();

  // Queues the chart to be saved as a width x height PNG at path; waits while many charts are
  // queued, so memory stays bounded. Throws CTextException "Error saving " + the picture's path
  // once a picture failed (this one, with 0 workers).
  void Submit(std::unique_ptr<CRecordedChart> chart, int width, int height, std::string path);
  // Waits until every submitted chart is saved or dropped and ends the workers; Submit may start
  // new ones. Never throws.
  void Finish();
  // The path of the first picture that could not be saved; empty while none failed.
  std::string FailedPicture();
  // Throws CTextException "Error saving " + the first failed picture's path, if any.
  void ThrowIfFailed();

 private:
  struct Job {
    std::unique_ptr<CRecordedChart> chart;
    int width = 0;
    int height = 0;
    std::string path;
  };
  // Saves the job's picture unless one failed before; records the first picture that was drawn
  // but could not be saved.
  void Run(Job& job);
  void Work();

  int m_workers;
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;               // guards m_queue, m_finishing and m_failedPath
  std::condition_variable m_ready;  // a job was queued, or the pass is finishing
  std::condition_variable m_room;   // a job was taken from the queue
  std::deque<Job> m_queue;
  bool m_finishing = false;
  std::string m_failedPath;
};

}  // namespace qvx
