// The report run after an analysis: page titles, every report the profile asks for (a writer
// per format and report period, filled by reporting processors that read the analysis
// database), delivery and publishing at their places, and opening the report.
// Thread rule: the analysis thread of the run, after the workers have stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "profile/reports/ReportFormat.h"

namespace qvx {

class CAnalyzer;
class CPageTitleCache;
class CProfile;
class CReportBuilder;
class ITableProcessorFactory;

// Publishing on the suite's web server, implemented by the program shell. Called on the run's
// thread.
class IProfilePublisher {
 public:
  virtual ~IProfilePublisher() = default;
  // Writes the profile's published-profile marker; false when it cannot be written.
  virtual bool PublishProfile(const CProfile& profile) = 0;
  // Removes the marker; true when there is none.
  virtual bool UnpublishProfile(const CProfile& profile) = 0;
  // The address of the profile's report on the web server, and whether the server can be
  // reached now.
  virtual void GetProfileReportUrl(const CProfile& profile, std::string& url, bool& running) = 0;
};

// What the program hands the report run. Pointers must outlive the analyzer; each may be null.
struct ReportRunSettings {
  // Where page titles are kept: filled by the page-title retrieval, read by the writers. Null:
  // no titles are fetched or shown.
  CPageTitleCache* pageTitleCache = nullptr;
  // Makes the table processors; null takes the table engine's own.
  ITableProcessorFactory* factory = nullptr;
  // Publishes and unpublishes the profile; null: nothing is published or removed, and the web
  // server counts as stopped.
  IProfilePublisher* publisher = nullptr;
  // Runs without a user to look at the result (batch mode): the report is never opened.
  bool commandLineMode = false;
  // Called with the path of each finished report that stays after the run: the index page of
  // an HTML report, the file of any other format. Called on the run's thread; may be empty.
  std::function<void(const std::string& path)> reportWritten;
  // Delivery: a quiet run (scheduler, -s) hands a failed destination of a list to errorRecord
  // (an Error record for the activity log; may be empty) and tries the next one.
  bool quiet = false;
  std::function<void(const std::string& text)> errorRecord;
  // Called on the run's thread where each delivered report arrived: a copy's index page or
  // file, an FTP destination's description. May be empty.
  std::function<void(const std::string& where)> reportDelivered;
  // Keeps the run's own folder under "TempReport" (a caller that names files in it).
  bool keepRunFolder = false;
};

// What the run leaves behind for its caller.
struct ReportRunOutcome {
  // What OpenReport opens: the index page, the packaged report or the report file.
  std::string reportPath;
  // True when reportPath is a page for the web browser (a plain HTML report).
  bool webPage = false;
  // The run's own folder inside the data root's "TempReport" ("" for a folder destination),
  // ending with '/'. Delivery takes the reports from it; the run removes it at its end unless
  // it is kept (keepRunFolder, a report to open in it).
  std::string runFolder;
  // A failed destination of a list was recorded and passed over (quiet runs).
  bool destinationPassedOver = false;
};

// Installs the report run as the analyzer's after-analysis hook. settings are copied; outcome
// (may be null) must outlive the analyzer and receives what the run produced.
void InstallReportRun(CAnalyzer& analyzer, const ReportRunSettings& settings,
                      ReportRunOutcome* outcome = nullptr);

// The steps of one report run. The outcome is the analyzer's cancel flag and stored error.
class CReportRun {
 public:
  // analyzer and settings must outlive the run.
  CReportRun(CAnalyzer& analyzer, const ReportRunSettings& settings);
  CReportRun(const CReportRun&) = delete;
  CReportRun& operator=(const CReportRun&) = delete;

  // The whole run: no-data check, page titles, the reports, delivery, publishing, opening.
  void AfterAnalysis();
  // Several destinations: the formats of the enabled destinations other than the web server,
  // each once for the same output.
  void CollectReportFormats();
  // Builds every report into the destination folder or the run's own folder; sets the report
  // path and web-page flag of the first format. Throws the text of a failing step.
  void BuildReports(std::string& reportPath, bool& webPage);
  // Builds one format for every report period into outputPath (a folder for HTML, else the
  // file). Failures become the run's error and cancel it.
  void BuildReportsFromCache(const CReportFormat& format, const std::string& outputPath);

  const std::vector<CReportFormat>& ReportFormats() const { return m_formats; }
  const ReportRunOutcome& Outcome() const { return m_outcome; }

 private:
  // Builds one report of a format (HTML with site overlay: the pages, then the packaged
  // report beside them) into output; r counts the reports built, n is their number.
  void BuildFormat(const CReportFormat& format, const std::string& output, int32_t& r, int32_t n);
  void SetFormatSuffix(int32_t r, int32_t n);
  // The report path and web-page flag of a format built into output.
  void ReportPathOf(const CReportFormat& format, const std::string& output, std::string& path,
                    bool& webPage) const;
  void ReportWritten(const std::string& path);
  // Whether the run's own folder stays after the run.
  bool KeepsRunFolder() const;
  void RemoveRunFolder();

  CAnalyzer& m_analyzer;
  const ReportRunSettings& m_settings;
  std::vector<CReportFormat> m_formats;
  ReportRunOutcome m_outcome;
};

}  // namespace qvx
