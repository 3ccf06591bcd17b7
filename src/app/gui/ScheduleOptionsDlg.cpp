/*
 * Builds a modal form of two radio buttons and a name and password pair, and keeps the answers in
 * the controls themselves. The three accessors read those controls at the moment of the call, so
 * the caller has to ask while the dialog object still exists. The radio choice drives which fields
 * are enabled, and OK passes through a check that can keep the dialog open.
 */
#include "app/gui/ScheduleOptionsDlg.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/schedule/ScheduleRules.h"
#include "settingsui/HelpKey.h"
#include "settingsui/MessageBox.h"
#include "settingsui/WxText.h"

namespace qvx {

CScheduleOptionsDlg::CScheduleOptionsDlg(wxWindow* parent, bool specifiedAccount,
                                         const std::string& accountName,
                                         const std::string& password)
    : wxDialog(parent, wxID_ANY, "Schedule Options") {
  const int gap = FromDIP(6);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Run tasks under:"),
             wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, gap * 2));
  // wxRB_GROUP opens a new group and the next radio button joins it, so choosing one clears the
  // other.
  m_ownAccount = new wxRadioButton(this, wxID_ANY, "The scheduler's &own account",
                                   wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  m_specified = new wxRadioButton(this, wxID_ANY, "&Specified account:");
  m_specified->SetName("Specified account");
  m_name = new wxTextCtrl(this, wxID_ANY, ToWx(accountName), wxDefaultPosition,
                          wxSize(FromDIP(220), -1));
  m_name->SetName("Account name");
  m_passwordLabel = new wxStaticText(this, wxID_ANY, "&Password:");
  m_password = new wxTextCtrl(this, wxID_ANY, ToWx(password), wxDefaultPosition, wxDefaultSize,
                              wxTE_PASSWORD);
  m_password->SetName("Password");
  auto* choices = new wxFlexGridSizer(2, wxSize(gap * 2, gap));
  choices->Add(m_ownAccount, wxSizerFlags().CentreVertical());
  // Fills the second cell of the first row. Without it the next radio button would move up beside
  // this one and the name box would drop into the label column.
  choices->AddSpacer(0);
  choices->Add(m_specified, wxSizerFlags().CentreVertical());
  choices->Add(m_name, wxSizerFlags().Expand());
  choices->Add(m_passwordLabel, wxSizerFlags().CentreVertical().Border(wxLEFT, gap * 3));
  choices->Add(m_password, wxSizerFlags().Expand());
  sizer->Add(choices, wxSizerFlags().Border(wxALL, gap * 2));
  auto* note = new wxStaticText(this, wxID_ANY,
                                "A specified account is used only by a scheduler that runs as "
                                "root; a scheduler of your own runs every task as you.");
  // Wrapped before the sizer is fitted, since otherwise the unbroken sentence would set the width
  // of the whole dialog.
  note->Wrap(FromDIP(380));
  sizer->Add(note, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap * 2));
  auto* buttons = new wxStdDialogButtonSizer();
  buttons->AddButton(new wxButton(this, wxID_OK, "OK"));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->AddButton(new wxButton(this, wxID_HELP, "Help"));
  buttons->Realize();
  sizer->Add(buttons, wxSizerFlags().Expand().Border(wxALL, gap * 2));
  SetSizerAndFit(sizer);

  (specifiedAccount ? m_specified : m_ownAccount)->SetValue(true);
  // Setting a radio button from code sends no event, so the fields' first state has to be set
  // here.
  EnableAccount();
  for (wxRadioButton* choice : {m_ownAccount, m_specified}) {
    choice->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { EnableAccount(); });
  }
  // The handler does not skip the event, so wxDialog's own OK handling does not run and OnOk alone
  // decides whether the dialog closes.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("schedule.htm#options"); }, wxID_HELP);
  BindHelpKey(*this, [] { return std::string("schedule.htm#options"); });
  CentreOnParent();
}

bool CScheduleOptionsDlg::SpecifiedAccount() const { return m_specified->GetValue(); }
std::string CScheduleOptionsDlg::AccountName() const { return m_name->GetValue().utf8_string(); }
std::string CScheduleOptionsDlg::Password() const { return m_password->GetValue().utf8_string(); }

// Disabling a field leaves its text in place, so going to the own account and back loses nothing,
// and AccountName() and Password() still return what was typed.
void CScheduleOptionsDlg::EnableAccount() {
  const bool specified = m_specified->GetValue();
  m_name->Enable(specified);
  m_passwordLabel->Enable(specified);
  m_password->Enable(specified);
}

void CScheduleOptionsDlg::OnOk() {
  const PageCheck check = CheckScheduleOptions(SpecifiedAccount(), AccountName());
  if (!check.Passed()) {
    ShowMessageBox(this, ToWx(check.message), "Schedule Options", wxOK | wxICON_EXCLAMATION);
    // The name is the only text given to the check, so the focus goes there.
    m_name->SetFocus();
    return;
  }
  EndModal(wxID_OK);
}

}  // namespace qvx
