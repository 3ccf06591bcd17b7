// Log path lists: ';'-separated entries, each a path or mask that may hold date macros; an
// entry starting with '#' is an exclusion mask, '#@' one that also covers subfolders, '@' a
// search that includes subfolders. Shared by the remote download and the engine's log search.
// Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvx {

class CProfile;

// Takes the next entry off the front of rest (up to the first ';'), trimmed; empty entries are
// passed over. False when nothing but blanks and ';' is left.
bool TakeLogPathEntry(std::string_view& rest, std::string& entry);

// Takes the next source group off the front of a log list (up to the character 0x01, trimmed):
// the group's paths and its source number (the number after 0x02 at its end, 0 without one).
// False when nothing but blanks is left.
bool TakeSourceGroup(std::string_view& rest, std::string_view& group, int32_t& sourceNumber);

// Expands each entry of list through expandDateMacros (the profile's date-macro expansion) and
// joins the results with ';'. Entries are trimmed; empty entries and entries whose expansion is
// empty are dropped; the '#' and '@' prefixes stay as they are and are expanded with the rest.
std::string ExpandLogPathList(std::string_view list,
                              const std::function<std::string(std::string_view)>& expandDateMacros);

// The same through the profile's date macros (expanded at the current time).
std::string ExpandLogPathList(const CProfile& profile, std::string_view list);

// True when path is excluded by one of the list's '#' entries: the file-name parts match
// (wildcards, ASCII case ignored) and the folder parts are equal (ASCII case ignored), or, for a
// '#@' entry, path's folder starts with the entry's folder. Entries without '#' are ignored.
bool MatchLogFileName(std::string_view list, std::string_view path);

}  // namespace qvx
