/*
 * Loads and saves the web server's settings with their users, makes and checks password hashes,
 * and puts users' access rights into the profiles. Reading takes values from the parsed INI
 * content but finds the users by a separate scan of the section headers in the same text. Writing
 * builds the whole content anew from the settings record; SaveWebServerSettings adds the folder
 * and the exclusive lock, which WriteWebServerConfig does not take itself. A password check
 * chooses its method by the form of the stored hash. Access rights are kept in the profiles' own
 * files, so saving the settings does not save them.
 */
#include "app/core/web/WebServerConfig.h"

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/options/PasswordScrambler.h"
#include "foundation/text/Sha1.h"
#include "foundation/text/TextUtils.h"
#include "platform/FileLock.h"
#include "platform/WholeFile.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

constexpr char kCommonSection[] = "Common";
constexpr char kUserPrefix[] = "User:";
constexpr char kWinUserPrefix[] = "WinUser:";
constexpr char kYescryptPrefix[] = "$y$";
// A SHA-1 digest has 20 bytes, written as two hex digits each.
constexpr std::size_t kLegacyHashSize = 40;

// Put at the top of every written file. The ';' seen there before each line is not part of these
// strings.
const char* const kCommentLines[] = {
    "Passwords of users may be stored as hashes or as plain text. When passwords are",
    "entered in the program GUI, they are always stored as hashes. Plain-text passwords",
    "may be useful if you need to generate this file automatically using an external script.",
    "To set a plain-text password, use the \"Password\" key instead of the \"PasswordHash\"",
    "one, for example:",
    "Password=hiddenphrase",
};

// Plain byte ranges keep the test independent of the locale and refuse every byte of a non-ASCII
// UTF-8 letter. Brackets, '=' and line ends are refused too, so an accepted name cannot break the
// "[User:NAME]" header it is written into.
bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

// Compares without stopping at the first difference, so the time taken does not tell how much
// of a guess was right. The length of the stored text is not hidden.
bool ConstantTimeEquals(std::string_view given, std::string_view stored) {
  // A size difference is recorded at once because the loop covers the stored size only: for stored
  // "abc" and given "abcd" all three compared bytes match, and only this start value makes the
  // result false.
  unsigned char diff = given.size() == stored.size() ? 0 : 1;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Zero bytes stand in once the given text has ended, so a short guess runs through as many
    // rounds as a long one.
    const char g = i < given.size() ? given[i] : '\0';
    diff |= static_cast<unsigned char>(g ^ stored[i]);
  }
  return diff == 0;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsLegacyHash(std::string_view hash) {
  if (hash.size() != kLegacyHashSize) return false;
  for (const char c : hash) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

// LegacyServerPasswordHash gives upper-case digits and the comparison is by exact byte, so a
// stored lower-case hash is raised first.
std::string UpperCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// crypt_r of the password with setting (a fresh salt or a stored hash); empty on failure. The
// library's work area is large, so it lives on the heap and is wiped afterwards.
std::string CryptWith(std::string_view password, const char* setting) {
  // crypt_r takes a C string and would stop at the NUL, so "abc" followed by a NUL and more text
  // would hash like "abc" alone.
  if (password.find('\0') != std::string_view::npos) return {};
  const std::string phrase(password);
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* result = crypt_r(phrase.c_str(), setting, data.get());
  // The library reports failure as a null pointer or as a text starting with '*'; asking for '$'
  // turns both into an empty result. The copy must be made before the wipe below, as the result
  // points into the work area.
  std::string hash = result != nullptr && result[0] == '$' ? std::string(result) : std::string();
  explicit_bzero(data.get(), sizeof(crypt_data));
  return hash;
}

// The section names of INI text in the order first met, as CIniFile::ParseText reads them,
// also of sections without values (which the INI content leaves out): a Windows user's
// section may well hold nothing.
std::vector<std::string> SectionNamesOf(std::string_view text) {
  // Without a NUL, find gives npos and the whole text stays.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> names;
  while (!text.empty()) {
    // Either byte ends a line, so CR LF leaves an empty line between the two, which the blank-line
    // test skips.
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    const std::string_view name = line.substr(1, line.size() - 2);
    // A header that occurs twice gives one name and so one user. The comparison is exact:
    // "User:anna" and "User:Anna" stay two sections.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
  return names;
}

// An unchanged profile counts as success and its file is not touched. The list is already changed
// in memory when this runs, so a failed save leaves the profile ahead of its file.
bool SaveIfChanged(bool changed, CProfile& profile) { return !changed || SaveProfileFile(profile); }

}  // namespace

std::string ReadWebUsersSalt(const CIniFile& commonCfg) {
  const std::string salt = commonCfg.GetValue(kPasswordKeysSection, kWebUsersSaltKey, "");
  return salt.empty() ? std::string(kDefaultWebUsersSalt) : salt;
}

std::string LoadWebUsersSalt() {
  CIniFile ini(GetDataFilePath(kCommonCfgName));
  (void)ini.ReadFile();
  return ReadWebUsersSalt(ini);
}

bool IsValidServerUserName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!IsNameByte(c)) return false;
  }
  return true;
}

