/*
 * Edits the web server settings on a page whose own fields carry the values: FillControls moves
 * them into the controls and StoreValues checks the controls and moves them back.
 * EditServerSettings wraps this in a dialog, copying the settings into the page before it is shown
 * and out again after OK. It then saves them and, depending on the kind of server and whether one
 * is running, starts the server program to apply them. The kind is an index throughout, 0 for
 * built-in and 1 for external, shared by the choice, the book's pages and ServerKind.
 */
#include "app/gui/ServerOptionsPage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <vector>

#include "app/core/web/ServerDialogRules.h"
#include "app/core/web/WebServerConfig.h"
#include "app/gui/ServerControl.h"
#include "foundation/text/TextUtils.h"
#include "platform/NetInterfaces.h"
#include "settingsui/HelpTopic.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageDlg.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

// Only the second column grows, so extra width goes to the controls and the labels keep theirs.
wxFlexGridSizer* Grid(wxWindow* page) {
  const int gap = page->FromDIP(6);
  auto* grid = new wxFlexGridSizer(2, wxSize(gap * 2, gap));
  grid->AddGrowableCol(1);
  return grid;
}

// Returns the label so that the constructor can level the label widths across separate grids.
wxStaticText* AddRow(wxFlexGridSizer* grid, wxWindow* parent, const wxString& label,
                     wxWindow* control) {
  auto* text = new wxStaticText(parent, wxID_ANY, label);
  grid->Add(text, wxSizerFlags().CentreVertical());
  grid->Add(control, wxSizerFlags().Expand());
  return text;
}

}  // namespace

// Only builds and binds the controls; their values, including the address list, come from
// FillControls.
CServerOptionsPage::CServerOptionsPage(CPageSheet& sheet)
    : CSheetPage(sheet, kWebServerSettingsTitle) {
  const int gap = FromDIP(6);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = Grid(this);
  m_kind = new wxChoice(this, wxID_ANY);
  m_kind->Append("Built-in web server");
  m_kind->Append("External web server");
  m_kind->SetName("Server");
  std::vector<wxStaticText*> labels{AddRow(top, this, "&Server:", m_kind)};
  sizer->Add(top, wxSizerFlags().Expand());

  // One page per kind: the dialog is as large as the larger, so switching never clips.
  m_kinds = new wxSimplebook(this, wxID_ANY);
  auto* builtIn = new wxPanel(m_kinds);
  {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* grid = Grid(builtIn);
    m_address = new wxChoice(builtIn, wxID_ANY);
    m_address->SetName("IP address");
    labels.push_back(AddRow(grid, builtIn, "&IP address:", m_address));
    // The filter keeps out characters other than digits as they are typed. It does not cover an
    // empty box or the size of the number, so StoreValues checks the text before converting it.
    m_port = new wxTextCtrl(builtIn, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                            wxTextValidator(wxFILTER_DIGITS));
    m_port->SetName("Port");
    labels.push_back(AddRow(grid, builtIn, "&Port:", m_port));
    column->Add(grid, wxSizerFlags().Expand());
    m_localhost = new wxCheckBox(builtIn, wxID_ANY,
                                 "Use \"&localhost\" instead of \"127.0.0.1\" in report URLs");
    m_localhost->SetName("Use localhost");
    column->Add(m_localhost, wxSizerFlags().Border(wxTOP, gap));
    builtIn->SetSizer(column);
  }
  auto* external = new wxPanel(m_kinds);
  {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* grid = Grid(external);
    m_url = new wxTextCtrl(external, wxID_ANY);
    m_url->SetName("URL");
    m_url->SetMinSize(wxSize(FromDIP(300), -1));
    labels.push_back(AddRow(grid, external, "&URL:", m_url));
    // Fills the label cell, so the example stands under the URL box and not under its label.
    grid->AddSpacer(0);
    grid->Add(new wxStaticText(external, wxID_ANY, "Example: http://127.0.0.1:80/"));
    m_authentication = new wxChoice(external, wxID_ANY);
    m_authentication->Append("Login form");
    m_authentication->Append("Web server's sign-in");
    m_authentication->SetName("Authentication");
    labels.push_back(AddRow(grid, external, "&Authentication:", m_authentication));
    column->Add(grid, wxSizerFlags().Expand());
    auto* setup = new wxButton(external, wxID_ANY, "&How to set up an external web server");
    setup->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic(kExternalServerHelpTopic); });
    column->Add(setup, wxSizerFlags().Border(wxTOP, gap));
    external->SetSizer(column);
  }
  // The three grids' labels share one width, so their controls line up.
  int labelWidth = 0;
  // Every label gets the widest one's best width: with widths of 40, 60 and 110, all become 110. A
  // label added to a grid but not to this list would be left out of the levelling.
  for (wxStaticText* label : labels) labelWidth = std::max(labelWidth, label->GetBestSize().x);
  for (wxStaticText* label : labels) label->SetMinSize(wxSize(labelWidth, -1));
  // The order has to match the entries of m_kind, because UpdateControls uses the choice's index
  // as the page index.
  m_kinds->AddPage(builtIn, "");
  m_kinds->AddPage(external, "");
  sizer->Add(m_kinds, wxSizerFlags(1).Expand().Border(wxTOP, gap));
  SetSizer(sizer);

  m_kind->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateControls(); });
  m_address->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateControls(); });
}

