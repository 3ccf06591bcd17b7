/*
 * Turns the web server settings into the texts and lists the dialogs show, and checks what was
 * typed into them. A check stops at the first problem and returns its message with the field
 * concerned; an empty result means the entries pass. User lists are sorted for display, so each
 * entry carries the position of its user in settings.Users, and ticks and removals are traced back
 * through that index. The settings are only read here; of the arguments, RemoveServerUserEntry
 * alone changes the caller's data.
 */
#include "app/core/web/ServerDialogRules.h"

#include <algorithm>

#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

constexpr char kEnterUserName[] = "Please enter user name";
constexpr char kInvalidUserName[] =
    "Invalid user name.\n\nUser name may contain Latin letters, digits, . (dot), - (minus "
    "sign)\nand _ (underscore) characters.";
constexpr char kUserExists[] =
    "User with this name already exist.\n\nNote: user names are case insensitive.";
constexpr char kEnterPassword[] = "Please enter password";
constexpr char kInvalidPassword[] =
    "Invalid password value.\n\nPassword may contain Latin letters, digits, . (dot), - (minus "
    "sign)\n and _ (underscore) characters.";
constexpr char kEnterConfirmation[] = "Please enter password confirmation";
constexpr char kConfirmationDiffers[] = "Password confirmation doesn't match password";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && StrNICmpAscii(text, prefix, prefix.size()) == 0;
}

bool LessNoCase(std::string_view a, std::string_view b) {
  const int32_t folded = StrICmpAscii(a, b);
  // Names that differ only in case are ordered by their exact characters, "Anna" before "anna", so
  // their order doesn't depend on how the input was arranged.
  return folded != 0 ? folded < 0 : a < b;
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = ToLowerAscii(c);
  return folded;
}

ServerPageCheck Problem(const char* message, ServerPageField field) {
  return ServerPageProblem{message, field};
}

}  // namespace

std::string ServerKindText(const WebServerSettings& settings) {
  return settings.IISMode ? "Server: external web server" : "Server: built-in web server";
}

std::string WizardServerKindText(const WebServerSettings& settings, ServerState state) {
  // The state plays no part for an external server; for the built-in one, any value other than
  // Running and Stopped reads as "not installed".
  if (settings.IISMode) return ServerKindText(settings);
  const char* shown = state == ServerState::Running   ? "running"
                      : state == ServerState::Stopped ? "stopped"
                                                      : "not installed";
  return ServerKindText(settings) + " (" + shown + ")";
}

std::string ServerBaseUrl(const WebServerSettings& settings) {
  if (settings.IISMode) {
    std::string url = settings.IISURL;
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
      url = "http://" + url;
    }
    if (url.back() != '/') url += '/';
    return url;
  }
  const std::string host = settings.ShowLocalhost && settings.IPAddress == kLocalAddress
                               ? std::string("localhost")
                               : settings.IPAddress;
  return "http://" + host + ":" + std::to_string(settings.Port) + "/";
}

std::string ServerUsersText(const WebServerSettings& settings) {
  return "Users: " + std::to_string(settings.Users.size());
}

std::string PublishedProfilesText(const std::vector<CProfile*>& profiles) {
  // Counts profiles that have a web server destination, whether or not they were published yet.
  // The pointers are used unchecked, so the list must hold no null.
  const auto marked = std::count_if(profiles.begin(), profiles.end(), [](const CProfile* profile) {
    return profile->GetServerDest() != nullptr;
  });
  return "Profiles marked for publishing: " + std::to_string(marked) + " of " +
         std::to_string(profiles.size());
}

std::vector<std::string> ServerAddressList(std::vector<std::string> machineAddresses) {
  machineAddresses.emplace_back(kLocalAddress);
  std::sort(machineAddresses.begin(), machineAddresses.end());
  machineAddresses.erase(std::unique(machineAddresses.begin(), machineAddresses.end()),
                         machineAddresses.end());
  return machineAddresses;
}

std::size_t FindServerAddress(const std::vector<std::string>& list, std::string_view stored) {
  const auto found = std::find(list.begin(), list.end(), stored);
  // An address that isn't in the list gives 0, the same as a match on the first entry. With a list
  // from ServerAddressList that position always exists, because the local address is in it.
  return found == list.end() ? 0 : static_cast<std::size_t>(found - list.begin());
}

