// CWaitDlg: the small modeless window that tells the user to wait during a long action on the
// UI thread; shown and painted at once, since the UI loop does not run until the action ends.
#pragma once

#include <wx/dialog.h>

namespace qvx {

class CWaitDlg : public wxDialog {
 public:
  CWaitDlg(wxWindow* parent, const wxString& text);
};

}  // namespace qvx
