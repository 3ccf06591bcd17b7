// CAnalysisDlg: the modal "Analysis" dialog that runs one analysis of a profile (with its report
// run) on a thread it owns and joins before it closes, showing the stage as its title, a
// progress bar and a status line. Cancel, Esc and the close box ask the run to stop; the dialog
// stays until the thread has ended. UI thread, except the progress sink, which the analysis
// thread calls.
#pragma once

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/core/batch/AnalysisRunner.h"
#include "foundation/run/ProgressSink.h"

namespace qvx {

class CProfile;
class CProgramOptions;

class CAnalysisDlg : public wxDialog, private IProgressSink {
 public:
  // profile and program must outlive the dialog and stay unchanged while it runs.
  CAnalysisDlg(wxWindow* parent, CProgramOptions& program, CProfile& profile);
  ~CAnalysisDlg() override;

  // Runs the dialog; the outcome of the run afterwards. The error, if any, has been shown.
  AnalysisOutcome Run();
  // Asks the running analysis to stop (also what Cancel, Esc and the close box do).
  void RequestCancel() { m_cancel.store(true); }
  bool IsRunning() const { return m_thread.joinable(); }

  // Replaces the error message box (tests); returns the button pressed.
  using ErrorBox =
      std::function<int(const wxString& message, const wxString& caption, bool withHelp)>;
  static void SetErrorBoxForTests(ErrorBox box);

 private:
  // IProgressSink, on the analysis thread: keeps the values under the mutex and posts one
  // refresh at a time, never waiting for the UI thread.
  void OnStage(const std::string& text) override;
  void OnProgress(const std::string& text, int percent, bool force) override;
  void OnError(const std::string&, const std::string&, const std::string&) override {}
  void PostRefresh();  // called under m_mutex

  void Start();
  void Refresh();
  void Ended();
  void ShowError(const RunError& error);

  CProgramOptions& m_program;
  CProfile& m_profile;
  wxGauge* m_gauge = nullptr;
  wxStaticText* m_status = nullptr;
  std::atomic<bool> m_cancel{false};
  std::thread m_thread;
  AnalysisOutcome m_outcome;  // written by the thread before it posts its end

  std::mutex m_mutex;  // guards the values below
  std::string m_stage;
  std::string m_text;
  int m_percent = 0;
  bool m_stageChanged = false;
  bool m_force = false;
  bool m_posted = false;

  // UI thread only: what the last refresh showed.
  std::chrono::steady_clock::time_point m_lastRefresh;
  int m_lastPercent = 0;
  std::string m_lastText;
};

}  // namespace qvx
