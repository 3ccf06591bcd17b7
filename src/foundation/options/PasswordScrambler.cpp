/*
 * Turns settings passwords into base-19 text and back, and finds the key for each password family.
 * The keys come from Common.cfg or fall back to built-in defaults, and For picks one of them.
 * Scrambling shifts each byte by 128, adds the key byte and the position, and puts a check group
 * in front. Unscrambling undoes this in reverse, so the two loops must change together; their sums
 * wrap at 256.
 */
#include "foundation/options/PasswordScrambler.h"

#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

char Base19Digit(int value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

// The key repeats along the password: with a two-byte key, index 3 uses key[1]. The empty case
// also keeps the modulo from dividing by zero.
uint8_t KeyByte(std::string_view key, std::size_t index) {
  return key.empty() ? 0 : static_cast<uint8_t>(key[index % key.size()]);
}

std::string KeyOrDefault(const CIniFile& ini, std::string_view name, const char* fallback) {
  std::string value = ini.GetValue(kPasswordKeysSection, name, "");
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

const std::string& PasswordKeys::For(PasswordFamily family) const {
  switch (family) {
    case PasswordFamily::Profiles:
      return profiles;
    case PasswordFamily::Schedule:
      return schedule;
    case PasswordFamily::Options:
      break;
  }
  return options;
}

PasswordKeys ReadPasswordKeys(const CIniFile& commonCfg) {
  PasswordKeys keys;
  keys.options = KeyOrDefault(commonCfg, "Options", kDefaultOptionsPasswordKey);
  keys.profiles = KeyOrDefault(commonCfg, "Profiles", kDefaultProfilesPasswordKey);
  keys.schedule = KeyOrDefault(commonCfg, "Schedule", kDefaultSchedulePasswordKey);
  return keys;
}

PasswordKeys LoadPasswordKeys() {
  CIniFile ini(GetDataFilePath(kCommonCfgName));
  ini.ReadFile();  // a missing file reads as empty: the default keys
  return ReadPasswordKeys(ini);
}

std::string EncodeBase19Byte(uint8_t value) {
  return {Base19Digit(value / 19), Base19Digit(value % 19)};
}

// A skipped character adds no digit, so "x5" gives 5. "D8" is 13 * 19 + 8 = 255; "II" is 360 and
// wraps to 104.
uint8_t DecodeBase19Byte(std::string_view text) {
  unsigned value = 0;
  for (std::size_t i = 0; i < 2 && i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = value * 19 + static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'I') {
      value = value * 19 + static_cast<unsigned>(c - 'A' + 10);
    }
  }
  return static_cast<uint8_t>(value);
}

std::string ScrambleConfigPassword(std::string_view plain, std::string_view key) {
  if (plain.empty()) return {};
  uint8_t sum = 0;
  std::string groups;
  groups.reserve(plain.size() * 2);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const uint8_t index = static_cast<uint8_t>(i);
    const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(plain[i]) + 128);
    // The check sum leaves the key out, so unscrambling can compare it only after taking the key
    // off.
    sum = static_cast<uint8_t>(sum + c + index);
    groups += EncodeBase19Byte(static_cast<uint8_t>(c + KeyByte(key, i) + index));
  }
  return EncodeBase19Byte(sum) + groups;
}

std::string UnscrambleConfigPassword(std::string_view scrambled, std::string_view key) {
  const std::string text = TrimCopy(scrambled);
  if (text.empty()) return {};
  // The check group is not counted and an odd last character is dropped; a text shorter than one
  // group gives 0 instead of wrapping below zero.
  const std::size_t count = text.size() / 2 >= 1 ? text.size() / 2 - 1 : 0;
  uint8_t sum = 0;
  std::string plain;
  plain.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t index = static_cast<uint8_t>(i);
    const uint8_t group = DecodeBase19Byte(std::string_view(text).substr(2 + 2 * i, 2));
    const uint8_t c = static_cast<uint8_t>(group - KeyByte(key, i) - index);
    sum = static_cast<uint8_t>(sum + c + index);
    plain += static_cast<char>(static_cast<uint8_t>(c - 128));
  }
  if (DecodeBase19Byte(text) != sum) return {};
  return plain;
}

}  // namespace qvx
