// CHyperLink: a link of the dialogs, the toolkit's own link control, so it takes the theme's
// link colours and stays readable in a dark theme. A click opens the target with the desktop's
// opener, but only a web or mail address (IsOpenableLinkAddress); any other target opens nothing.
// UI thread only.
#pragma once

#include <wx/hyperlink.h>

namespace qvx {

class CHyperLink : public wxHyperlinkCtrl {
 public:
  // An empty target takes the label; an empty label shows the target.
  CHyperLink(wxWindow* parent, const wxString& label, const wxString& target = wxEmptyString);

 private:
  void OnClicked(wxHyperlinkEvent& event);
};

}  // namespace qvx
