// The web user's pages: CServerUserPropsPage ("New User", "User Properties": name, how the user
// signs in, password when adding, the profiles the user may view) and CServerUserPasswordPage
// ("User Password"). Each is shown in CPageDlg; its values count after OK. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/core/web/ServerDialogRules.h"
#include "settingsui/PageSheet.h"

class wxButton;
class wxChoice;
class wxRadioButton;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;

namespace qvx {

class CCheckList;
class CProfile;

class CServerUserPropsPage : public CSheetPage {
 public:
  // settings (and its profiles) must outlive the page.
  CServerUserPropsPage(CPageSheet& sheet, const WebServerSettings& settings, bool isNewUser);

  std::string UserName;
  std::string Password;
  std::string Confirmation;
  int32_t AccessChoice = 0;  // 0 all profiles, 1 the ticked ones
  int32_t AuthKind = 0;      // CServerUser::Kind
  bool PasswordChanged = false;
  // After OK: the profiles marked for publishing, ticked and not, in list order.
  std::vector<CProfile*> Allowed;
  std::vector<CProfile*> Denied;

  void FillControls() override;
  bool StoreValues(PageLeave leave) override;
  std::string HelpTopic() const override;
  // A new user's page starts at the name.
  void OnSetActive() override;

  CCheckList& ProfileList() { return *m_list; }

 private:
  void UpdateControls();
  void ChangePassword();

  const WebServerSettings& m_settings;
  const bool m_isNewUser;
  wxChoice* m_kind;
  wxTextCtrl* m_name;
  std::vector<wxWindow*> m_passwordControls;
  wxTextCtrl* m_password;
  wxTextCtrl* m_confirmation;
  wxButton* m_changePassword;
  wxStaticBoxSizer* m_access;
  wxRadioButton* m_all;
  wxRadioButton* m_specified;
  CCheckList* m_list;
  wxStaticText* m_signInNote;
};

class CServerUserPasswordPage : public CSheetPage {
 public:
  explicit CServerUserPasswordPage(CPageSheet& sheet);

  std::string Password;
  std::string Confirmation;

  void FillControls() override;
  bool StoreValues(PageLeave leave) override;
  std::string HelpTopic() const override;

 private:
  wxTextCtrl* m_password;
  wxTextCtrl* m_confirmation;
};

// Shows a failed check of a web-server page as a plain box and puts the focus on the control
// that focusOf names for its field (text selected); true when the check passed.
bool ServerPagePassed(wxWindow* page, const ServerPageCheck& check,
                      const std::function<wxWindow*(ServerPageField)>& focusOf);

}  // namespace qvx
