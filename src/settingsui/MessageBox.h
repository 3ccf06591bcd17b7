// The message boxes of the windows: wx's own box (an exit request can end it, which the
// toolkit's native box does not allow), replaceable by tests. UI thread only.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>

namespace qvx {

// Shows message with caption and style (wxOK, wxYES_NO, wxNO_DEFAULT and an icon) over parent;
// returns wxYES, wxNO, wxOK or wxCANCEL.
int ShowMessageBox(wxWindow* parent, const wxString& message, const wxString& caption, long style);

// Tests: every box goes to hook instead (none: the real box again).
using MessageBoxHook =
    std::function<int(const wxString& message, const wxString& caption, long style)>;
void SetMessageBoxHookForTests(MessageBoxHook hook);

}  // namespace qvx
