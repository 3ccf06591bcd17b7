/*
 * Lists the profiles of the given settings with a tick for publishing and saves each change into
 * the profile it concerns. A clicked tick goes through OnCheckChange and the two bulk buttons
 * through CheckAll; both end in ApplyCheck, which reads the tick back from the list, switches
 * publishing and saves. EditProfileUsers changes the user list of a profile that is already
 * published. The rows carry pointers to the profiles, so their order need not match that of
 * m_settings.
 */
#include "app/gui/ServerProfilesDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/core/web/ServerDialogRules.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "settingsui/CheckList.h"
#include "settingsui/HelpKey.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageDlg.h"
#include "settingsui/ServerProfileUsersPage.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

// The item data is the CProfile pointer the constructor stored with Append. The list only borrows
// the profile, and item must be a valid row.
CProfile* ProfileOf(const CCheckList& list, int item) {
  return reinterpret_cast<CProfile*>(list.GetItemData(item));
}

void CannotUpdateProfile(wxWindow* parent) {
  ShowMessageBox(parent, kCannotUpdateProfileProperties, "Quorvex", wxOK | wxICON_EXCLAMATION);
}

}  // namespace

CServerProfilesDlg::CServerProfilesDlg(wxWindow* parent, WebServerSettings& settings)
    : wxDialog(parent, wxID_ANY, "Profiles", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_settings(settings) {
  const int gap = FromDIP(8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxStaticText(this, wxID_ANY,
                                "You can specify which profiles are to be published on the web "
                                "server.\nNote: you need to analyze profiles marked for "
                                "publishing to actually publish them on the server.");
  sizer->Add(text, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, gap));
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  m_list = new CCheckList(this, "Profiles");
  m_list->SetMinSize(FromDIP(wxSize(300, 220)));
  body->Add(m_list, wxSizerFlags(1).Expand());
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  m_users = new wxButton(this, wxID_ANY, "&Users...");
  m_checkAll = new wxButton(this, wxID_ANY, "&Check All");
  m_uncheckAll = new wxButton(this, wxID_ANY, "U&ncheck All");
  for (wxButton* button : {m_users, m_checkAll, m_uncheckAll}) {
    buttons->Add(button, wxSizerFlags().Expand().Border(wxBOTTOM, gap / 2));
  }
  buttons->AddStretchSpacer();
  // With wxID_CANCEL the button and Esc both end the dialog the standard wxDialog way. There is
  // nothing to take back, as changes are saved when they are made.
  buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), wxSizerFlags().Expand());
  body->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT, gap));
  sizer->Add(body, wxSizerFlags(1).Expand().Border(wxALL, gap));
  SetSizerAndFit(sizer);
  BindHelpKey(*this, [] { return std::string(kWebServerHelpTopic); });

  m_users->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EditProfileUsers(); });
  m_checkAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CheckAll(true); });
  m_uncheckAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CheckAll(false); });
  m_list->Bind(wxEVT_CHECKLISTBOX,
               [this](wxCommandEvent& event) { OnCheckChange(event.GetInt()); });
  m_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) { UpdateButtons(); });
  // Activating a row works even while the Users button is disabled, so EditProfileUsers does its
  // own checks.
  m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { EditProfileUsers(); });

  // Sorted by name, as a user looks for one.
  std::vector<CProfile*> profiles = m_settings.Profiles;
  // A copy is sorted, which leaves the order in m_settings alone. Case is ignored, so "alpha"
  // comes before "Beta", and names that compare equal keep the settings' order.
  std::stable_sort(profiles.begin(), profiles.end(), [](const CProfile* a, const CProfile* b) {
    return StrICmpAscii(a->Name, b->Name) < 0;
  });
  for (CProfile* profile : profiles) {
    m_list->Append(ToWx(profile->Name),
                   profile->GetServerDest() != nullptr ? wxCHK_CHECKED : wxCHK_UNCHECKED, true,
                   reinterpret_cast<std::uintptr_t>(profile));
  }
  if (m_list->GetCount() > 0) m_list->SelectItem(0);
  // Called directly so that the buttons are also right for an empty list, where no row gets
  // selected.
  UpdateButtons();
  CentreOnParent();
}

bool CServerProfilesDlg::UsersEnabled() const { return m_users->IsEnabled(); }

void CServerProfilesDlg::UpdateButtons() {
  const int selected = m_list->GetSelectedItem();
  // Only a published profile has a user list to edit, so the selected row must be ticked as well.
  m_users->Enable(selected != wxNOT_FOUND && m_list->IsChecked(selected));
  m_checkAll->Enable(m_list->GetCount() > 0);
  m_uncheckAll->Enable(m_list->GetCount() > 0);
}

// The tick must already be set in the list, as it decides between publishing and unpublishing.
// When the profile reports no change, nothing is written and the result is true, so Check All
// writes only the profiles it really switches.
bool CServerProfilesDlg::ApplyCheck(int item) {
  CProfile* profile = ProfileOf(*m_list, item);
  const bool changed = m_list->IsChecked(item) ? profile->EnableServerPublishing()
                                               : profile->DisableServerPublishing();
  return !changed || SaveProfileFile(*profile);
}

void CServerProfilesDlg::OnCheckChange(int item) {
  if (item >= 0 && item < m_list->GetCount() && !ApplyCheck(item)) CannotUpdateProfile(this);
  UpdateButtons();
}

// A failed save does not stop the loop: the other profiles are still switched, and one message at
// the end stands for all failures. With three failures out of ten the user sees a single box.
void CServerProfilesDlg::CheckAll(bool tick) {
  bool failed = false;
  for (int i = 0; i < m_list->GetCount(); ++i) {
    m_list->SetCheck(i, tick ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    if (!ApplyCheck(i)) failed = true;
  }
  if (failed) CannotUpdateProfile(this);
  UpdateButtons();
}

void CServerProfilesDlg::EditProfileUsers() {
  const int selected = m_list->GetSelectedItem();
  if (selected == wxNOT_FOUND) return;
  CProfile* profile = ProfileOf(*m_list, selected);
  CReportDest* dest = profile->GetServerDest();
  // An unticked row can get here by activation; it has no server destination and therefore no
  // users to edit.
  if (dest == nullptr) return;
  CPageDlg dialog(this, "Profile Access Rights");
  auto* page = new CServerProfileUsersPage(dialog, m_settings);
  page->UserList = TrimCopy(dest->ServerUsers);
  dialog.SetPage(page);
  if (dialog.ShowModal() != wxID_OK) return;
  const std::string list = TrimCopy(page->UserList);
  // The trimmed entry is compared with the stored text, so an unedited list is not written again.
  // A stored "guest " differs from "guest", though, and is saved in its trimmed form on OK.
  if (list == dest->ServerUsers) return;
  dest->ServerUsers = list;
  if (!SaveProfileFile(*profile)) CannotUpdateProfile(this);
}

}  // namespace qvx
