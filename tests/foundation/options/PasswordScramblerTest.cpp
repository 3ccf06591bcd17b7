/*
 * Checks the reversible scrambling of passwords kept in configuration files, from single base-19
 * groups up to the choice of key. A password becomes two characters per byte plus one leading
 * group, and unscrambling gives the text back only with the right key and undamaged input;
 * otherwise the result is empty. PasswordKeys holds one key per family, and LoadPasswordKeys
 * replaces its defaults with values from Common.cfg.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "../../common/TempDir.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/PasswordScrambler.h"

namespace qvx {
namespace {

TEST(PasswordScrambler, Base19Groups) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0, "00"}, {18, "0I"}, {19, "10"}, {200, "AA"}, {255, "D8"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(EncodeBase19Byte(value), text);
    EXPECT_EQ(DecodeBase19Byte(text), value);
  }
  // Characters outside the alphabet are skipped without shifting; the result wraps at 256.
  EXPECT_EQ(DecodeBase19Byte("a5"), 5);
  EXPECT_EQ(DecodeBase19Byte("7"), 7);
  // 18 * 19 + 18 is 360, and 360 - 256 leaves 104.
  EXPECT_EQ(DecodeBase19Byte("II"), static_cast<uint8_t>(18 * 19 + 18));
}

// Fixed results guard the stored format: if they changed, passwords saved earlier could no longer
// be read. Both texts share the group 1F for their A, while the leading group differs, A3 against
// 6I.
TEST(PasswordScrambler, KnownValues) {
  EXPECT_EQ(ScrambleConfigPassword("A", "ab"), "A31F");
  EXPECT_EQ(ScrambleConfigPassword("AB", "ab"), "6I1F1I");
  EXPECT_EQ(UnscrambleConfigPassword("6I1F1I", "ab"), "AB");
  EXPECT_EQ(ScrambleConfigPassword("", "ab"), "");
}

TEST(PasswordScrambler, RoundTripsAnyBytesWithEveryKey) {
  std::string highBytes;
  // The counter is an int because an 8-bit one could not pass 0xFF and end the loop.
  for (int b = 0x80; b <= 0xFF; ++b) highBytes += static_cast<char>(b);
  const std::string passwords[] = {"x",
                                   "secret",
                                   std::string(20, 'p'),
                                   highBytes,
                                   std::string("a\0b", 3),
                                   "a password longer than any key"};
  const PasswordKeys keys;
  // The empty key must work as well.
  for (const std::string& key : {keys.options, keys.profiles, keys.schedule, std::string()}) {
    for (const std::string& plain : passwords) {
      const std::string scrambled = ScrambleConfigPassword(plain, key);
      EXPECT_EQ(scrambled.size(), plain.size() * 2 + 2);
      EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEFGHI"), std::string::npos);
      EXPECT_EQ(scrambled, ScrambleConfigPassword(plain, key)) << "not deterministic";
      EXPECT_EQ(UnscrambleConfigPassword(scrambled, key), plain);
      EXPECT_EQ(UnscrambleConfigPassword(" \t" + scrambled + "\r\n", key), plain);
    }
  }
}

TEST(PasswordScrambler, DamagedTextOrOtherKeyReadsAsEmpty) {
  const std::string scrambled = ScrambleConfigPassword("secret", kDefaultOptionsPasswordKey);
  EXPECT_EQ(UnscrambleConfigPassword(scrambled, kDefaultProfilesPasswordKey), "");
  // This key has 12 characters like the right one, so its content and not its length is what
  // fails.
  EXPECT_EQ(UnscrambleConfigPassword(scrambled, "anotherkey12"), "");
  std::string damaged = scrambled;
  damaged[0] = damaged[0] == '0' ? '1' : '0';
  EXPECT_EQ(UnscrambleConfigPassword(damaged, kDefaultOptionsPasswordKey), "");
  std::string lower = scrambled;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lower-case letters are outside the alphabet. A text made of digits alone would not change here
  // and would still unscramble, hence the condition.
  if (lower != scrambled) {
    EXPECT_EQ(UnscrambleConfigPassword(lower, kDefaultOptionsPasswordKey), "");
  }
  for (const char* shortText : {"", "  ", "A3", "A31", "zz", "D8x"}) {
    EXPECT_EQ(UnscrambleConfigPassword(shortText, kDefaultOptionsPasswordKey), "") << shortText;
  }
}

TEST(PasswordScrambler, DefaultKeysAreDistinctLowerCaseAlphanumerics) {
  const PasswordKeys keys;
  EXPECT_EQ(keys.options.size(), 12u);
  EXPECT_EQ(keys.profiles.size(), 10u);
  EXPECT_EQ(keys.schedule.size(), 12u);
  // The profiles key differs from both others by its length, so one comparison is enough.
  EXPECT_NE(keys.options, keys.schedule);
  for (const std::string& key : {keys.options, keys.profiles, keys.schedule}) {
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
  }
}

class PasswordKeysFile : public test::TempDirTest {};

TEST_F(PasswordKeysFile, CommonCfgOverridesKeysPerFamily) {
  // The later call sees the file written in between, so the keys must be read anew on each call.
  EXPECT_EQ(LoadPasswordKeys().options, kDefaultOptionsPasswordKey);  // no Common.cfg yet
  m_temp.WriteFile("data/Common.cfg",
                   "[PasswordKeys]\r\nOptions=myoptionskey\r\nProfiles=\r\n[Temp]\r\nX=1\r\n");
  const PasswordKeys keys = LoadPasswordKeys();
  EXPECT_EQ(keys.options, "myoptionskey");
  EXPECT_EQ(keys.For(PasswordFamily::Options), "myoptionskey");
  EXPECT_EQ(keys.For(PasswordFamily::Profiles), kDefaultProfilesPasswordKey);  // empty value
  EXPECT_EQ(keys.For(PasswordFamily::Schedule), kDefaultSchedulePasswordKey);  // missing value
}

}  // namespace
}  // namespace qvx
