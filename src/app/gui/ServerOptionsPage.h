// CServerOptionsPage: the web server's settings page ("Web Server Settings"): the built-in
// server's address and port, or the address of an external web server (a web server or reverse
// proxy of the user's that serves the reports) and how its viewers sign in. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "settingsui/PageSheet.h"

class wxCheckBox;
class wxChoice;
class wxSimplebook;
class wxTextCtrl;

namespace qvx {

class CServerControl;
struct WebServerSettings;

class CServerOptionsPage : public CSheetPage {
 public:
  explicit CServerOptionsPage(CPageSheet& sheet);

  // The page's values: filled before the dialog runs, read after it ended with OK.
  int32_t Port = 0;
  std::string IPAddress;
  bool ShowLocalhost = false;
  int32_t ServerKind = 0;  // 0 built-in, 1 external web server
  int32_t AuthenticationMode = 0;
  std::string IISURL;

  void FillControls() override;
  bool StoreValues(PageLeave leave) override;
  std::string HelpTopic() const override;

 private:
  void UpdateControls();

  wxChoice* m_kind;
  wxSimplebook* m_kinds;
  wxChoice* m_address;
  wxTextCtrl* m_port;
  wxCheckBox* m_localhost;
  wxTextCtrl* m_url;
  wxChoice* m_authentication;
};

// The settings page over settings in "Web Server Settings" (the authentication choice only with
// withAuthentication); on OK the values are taken back, refresh() runs and the settings are
// saved, then a running built-in server is stopped (external server chosen) or told the new
// options ("Cannot update server options. You can stop..." when that fails), and with the
// external server and the built-in one stopped the program records the external options.
// Through control, on its thread. Cancel changes nothing.
void EditServerSettings(wxWindow* parent, WebServerSettings& settings, bool withAuthentication,
                        CServerControl& control, const std::function<void()>& refresh);

}  // namespace qvx
