#include "app/gui/QuorvexApp.h"

#include <wx/image.h>
#include <wx/msgdlg.h>

#include <string>
#include <vector>

#include "app/core/program/CommandLine.h"
#include "app/core/program/ProgramOptions.h"
#include "app/gui/MainFrame.h"
#include "platform/Console.h"

namespace qvx {

namespace {
// How often the UI thread looks for an activation request or a termination signal.
constexpr int kPollMs = 200;
}  // namespace

std::atomic<bool> CQuorvexApp::s_activationRequested{false};

CQuorvexApp::CQuorvexApp() = default;
CQuorvexApp::~CQuorvexApp() = default;

bool CQuorvexApp::OnInit() {
  wxInitAllImageHandlers();
  SetAppName("quorvex");
  SetAppDisplayName("Quorvex");
  std::vector<std::string> tokens;
  for (int i = 1; i < argc; ++i) tokens.push_back(ArgumentToken(argv[i].utf8_string()));
  // The window only records the switch that shows each analysis's duration.
  const bool showAnalysisTime = ParseCommandLine(tokens).ShowAnalysisTimeSwitch;

  m_program = std::make_unique<CProgramOptions>();
  m_program->LoadAll();
  m_frame = new CMainFrame(*m_program, showAnalysisTime);
  m_frame->Show();
  if (!m_program->options.dataFolderError.empty()) {
    wxMessageBox(wxString::FromUTF8(m_program->options.dataFolderError), "Quorvex",
                 wxOK | wxICON_WARNING, m_frame);
  }
  m_poll = std::make_unique<wxTimer>();
  m_poll->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
  m_poll->Start(kPollMs);
  return true;
}

void CQuorvexApp::Poll() {
  wxWindow* top = GetTopWindow();
  if (top == nullptr || top != m_frame) return;
  if (s_activationRequested.exchange(false)) m_frame->Activate();
  if (!m_closing && platform::TerminationRequested()) {
    m_closing = true;
    m_frame->RequestExit();
  }
}

int CQuorvexApp::OnExit() {
  if (m_poll) m_poll->Stop();
  m_poll.reset();
  m_program.reset();  // saves the caches the window's runs changed
  return wxApp::OnExit();
}

}  // namespace qvx
