// CScheduleOptionsDlg: "Schedule Options", the account the scheduler runs tasks under: its own,
// or a specified account with a password (used only by a scheduler that runs as root). UI
// thread only.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace qvx {

class CScheduleOptionsDlg : public wxDialog {
 public:
  CScheduleOptionsDlg(wxWindow* parent, bool specifiedAccount, const std::string& accountName,
                      const std::string& password);

  // After OK: the choice and the texts exactly as typed.
  bool SpecifiedAccount() const;
  std::string AccountName() const;
  std::string Password() const;

 private:
  void EnableAccount();
  void OnOk();

  wxRadioButton* m_ownAccount = nullptr;
  wxRadioButton* m_specified = nullptr;
  wxTextCtrl* m_name = nullptr;
  wxStaticText* m_passwordLabel = nullptr;
  wxTextCtrl* m_password = nullptr;
};

}  // namespace qvx
