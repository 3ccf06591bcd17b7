// CServerDlg: the "Web Server" dialog: the server line and the report address, running and
// stopping the built-in server, its settings, and the ways to the web users and the profiles
// marked for publishing. Everything is saved as soon as it changes. UI thread only.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "app/core/web/WebServerConfig.h"
#include "app/gui/ServerControl.h"

class wxButton;
class wxStaticText;

namespace qvx {

class CHyperLink;
class CProfile;

class CServerDlg : public wxDialog {
 public:
  // profiles (the main window's, in list order) must outlive the dialog; program is the web
  // server program (GetWebServerProgramPath for the real one).
  CServerDlg(wxWindow* parent, std::vector<CProfile*> profiles, std::string program);

  // The buttons' actions, as a click runs them (tests reach them here too).
  void RunOrStop() { m_control.RunOrStop(); }
  void ChangeSettings();
  void ManageUsers();
  void ManageProfiles();

  // What the dialog shows (tests, and what a screen reader reads).
  wxString ServerText() const;
  wxString AddressText() const;
  wxString StateText() const;
  wxString RunText() const;
  bool RunShown() const;
  bool RunEnabled() const;
  wxString UsersText() const;
  wxString ProfilesText() const;
  const WebServerSettings& Settings() const { return m_settings; }
  const CServerControl& Control() const { return m_control; }

 private:
  void ShowServerInfo();
  void ShowState();
  void ShowCounts();

  WebServerSettings m_settings;
  CServerControl m_control;
  wxStaticText* m_server = nullptr;
  CHyperLink* m_link = nullptr;
  wxStaticText* m_state = nullptr;
  wxStaticText* m_external = nullptr;
  wxButton* m_run = nullptr;
  wxButton* m_change = nullptr;
  wxStaticText* m_users = nullptr;
  wxStaticText* m_profiles = nullptr;
};

}  // namespace qvx
