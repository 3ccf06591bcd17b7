/*
 * Shows a ticked list built by ProfileUserEntries from UserList and the settings, and turns the
 * ticks back into a list of names with ProfileUserList. Each row carries its user index as item
 * data, which is what links the row to a user when the values are stored.
 */
#include "settingsui/ServerProfileUsersPage.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/core/web/ServerDialogRules.h"
#include "settingsui/CheckList.h"
#include "settingsui/WxText.h"

namespace qvx {

CServerProfileUsersPage::CServerProfileUsersPage(CPageSheet& sheet,
                                                 const WebServerSettings& settings)
    : CSheetPage(sheet, "Profile Access Rights"), m_settings(settings) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "&Users that can view the profile:"));
  m_list = new CCheckList(this, "Users that can view the profile");
  m_list->SetMinSize(FromDIP(wxSize(320, 200)));
  sizer->Add(m_list, wxSizerFlags(1).Expand().Border(wxTOP, FromDIP(4)));
  SetSizer(sizer);
}

void CServerProfileUsersPage::FillControls() {
  // The page is filled each time it becomes active, so old rows must go first or they would appear
  // twice.
  m_list->Clear();
  for (const ProfileUserEntry& entry : ProfileUserEntries(m_settings, UserList)) {
    m_list->Append(ToWx(entry.text), entry.ticked ? wxCHK_CHECKED : wxCHK_UNCHECKED, entry.enabled,
                   static_cast<std::uintptr_t>(entry.userIndex));
  }
  if (m_list->GetCount() > 0) m_list->SelectItem(0);
}

bool CServerProfileUsersPage::StoreValues(PageLeave) {
  std::vector<ProfileUserEntry> entries;
  for (int i = 0; i < m_list->GetCount(); ++i) {
    // ProfileUserList gets just the tick and the index of a row; text and enabled keep their
    // defaults.
    ProfileUserEntry entry;
    entry.ticked = m_list->IsChecked(i);
    entry.userIndex = static_cast<int32_t>(m_list->GetItemData(i));
    entries.push_back(entry);
  }
  UserList = ProfileUserList(m_settings, entries);
  return true;
}

std::string CServerProfileUsersPage::HelpTopic() const { return kWebServerHelpTopic; }

}  // namespace qvx
