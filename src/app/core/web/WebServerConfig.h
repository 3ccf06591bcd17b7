// The web-server settings file WebServer.cfg with its web users, their password hashes, and the
// writing of one user's access rights into the profiles. The settings records are plain values;
// the functions keep no state and may be called from any thread (each file is replaced whole).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

class CIniFile;
class CProfile;

// One web user.
struct CServerUser {
  static constexpr int32_t kLoginForm = 0;  // signs in with name and password
  static constexpr int32_t kWindows = 1;    // an account pattern ("DOMAIN\*"), no password

  // Login-form users: Latin letters, digits, '.', '-' and '_' only. Windows users: the account
  // as domain, '\' and user name, wildcards allowed.
  std::string Name;
  // The stored password hash (forms: see VerifyServerPassword), or empty.
  std::string PasswordHash;
  // A plain password read from a section without a hash; never written back as such.
  std::string Password;
  int32_t Kind = kLoginForm;
  // May view every published profile; always true for a Windows user read from the file.
  bool bAllProfiles = false;
};

// The contents of WebServer.cfg, plus the profile list that access rights are written into.
struct WebServerSettings {
  std::string IPAddress = "127.0.0.1";
  int32_t Port = 9991;
  // Report URLs name the host "localhost" when IPAddress is exactly "127.0.0.1".
  bool ShowLocalhost = true;
  bool IISMode = false;
  // 0: login form against the login-form users; 1: the signed-in system account against the
  // Windows users.
  int32_t AuthenticationMode = 0;
  std::string IISURL;
  std::vector<CServerUser> Users;
  // Every profile of the program, neither owned nor stored: the profiles must outlive the
  // settings' use. Empty except where access rights are edited.
  std::vector<CProfile*> Profiles;
};

// Section of Common.cfg (in the data root) and key of the web-user salt, beside the settings
// password keys:
//   [PasswordKeys]
//   WebUsers=Vq7mK2xT9
// The older password hashes are SHA-1 over the password followed by this salt. A missing or
// empty value means kDefaultWebUsersSalt; changing it invalidates the older hashes only.
inline constexpr char kWebUsersSaltKey[] = "WebUsers";
inline constexpr char kDefaultWebUsersSalt[] = "Vq7mK2xT9";

// The salt named by Common.cfg's [PasswordKeys] WebUsers (already read, or read from the data
// root); the default when the value is missing or empty or the file cannot be read.
std::string ReadWebUsersSalt(const CIniFile& commonCfg);
std::string LoadWebUsersSalt();

// True when the text is not empty and every byte is 'A'-'Z', 'a'-'z', '0'-'9', '-', '.' or '_'.
// Nothing is trimmed.
bool IsValidServerUserName(std::string_view name);
bool IsValidServerPassword(std::string_view password);

// A new yescrypt hash of the password ("$y$j9T$<salt>$<hash>", a fresh random salt each call,
// the library's default cost). Empty when no hash can be made (a password holding a NUL byte,
// no memory).
std::string HashServerPassword(std::string_view password);
// The older hash form: 40 upper-case hex digits of SHA-1 over the password and then salt.
std::string LegacyServerPasswordHash(std::string_view password, std::string_view salt);
// True when the password is the user's. PasswordHash, when not empty, is either a yescrypt hash
// ("$y$...") or the older form (40 hex digits, either case, with salt); any other text accepts
// nothing. Without a hash the plain Password is compared; a user with neither accepts nothing,
// so an entry without a password never lets anyone in. Comparisons take the same time wherever
// the texts differ. The two-argument form takes the salt from the data root's Common.cfg.
bool VerifyServerPassword(std::string_view password, const CServerUser& user,
                          std::string_view salt);
bool VerifyServerPassword(std::string_view password, const CServerUser& user);

// Index in Users of the first user whose name equals the trimmed name, ASCII case ignored
// (Windows and login-form users alike); -1 when none or when the trimmed name is empty.
int32_t FindServerUser(const WebServerSettings& settings, std::string_view name);

// The file, written whole with CR LF line ends:
//   ;Passwords of users may be stored as hashes or as plain text. When passwords are
//   ;... (six comment lines, ending with "Password=hiddenphrase")
//   [Common]
//   IPAddress=127.0.0.1
//   ShowLocalhost=1
//   Port=9991
//   IISMode=0
//   IISURL=
//   AuthenticationMode=0
//   [User:anna]
//   PasswordHash=$y$j9T$...
//   bAllProfiles=0
//   [WinUser:OFFICE\*]
//   bAllProfiles=1
// Reading: a missing or unreadable file, or a missing key, gives the defaults above; numbers
// are read as decimal text (no number: 0), booleans true when above 0. A section "User:NAME"
// is a login-form user named by NAME trimmed, skipped when that breaks the user-name rule; it
// takes PasswordHash when not empty, else the plain Password. "WinUser:NAME" is a Windows user
// (name trimmed, not checked; bAllProfiles always true). Other sections and keys are ignored.

// Replaces every stored field and the user list by the file's contents (Profiles stay).
// Always true.
bool ReadWebServerConfig(WebServerSettings& settings, const std::string& path);
// Writes the file (new files mode 0600, as it holds password hashes or plain passwords) through
// a temporary file renamed over the old one. A user's plain Password is written as a fresh
// HashServerPassword under PasswordHash; no Password key is written. Two users of one kind and
// exactly one name become one section holding the later user's values. False when a hash
// cannot be made or the file cannot be written; the old file then stays as it was. With
// PlainPasswords::Keep a plain Password is written as it is under Password instead, so that
// rewriting one user's entry leaves the others as they were.
enum class PlainPasswords { Hash, Keep };
bool WriteWebServerConfig(const WebServerSettings& settings, const std::string& path,
                          PlainPasswords plain = PlainPasswords::Hash);

// The data root's "WebServer/WebServer.cfg" and its lock file, which every writer of the file
// holds (flock, exclusive) while it writes, so that no update of another program is lost.
std::string GetWebServerConfigPath();
std::string GetWebServerConfigLockPath();
// ReadWebServerConfig of the data root's file; true.
bool LoadWebServerSettings(WebServerSettings& settings);
// Makes the data root's "WebServer" folder when missing, then writes the file under its lock.
// False when the folder or the lock cannot be made or the write fails.
bool SaveWebServerSettings(const WebServerSettings& settings);

// Saves the profile to its own file, making the data root's "Profiles" folder when missing.
// False when the profile has no file path (it was never saved) or the save fails.
bool SaveProfileFile(CProfile& profile);

// Writes one user's access rights into the profiles. A user with bAllProfiles is taken out of
// the user list of every profile of settings.Profiles; otherwise the user is added to each
// profile of allowed and taken out of each of denied. Every profile whose list changed is saved
// (SaveProfileFile), also after a failure; false when any save failed. The profiles must
// outlive the call.
bool ApplyUserProfileAccess(const WebServerSettings& settings, const CServerUser& user,
                            const std::vector<CProfile*>& allowed,
                            const std::vector<CProfile*>& denied);
// Takes a deleted user's name out of every profile of settings.Profiles, saving each changed
// one; false when any save failed.
bool RemoveUserFromAllProfiles(const WebServerSettings& settings, std::string_view name);

}  // namespace qvx
