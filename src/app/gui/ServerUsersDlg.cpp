/*
 * Shows the web users and lets them be added, edited and deleted, with m_entries as the link
 * between a list row and a user. Row n of the list box is m_entries[n], whose userIndex points
 * into m_settings.Users, so the two must be rebuilt or changed together. Each action changes the
 * settings in memory, brings the list up to date where needed, then saves the settings and adjusts
 * the profiles. A failed save is reported, while the change in memory stays.
 */
#include "app/gui/ServerUsersDlg.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/gui/ServerUserPages.h"
#include "settingsui/HelpKey.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageDlg.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

void Tell(wxWindow* parent, const char* message) {
  ShowMessageBox(parent, message, "Quorvex", wxOK | wxICON_EXCLAMATION);
}

}  // namespace

CServerUsersDlg::CServerUsersDlg(wxWindow* parent, WebServerSettings& settings)
    : wxDialog(parent, wxID_ANY, "Users", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_settings(settings) {
  const int gap = FromDIP(8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(
      new wxStaticText(this, wxID_ANY, "You can manage users that can view published profiles."),
      wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, gap));
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  m_list = new wxListBox(this, wxID_ANY);
  m_list->SetName("Users");
  m_list->SetMinSize(FromDIP(wxSize(240, 200)));
  body->Add(m_list, wxSizerFlags(1).Expand());
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  auto* add = new wxButton(this, wxID_ANY, "&Add...");
  m_edit = new wxButton(this, wxID_ANY, "&Edit...");
  m_delete = new wxButton(this, wxID_ANY, "&Delete");
  for (wxButton* button : {add, m_edit, m_delete}) {
    buttons->Add(button, wxSizerFlags().Expand().Border(wxBOTTOM, gap / 2));
  }
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), wxSizerFlags().Expand());
  body->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT, gap));
  sizer->Add(body, wxSizerFlags(1).Expand().Border(wxALL, gap));
  SetSizerAndFit(sizer);
  BindHelpKey(*this, [] { return std::string(kWebServerHelpTopic); });

  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddUser(); });
  m_edit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EditUser(); });
  m_delete->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteUser(); });
  m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { EditUser(); });

  m_entries = ServerUserEntries(m_settings);
  // FillList also sets the state of the Edit and Delete buttons, so they must exist by now.
  FillList(m_entries.empty() ? wxNOT_FOUND : 0);
  CentreOnParent();
}

// The rows must stay in the order of m_entries, so the list box must not sort them itself.
// Clearing drops the selection, which is why each refill names the row to select.
void CServerUsersDlg::FillList(int select) {
  m_list->Clear();
  for (const ServerUserEntry& entry : m_entries) m_list->Append(ToWx(entry.name));
  SelectEntry(select);
}

int CServerUsersDlg::SelectedEntry() const { return m_list->GetSelection(); }

// An index outside the entries clears the selection. SetSelection sends no event, so the buttons
// are updated here by hand.
void CServerUsersDlg::SelectEntry(int entry) {
  if (entry >= 0 && entry < static_cast<int>(m_entries.size())) {
    m_list->SetSelection(entry);
  } else {
    m_list->SetSelection(wxNOT_FOUND);
  }
  UpdateButtons();
}

void CServerUsersDlg::UpdateButtons() {
  const bool selected = m_list->GetSelection() != wxNOT_FOUND;
  m_edit->Enable(selected);
  m_delete->Enable(selected);
}

