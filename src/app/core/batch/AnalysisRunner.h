// CAnalysisRunner: one analysis of one profile without a window: the analysis (and the report
// run after it) on a thread of its own, which the caller's thread waits for and cancels when a
// termination signal arrives. RunProfileAnalysis is called on one thread (the batch run's); the
// analysis thread reports progress to the sink.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/run/RunContext.h"

namespace qvx {

class CActivityLogFile;
class IProgressSink;
class CProfile;
class CProgramOptions;

// How one analysis ended.
struct AnalysisOutcome {
  enum class Kind { kDone, kError, kCancelled };
  Kind kind = Kind::kDone;
  RunError error;  // kError: what failed, with its caption
  // Each finished report (an HTML report's index page, the file of other formats), also of a
  // run that failed later, and where each delivered report arrived (a copy's path, an FTP
  // destination's description).
  std::vector<std::string> reportPaths;
  // A destination of several failed in a quiet run and was passed over (its record written).
  bool destinationPassedOver = false;
};

// The run's overrides of where its data goes: overridden runs (changed log path, domain, index
// file or time range) analyse into a temporary database so that they never add to the profile's
// own; a database path names the database to use instead.
struct RunOverrides {
  bool overridden = false;
  std::string databasePath;
  // The run's name or report destination is its own: the profile's published state on the web
  // server is left as the profile file has it.
  bool publishingKept = false;
};

// What the batch run needs of an analysis, so that its selection rules can be tested without
// analysing.
class IProfileAnalysisRunner {
 public:
  virtual ~IProfileAnalysisRunner() = default;
  // Analyses profile (which must stay unchanged until this returns) with the overrides; quiet
  // runs show no progress.
  virtual AnalysisOutcome RunProfileAnalysis(CProfile& profile, const RunOverrides& overrides,
                                             bool quiet) = 0;
};

class CAnalysisRunner : public IProfileAnalysisRunner {
 public:
  // program and progressStream must outlive the runner; progress goes to progressStream as
  // CBatchProgressSink shows it. cancelRequested (polled about every 50 ms while an analysis
  // runs, and before one starts) tells when to cancel; the termination signals by default.
  CAnalysisRunner(CProgramOptions& program, std::FILE* progressStream,
                  std::function<bool()> cancelRequested = {});
  // A runner whose progress goes to sink (called on the analysis thread; must outlive the
  // runner) and that cancels when cancelRequested says so; with opensReport the finished report
  // is opened as the profile asks (a run from the window).
  CAnalysisRunner(CProgramOptions& program, IProgressSink& sink,
                  std::function<bool()> cancelRequested, bool opensReport);

  // Runs the analysis with the report run after it (never opening the report) and waits for
  // it. While another run analyses into the same database this one waits for it (a quiet run
  // five minutes at most, then it fails). A cancel request before the analysis starts ends it as
  // cancelled without analysing. Afterwards the agent lookups' and the ignore lists' remembered
  // results and the geolocation cache are emptied, and the download and DNS caches saved.
  AnalysisOutcome RunProfileAnalysis(CProfile& profile, const RunOverrides& overrides,
                                     bool quiet) override;
  // Where a quiet run records a destination that failed and was passed over (must outlive the
  // runner; null records nothing). Written on the analysis thread while the caller waits.
  void SetActivityLog(CActivityLogFile* log) { m_activityLog = log; }

 private:
  void TidyUp();

  CProgramOptions& m_program;
  std::FILE* m_progressStream = nullptr;
  IProgressSink* m_sink = nullptr;
  bool m_opensReport = false;
  std::function<bool()> m_cancelRequested;
  CActivityLogFile* m_activityLog = nullptr;
};

}  // namespace qvx
