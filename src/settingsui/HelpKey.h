// F1 in a dialog: its help topic, opened with ShowHelpTopic. UI thread only.
#pragma once

#include <wx/window.h>

#include <functional>
#include <string>

#include "settingsui/HelpTopic.h"

namespace qvx {

// F1 pressed anywhere in window opens the topic that topic() names at that moment.
inline void BindHelpKey(wxWindow& window, std::function<std::string()> topic) {
  window.Bind(wxEVT_CHAR_HOOK, [topic = std::move(topic)](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_F1 && event.GetModifiers() == wxMOD_NONE) {
      // A window without a help topic has no help to show.
      if (const std::string shown = topic(); !shown.empty()) ShowHelpTopic(shown);
      return;
    }
    event.Skip();
  });
}

}  // namespace qvx
