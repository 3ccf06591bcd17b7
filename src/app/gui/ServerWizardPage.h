// CServerWizardPage: the first web user, asked for when a profile marked for publishing is
// analysed while no web user exists: the web server's settings and state, and the user's name
// and password. Shown in CPageDlg "Web Server Settings"; UserName and Password count after OK.
// UI thread only.
#pragma once

#include <memory>
#include <string>

#include "app/core/web/WebServerConfig.h"
#include "settingsui/PageSheet.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace qvx {

class CHyperLink;
class CServerControl;

class CServerWizardPage : public CSheetPage {
 public:
  // program is the web server program (GetWebServerProgramPath for the real one).
  CServerWizardPage(CPageSheet& sheet, std::string program);
  ~CServerWizardPage() override;

  std::string UserName;  // trimmed
  std::string Password;

  void FillControls() override;
  bool StoreValues(PageLeave leave) override;
  std::string HelpTopic() const override;
  // Keys go to the user name: the page asks for the user.
  void OnSetActive() override;

  // The buttons' actions (tests reach them here too).
  void RunOrStop();
  void ChangeSettings();
  wxString ServerText() const;
  wxString AddressText() const;
  bool RunEnabled() const;
  const CServerControl& Control() const { return *m_control; }

 private:
  void UpdateServerInfo();

  WebServerSettings m_settings;
  std::unique_ptr<CServerControl> m_control;
  wxStaticText* m_server;
  CHyperLink* m_link;
  wxButton* m_run;
  wxButton* m_configure;
  wxTextCtrl* m_name;
  wxTextCtrl* m_password;
  wxTextCtrl* m_confirmation;
};

// The Analyze command's step for a profile marked for publishing while WebServer.cfg holds no
// web user: the first user is asked for in "Web Server Settings" and saved (hashed, with access
// to all profiles); "Cannot update server options" when saving fails. True when the analysis may
// start.
bool EnsureWebServerUser(wxWindow* parent, const std::string& program);
// The web server's requirements on this system: none that could be missing (the server
// program itself is optional), so true.
bool CheckWebServerPrerequisites();

}  // namespace qvx
