// The "Profile Properties" sheet's owner: the pages edit a copy of the profile, which is taken
// back into the profile only after OK (or Finish in the new-profile wizard). UI thread only.
#pragma once

#include <functional>

class wxWindow;

namespace qvx {

class CPageSheet;
class CProfile;
class CProgramOptions;

inline constexpr char kProfilePropertiesTitle[] = "Profile Properties";

// Adds the sheet's pages in their order (General, Log Files, Time Range, Tracking, Filters,
// Report), each editing its part of edited, which outlives the sheet's run. Returns what gives
// the pages' entries back into edited once the sheet ended with OK or Finish (nothing when the
// pages write into edited themselves); it keeps what the pages need until it is destroyed.
using ProfilePagesFactory =
    std::function<std::function<void()>(CPageSheet& sheet, CProfile& edited)>;

// The program's profile pages: the page models over edited, shown by their views; program gives
// the values a report destination starts from.
std::function<void()> AddProfilePropertiesPages(CPageSheet& sheet, CProfile& edited,
                                                const CProgramOptions& program);

// Runs the sheet over profile (with addPages, or the program's pages when it is empty): as a
// wizard for a new profile, as tabs otherwise, without Apply.
// True when it ended with OK or Finish: the profile then holds the edited settings and the caller
// saves it. False leaves it as it was, except that a profile without its own report contents has
// taken the program's before the sheet opened.
bool ShowProfileProperties(wxWindow* parent, CProfile& profile, bool isNew,
                           const CProgramOptions& program,
                           const ProfilePagesFactory& addPages = {});

}  // namespace qvx