ServerPageCheck CheckServerSettingsPage(std::string_view portText, bool external,
                                        std::string_view url) {
  int64_t port = 0;
  // The port is checked for an external server as well. "80a", "-5" and an empty text are not
  // integers, while "70000" consists of digits and gets the range message instead.
  const std::string portTrimmed = TrimCopy(portText);
  // More digits than a port can have are out of range, not a parse failure.
  const bool digits =
      !portTrimmed.empty() && std::all_of(portTrimmed.begin(), portTrimmed.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return Problem("Enter an integer.", ServerPageField::Port);
  // The length is tested first, so a very long row of digits is refused without being converted.
  if (portTrimmed.size() > 6 || !TryFastAtoi64(portTrimmed, port) || port < 1 || port > 65535) {
    return Problem("Enter an integer between 1 and 65535.", ServerPageField::Port);
  }
  if (!external) return std::nullopt;
  const std::string trimmed = TrimCopy(url);
  // A scheme with nothing behind it counts as no URL.
  if (trimmed.empty() || StrICmpAscii(trimmed, "http://") == 0 ||
      StrICmpAscii(trimmed, "https://") == 0) {
    return Problem("Please enter URL of reports on the external web server", ServerPageField::Url);
  }
  const std::size_t scheme = trimmed.find("://");
  if (scheme != std::string::npos) {
    const std::string_view name = std::string_view(trimmed).substr(0, scheme);
    if (StrICmpAscii(name, "http") != 0 && StrICmpAscii(name, "https") != 0) {
      return Problem("You can use http:// and https:// protocols only in the report URL",
                     ServerPageField::Url);
    }
  }
  return std::nullopt;
}

ServerPageCheck CheckServerPasswordEntries(std::string_view password,
                                           std::string_view confirmation) {
  // Emptiness is tested before validity so that a blank field gets its own message. Unlike user
  // names, the password is not trimmed, and the confirmation must equal it exactly, case included.
  if (password.empty()) return Problem(kEnterPassword, ServerPageField::Password);
  if (!IsValidServerPassword(password)) {
    return Problem(kInvalidPassword, ServerPageField::Password);
  }
  if (confirmation.empty()) return Problem(kEnterConfirmation, ServerPageField::Confirmation);
  if (confirmation != password) {
    return Problem(kConfirmationDiffers, ServerPageField::Confirmation);
  }
  return std::nullopt;
}

ServerPageCheck CheckNewServerUser(const WebServerSettings& settings, std::string_view name,
                                   int32_t kind, std::string_view password,
                                   std::string_view confirmation) {
  const std::string trimmed = TrimCopy(name);
  if (trimmed.empty()) return Problem(kEnterUserName, ServerPageField::UserName);
  // For this kind a non-empty name is enough: the character, duplicate and password checks below
  // are passed over.
  if (kind == CServerUser::kWindows) return std::nullopt;
  if (!IsValidServerUserName(trimmed)) {
    return Problem(kInvalidUserName, ServerPageField::UserName);
  }
  // Index 0 is a hit, so the test has to be >= 0. The trimmed name is looked up, so blanks around
  // it can't hide a duplicate.
  if (FindServerUser(settings, trimmed) >= 0) {
    return Problem(kUserExists, ServerPageField::UserName);
  }
  return CheckServerPasswordEntries(password, confirmation);
}

// Takes no settings and so makes no duplicate check; otherwise the order is that of
// CheckNewServerUser, with name problems reported before password problems.
ServerPageCheck CheckFirstServerUser(std::string_view name, std::string_view password,
                                     std::string_view confirmation) {
  const std::string trimmed = TrimCopy(name);
  if (trimmed.empty()) return Problem(kEnterUserName, ServerPageField::UserName);
  if (!IsValidServerUserName(trimmed)) {
    return Problem(kInvalidUserName, ServerPageField::UserName);
  }
  return CheckServerPasswordEntries(password, confirmation);
}

std::vector<ServerUserEntry> ServerUserEntries(const WebServerSettings& settings) {
  std::vector<ServerUserEntry> entries;
  for (std::size_t i = 0; i < settings.Users.size(); ++i) {
    // The index is noted before sorting, since afterwards an entry's place no longer tells which
    // user it stands for.
    entries.push_back({settings.Users[i].Name, static_cast<int32_t>(i)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return LessNoCase(a.name, b.name); });
  return entries;
}

void RemoveServerUserEntry(std::vector<ServerUserEntry>& entries, std::size_t position) {
  if (position >= entries.size()) return;
  // Kept before the erase, which destroys the entry. Users behind the removed one move down by
  // one: with indexes 2, 0, 1, removing position 1 leaves 2 and 1, which become 1 and 0. The
  // entries stay right only if the caller also erases that user from settings.Users.
  const int32_t removed = entries[position].userIndex;
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
  for (ServerUserEntry& entry : entries) {
    if (entry.userIndex > removed) --entry.userIndex;
  }
}

std::vector<ProfileUserEntry> ProfileUserEntries(const WebServerSettings& settings,
                                                 std::string_view userList) {
  // Blanks around the list and around each name make the search match whole words, so "ann" isn't
  // ticked because of "anna".
  const std::string folded = " " + FoldCase(userList) + " ";
  std::vector<ProfileUserEntry> entries;
  for (std::size_t i = 0; i < settings.Users.size(); ++i) {
    const CServerUser& user = settings.Users[i];
    ProfileUserEntry entry;
    entry.userIndex = static_cast<int32_t>(i);
    // Such a user can view the profile whatever the list says, so the entry is shown ticked and
    // can't be changed.
    if (user.bAllProfiles) {
      entry.text = user.Name + " (can access all profiles)";
      entry.ticked = true;
      entry.enabled = false;
    } else {
      entry.text = user.Name;
      entry.ticked = folded.find(" " + FoldCase(user.Name) + " ") != std::string::npos;
    }
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return LessNoCase(a.text, b.text); });
  return entries;
}

// The way back from ProfileUserEntries to the blank-separated text. Names come in the order of the
// entries and in the spelling of the settings, so "BOB" in the old list may return as "Bob". Names
// in the old list that match no user have no entry and drop out.
std::string ProfileUserList(const WebServerSettings& settings,
                            const std::vector<ProfileUserEntry>& entries) {
  std::string list;
  for (const ProfileUserEntry& entry : entries) {
    if (!entry.ticked || entry.userIndex < 0 ||
        static_cast<std::size_t>(entry.userIndex) >= settings.Users.size()) {
      continue;
    }
    const CServerUser& user = settings.Users[static_cast<std::size_t>(entry.userIndex)];
    // Ticked only for show; access through bAllProfiles doesn't need the name in the list.
    if (user.bAllProfiles) continue;
    if (!list.empty()) list += ' ';
    list += user.Name;
  }
  return list;
}

}  // namespace qvx
