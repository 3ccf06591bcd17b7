/*
 * Runs one profile analysis on a worker thread behind a modal dialog and hands back its outcome.
 * Run queues Start, so the worker begins once the modal loop handles events; the worker's progress
 * calls store the newest values under the mutex and queue Refresh for the UI thread. When the
 * runner returns, the worker stores the outcome and queues Ended, which joins the thread, shows an
 * error if there was one and ends the modal loop. Cancelling only sets an atomic flag that the
 * runner polls through a callback.
 */
#include "app/gui/AnalysisDlg.h"

#include <wx/button.h>
#include <wx/msgdlg.h>  // wxGenericMessageDialog
#include <wx/sizer.h>

#include <algorithm>
#include <utility>

#include "app/core/program/ProgramOptions.h"
#include "platform/Console.h"
#include "profile/settings/Profile.h"
#include "settingsui/HelpTopic.h"

namespace qvx {

namespace {

constexpr auto kRefreshInterval = std::chrono::milliseconds(200);

// One function shared by all dialogs, built on first use. While it is empty, ShowError opens the
// real box.
CAnalysisDlg::ErrorBox& ErrorBoxForTests() {
  static CAnalysisDlg::ErrorBox box;
  return box;
}

}  // namespace

void CAnalysisDlg::SetErrorBoxForTests(ErrorBox box) { ErrorBoxForTests() = std::move(box); }

CAnalysisDlg::CAnalysisDlg(wxWindow* parent, CProgramOptions& program, CProfile& profile)
    : wxDialog(parent, wxID_ANY, "Analysis", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_program(program),
      m_profile(profile) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, FromDIP(wxSize(360, -1)),
                        wxGA_HORIZONTAL | wxGA_SMOOTH);
  sizer->Add(m_gauge, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, FromDIP(12)));
  m_status = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                              wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  sizer->Add(m_status, wxSizerFlags().Expand().Border(wxALL, FromDIP(8)));
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  cancel->SetDefault();
  sizer->Add(cancel, wxSizerFlags().Centre().Border(wxBOTTOM, FromDIP(12)));
  SetSizerAndFit(sizer);
  SetEscapeId(wxID_CANCEL);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { RequestCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // The dialog ends only when the thread has stopped.
    if (event.CanVeto()) event.Veto();
    RequestCancel();
  });
  CentreOnParent();
}

// The worker uses this object, so it must have stopped before the members go; destroying a
// std::thread that is still joinable would also end the program.
CAnalysisDlg::~CAnalysisDlg() {
  m_cancel.store(true);
  if (m_thread.joinable()) m_thread.join();
}

AnalysisOutcome CAnalysisDlg::Run() {
  CallAfter(&CAnalysisDlg::Start);
  ShowModal();
  return m_outcome;
}

void CAnalysisDlg::Start() {
  m_lastRefresh = std::chrono::steady_clock::now();
  m_lastPercent = 0;
  m_lastText.clear();
  m_thread = std::thread([this] {
    CAnalysisRunner runner(
        m_program, *this, [this] { return m_cancel.load() || platform::TerminationRequested(); },
        true);
    AnalysisOutcome outcome = runner.RunProfileAnalysis(m_profile, RunOverrides{}, false);
    {
      // The lock is released before Ended is queued, and the outcome is complete by then, so Ended
      // reads a finished value.
      const std::lock_guard lock(m_mutex);
      m_outcome = std::move(outcome);
    }
    CallAfter(&CAnalysisDlg::Ended);
  });
}

void CAnalysisDlg::OnStage(const std::string& text) {
  const std::lock_guard lock(m_mutex);
  m_stage = text;
  m_stageChanged = true;
  PostRefresh();
}

void CAnalysisDlg::OnProgress(const std::string& text, int percent, bool force) {
  const std::lock_guard lock(m_mutex);
  m_text = text;
  m_percent = percent;
  // Stays set until a refresh takes it: an ordinary report that overwrites a forced one before the
  // refresh runs does not lose the force.
  m_force = m_force || force;
  PostRefresh();
}

void CAnalysisDlg::PostRefresh() {
  // A refresh already in the queue will pick up the newest values, so a fast run of reports cannot
  // flood the UI thread with events.
  if (m_posted) return;
  m_posted = true;
  CallAfter(&CAnalysisDlg::Refresh);
}

void CAnalysisDlg::Refresh() {
  std::string stage;
  std::string text;
  int percent = 0;
  bool stageChanged = false;
  bool force = false;
  {
    const std::lock_guard lock(m_mutex);
    // Cleared under the same lock that copies the values. A report that comes later finds it false
    // and queues a new refresh, so no report is left waiting unseen.
    m_posted = false;
    stage = m_stage;
    text = m_text;
    percent = m_percent;
    stageChanged = std::exchange(m_stageChanged, false);
    force = std::exchange(m_force, false);
  }
  if (stageChanged) SetTitle(wxString::FromUTF8(stage));
  const auto now = std::chrono::steady_clock::now();
  const bool changed = percent != m_lastPercent || text != m_lastText;
  // Going from 40 to 41 percent 120 ms after the last update is skipped, after 250 ms it is shown,
  // and a forced report is shown at once. The last values are kept only when shown, so the next
  // comparison is with what is on screen.
  if (!force && !(changed && now - m_lastRefresh > kRefreshInterval)) return;
  m_gauge->SetValue(std::clamp(percent, 0, 100));
  m_status->SetLabel(wxString::FromUTF8(text));
  m_lastRefresh = now;
  m_lastPercent = percent;
  m_lastText = text;
}

void CAnalysisDlg::Ended() {
  // Queuing this call is the last thing the worker does, so the join is short, and IsRunning is
  // false before any error box opens.
  if (m_thread.joinable()) m_thread.join();
  RunError error;
  AnalysisOutcome::Kind kind;
  {
    const std::lock_guard lock(m_mutex);
    kind = m_outcome.kind;
    error = m_outcome.error;
  }
  if (kind == AnalysisOutcome::Kind::kError) ShowError(error);
  // A failed run also ends with wxID_OK; Run ignores this code and returns the stored outcome,
  // where the kind tells them apart.
  EndModal(kind == AnalysisOutcome::Kind::kCancelled ? wxID_CANCEL : wxID_OK);
}

void CAnalysisDlg::ShowError(const RunError& error) {
  const bool withHelp = !error.helpTopic.empty();
  const wxString message = wxString::FromUTF8(error.message);
  const wxString caption = wxString::FromUTF8(error.caption.empty() ? "Quorvex" : error.caption);
  if (ErrorBoxForTests()) {
    if (ErrorBoxForTests()(message, caption, withHelp) == wxID_HELP) {
      ShowHelpTopic(error.helpTopic);
    }
    return;
  }
  // wx's own box: an exit request can end it, which the toolkit's native box does not allow.
  wxGenericMessageDialog box(this, message, caption,
                             wxOK | wxICON_WARNING | (withHelp ? wxHELP : 0));
  // The help page opens beside the box, which stays until it is closed.
  while (box.ShowModal() == wxID_HELP) ShowHelpTopic(error.helpTopic);
}

}  // namespace qvx
