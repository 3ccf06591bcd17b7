// CServerUsersDlg: the "Users" dialog: the web users sorted by name, added, edited and deleted
// through the user page; each change is saved at once into WebServer.cfg and the profiles' user
// lists. UI thread only.
#pragma once

#include <wx/dialog.h>

#include <vector>

#include "app/core/web/ServerDialogRules.h"

class wxButton;
class wxListBox;

namespace qvx {

class CServerUsersDlg : public wxDialog {
 public:
  // settings (and its profiles) must outlive the dialog; it is changed in place.
  CServerUsersDlg(wxWindow* parent, WebServerSettings& settings);

  // The buttons' actions, as a click runs them (tests reach them here too).
  void AddUser();
  void EditUser();
  void DeleteUser();

  // The list as shown: the names and, per entry, the index of its user.
  const std::vector<ServerUserEntry>& Entries() const { return m_entries; }
  int SelectedEntry() const;
  void SelectEntry(int entry);

 private:
  void FillList(int select);
  void UpdateButtons();

  WebServerSettings& m_settings;
  std::vector<ServerUserEntry> m_entries;
  wxListBox* m_list;
  wxButton* m_edit;
  wxButton* m_delete;
};

}  // namespace qvx
