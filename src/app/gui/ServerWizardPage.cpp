/*
 * Asks for a working web server and a first user, then saves that user. EnsureWebServerUser runs
 * the page in a dialog. The page works on its own loaded copy of the settings and runs or stops
 * the server through m_control, whose callback UpdateServerInfo redraws the server part after a
 * change. StoreValues lets the user go on only when the server state and the entries are
 * acceptable. The user is then added to freshly loaded settings.
 */
#include "app/gui/ServerWizardPage.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/web/ServerDialogRules.h"
#include "app/gui/ServerControl.h"
#include "app/gui/ServerOptionsPage.h"
#include "app/gui/ServerUserPages.h"
#include "foundation/text/TextUtils.h"
#include "settingsui/HyperLink.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageDlg.h"
#include "settingsui/WxText.h"

namespace qvx {

CServerWizardPage::CServerWizardPage(CPageSheet& sheet, std::string program)
    : CSheetPage(sheet, kWebServerSettingsTitle) {
  const int gap = FromDIP(6);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* intro = new wxStaticText(
      this, wxID_ANY,
      "The selected profile is set to be published on a web server. Please specify the web "
      "server settings, run the server, and enter username and password to be used to access "
      "the reports.");
  intro->Wrap(FromDIP(420));
  sizer->Add(intro);

  auto* server = new wxStaticBoxSizer(wxVERTICAL, this, "Web Server Settings");
  wxWindow* box = server->GetStaticBox();
  // This text and the address below are only starting values; UpdateServerInfo replaces them at
  // the end of the constructor.
  m_server = new wxStaticText(box, wxID_ANY, "Server: built-in web server (not installed)");
  server->Add(m_server, wxSizerFlags().Border(wxALL, gap / 2));
  auto* url = new wxBoxSizer(wxHORIZONTAL);
  url->Add(new wxStaticText(box, wxID_ANY, "URL:"), wxSizerFlags().CentreVertical());
  m_link = new CHyperLink(box, "http://127.0.0.1:9991/");
  url->Add(m_link, wxSizerFlags(1).CentreVertical().Border(wxLEFT, gap / 2));
  server->Add(url, wxSizerFlags().Expand().Border(wxALL, gap / 2));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  m_configure = new wxButton(box, wxID_ANY, "C&onfigure...");
  m_run = new wxButton(box, wxID_ANY, "&Run Server");
  buttons->Add(m_configure);
  buttons->Add(m_run, wxSizerFlags().Border(wxLEFT, gap));
  server->Add(buttons, wxSizerFlags().Border(wxALL, gap / 2));
  sizer->Add(server, wxSizerFlags().Expand().Border(wxTOP, gap));

  auto* user = new wxStaticBoxSizer(wxVERTICAL, this, "User");
  // box is reused from here on. The row helper captures it by reference, so the labels it creates
  // land in the User box and no longer in the server box.
  box = user->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, wxSize(gap * 2, gap));
  grid->AddGrowableCol(1);
  const auto row = [&](const wxString& label, wxTextCtrl* edit, const wxString& name) {
    edit->SetName(name);
    grid->Add(new wxStaticText(box, wxID_ANY, label), wxSizerFlags().CentreVertical());
    grid->Add(edit, wxSizerFlags().Expand());
  };
  m_name = new wxTextCtrl(box, wxID_ANY);
  row("&User name:", m_name, "User name");
  m_password = new wxTextCtrl(box, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  row("&Password:", m_password, "Password");
  m_confirmation =
      new wxTextCtrl(box, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  row("&Confirm password:", m_confirmation, "Confirm password");
  user->Add(grid, wxSizerFlags().Expand().Border(wxALL, gap / 2));
  sizer->Add(user, wxSizerFlags().Expand().Border(wxTOP, gap));
  SetSizer(sizer);

  m_configure->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChangeSettings(); });
  m_run->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunOrStop(); });

  // The settings, the controls and m_control must all be in place before UpdateServerInfo runs, as
  // it reads or writes each of them. It is called once directly, so the page is right even if
  // UpdateState reports no change.
  LoadWebServerSettings(m_settings);
  m_control =
      std::make_unique<CServerControl>(*this, std::move(program), [this] { UpdateServerInfo(); });
  m_control->UpdateState();
  UpdateServerInfo();
}

// Defined here, where ServerControl.h is included, because std::unique_ptr needs the complete type
// to delete the object.
CServerWizardPage::~CServerWizardPage() = default;

