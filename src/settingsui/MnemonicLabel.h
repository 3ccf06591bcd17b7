// CMnemonicLabel: the text before an edit, list or drop list, whose underlined letter (a '&' in
// its label) with Alt moves the keyboard focus into that control, as dialogs do. UI thread only.
#pragma once

#include <wx/stattext.h>

namespace qvx {

class CMnemonicLabel : public wxStaticText {
 public:
  CMnemonicLabel(wxWindow* parent, const wxString& label);

  // The control the mnemonic focuses; call once it is made.
  void SetTarget(wxWindow& target);

#ifdef __WXGTK__
 protected:
  // wx pairs a GTK label with the next focusable widget on its own, but for a list that is the
  // scrolled window around the lines: it takes the focus and the arrow keys reach no line. This
  // label names its widget itself instead.
  bool GTKWidgetNeedsMnemonic() const override { return false; }
#endif
};

}  // namespace qvx
