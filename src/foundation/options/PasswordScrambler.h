// Settings-password scrambler: passwords kept in INI settings files are stored as scrambled
// text, never as plain text. This hides them from a casual look; it is not encryption.
// Stateless; safe to call from any thread.
//
// Scrambled form: groups of two base-19 digits ('0'-'9', 'A'-'I'), one per byte: a check byte,
// then one group per password byte: "AB" scrambled with the key "ab" is "6I1F1I".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

class CIniFile;

// The three families of stored passwords; each family has a key of its own.
enum class PasswordFamily {
  Options,   // ProxyPassword, SMTPPassword, MAPIPassword of Main.cfg
  Profiles,  // FTPPassword, HTTPPassword of the log sources and destinations of profiles
  Schedule,  // AccountPassword of scheduled tasks
};

// Keys used when Common.cfg names none. Files scrambled by every earlier run used these, so
// they must never change.
inline constexpr char kDefaultOptionsPasswordKey[] = "k4vq8m2xr7tz";
inline constexpr char kDefaultProfilesPasswordKey[] = "p9dw3nf6hs";
inline constexpr char kDefaultSchedulePasswordKey[] = "j5cy1bg8le0u";

// Section of Common.cfg (in the data root) that holds the keys, one value per family:
//   [PasswordKeys]
//   Options=k4vq8m2xr7tz
//   Profiles=p9dw3nf6hs
//   Schedule=j5cy1bg8le0u
// A missing or empty value means the default key of its family.
inline constexpr char kPasswordKeysSection[] = "PasswordKeys";

// The key of each family, as every program and library that reads the same files must use.
struct PasswordKeys {
  std::string options = kDefaultOptionsPasswordKey;
  std::string profiles = kDefaultProfilesPasswordKey;
  std::string schedule = kDefaultSchedulePasswordKey;

  const std::string& For(PasswordFamily family) const;
};

// The keys named by the [PasswordKeys] section of an already read Common.cfg; defaults for
// missing or empty values.
PasswordKeys ReadPasswordKeys(const CIniFile& commonCfg);
// The same, read from the data root's Common.cfg; defaults when it cannot be read.
PasswordKeys LoadPasswordKeys();

// The two-character base-19 group of a byte: 0 gives "00", 18 "0I", 19 "10", 255 "D8".
std::string EncodeBase19Byte(uint8_t value);
// The byte value of the first two characters (fewer when the text is shorter). Characters
// other than '0'-'9' and 'A'-'I' are skipped; the result is taken modulo 256.
uint8_t DecodeBase19Byte(std::string_view text);

// The scrambled form of the password (2n + 2 characters for n bytes; "" for ""). The same
// password and key always give the same text. An empty key scrambles with zero key bytes.
std::string ScrambleConfigPassword(std::string_view plain, std::string_view key);
// The password back from its scrambled form (white space around it is ignored). "" when the
// text is empty, damaged or made with another key (its check byte does not match); callers
// treat that as no password.
std::string UnscrambleConfigPassword(std::string_view scrambled, std::string_view key);

}  // namespace qvx
