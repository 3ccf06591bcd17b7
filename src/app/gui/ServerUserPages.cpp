/*
 * Builds the pages for adding or editing a web user and for entering a new password. The caller
 * sets a page's public values, FillControls copies them into the controls, and StoreValues checks
 * the entries and copies them back, refusing to leave the page when a check fails. Nothing is
 * saved here: the caller reads the values after the dialog ended with OK. The user page serves new
 * and existing users, and m_isNewUser together with the chosen sign-in decides which controls
 * show. Failed checks of both pages are reported through ServerPagePassed.
 */
#include "app/gui/ServerUserPages.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "settingsui/CheckList.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageDlg.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

constexpr char kSignInNote[] =
    "Note: with the web server's sign-in the user name is the name under which the external web "
    "server signed the viewer in. Wildcards such as * are allowed.\n\nUsers signed in by the web "
    "server have access to all published profiles.";

wxTextCtrl* PasswordEdit(wxWindow* parent, const wxString& name) {
  auto* edit =
      new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  edit->SetName(name);
  return edit;
}

// The dialog refitted after controls were shown or hidden, so nothing is clipped.
void Refit(wxWindow* page) {
  // Windows cache their best size, so the cached values are dropped before the dialog is measured
  // again. SetSizeHints then fits the dialog to its content and updates its minimum size; Layout
  // comes last, when the page has its new space.
  page->InvalidateBestSize();
  page->GetParent()->InvalidateBestSize();
  wxWindow* top = wxGetTopLevelParent(page);
  if (top != nullptr && top->GetSizer() != nullptr) {
    top->GetSizer()->SetSizeHints(top);
  }
  page->Layout();
}

}  // namespace

// An empty check means that the entries passed. focusOf may return nullptr for a field the page
// has no control for; the message is then shown and the focus is left where it is. In a text
// control the content is selected, so typing replaces the refused entry.
bool ServerPagePassed(wxWindow* page, const ServerPageCheck& check,
                      const std::function<wxWindow*(ServerPageField)>& focusOf) {
  if (!check) return true;
  ShowMessageBox(page, ToWx(check->message), "Quorvex", wxOK | wxICON_EXCLAMATION);
  if (wxWindow* focus = focusOf(check->field)) {
    focus->SetFocus();
    if (auto* text = dynamic_cast<wxTextCtrl*>(focus)) text->SelectAll();
  }
  return false;
}

CServerUserPropsPage::CServerUserPropsPage(CPageSheet& sheet, const WebServerSettings& settings,
                                           bool isNewUser)
    : CSheetPage(sheet, isNewUser ? "New User" : "User Properties"),
      m_settings(settings),
      m_isNewUser(isNewUser) {
  const int gap = FromDIP(6);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, wxSize(gap * 2, gap));
  grid->AddGrowableCol(1);
  // Hands back the label, so that a caller can show and hide it together with its control.
  const auto row = [&](const wxString& label, wxWindow* control) {
    auto* text = new wxStaticText(this, wxID_ANY, label);
    grid->Add(text, wxSizerFlags().CentreVertical());
    grid->Add(control, wxSizerFlags().Expand());
    return text;
  };
  // The order of the two choices matters: FillControls, UpdateControls and StoreValues take index
  // 1 as CServerUser::kWindows and index 0 as the login form.
  m_kind = new wxChoice(this, wxID_ANY);
  m_kind->Append("Login form");
  m_kind->Append("Web server's sign-in");
  m_kind->SetName("Authentication");
  row("&Authentication:", m_kind);
  m_name = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                          isNewUser ? 0 : wxTE_READONLY);
  m_name->SetName("User name");
  m_name->SetMinSize(wxSize(FromDIP(240), -1));
  row("&User name:", m_name);
  m_password = PasswordEdit(this, "Password");
  m_confirmation = PasswordEdit(this, "Confirm password");
  // Labels and edits are kept together because UpdateControls hides them as one group. A braced
  // list is evaluated from left to right, so the password row enters the grid before the
  // confirmation row.
  m_passwordControls = {row("&Password:", m_password), m_password,
                        row("&Confirm password:", m_confirmation), m_confirmation};
  sizer->Add(grid, wxSizerFlags().Expand());
  m_changePassword = new wxButton(this, wxID_ANY, "C&hange Password...");
  m_changePassword->SetName("Change Password");
  m_changePassword->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChangePassword(); });
  sizer->Add(m_changePassword, wxSizerFlags().Border(wxTOP, gap));

  m_access = new wxStaticBoxSizer(wxVERTICAL, this, "Access Rights");
  wxWindow* box = m_access->GetStaticBox();
  // wxRB_GROUP starts a new radio group, which m_specified joins as the next button. Both have the
  // static box as parent, as does the list.
  m_all = new wxRadioButton(box, wxID_ANY, "A&ll profiles", wxDefaultPosition, wxDefaultSize,
                            wxRB_GROUP);
  m_specified = new wxRadioButton(box, wxID_ANY, "&Specified profiles:");
  m_specified->SetName("Specified profiles choice");
  m_list = new CCheckList(box, "Specified profiles");
  m_list->SetMinSize(FromDIP(wxSize(300, 140)));
  m_access->Add(m_all, wxSizerFlags().Border(wxALL, gap / 2));
  m_access->Add(m_specified, wxSizerFlags().Border(wxALL, gap / 2));
  m_access->Add(m_list, wxSizerFlags(1).Expand().Border(wxALL, gap / 2));
  sizer->Add(m_access, wxSizerFlags(1).Expand().Border(wxTOP, gap));
  m_signInNote = new wxStaticText(this, wxID_ANY, kSignInNote);
  m_signInNote->Wrap(FromDIP(380));
  sizer->Add(m_signInNote, wxSizerFlags().Border(wxTOP, gap));
  SetSizer(sizer);

  m_kind->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateControls(); });
  m_all->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateControls(); });
  m_specified->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateControls(); });

  // The published profiles, in the settings' order; the ones the user may view ticked.
  for (CProfile* profile : m_settings.Profiles) {
    // Unpublished profiles get no row, so they can end up neither in Allowed nor in Denied.
    if (profile->GetServerDest() == nullptr) continue;
    m_list->Append(ToWx(profile->Name), wxCHK_UNCHECKED, true,
                   reinterpret_cast<std::uintptr_t>(profile));
  }
}

