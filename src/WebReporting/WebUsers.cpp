/*
 * Decides who may use the web reports and which published profiles a user sees. Password mode
 * looks for a login-form user and checks the password; account mode only matches the name against
 * the account entries. WebUserExists checks no password, so a sign-in has to go through
 * ValidateWebUser. A profile counts as published when both its marker and its profile file exist.
 * No state is kept between calls.
 */
#include "WebReporting/WebUsers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "WebReporting/WebDataFolder.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "platform/FileFacts.h"
#include "platform/FileLock.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

constexpr char kMarkerExtension[] = ".pubpfl";

// The entry's name is compared without regard to ASCII case. An empty name matches nobody, not
// even an entry whose own name is empty.
bool IsLoginFormUser(const CServerUser& user, std::string_view trimmedName) {
  return user.Kind == CServerUser::kLoginForm && !trimmedName.empty() &&
         StrICmpAscii(user.Name, trimmedName) == 0;
}

// Rewrites the user's entry with a new slow hash of the password, keeping every other entry
// as the file holds it now (another user's plain password stays plain). Failures are ignored:
// the sign-in stands either way.
void UpgradePasswordHash(const std::string& path, std::string_view name,
                         std::string_view password) {
  platform::FileLock lock;
  std::error_code ec;
  // The lock is taken before the settings are read, so that reading, changing and writing form one
  // step towards other holders of it.
  if (!lock.Lock(GetWebServerConfigLockPath(), platform::FileLock::Mode::Exclusive,
                 platform::FileLock::Wait::Yes, ec)) {
    return;
  }
  WebServerSettings settings;
  ReadWebServerConfig(settings, path);
  const std::string trimmed = TrimCopy(name);
  for (CServerUser& user : settings.Users) {
    if (!IsLoginFormUser(user, trimmed)) continue;
    // Another process may have changed the entry since it was checked.
    if (!VerifyServerPassword(password, user)) return;
    const std::string hash = HashServerPassword(password);
    // Without a hash the file stays as it is, which keeps the user's present password usable.
    if (hash.empty()) return;
    user.PasswordHash = hash;
    user.Password.clear();
    // The file holds password hashes: only its owner may read it.
    if (WriteWebServerConfig(settings, path, PlainPasswords::Keep))
      (void)platform::RestrictToOwner(path, ec);
    return;
  }
}

// "$y$" is the crypt prefix of yescrypt. An entry without it is rewritten at its next successful
// sign-in, so HashServerPassword has to produce this prefix, or the file would be written at every
// sign-in.
bool IsSlowHash(const CServerUser& user) { return user.PasswordHash.rfind("$y$", 0) == 0; }

}  // namespace

// The first matching entry wins and is copied out, since the settings read here end with the call.
// On false the caller's user is left untouched.
bool FindWebUser(const std::string& settingsPath, std::string_view name, CServerUser& user) {
  const std::string trimmed = TrimCopy(name);
  if (trimmed.empty()) return false;
  WebServerSettings settings;
  ReadWebServerConfig(settings, settingsPath);
  for (const CServerUser& candidate : settings.Users) {
    if (IsLoginFormUser(candidate, trimmed)) {
      user = candidate;
      return true;
    }
  }
  return false;
}

bool ValidateWebUser(int32_t mode, std::string_view name, std::string_view password) {
  const std::string trimmed = TrimCopy(name);
  if (mode == kWebAuthPassword) {
    if (!IsValidServerUserName(trimmed) || !IsValidServerPassword(password)) return false;
    const std::string path = GetWebServerConfigPath();
    CServerUser user;
    if (!FindWebUser(path, trimmed, user)) return false;
    if (!VerifyServerPassword(password, user)) return false;
    // The upgrade needs the plain password, which is known to be right only at this point.
    if (!IsSlowHash(user)) UpgradePasswordHash(path, trimmed, password);
    return true;
  }
  if (mode == kWebAuthAccount) {
    if (trimmed.empty()) return false;
    WebServerSettings settings;
    ReadWebServerConfig(settings, GetWebServerConfigPath());
    // Entry names are matched by wildcard, so one entry can admit many accounts. The password is
    // not looked at, and true says only that the name matches.
    return std::any_of(settings.Users.begin(), settings.Users.end(), [&](const CServerUser& u) {
      return u.Kind == CServerUser::kWindows && WildcardMatch(u.Name, trimmed, false);
    });
  }
  return false;
}

