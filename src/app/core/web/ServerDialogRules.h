// What the web server dialogs show and check, without their windows: the server line and the
// report address, the counts, the address list of the settings page, the checks of the settings,
// user, password and first-user pages, and the entries of the users list and of the profile
// users page. Plain functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/web/WebServerConfig.h"

namespace qvx {

class CProfile;

inline constexpr char kWebServerCaption[] = "Web Server";
inline constexpr char kWebServerSettingsTitle[] = "Web Server Settings";
inline constexpr char kWebServerHelpTopic[] = "web_server_general.htm";
inline constexpr char kExternalServerHelpTopic[] = "web_server_iissetup.htm";
inline constexpr char kCannotUpdateServerOptions[] = "Cannot update server options";
inline constexpr char kCannotUpdateProfileProperties[] = "Cannot update profile properties";
inline constexpr char kCannotApplyServerOptions[] =
    "Cannot update server options. You can stop and restart the server to apply the options.";
inline constexpr char kLocalAddress[] = "127.0.0.1";

// "Server: built-in web server" or "Server: external web server".
std::string ServerKindText(const WebServerSettings& settings);
// The first-user page's line: the same with the built-in server's state in parentheses.
enum class ServerState { Stopped, Running, NotInstalled };
std::string WizardServerKindText(const WebServerSettings& settings, ServerState state);
// The server's base address. External server: IISURL with "http://" in front unless it starts
// with "http://" or "https://" (any case), and a '/' at the end when missing. Built-in server:
// "http://HOST:PORT/", HOST "localhost" with ShowLocalhost when the address is exactly
// "127.0.0.1", else the address.
std::string ServerBaseUrl(const WebServerSettings& settings);
// "Users: N".
std::string ServerUsersText(const WebServerSettings& settings);
// "Profiles marked for publishing: N of M": N the profiles with a web-server destination.
std::string PublishedProfilesText(const std::vector<CProfile*>& profiles);

// The settings page's addresses: "127.0.0.1" and the machine's addresses, sorted, each once.
std::vector<std::string> ServerAddressList(std::vector<std::string> machineAddresses);
// The entry to select for a stored address: its position when the list holds it, else 0.
std::size_t FindServerAddress(const std::vector<std::string>& list, std::string_view stored);

// A page check that failed: the message to show and the control that gets the focus.
enum class ServerPageField { None, Port, Url, UserName, Password, Confirmation };
struct ServerPageProblem {
  std::string message;
  ServerPageField field = ServerPageField::None;
  bool operator==(const ServerPageProblem&) const = default;
};
using ServerPageCheck = std::optional<ServerPageProblem>;

// The settings page when accepted: the port text is an integer from 1 to 65535 (checked with
// either server kind, so a hand-edited port never passes hidden); with the external server the
// trimmed URL is neither empty nor only a scheme, and a scheme it names is http or https.
ServerPageCheck CheckServerSettingsPage(std::string_view portText, bool external,
                                        std::string_view url);
// The password and its confirmation (the password page, and the user and first-user pages after
// their name checks).
ServerPageCheck CheckServerPasswordEntries(std::string_view password,
                                           std::string_view confirmation);
// The user page when adding, name trimmed first: the name is given, and for a login-form user
// valid and not yet taken (any letter case, either kind), with valid matching passwords. A user
// of the web server's sign-in needs only a name.
ServerPageCheck CheckNewServerUser(const WebServerSettings& settings, std::string_view name,
                                   int32_t kind, std::string_view password,
                                   std::string_view confirmation);
// The first-user page's entries: a valid name and valid matching passwords.
ServerPageCheck CheckFirstServerUser(std::string_view name, std::string_view password,
                                     std::string_view confirmation);

// One entry of the users list: the user's name and its index in settings.Users.
struct ServerUserEntry {
  std::string name;
  int32_t userIndex = 0;
  bool operator==(const ServerUserEntry&) const = default;
};
// The users list, sorted by name (ASCII case ignored).
std::vector<ServerUserEntry> ServerUserEntries(const WebServerSettings& settings);
// Takes the entry at position out after its user was taken out of Users: every entry whose
// index was above the removed one moves down by one, so each still names its user.
void RemoveServerUserEntry(std::vector<ServerUserEntry>& entries, std::size_t position);

// One entry of the profile users page.
struct ProfileUserEntry {
  std::string text;
  bool ticked = false;
  bool enabled = true;
  int32_t userIndex = 0;
  bool operator==(const ProfileUserEntry&) const = default;
};
// The users of the settings for a profile's user list (blank-separated names): an all-profiles
// user as "NAME (can access all profiles)", ticked and disabled; any other ticked when the list
// names it (ASCII case ignored). Sorted by text.
std::vector<ProfileUserEntry> ProfileUserEntries(const WebServerSettings& settings,
                                                 std::string_view userList);
// The user list the entries give: the names of the ticked users without all-profiles access, in
// entry order, separated by single blanks.
std::string ProfileUserList(const WebServerSettings& settings,
                            const std::vector<ProfileUserEntry>& entries);

}  // namespace qvx
