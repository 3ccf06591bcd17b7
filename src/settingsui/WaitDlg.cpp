#include "settingsui/WaitDlg.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace qvx {

CWaitDlg::CWaitDlg(wxWindow* parent, const wxString& text)
    : wxDialog(parent, wxID_ANY, "Quorvex", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, text), wxSizerFlags().Border(wxALL, FromDIP(16)));
  SetSizerAndFit(sizer);
  CentreOnParent();
  Show();
  Raise();
  // Paint now: only drawing is handled here, no input reaches the windows in between.
  wxTheApp->SafeYieldFor(nullptr, wxEVT_CATEGORY_UI);
  Update();
}

}  // namespace qvx
