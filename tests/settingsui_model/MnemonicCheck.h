// Checks a page's mnemonics: the letters marked with '&' in the labels of the controls shown
// together must differ, and none may be one of the host's own (OK, Cancel and Help take O, C and
// H; a wizard's Back, Next and Finish take B, N and F), or the Alt key reaches only one of them.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "settingsui/model/PageModel.h"

namespace qvx::test {

inline constexpr char kDialogKeys[] = "och";
inline constexpr char kWizardKeys[] = "ochbnf";

inline void ExpectDistinctMnemonics(const CPageModel& page, const std::string& name,
                                    const std::string& hostKeys = kDialogKeys) {
  std::map<char, std::string> seen;
  for (const char key : hostKeys) seen.emplace(key, "the host's buttons");
  for (const ControlState* control : page.Controls()) {
    if (!control->shown) continue;
    const std::string& label = control->label;
    for (std::size_t i = 0; i + 1 < label.size(); ++i) {
      if (label[i] != '&') continue;
      if (label[i + 1] == '&') {
        ++i;
        continue;
      }
      const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(label[i + 1])));
      const auto [at, added] = seen.emplace(key, label);
      EXPECT_TRUE(added) << name << ": \"" << label << "\" and \"" << at->second << "\"";
    }
  }
}

}  // namespace qvx::test
