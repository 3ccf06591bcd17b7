// CServerProfilesDlg: the "Profiles" dialog: every profile with a tick for "marked for
// publishing", and per published profile the users who may view it. Each change is saved into
// the profile's file at once. UI thread only.
#pragma once

#include <wx/dialog.h>

#include "app/core/web/WebServerConfig.h"

class wxButton;

namespace qvx {

class CCheckList;

class CServerProfilesDlg : public wxDialog {
 public:
  // settings (and its profiles) must outlive the dialog.
  CServerProfilesDlg(wxWindow* parent, WebServerSettings& settings);

  CCheckList& List() { return *m_list; }
  // The buttons' actions, as a click runs them (tests reach them here too).
  void CheckAll(bool tick);
  void EditProfileUsers();
  bool UsersEnabled() const;

 private:
  void OnCheckChange(int item);
  // Publishes or unpublishes the item's profile as its tick says; false when saving failed.
  bool ApplyCheck(int item);
  void UpdateButtons();

  WebServerSettings& m_settings;
  CCheckList* m_list;
  wxButton* m_users;
  wxButton* m_checkAll;
  wxButton* m_uncheckAll;
};

}  // namespace qvx
