#include "settingsui/MnemonicLabel.h"

#include <wx/dataview.h>

namespace qvx {

CMnemonicLabel::CMnemonicLabel(wxWindow* parent, const wxString& label)
    : wxStaticText(parent, wxID_ANY, label) {}

void CMnemonicLabel::SetTarget(wxWindow& target) {
#ifdef __WXGTK__
  // The widget that takes the keys: a list's tree view, an edit's entry or text view, a drop
  // list's combo box (which hands the focus to its button).
  auto* list = dynamic_cast<wxDataViewCtrl*>(&target);
  GTKWidgetDoSetMnemonic(list != nullptr ? list->GtkGetTreeView() : target.GetConnectWidget());
#else
  static_cast<void>(target);
#endif
}

}  // namespace qvx
