// The web users of WebServer.cfg as the web-reporting library checks them, and the published
// profiles each may see. Every call reads the files afresh; no state. Safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/core/web/WebServerConfig.h"

namespace qvx {

// Authentication modes of the library's exports.
inline constexpr int32_t kWebAuthPassword = 0;  // name and password against WebServer.cfg
inline constexpr int32_t kWebAuthAccount = 1;   // an account the web server authenticated

// The login-form user of the settings file whose name equals the trimmed name, ASCII case
// ignored; false for an empty name or none.
bool FindWebUser(const std::string& settingsPath, std::string_view name, CServerUser& user);

// Mode 0: the trimmed name and the password must pass the user-name and password rules and
// match the user's stored hash or plain password. A sign-in accepted through the older hash
// form or a plain password rewrites that user's entry with a new slow hash (under the file's
// lock, re-reading the file first); a rewrite that fails (a read-only data root) still lets the
// user in. Mode 1: the name matches a Windows-account pattern ('*', '?', ASCII case ignored);
// no password is checked. Other modes accept nobody.
bool ValidateWebUser(int32_t mode, std::string_view name, std::string_view password);

// Whether the user is known under the mode, and whether it may see every published profile
// (always for mode 1).
bool WebUserExists(std::string_view name, int32_t mode, bool& allProfiles);

// True when the profile id can name files: not empty and without '/', '\', '.', '?', '*', ':',
// '<', '>' or '|'.
bool IsUsableProfileId(std::string_view id);

// The "Name" of a published-profile marker's [Profile] section; empty when missing.
std::string GetProfileTitle(const std::string& markerPath);

// The data root's marker and profile file of an id (the id must be usable).
std::string PublishedMarkerPath(std::string_view id);
std::string ProfileFilePath(std::string_view id);

// Whether the user (not an all-profiles user) is listed by the profile file's web-server
// destination; false when the file cannot be read.
bool IsProfileUserAllowed(std::string_view id, std::string_view user);

// Lists the published profiles the user may see, in file-name byte order: each marker whose
// id is usable, whose profile file exists, which the user may see and which has a display name.
// False when the user is unknown under the mode.
bool ListPublishedProfiles(
    std::string_view user, int32_t mode,
    const std::function<void(const std::string& id, const std::string& name)>& visit);

// The display name of a published profile: 0 with the name, 4 for an unusable id or a missing
// marker or profile file, 1 for an empty display name.
int32_t GetPublishedProfileName(std::string_view id, std::string& name);

}  // namespace qvx