bool IsValidServerPassword(std::string_view password) { return IsValidServerUserName(password); }

std::string HashServerPassword(std::string_view password) {
  // Holds prefix, cost and salt. They become the start of the finished hash, so a later check
  // needs nothing beside the stored text.
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null random source makes the library take its bytes from the system's generator.
  if (crypt_gensalt_rn(kYescryptPrefix, 0, nullptr, 0, setting, sizeof setting) == nullptr) {
    return {};
  }
  return CryptWith(password, setting);
}

std::string LegacyServerPasswordHash(std::string_view password, std::string_view salt) {
  Sha1Hasher hasher;
  // The order password, then salt is part of the stored form; swapping the two updates would make
  // every existing older hash fail.
  hasher.Update(password.size(), password.data());
  hasher.Update(salt.size(), salt.data());
  hasher.Final();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(kLegacyHashSize);
  for (const uint8_t byte : hasher.digest) {
    // High half first: byte 0x3F becomes "3F".
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

bool VerifyServerPassword(std::string_view password, const CServerUser& user,
                          std::string_view salt) {
  const std::string& stored = user.PasswordHash;
  if (!stored.empty()) {
    if (StartsWith(stored, kYescryptPrefix)) {
      // The stored hash serves as the setting: crypt_r takes cost and salt from its front, so the
      // right password gives back the whole stored text.
      const std::string computed = CryptWith(password, stored.c_str());
      return !computed.empty() && ConstantTimeEquals(computed, stored);
    }
    if (IsLegacyHash(stored)) {
      return ConstantTimeEquals(LegacyServerPasswordHash(password, salt), UpperCopy(stored));
    }
    // A hash of unknown form does not fall back to the plain password.
    return false;
  }
  // Without this test an empty guess would equal an empty stored password.
  if (user.Password.empty()) return false;
  return ConstantTimeEquals(password, user.Password);
}

// Reads Common.cfg on each call, even when the stored hash needs no salt. For repeated checks,
// load the salt once and use the other form.
bool VerifyServerPassword(std::string_view password, const CServerUser& user) {
  return VerifyServerPassword(password, user, LoadWebUsersSalt());
}

// The index holds only until Users changes. A Windows user can be the match as well, so look at
// Kind where it matters.
int32_t FindServerUser(const WebServerSettings& settings, std::string_view name) {
  const std::string wanted = TrimCopy(name);
  if (wanted.empty()) return -1;
  for (std::size_t i = 0; i < settings.Users.size(); ++i) {
    if (EqualsNoCase(settings.Users[i].Name, wanted)) return static_cast<int32_t>(i);
  }
  return -1;
}

bool ReadWebServerConfig(WebServerSettings& settings, const std::string& path) {
  std::string text;
  std::error_code ec;
  (void)platform::ReadWholeFile(path, text, ec);  // a missing or unreadable file gives defaults
  // The text is parsed here instead of letting the INI object read the file, so that the values
  // and the section scan below come from the same bytes.
  CIniFile ini(path);
  ini.ParseText(text);
  const WebServerSettings defaults;
  settings.IPAddress = ini.GetValue(kCommonSection, "IPAddress", defaults.IPAddress);
  settings.Port = ini.GetValueI(kCommonSection, "Port", defaults.Port);
  settings.ShowLocalhost =
      ini.GetValueI(kCommonSection, "ShowLocalhost", defaults.ShowLocalhost ? 1 : 0) > 0;
  settings.IISMode = ini.GetValueI(kCommonSection, "IISMode", 0) > 0;
  settings.AuthenticationMode =
      ini.GetValueI(kCommonSection, "AuthenticationMode", defaults.AuthenticationMode);
  settings.IISURL = ini.GetValue(kCommonSection, "IISURL", defaults.IISURL);

  // Cleared first, so reading again into the same record replaces the users instead of adding to
  // them.
  settings.Users.clear();
  for (const std::string& section : SectionNamesOf(text)) {
    CServerUser user;
    if (StartsWith(section, kUserPrefix)) {
      // Only the name is trimmed; the values are looked up under the section's full name. "[User:
      // anna]" gives the user "anna" with the values of "User: anna", and is written back as
      // "[User:anna]".
      user.Name = TrimCopy(std::string_view(section).substr(std::strlen(kUserPrefix)));
      if (!IsValidServerUserName(user.Name)) continue;
      user.Kind = CServerUser::kLoginForm;
      user.bAllProfiles = ini.GetValueI(section, "bAllProfiles", 0) > 0;
      user.PasswordHash = ini.GetValue(section, "PasswordHash", "");
      if (user.PasswordHash.empty()) user.Password = ini.GetValue(section, "Password", "");
    } else if (StartsWith(section, kWinUserPrefix)) {
      user.Name = TrimCopy(std::string_view(section).substr(std::strlen(kWinUserPrefix)));
      user.Kind = CServerUser::kWindows;
      user.bAllProfiles = true;
    } else {
      continue;
    }
    settings.Users.push_back(std::move(user));
  }
  return true;
}

bool WriteWebServerConfig(const WebServerSettings& settings, const std::string& path,
                          PlainPasswords plain) {
  // Starts from empty content, not from the old file, so sections and keys that the record does
  // not hold are gone after a write.
  CIniFile ini(path);
  for (const char* line : kCommentLines) ini.headerComments.emplace_back(line);
  ini.SetValue(kCommonSection, "IPAddress", settings.IPAddress);
  ini.SetValueI(kCommonSection, "ShowLocalhost", settings.ShowLocalhost ? 1 : 0);
  ini.SetValueI(kCommonSection, "Port", settings.Port);
  ini.SetValueI(kCommonSection, "IISMode", settings.IISMode ? 1 : 0);
  ini.SetValue(kCommonSection, "IISURL", settings.IISURL);
  ini.SetValueI(kCommonSection, "AuthenticationMode", settings.AuthenticationMode);

  for (const CServerUser& user : settings.Users) {
    if (user.Kind == CServerUser::kWindows) {
      // The value is fixed, but it must be written: a section without values has no place in the
      // INI content, and the user would be lost.
      ini.SetValueI(kWinUserPrefix + user.Name, "bAllProfiles", 1);
      continue;
    }
    const std::string section = kUserPrefix + user.Name;
    if (plain == PlainPasswords::Keep && user.PasswordHash.empty() && !user.Password.empty()) {
      ini.SetValue(section, "Password", user.Password);
      ini.SetValueI(section, "bAllProfiles", user.bAllProfiles ? 1 : 0);
      continue;
    }
    // A user with neither hash nor password gets an empty PasswordHash, which reads back as no
    // password and lets nobody in.
    std::string hash = user.PasswordHash;
    if (hash.empty() && !user.Password.empty()) {
      hash = HashServerPassword(user.Password);
      // Writing no hash would lose the password.
      if (hash.empty()) return false;
    }
    ini.SetValue(section, "PasswordHash", hash);
    ini.SetValueI(section, "bAllProfiles", user.bAllProfiles ? 1 : 0);
  }
  return ini.WriteFile(CIniFile::NewFileMode::OwnerOnly);
}

std::string GetWebServerConfigPath() { return GetDataPath("WebServer") + "WebServer.cfg"; }

// The lock needs a file of its own: the settings file is replaced by a rename, and a lock on it
// would stay with the old file.
std::string GetWebServerConfigLockPath() { return GetDataPath("WebServer") + "WebServer.cfg.lock"; }

bool LoadWebServerSettings(WebServerSettings& settings) {
  return ReadWebServerConfig(settings, GetWebServerConfigPath());
}

bool SaveWebServerSettings(const WebServerSettings& settings) {
  const std::string folder = GetDataPath("WebServer");
  // The folder must exist before locking, because the lock file lies in it too.
  if (!FolderExists(folder) && !CreateFolderPath(folder)) return false;
  platform::FileLock lock;
  std::error_code ec;
  if (!lock.Lock(GetWebServerConfigLockPath(), platform::FileLock::Mode::Exclusive,
                 platform::FileLock::Wait::Yes, ec)) {
    return false;
  }
  // Plain passwords are hashed on this path, in the file only; the caller's record keeps its
  // Password.
  return WriteWebServerConfig(settings, GetWebServerConfigPath());
}

bool SaveProfileFile(CProfile& profile) {
  if (profile.GetFilePath().empty()) return false;
  const std::string folder = GetDataPath("Profiles");
  if (!FolderExists(folder) && !CreateFolderPath(folder)) return false;
  return profile.SaveToFile(profile.GetFilePath());
}

bool ApplyUserProfileAccess(const WebServerSettings& settings, const CServerUser& user,
                            const std::vector<CProfile*>& allowed,
                            const std::vector<CProfile*>& denied) {
  bool result = true;
  // Here allowed and denied are ignored, and with an empty settings.Profiles nothing is done and
  // the result is true.
  if (user.bAllProfiles) {
    // A user who may view every profile is never left in any list.
    for (CProfile* profile : settings.Profiles) {
      if (!SaveIfChanged(profile->RemoveServerUser(user.Name), *profile)) result = false;
    }
    return result;
  }
  for (CProfile* profile : allowed) {
    if (!SaveIfChanged(profile->AddServerUser(user.Name), *profile)) result = false;
  }
  // Runs after the additions, so a profile given in both lists ends without the user.
  for (CProfile* profile : denied) {
    if (!SaveIfChanged(profile->RemoveServerUser(user.Name), *profile)) result = false;
  }
  return result;
}

// Needs the name only, so it also works once the user has left settings.Users. A failed save does
// not stop the loop; the remaining profiles are still cleared.
bool RemoveUserFromAllProfiles(const WebServerSettings& settings, std::string_view name) {
  bool result = true;
  for (CProfile* profile : settings.Profiles) {
    if (!SaveIfChanged(profile->RemoveServerUser(name), *profile)) result = false;
  }
  return result;
}

}  // namespace qvx
