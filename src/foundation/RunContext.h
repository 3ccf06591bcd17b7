// CRunContext: what a running analysis shares with whoever started it: the cancel flag, the
// stage, progress and error reports (passed on to an IProgressSink) and the stored error.
// The run's own thread reports; any thread may cancel and read the stored error.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "foundation/ProgressSink.h"
#include "foundation/RunProgress.h"

namespace qvx {

// The error a run stored for its owner to show.
struct RunError {
  std::string message;
  std::string caption;
  std::string helpTopic;
};

class CRunContext {
 public:
  // sink may be null (nothing is shown); when given it must outlive the context.
  explicit CRunContext(IProgressSink* sink = nullptr) : m_sink(sink) {}
  CRunContext(const CRunContext&) = delete;
  CRunContext& operator=(const CRunContext&) = delete;

  // Sets the cancel flag; safe from any thread (a signal handler may set CancelFlag directly).
  void Cancel() { m_cancel.store(true); }
  bool IsCancelled() const { return m_cancel.load(); }
  // Clears the flag and the stored error when a new run starts.
  void Reset();
  // The flag itself, for network transfers that poll it while they wait.
  const std::atomic<bool>& CancelFlag() const { return m_cancel; }
  std::atomic<bool>& CancelFlag() { return m_cancel; }

  void SetStage(const std::string& text);
  void SetProgress(const std::string& text, int percent, bool force);
  // Stores the error (a later one replaces it) and passes it on. Neither stops the run nor sets
  // the cancel flag: the caller decides that.
  void SetError(const std::string& message, const std::string& caption,
                const std::string& helpTopic);

  bool HasError() const;
  RunError GetError() const;

  // The run's own thread only: the progress phase ReportProgressText shows, and the memory and
  // time limits of the run (the analyzer's by default; the web-reporting library sets its own).
  RunProgressState progress;
  RunLimits limits;

 private:
  IProgressSink* m_sink;
  std::atomic<bool> m_cancel{false};
  mutable std::mutex m_errorMutex;  // guards m_error and m_hasError
  RunError m_error;
  bool m_hasError = false;
};

}  // namespace qvx