// Setting values from code sends no change events for these controls, so UpdateControls has to be
// called at the end. UserName must be set beforehand: it fills the name field and also decides the
// ticks.
void CServerUserPropsPage::FillControls() {
  m_name->ChangeValue(ToWx(UserName));
  m_password->ChangeValue(ToWx(Password));
  m_confirmation->ChangeValue(ToWx(Confirmation));
  m_kind->SetSelection(AuthKind == CServerUser::kWindows ? 1 : 0);
  m_kind->Enable(m_isNewUser);
  (AccessChoice == 0 ? m_all : m_specified)->SetValue(true);
  for (int i = 0; i < m_list->GetCount(); ++i) {
    const auto* profile = reinterpret_cast<const CProfile*>(m_list->GetItemData(i));
    // A new user has no name to look up yet, so all profiles start unticked.
    const bool ticked = !m_isNewUser && profile->IsServerUserAllowed(UserName);
    m_list->SetCheck(i, ticked ? wxCHK_CHECKED : wxCHK_UNCHECKED);
  }
  if (!m_isNewUser) {
    // The name cannot change: it is read, not typed, and Tab passes it by.
    m_name->DisableFocusFromKeyboard();
  }
  UpdateControls();
}

// Three layouts are possible. A new login-form user gets the two password rows, an existing one
// gets the Change Password button instead, and a user of the web server's sign-in gets neither,
// with the note in place of the access rights. The profile list can be used only while "Specified
// profiles" is chosen. Refit runs last, as it measures what is visible by then.
void CServerUserPropsPage::UpdateControls() {
  const bool signIn = m_kind->GetSelection() == 1;
  for (wxWindow* control : m_passwordControls) control->Show(m_isNewUser && !signIn);
  m_changePassword->Show(!m_isNewUser && !signIn);
  m_access->GetStaticBox()->Show(!signIn);
  m_access->ShowItems(!signIn);
  m_signInNote->Show(signIn);
  m_list->Enable(m_specified->GetValue());
  Refit(this);
}

