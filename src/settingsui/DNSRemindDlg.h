// CDNSRemindDlg: the reminder shown before analysing a profile with reverse DNS lookup on:
// the lookup slows the analysis and needs the Internet. Yes goes on, No starts nothing; the
// box "Don't show this dialog again" tells the caller to stop asking. UI thread only.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>

namespace qvx {

class CDNSRemindDlg : public wxDialog {
 public:
  explicit CDNSRemindDlg(wxWindow* parent);
  // After ShowModal: the box was ticked.
  bool DontShowAgain() const { return m_dontShow->GetValue(); }

 private:
  wxCheckBox* m_dontShow = nullptr;
};

}  // namespace qvx