void CServerOptionsPage::FillControls() {
  // A value other than 1 is shown as the first entry, here and for the authentication below.
  m_kind->SetSelection(ServerKind == 1 ? 1 : 0);
  m_authentication->SetSelection(AuthenticationMode == 1 ? 1 : 0);
  m_port->ChangeValue(std::to_string(Port));
  m_localhost->SetValue(ShowLocalhost);
  m_url->ChangeValue(ToWx(IISURL));
  // Only the machine's own addresses are offered, so a stored address that is no longer the
  // machine's gives way to the first of them.
  const std::vector<std::string> addresses = ServerAddressList(platform::LocalIPv4Addresses());
  m_address->Clear();
  for (const std::string& address : addresses) m_address->Append(ToWx(address));
  m_address->SetSelection(static_cast<int>(FindServerAddress(addresses, IPAddress)));
  UpdateControls();
}

// ChangeSelection switches the page without sending page events. The localhost box is only
// disabled for other addresses, not cleared, so its tick survives a change of address and is still
// stored.
void CServerOptionsPage::UpdateControls() {
  m_kinds->ChangeSelection(m_kind->GetSelection() == 1 ? 1 : 0);
  m_localhost->Enable(m_address->GetStringSelection() == kLocalAddress);
}

// A filled check result means a refusal. It returns before the first assignment, so a refused page
// leaves all its fields as they were.
bool CServerOptionsPage::StoreValues(PageLeave) {
  const bool external = m_kind->GetSelection() == 1;
  const ServerPageCheck check = CheckServerSettingsPage(m_port->GetValue().utf8_string(), external,
                                                        m_url->GetValue().utf8_string());
  if (check) {
    ShowMessageBox(this, ToWx(check->message), "Quorvex", wxOK | wxICON_EXCLAMATION);
    // A hand-edited port is refused with the external server chosen too; its box is then
    // hidden and keeps no focus.
    wxTextCtrl* focus = check->field == ServerPageField::Port ? m_port : m_url;
    if (focus->IsShownOnScreen()) {
      focus->SetFocus();
      focus->SelectAll();
    }
    return false;
  }
  // Converted only after the check has passed, since std::stol throws on text without a number. "
  // 9991 " is trimmed and gives 9991.
  Port = static_cast<int32_t>(std::stol(TrimCopy(m_port->GetValue().utf8_string())));
  IPAddress = m_address->GetStringSelection().utf8_string();
  ShowLocalhost = m_localhost->GetValue();
  // The values of both kinds are stored whichever is chosen, so switching to the external server
  // keeps the built-in server's address and port.
  ServerKind = external ? 1 : 0;
  AuthenticationMode = m_authentication->GetSelection() == 1 ? 1 : 0;
  IISURL = m_url->GetValue().utf8_string();
  return true;
}

std::string CServerOptionsPage::HelpTopic() const { return kWebServerHelpTopic; }

void EditServerSettings(wxWindow* parent, WebServerSettings& settings, bool withAuthentication,
                        CServerControl& control, const std::function<void()>& refresh) {
  CPageDlg dialog(parent, kWebServerSettingsTitle);
  // The page is a child window of the dialog, which deletes it, so its fields may be read for as
  // long as the dialog object lives.
  auto* page = new CServerOptionsPage(dialog);
  page->IPAddress = settings.IPAddress;
  page->ShowLocalhost = settings.ShowLocalhost;
  page->ServerKind = settings.IISMode ? 1 : 0;
  page->Port = settings.Port;
  page->IISURL = settings.IISURL;
  if (withAuthentication) page->AuthenticationMode = settings.AuthenticationMode;
  dialog.SetPage(page);
  // Leaves before anything is written, so Cancel changes neither the settings nor the server.
  if (dialog.ShowModal() != wxID_OK) return;
  settings.IPAddress = page->IPAddress;
  settings.ShowLocalhost = page->ShowLocalhost;
  settings.IISMode = page->ServerKind == 1;
  settings.Port = page->Port;
  // Without withAuthentication the stored mode is kept, whatever the page shows.
  if (withAuthentication) settings.AuthenticationMode = page->AuthenticationMode;
  settings.IISURL = TrimCopy(page->IISURL);
  refresh();
  // Saved before any run below, so the program is never started ahead of the settings it is to
  // apply.
  SaveWebServerSettings(settings);
  // The state last shown can be a timer interval old, and the branches below depend on it. A
  // running server is stopped when the external kind was chosen and told to update otherwise. With
  // none running, the program is started only for the external kind and only if it is installed.
  control.UpdateState();
  if (control.Running()) {
    if (settings.IISMode) {
      control.Run("-stopanduninstall");
    } else {
      // Run returns at once and this callback comes later, when the page and the dialog are gone.
      // It therefore captures only the parent, which must still exist by then.
      control.Run("-updateoptions", [parent](bool updated) {
        if (!updated) {
          ShowMessageBox(parent, kCannotApplyServerOptions, kWebServerCaption,
                         wxOK | wxICON_WARNING);
        }
      });
    }
  } else if (settings.IISMode && control.Installed()) {
    control.Run("-updateiisoptions");
  }
}

}  // namespace qvx
