/*
 * Lays out the dialog once with sample texts, then fills it through three refresh methods: one for
 * the server and address lines, one for the engine state and one for the counts. The server
 * control calls the state refresh whenever its running or busy state changes, while the button
 * actions call the refresh that fits what they may have altered. The settings member is shared by
 * the dialogs opened from here, so the labels are read from it again after each of them closes.
 */
#include "app/gui/ServerDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "app/core/web/ServerDialogRules.h"
#include "app/gui/ServerOptionsPage.h"
#include "app/gui/ServerProfilesDlg.h"
#include "app/gui/ServerUsersDlg.h"
#include "settingsui/HelpKey.h"
#include "settingsui/HyperLink.h"
#include "settingsui/WxText.h"

namespace qvx {

CServerDlg::CServerDlg(wxWindow* parent, std::vector<CProfile*> profiles, std::string program)
    : wxDialog(parent, wxID_ANY, kWebServerCaption),
      m_control(*this, std::move(program), [this] { ShowState(); }) {
  LoadWebServerSettings(m_settings);
  // Set after the load, so the caller's profile list stands whatever the load leaves in this
  // member.
  m_settings.Profiles = std::move(profiles);

  const int gap = FromDIP(8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The text takes the spare width, which pushes the button to the right edge; a null button gives
  // a line of text alone.
  const auto row = [&](wxWindow* text, wxWindow* button) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(text, wxSizerFlags(1).CentreVertical());
    if (button != nullptr) line->Add(button, wxSizerFlags().Border(wxLEFT, gap));
    sizer->Add(line, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, gap));
  };
  const auto separator = [&] {
    sizer->Add(new wxStaticLine(this),
               wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, gap));
  };

  m_server = new wxStaticText(this, wxID_ANY, "Server: built-in web server");
  m_change = new wxButton(this, wxID_ANY, "&Change...");
  m_change->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChangeSettings(); });
  row(m_server, m_change);
  auto* url = new wxBoxSizer(wxHORIZONTAL);
  url->Add(new wxStaticText(this, wxID_ANY, "URL:"), wxSizerFlags().CentreVertical());
  m_link = new CHyperLink(this, "http://127.0.0.1:9991/");
  url->Add(m_link, wxSizerFlags(1).CentreVertical().Border(wxLEFT, gap / 2));
  sizer->Add(url, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, gap));
  separator();

  m_state = new wxStaticText(this, wxID_ANY, "Server engine is stopped...");
  m_run = new wxButton(this, wxID_ANY, "&Run");
  m_run->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunOrStop(); });
  row(m_state, m_run);
  m_external = new wxStaticText(this, wxID_ANY, "External web server is used...");
  sizer->Add(m_external, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, gap));
  separator();

  m_users = new wxStaticText(this, wxID_ANY, "Users: 100");
  auto* users = new wxButton(this, wxID_ANY, "&Manage...");
  users->SetName("Manage users");
  users->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ManageUsers(); });
  row(m_users, users);
  m_profiles = new wxStaticText(this, wxID_ANY, "Profiles marked for publishing: 500 of 700");
  auto* published = new wxButton(this, wxID_ANY, "Ma&nage...");
  published->SetName("Manage profiles");
  published->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ManageProfiles(); });
  row(m_profiles, published);
  separator();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  // With wxID_CANCEL, a click and the Esc key both end the dialog through wxDialog's own handling,
  // so no handler is bound.
  auto* close = new wxButton(this, wxID_CANCEL, "Close");
  close->SetDefault();
  buttons->Add(close);
  sizer->Add(buttons, wxSizerFlags().Expand().Border(wxALL, gap));
  SetSizer(sizer);
  BindHelpKey(*this, [] { return std::string(kWebServerHelpTopic); });
  // Room for the longest address and counts; the texts are set below.
  SetMinSize(wxSize(FromDIP(420), -1));
  sizer->SetSizeHints(this);

  ShowServerInfo();
  // The control starts out with "not running". Testing now shows a running server at once;
  // otherwise the dialog would call it stopped until the first timer tick, a second later.
  m_control.UpdateState();
  ShowState();
  ShowCounts();
  Layout();
  CentreOnParent();
  // Keys go to the buttons from the start, the first of them Change.
  m_change->SetFocus();
}

// The external server line and the pair of engine state and Run button exclude each other: IISMode
// shows the first and hides the other two. Layout must follow, since showing or hiding a window
// does not by itself move its neighbours.
void CServerDlg::ShowServerInfo() {
  m_server->SetLabel(ToWx(ServerKindText(m_settings)));
  const wxString address = ToWx(ServerBaseUrl(m_settings));
  m_link->SetLabel(address);
  m_link->SetURL(address);
  m_external->Show(m_settings.IISMode);
  m_state->Show(!m_settings.IISMode);
  m_run->Show(!m_settings.IISMode);
  ShowState();
  Layout();
}

// Also runs as the control's callback, so it may be called at any timer tick and only reads state.
// During a run from "stopped", for example, both buttons are disabled when the run starts; when it
// ends with the server up, they are enabled again and the label turns from Run to Stop.
void CServerDlg::ShowState() {
  const bool running = m_control.Running();
  m_run->SetLabel(running ? "&Stop" : "&Run");
  m_state->SetLabel(running ? "Server engine is running..." : "Server engine is stopped...");
  // Without the program only a server started otherwise can be seen, and stopped by its owner.
  m_run->Enable(m_control.Installed() && !m_control.Busy());
  // New settings wait until the program's run has ended, so none of its calls is skipped.
  m_change->Enable(!m_control.Busy());
}

void CServerDlg::ShowCounts() {
  m_users->SetLabel(ToWx(ServerUsersText(m_settings)));
  m_profiles->SetLabel(ToWx(PublishedProfilesText(m_settings.Profiles)));
  Layout();
}

void CServerDlg::ChangeSettings() {
  // The refresh callback runs only after OK, once m_settings holds the new values and before they
  // are saved. Cancel leaves the labels as they were.
  EditServerSettings(this, m_settings, true, m_control, [this] { ShowServerInfo(); });
  ShowState();
}

void CServerDlg::ManageUsers() {
  CServerUsersDlg dialog(this, m_settings);
  dialog.ShowModal();
  // The result of ShowModal is not looked at, so the counts are read again however the dialog was
  // closed.
  ShowCounts();
}

void CServerDlg::ManageProfiles() {
  CServerProfilesDlg dialog(this, m_settings);
  dialog.ShowModal();
  ShowCounts();
}

wxString CServerDlg::ServerText() const { return m_server->GetLabel(); }
wxString CServerDlg::AddressText() const { return m_link->GetURL(); }
wxString CServerDlg::StateText() const { return m_state->GetLabel(); }
// GetLabelText drops the mnemonic mark, so "&Stop" is returned as "Stop".
wxString CServerDlg::RunText() const { return m_run->GetLabelText(); }
// IsShown tells the button's own flag and not whether it is on screen, so the answer follows
// IISMode even before the dialog is opened.
bool CServerDlg::RunShown() const { return m_run->IsShown(); }
bool CServerDlg::RunEnabled() const { return m_run->IsEnabled(); }
wxString CServerDlg::UsersText() const { return m_users->GetLabel(); }
wxString CServerDlg::ProfilesText() const { return m_profiles->GetLabel(); }

}  // namespace qvx
