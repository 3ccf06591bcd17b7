// Texts of the program (UTF-8 bytes) shown in windows. UI thread only.
#pragma once

#include <wx/string.h>

#include <string>

namespace qvx {

// The text as wx shows it: UTF-8, or for bytes that are no UTF-8 (a settings file written
// elsewhere) each byte as the Latin-1 character of that value, so such a text is shown, never
// blank.
inline wxString ToWx(const std::string& text) {
  wxString shown = wxString::FromUTF8(text);
  if (shown.empty() && !text.empty()) shown = wxString(text.c_str(), wxConvISO8859_1, text.size());
  return shown;
}

}  // namespace qvx
