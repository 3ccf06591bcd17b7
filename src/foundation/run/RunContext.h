// CRunContext: what a running analysis shares with whoever started it: the cancel flag, the
// stage, progress and error reports (passed on to an IProgressSink) and the stored error.
// The run's own thread reports; any thread may cancel and read the stored error.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/run/ProgressSink.h"
#include "foundation/run/RunProgress.h"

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

  // The image and page file types of the run (the options' ImageExts and PageExts: types
  // separated by blanks), kept framed by blanks (" gif jpg "). Set before the run starts; read
  // by any thread afterwards.
  void SetFileKinds(std::string_view imageTypes, std::string_view pageTypes);
  const std::string& ImageList() const { return m_imageList; }
  const std::string& PageList() const { return m_pageList; }
  // Whether a URL names a page: a folder request ("/" type) does; an image type does not; a
  // type of the page list does; an empty or any other type does not. Types compare without case.
  bool IsPageOrFileOfKind(std::string_view url) const;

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
  std::string m_imageList = " ";
  std::string m_pageList = " ";
};

}  // namespace qvx
