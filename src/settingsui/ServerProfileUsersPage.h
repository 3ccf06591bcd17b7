// CServerProfileUsersPage: "Profile Access Rights", the web users who may view one published
// profile: users with access to every profile ticked and disabled, the others ticked when the
// profile's user list names them. Shown in CPageDlg; UserList counts after OK. UI thread only.
#pragma once

#include <string>

#include "settingsui/PageSheet.h"

namespace qvx {

class CCheckList;
struct WebServerSettings;

class CServerProfileUsersPage : public CSheetPage {
 public:
  // settings must outlive the page.
  CServerProfileUsersPage(CPageSheet& sheet, const WebServerSettings& settings);

  // The profile's user list: names separated by blanks.
  std::string UserList;

  void FillControls() override;
  bool StoreValues(PageLeave leave) override;
  std::string HelpTopic() const override;

  CCheckList& List() { return *m_list; }

 private:
  const WebServerSettings& m_settings;
  CCheckList* m_list;
};

}  // namespace qvx