// Checks first and stores afterwards, so a refused page leaves the public values as they were. How
// the page is left makes no difference.
bool CServerUserPropsPage::StoreValues(PageLeave) {
  const std::string name = TrimCopy(m_name->GetValue().utf8_string());
  const int32_t kind =
      m_kind->GetSelection() == 1 ? CServerUser::kWindows : CServerUser::kLoginForm;
  std::string password = m_password->GetValue().utf8_string();
  std::string confirmation = m_confirmation->GetValue().utf8_string();
  // For an existing user the name and the sign-in are fixed and the password edits are hidden, so
  // there is nothing to check. Password is left alone in that case, because ChangePassword may
  // have put a new one there that the empty edits would wipe out.
  if (m_isNewUser) {
    const ServerPageCheck check =
        CheckNewServerUser(m_settings, name, kind, password, confirmation);
    const bool passed = ServerPagePassed(this, check, [this](ServerPageField field) -> wxWindow* {
      switch (field) {
        case ServerPageField::UserName:
          return m_name;
        case ServerPageField::Password:
          return m_password;
        case ServerPageField::Confirmation:
          return m_confirmation;
        default:
          return nullptr;
      }
    });
    if (!passed) return false;
    // A user of the web server's sign-in has no password of ours.
    if (kind == CServerUser::kWindows) {
      password.clear();
      confirmation.clear();
    }
    Password = password;
    Confirmation = confirmation;
  }
  UserName = name;
  AuthKind = kind;
  AccessChoice = m_specified->GetValue() ? 1 : 0;
  // Emptied first, since storing can happen more than once and the profiles would otherwise be
  // listed twice. The ticks are collected as they stand, also when "All profiles" is chosen;
  // AccessChoice tells the two cases apart. With rows A, B and C and only B ticked, Allowed is {B}
  // and Denied is {A, C}.
  Allowed.clear();
  Denied.clear();
  for (int i = 0; i < m_list->GetCount(); ++i) {
    auto* profile = reinterpret_cast<CProfile*>(m_list->GetItemData(i));
    (m_list->IsChecked(i) ? Allowed : Denied).push_back(profile);
  }
  return true;
}

std::string CServerUserPropsPage::HelpTopic() const { return kWebServerHelpTopic; }

void CServerUserPropsPage::OnSetActive() {
  if (m_isNewUser) m_name->SetFocus();
}

// The new password is only kept on this page; it takes effect when the caller sees PasswordChanged
// after the outer dialog ended with OK. Cancelling the inner dialog leaves both values unchanged,
// so a password entered earlier stays.
void CServerUserPropsPage::ChangePassword() {
  CPageDlg dialog(this, "User Password");
  auto* page = new CServerUserPasswordPage(dialog);
  dialog.SetPage(page);
  if (dialog.ShowModal() != wxID_OK) return;
  Password = page->Password;
  PasswordChanged = true;
}

CServerUserPasswordPage::CServerUserPasswordPage(CPageSheet& sheet)
    : CSheetPage(sheet, "User Password") {
  const int gap = FromDIP(6);
  auto* grid = new wxFlexGridSizer(2, wxSize(gap * 2, gap));
  grid->AddGrowableCol(1);
  m_password = PasswordEdit(this, "Password");
  m_password->SetMinSize(wxSize(FromDIP(200), -1));
  m_confirmation = PasswordEdit(this, "Confirm password");
  grid->Add(new wxStaticText(this, wxID_ANY, "&Password:"), wxSizerFlags().CentreVertical());
  grid->Add(m_password, wxSizerFlags().Expand());
  grid->Add(new wxStaticText(this, wxID_ANY, "&Confirm password:"),
            wxSizerFlags().CentreVertical());
  grid->Add(m_confirmation, wxSizerFlags().Expand());
  SetSizer(grid);
}

void CServerUserPasswordPage::FillControls() {
  m_password->ChangeValue(ToWx(Password));
  m_confirmation->ChangeValue(ToWx(Confirmation));
}

// Both entries are checked together before either is stored, so after a refusal the earlier values
// are still in place.
bool CServerUserPasswordPage::StoreValues(PageLeave) {
  const std::string password = m_password->GetValue().utf8_string();
  const std::string confirmation = m_confirmation->GetValue().utf8_string();
  const ServerPageCheck check = CheckServerPasswordEntries(password, confirmation);
  if (!ServerPagePassed(this, check, [this](ServerPageField field) -> wxWindow* {
        // A failure of any field other than the confirmation sends the focus to the password.
        return field == ServerPageField::Confirmation ? m_confirmation : m_password;
      })) {
    return false;
  }
  Password = password;
  Confirmation = confirmation;
  return true;
}

std::string CServerUserPasswordPage::HelpTopic() const { return kWebServerHelpTopic; }

}  // namespace qvx
