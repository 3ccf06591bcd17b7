#include "settingsui/MessageBox.h"

#include <wx/msgdlg.h>  // wxGenericMessageDialog

#include <utility>

namespace qvx {

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

int ShowMessageBox(wxWindow* parent, const wxString& message, const wxString& caption, long style) {
  if (Hook()) return Hook()(message, caption, style);
  wxGenericMessageDialog box(parent, message, caption, style);
  switch (box.ShowModal()) {
    case wxID_YES:
      return wxYES;
    case wxID_NO:
      return wxNO;
    case wxID_OK:
      return wxOK;
    default:
      return wxCANCEL;
  }
}

void SetMessageBoxHookForTests(MessageBoxHook hook) { Hook() = std::move(hook); }

}  // namespace qvx
