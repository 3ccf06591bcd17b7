// The desktop window's rules that need no window: whether the main program hands over to the
// window program, the profile list's "Time Range" text, the window's stored placement and the
// update-check, help and link addresses. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

class CProfile;

// The window program's file name, beside the main program.
inline constexpr char kDesktopProgramName[] = "quorvex-gui";

// True when a start with these tokens opens the window: no profile argument (switches only, or
// none) and a display to open it on (display or waylandDisplay set and not empty).
bool ShouldStartDesktop(const std::vector<std::string>& tokens, const char* display,
                        const char* waylandDisplay);

// The "Time Range" column: a custom range (type 1) as its two dates joined by " - ", written with
// the options' date format; other types by the time-range names ("Last <n> full days" with the
// count put in, a final "s" dropped for a count of 1); empty for a type without a name.
std::string ProfileTimeRangeText(const CProfile& profile);

// The window's placement as stored (each value missing when absent or unreadable).
struct StoredPlacement {
  std::optional<long> left, top, right, bottom, state;
};

// Where the window opens.
struct PlacementDecision {
  bool useDefault = true;  // no stored rectangle: kDefaultWidth x kDefaultHeight DIPs, centred
  long x = 0, y = 0, width = 0, height = 0;  // the stored rectangle otherwise
  bool maximised = false;
  static constexpr int kDefaultWidth = 770;
  static constexpr int kDefaultHeight = 550;
};

// Any of the four edges missing (or an empty rectangle) gives the default; "State" 3 opens
// maximised, every other value (1, minimised, hidden, missing) opens normally.
PlacementDecision DecidePlacement(const StoredPlacement& stored);
// The "State" to store: 3 when maximised, else 1 (a minimised window is stored as normal).
long PlacementStateToStore(bool maximised);

// The update-check address: page, "?quorvex=" and version (the program's version, a blank and
// the same in parentheses), lower-cased and URL-encoded, then for each section of the add-ons
// file text with a name and a non-empty "Version" "&<section>=<version>" the same way. Empty when
// page is empty (the command is then unavailable).
std::string UpdateCheckAddress(std::string_view page, std::string_view version,
                               std::string_view addonsText);

// The address of a help topic (a page name, an anchor after '#' or none) in helpFolder (ending with
// '/'): "file://", the page's path with every byte other than letters, digits and "/-_.~" escaped
// as
// "%XX", and the anchor as given. The page part may not leave the folder: a topic with a '/' or
// that is empty gives the folder's "index.htm".
std::string HelpTopicAddress(const std::string& helpFolder, std::string_view topic);

// True for an address a link may hand to the desktop's opener: "http://" or "https://" (any
// case) with a host after it, or "mailto:" with something after it; never one holding a blank or
// a control character. Every other scheme (file:, javascript:, a local handler's) is refused.
bool IsOpenableLinkAddress(std::string_view address);

}  // namespace qvx
