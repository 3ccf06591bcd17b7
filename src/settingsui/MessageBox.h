// The message boxes, questions and file and folder choosers of the windows. They all pass
// through the one replaceable prompt function of the page models (SetPromptFunction): tools and
// tests install their answers there; without one the real windows show (wx's own box, which an
// exit request can end, unlike the toolkit's native box). UI thread only.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>

#include "settingsui/model/PageHost.h"

namespace qvx {

// Asks the user over parent: through the installed prompt function, else with the real message
// box, question or chooser.
PromptAnswer AskUser(wxWindow* parent, const PromptRequest& request);

// While it lives, the real windows answer the prompt function when nothing else was installed
// (the page models ask through it alone); a function installed by a tool or test stays.
class CWindowPromptScope {
 public:
  CWindowPromptScope();
  ~CWindowPromptScope();
  CWindowPromptScope(const CWindowPromptScope&) = delete;
  CWindowPromptScope& operator=(const CWindowPromptScope&) = delete;

 private:
  bool m_installed = false;
};

// Shows message with caption and style (wxOK or wxYES_NO, wxNO_DEFAULT and an icon) over parent
// through AskUser; returns wxYES, wxNO or wxOK.
int ShowMessageBox(wxWindow* parent, const wxString& message, const wxString& caption, long style);

// Tests: every message box and question goes to hook instead (installed as the prompt function,
// with the box's style rebuilt from the request); none: the real windows again.
using MessageBoxHook =
    std::function<int(const wxString& message, const wxString& caption, long style)>;
void SetMessageBoxHookForTests(MessageBoxHook hook);

}  // namespace qvx
