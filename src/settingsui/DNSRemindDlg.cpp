/*
 * Builds a Yes/No question with a check box, whose state the caller reads through DontShowAgain
 * once ShowModal has returned wxID_YES or wxID_NO.
 */
#include "settingsui/DNSRemindDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace qvx {

CDNSRemindDlg::CDNSRemindDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Analysis") {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxStaticText(
      this, wxID_ANY,
      "DNS lookup for the profile to be analyzed is ON. Please note that it will slow down the "
      "analysis and you should be connected to Internet during the analyzing.\n\n"
      "Do you wish to continue analyzing?");
  // Wrapped before SetSizerAndFit, so that the dialog's height is taken from the wrapped text.
  text->Wrap(FromDIP(380));
  sizer->Add(text, wxSizerFlags().Border(wxALL, FromDIP(12)));
  m_dontShow = new wxCheckBox(this, wxID_ANY, "Don't show this dialog again");
  sizer->Add(m_dontShow, wxSizerFlags().Border(wxLEFT | wxRIGHT, FromDIP(12)));
  auto* buttons = new wxStdDialogButtonSizer();
  auto* yes = new wxButton(this, wxID_YES, "&Yes");
  auto* no = new wxButton(this, wxID_NO, "&No");
  buttons->AddButton(yes);
  buttons->AddButton(no);
  buttons->Realize();
  yes->SetDefault();
  // A plain dialog closes itself only for its affirmative and escape ids; these make both buttons
  // end it, with Esc counting as No.
  SetAffirmativeId(wxID_YES);
  SetEscapeId(wxID_NO);
  sizer->Add(buttons, wxSizerFlags().Expand().Border(wxALL, FromDIP(12)));
  SetSizerAndFit(sizer);
  CentreOnParent();
}

}  // namespace qvx