// Running is tested before Installed, so a running server counts as such even without the program.
// In that case the button reads "Stop Server" but is disabled, since it works only with the
// program installed.
void CServerWizardPage::UpdateServerInfo() {
  // A server started otherwise (the local web front) shows as running without the program.
  const ServerState state = m_control->Running()      ? ServerState::Running
                            : !m_control->Installed() ? ServerState::NotInstalled
                                                      : ServerState::Stopped;
  m_server->SetLabel(ToWx(WizardServerKindText(m_settings, state)));
  const wxString address = ToWx(ServerBaseUrl(m_settings));
  m_link->SetLabel(address);
  m_link->SetURL(address);
  m_run->SetLabel(m_control->Running() ? "&Stop Server" : "&Run Server");
  // An external web server cannot be run or stopped from here, so the button is hidden altogether.
  // While the control is busy, both buttons are disabled to keep a second action from starting.
  m_run->Show(!m_settings.IISMode);
  m_run->Enable(m_control->Installed() && !m_control->Busy());
  m_configure->Enable(!m_control->Busy());
  // The texts change in length and the button comes and goes, so the controls are placed again.
  Layout();
}

void CServerWizardPage::FillControls() {
  m_name->ChangeValue(ToWx(UserName));
  m_password->ChangeValue(ToWx(Password));
  // The confirmation is filled from Password as well; the page keeps no separate value for it.
  m_confirmation->ChangeValue(ToWx(Password));
}

void CServerWizardPage::OnSetActive() { m_name->SetFocus(); }

void CServerWizardPage::RunOrStop() { m_control->RunOrStop(); }

void CServerWizardPage::ChangeSettings() {
  // The dialog works directly on m_settings, without the authentication choice. The refresh
  // callback shows the new address and server kind as soon as the values are taken over.
  EditServerSettings(this, m_settings, false, *m_control, [this] { UpdateServerInfo(); });
}

// The server is checked before the user entries, and each failure keeps the page open with nothing
// stored. The state is asked for anew first, because the server may have started or stopped since
// the page was last drawn.
bool CServerWizardPage::StoreValues(PageLeave) {
  m_control->UpdateState();
  // Without the server program nothing here could start the server, so its state is not asked
  // for; the reports are then served by other means (the external server, the local web front).
  if (!m_settings.IISMode && m_control->Installed() && !m_control->Running()) {
    ShowMessageBox(this,
                   "The server is stopped. Please start it by clicking the Run Server button.\n\n"
                   "Note: starting the server may take few seconds.",
                   "Quorvex", wxOK | wxICON_EXCLAMATION);
    return false;
  }
  const std::string name = m_name->GetValue().utf8_string();
  const std::string password = m_password->GetValue().utf8_string();
  const std::string confirmation = m_confirmation->GetValue().utf8_string();
  const ServerPageCheck check = CheckFirstServerUser(name, password, confirmation);
  if (!ServerPagePassed(this, check, [this](ServerPageField field) -> wxWindow* {
        // Fields other than the name and the password lead to the confirmation, so the focus
        // always has a target.
        return field == ServerPageField::UserName   ? m_name
               : field == ServerPageField::Password ? m_password
                                                    : m_confirmation;
      })) {
    return false;
  }
  // The name is checked as typed but stored trimmed, while the password is stored exactly as
  // entered, including any blanks.
  UserName = TrimCopy(name);
  Password = password;
  return true;
}

std::string CServerWizardPage::HelpTopic() const { return kWebServerHelpTopic; }

wxString CServerWizardPage::ServerText() const { return m_server->GetLabel(); }
wxString CServerWizardPage::AddressText() const { return m_link->GetURL(); }
bool CServerWizardPage::RunEnabled() const { return m_run->IsEnabled(); }

bool CheckWebServerPrerequisites() { return true; }

// True only when the user confirmed the dialog and the new user was saved. Cancelling returns
// false without a message, a failed save returns false with one.
bool EnsureWebServerUser(wxWindow* parent, const std::string& program) {
  if (!CheckWebServerPrerequisites()) return false;
  CPageDlg dialog(parent, kWebServerSettingsTitle);
  auto* page = new CServerWizardPage(dialog, program);
  dialog.SetPage(page);
  if (dialog.ShowModal() != wxID_OK) return false;
  WebServerSettings settings;
  // Loaded only after the dialog has closed, because Configure may have saved a new port or server
  // kind meanwhile. Settings read earlier would overwrite those changes on saving.
  LoadWebServerSettings(settings);
  CServerUser user;
  user.Name = page->UserName;
  user.PasswordHash = HashServerPassword(page->Password);
  user.bAllProfiles = true;
  settings.Users.push_back(user);
  // An empty hash counts as a failure and is tested first, so a user without a usable password is
  // never written. The user was added only to the local settings, so nothing has to be removed
  // again on failure.
  if (user.PasswordHash.empty() || !SaveWebServerSettings(settings)) {
    ShowMessageBox(parent, kCannotUpdateServerOptions, "Quorvex", wxOK | wxICON_EXCLAMATION);
    return false;
  }
  return true;
}

}  // namespace qvx