void CServerUsersDlg::AddUser() {
  CPageDlg dialog(this, "New User");
  auto* page = new CServerUserPropsPage(dialog, m_settings, true);
  dialog.SetPage(page);
  if (dialog.ShowModal() != wxID_OK) return;
  CServerUser user;
  user.Name = page->UserName;
  user.Kind = page->AuthKind;
  if (user.Kind == CServerUser::kLoginForm) user.PasswordHash = HashServerPassword(page->Password);
  // A user of the web server's sign-in gets all profiles whatever the radio buttons say:
  // AccessChoice 1 with kWindows still gives true.
  user.bAllProfiles = page->AccessChoice == 0 || user.Kind == CServerUser::kWindows;
  m_settings.Users.push_back(user);
  // The new entry goes where the sorted list puts it.
  const auto index = static_cast<int32_t>(m_settings.Users.size() - 1);
  m_entries = ServerUserEntries(m_settings);
  int position = 0;
  while (m_entries[static_cast<std::size_t>(position)].userIndex != index) ++position;
  FillList(position);
  // The profiles are touched only once the user itself is saved, so a failure here shows one
  // message and leaves their user lists alone.
  if (!SaveWebServerSettings(m_settings)) {
    Tell(this, kCannotUpdateServerOptions);
  } else if (!ApplyUserProfileAccess(m_settings, user, page->Allowed, page->Denied)) {
    Tell(this, kCannotUpdateProfileProperties);
  }
}

void CServerUsersDlg::EditUser() {
  const int entry = SelectedEntry();
  if (entry == wxNOT_FOUND) return;
  // The user is changed in place through this reference. Code added below must not add to or erase
  // from Users while it is in use, as that could leave the reference dangling.
  CServerUser& user =
      m_settings
          .Users[static_cast<std::size_t>(m_entries[static_cast<std::size_t>(entry)].userIndex)];
  CPageDlg dialog(this, "User Properties");
  auto* page = new CServerUserPropsPage(dialog, m_settings, false);
  // The values must be set before the page is shown. No password is passed in; a new one comes
  // back only with PasswordChanged set.
  page->UserName = user.Name;
  page->AccessChoice = user.bAllProfiles ? 0 : 1;
  page->AuthKind = user.Kind;
  dialog.SetPage(page);
  if (dialog.ShowModal() != wxID_OK) return;
  bool changed = false;
  if (page->PasswordChanged) {
    user.PasswordHash = HashServerPassword(page->Password);
    // The hash and Password change in one step, so that no earlier Password stays beside the new
    // hash.
    user.Password.clear();
    changed = true;
  }
  const bool all = page->AccessChoice == 0;
  if (all != user.bAllProfiles && user.Kind == CServerUser::kLoginForm) {
    user.bAllProfiles = all;
    changed = true;
  }
  // The settings are written only if the user record changed. The ticks belong to the profiles and
  // are applied in either case, so both messages can appear one after the other.
  if (changed && !SaveWebServerSettings(m_settings)) Tell(this, kCannotUpdateServerOptions);
  if (!ApplyUserProfileAccess(m_settings, user, page->Allowed, page->Denied)) {
    Tell(this, kCannotUpdateProfileProperties);
  }
  UpdateButtons();
}

void CServerUsersDlg::DeleteUser() {
  const int entry = SelectedEntry();
  if (entry == wxNOT_FOUND) return;
  if (ShowMessageBox(this, "Delete the user?", "Users", wxYES_NO | wxICON_QUESTION) != wxYES) {
    return;
  }
  const auto position = static_cast<std::size_t>(entry);
  // Row and user index differ as soon as the list is sorted. With "guest" stored before "admin",
  // row 0 shows "admin" but its userIndex is 1.
  const auto index = static_cast<std::size_t>(m_entries[position].userIndex);
  // Copied before the erase, because the profiles are cleared of this name only afterwards.
  const std::string name = m_settings.Users[index].Name;
  // Erasing moves each later user down by one index, so the erase and the update of m_entries
  // belong together; no userIndex may be used between them.
  m_settings.Users.erase(m_settings.Users.begin() + static_cast<std::ptrdiff_t>(index));
  RemoveServerUserEntry(m_entries, position);
  FillList(m_entries.empty() ? wxNOT_FOUND : 0);
  if (!SaveWebServerSettings(m_settings)) {
    Tell(this, kCannotUpdateServerOptions);
  } else if (!RemoveUserFromAllProfiles(m_settings, name)) {
    Tell(this, kCannotUpdateProfileProperties);
  }
}

}  // namespace qvx