// The flag is cleared first, so it is false whenever the answer is false. In password mode it
// comes from the user's entry; in account mode any matching account gets all profiles.
bool WebUserExists(std::string_view name, int32_t mode, bool& allProfiles) {
  allProfiles = false;
  if (mode == kWebAuthPassword) {
    const std::string trimmed = TrimCopy(name);
    if (!IsValidServerUserName(trimmed)) return false;
    CServerUser user;
    if (!FindWebUser(GetWebServerConfigPath(), trimmed, user)) return false;
    allProfiles = user.bAllProfiles;
    return true;
  }
  if (mode == kWebAuthAccount) {
    if (!ValidateWebUser(mode, name, {})) return false;
    allProfiles = true;
    return true;
  }
  return false;
}

// The id becomes part of a file name. Refusing separators and dots keeps an id such as "../x" from
// leaving its folder. The zero character needs its own search, because the list of refused
// characters ends at its terminating zero.
bool IsUsableProfileId(std::string_view id) {
  return !id.empty() && id.find_first_of("/\\.?*:<>|") == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::string GetProfileTitle(const std::string& markerPath) {
  if (markerPath.empty()) return {};
  return ReadIniFileValue(markerPath, "Profile", "Name");
}

// Inserts the id as it is, as ProfileFilePath does; callers check it with IsUsableProfileId first.
std::string PublishedMarkerPath(std::string_view id) {
  return LocateDataFolder("WebServer") + "PublishedProfiles/" + std::string(id) + kMarkerExtension;
}

std::string ProfileFilePath(std::string_view id) {
  return LocateDataFolder("Profiles") + std::string(id) + ".pfl";
}

// Loads the whole profile to ask for one permission, so it costs a file read per call. A missing
// profile file means not allowed.
bool IsProfileUserAllowed(std::string_view id, std::string_view user) {
  const std::string path = ProfileFilePath(id);
  if (!FileExists(path)) return false;
  const COptions options{NoDataRootPreparation{}};
  CProfile profile(options, nullptr);
  profile.LoadFromFile(path);
  return profile.IsServerUserAllowed(TrimCopy(user));
}

// False means only that the user is unknown. A missing folder, or no permitted profile, gives true
// without a visit.
bool ListPublishedProfiles(
    std::string_view user, int32_t mode,
    const std::function<void(const std::string& id, const std::string& name)>& visit) {
  bool allProfiles = false;
  if (!WebUserExists(user, mode, allProfiles)) return false;
  std::vector<std::string> ids;
  std::error_code ec;
  const std::filesystem::path folder = LocateDataFolder("WebServer") + "PublishedProfiles";
  // With the error code forms a missing folder does not throw; an error midway ends the loop, and
  // the ids found so far are still listed.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() != kMarkerExtension) continue;
    std::error_code kindError;
    if (it->is_directory(kindError)) continue;
    ids.push_back(path.stem().string());
  }
  // Directory order is unspecified; sorting gives a stable order, by id and not by the name shown.
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    if (!IsUsableProfileId(id) || !FileExists(ProfileFilePath(id))) continue;
    // The profile is loaded only for users without access to all profiles.
    if (!allProfiles && !IsProfileUserAllowed(id, user)) continue;
    const std::string name = GetProfileTitle(PublishedMarkerPath(id));
    if (!name.empty()) visit(id, name);
  }
  return true;
}

// Gives 4 for an unusable id or when either file is missing, and 1 when the marker exists but
// holds no name; such a profile is also left out by ListPublishedProfiles.
int32_t GetPublishedProfileName(std::string_view id, std::string& name) {
  name.clear();
  if (!IsUsableProfileId(id) || !FileExists(ProfileFilePath(id)) ||
      !FileExists(PublishedMarkerPath(id))) {
    return 4;
  }
  name = GetProfileTitle(PublishedMarkerPath(id));
  return name.empty() ? 1 : 0;
}

}  // namespace qvx
