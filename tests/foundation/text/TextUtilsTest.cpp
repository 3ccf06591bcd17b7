#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/TextUtils.h"

namespace qvx {
namespace {

using namespace std::string_view_literals;

TEST(TextUtils, TrimCopyRemovesOnlyAsciiWhiteSpace) {
  EXPECT_EQ(TrimCopy(" \t\r\n\v\fab c \n"), "ab c");
  EXPECT_EQ(TrimCopy(""), "");
  EXPECT_EQ(TrimCopy(" \t "), "");
  // Bytes of multi-byte characters (here a UTF-8 no-break space) are text, not white space.
  EXPECT_EQ(TrimCopy("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
}

TEST(TextUtils, AppendLineSeparatesWithSingleLf) {
  std::string target;
  AppendLine("a", target);
  EXPECT_EQ(target, "a");
  AppendLine("b", target);
  EXPECT_EQ(target, "a\nb");
  AppendLine("", target);
  EXPECT_EQ(target, "a\nb\n");
}

TEST(TextUtils, DuplicateStringCopiesWholeText) {
  const char* original = "abc";
  auto copy = DuplicateString(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), original);
  EXPECT_STREQ(copy.get(), "abc");
  EXPECT_EQ(DuplicateString(nullptr), nullptr);
}

TEST(TextUtils, SortStringArrayUsesUnsignedByteOrder) {
  std::vector<std::string> texts = {"b", "\xE9t\xE9", "B", "a", "", "A", "ab"};
  SortStringArray(texts);
  // High bytes sort after ASCII, upper case before lower case.
  const std::vector<std::string> expected = {"", "A", "B", "a", "ab", "b", "\xE9t\xE9"};
  EXPECT_EQ(texts, expected);
}

TEST(TextUtils, StrICmpAsciiFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    int32_t expected;
  };
  const Case cases[] = {
      {"ABC", "abc", 0},
      {"", "", 0},
      {"abc", "abd", -1},
      {"abc", "ab", 'c'},
      {"ab", "abc", -'c'},
      {"[", "A", '[' - 'a'},          // 'A' folds before the comparison
      {"\xE9", "e", 0xE9 - 'e'},      // bytes count as 0 to 255
      {"\xC9", "\xE9", 0xC9 - 0xE9},  // no folding outside A to Z
      {"Content-Length", "content-length", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(StrICmpAscii(c.a, c.b), c.expected);
    EXPECT_EQ(StrICmpAscii(std::string_view(c.a), std::string_view(c.b)), c.expected);
  }
}

TEST(TextUtils, StrNICmpAsciiLooksAtNoMoreThanN) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t n;
    int32_t expected;
  };
  const Case cases[] = {
      {"GET /x", "get /y", 3, 0}, {"GET /x", "get /y", 6, 'x' - 'y'},
      {"abc", "abd", 2, 0},       {"ab", "ab", 10, 0},
      {"ab", "abc", 3, -'c'},     {"a", "b", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " n=" + std::to_string(c.n));
    EXPECT_EQ(StrNICmpAscii(c.a, c.b, c.n), c.expected);
    EXPECT_EQ(StrNICmpAscii(std::string_view(c.a), std::string_view(c.b), c.n), c.expected);
  }
  // A view that is not NUL-terminated is read only up to its end.
  EXPECT_EQ(StrNICmpAscii("HEADER"sv.substr(0, 4), "headxx"sv, 4), 0);
}

TEST(TextUtils, LooksLikeUtf8NeedsOneSequenceAndNoBrokenOne) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {"plain ascii", false},
      {"", false},
      {"caf\xC3\xA9", true},
      {"\xC3 ", false},                // continuation byte missing
      {"caf\xC3", false},              // text ends inside a sequence
      {"\xE2\x82\xAC", true},          // three-byte euro sign
      {"\xE2\x82", false},             // three-byte sequence cut short
      {"\xF0\x9F\x98\x80", true},      // four bytes
      {"\xF4\x8F\xBF\xBF", true},      // highest lead byte
      {"\xF5\x80\x80\x80", false},     // 0xF5 cannot start a sequence: passed over
      {"\x80\xA9 stray", false},       // stray continuation bytes decide nothing
      {"\xC0\x80", false},             // 0xC0/0xC1 are passed over
      {"\xE0\x80\x80", true},          // overlong form passes
      {"\xED\xA0\x80", true},          // surrogate form passes
      {"\xC3\xA9 then \xC3(", false},  // a broken sequence after a good one
      {"Latin-1 caf\xE9!", false},     // 0xE9 followed by '!' is broken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(LooksLikeUtf8(c.text), c.expected);
  }
}

// Characters for cutting and counting: whole UTF-8 sequences, any other byte on its own.
TEST(TextUtils, Utf8CharactersAreWholeSequencesOrSingleBytes) {
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA4x", 2},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", 2},
      {"\xC3", 1},          // cut short at the end
      {"\xE2\x82x", 3},     // broken: each byte alone
      {"\x80\xBF\xFF", 3},  // stray and impossible bytes
      {"\xC0\x80", 2},      // an overlong lead is not a lead
  };
  for (const auto& c : cases) EXPECT_EQ(CountUtf8Chars(c.text), c.count) << c.text;
  EXPECT_EQ(Utf8CharSize("a\xF0\x9F\x98\x80", 1), 4u);
}

TEST(TextUtils, FastAtoiSkipsControlAndHighBytesAndWraps) {
  struct Case {
    const char* text;
    int32_t expected;
    int64_t expected64;
  };
  const Case cases[] = {
      {"\t-42abc", -42, -42},
      {"", 0, 0},
      {"   ", 0, 0},
      {"4294967297", 1, 4294967297},  // wraps modulo 2^32
      {"2147483648", std::numeric_limits<int32_t>::min(), 2147483648},
      {"+7", 7, 7},
      {"-", 0, 0},
      {"- 5", 0, 0},  // the sign must be followed by digits at once
      {"\x80\xFF\x01 12", 12, 12},
      {"12.5", 12, 12},
      {"007", 7, 7},
      {"abc", 0, 0},
      {"\r\n-0", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FastAtoi(c.text), c.expected);
    EXPECT_EQ(FastAtoi(std::string_view(c.text)), c.expected);
    EXPECT_EQ(FastAtoi64(c.text), c.expected64);
    EXPECT_EQ(FastAtoi64(std::string_view(c.text)), c.expected64);
  }
}

TEST(TextUtils, FastAtoi64WrapsAt64Bits) {
  EXPECT_EQ(FastAtoi64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(FastAtoi64("9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(FastAtoi64("18446744073709551617"), 1);
  EXPECT_EQ(FastAtoi64(" -123456789012"), -123456789012);
}

TEST(TextUtils, FastAtoiViewStopsAtEndOfView) {
  const std::string_view line = "123456 789";
  EXPECT_EQ(FastAtoi(line.substr(0, 3)), 123);
  EXPECT_EQ(FastAtoi64(line.substr(7, 2)), 78);
  EXPECT_EQ(FastAtoi(line.substr(0, 0)), 0);
  EXPECT_EQ(FastAtoi(std::string_view()), 0);
  EXPECT_EQ(FastAtoi64(std::string_view()), 0);
  // A NUL inside a view ends the text, as it does for the pointer form.
  EXPECT_EQ(FastAtoi("\0 5"sv), 0);
}

TEST(TextUtils, Int64ToTextAndGroupedText) {
  EXPECT_EQ(Int64ToText(0), "0");
  EXPECT_EQ(Int64ToText(-45), "-45");
  EXPECT_EQ(Int64ToText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");

  struct Case {
    int64_t value;
    char separator;
    const char* expected;
  };
  const Case cases[] = {
      {1234567, ',', "1,234,567"},
      {123, ',', "123"},
      {0, ',', "0"},
      {1000, ' ', "1 000"},
      {-123456, '.', "-123.456"},
      {-1000, ',', "-1,000"},
      {-12, ',', "-12"},
      {100000, '\'', "100'000"},
      {std::numeric_limits<int64_t>::min(), ',', "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Int64ToGroupedText(c.value, c.separator), c.expected) << c.value;
  }
}

TEST(TextUtils, FormatByteSizeUnitsAndRounding) {
  struct Case {
    int64_t bytes;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1152, "1.12 KB"},  // 1.125 exactly: ties round to even, as printf does
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {int64_t{5} << 40, "5120.00 GB"},  // no unit above GB
      {-1, "-1 B"},
      {-4294967291, "5 B"},  // a negative count shows its low 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatByteSize(c.bytes), c.expected) << c.bytes;
  }
}

TEST(TextUtils, FormatDuration) {
  struct Case {
    int64_t seconds;
    const char* expected;
  };
  const Case cases[] = {
      {0, "00:00"},       {59, "00:59"},      {125, "02:05"},        {3599, "59:59"},
      {3600, "01:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {-5, "00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuration(c.seconds), c.expected) << c.seconds;
  }
}

TEST(TextUtils, CountTrailingZeroBits64) {
  EXPECT_EQ(CountTrailingZeroBits64(0), 0);
  EXPECT_EQ(CountTrailingZeroBits64(1), 0);
  EXPECT_EQ(CountTrailingZeroBits64(8), 3);
  EXPECT_EQ(CountTrailingZeroBits64(0xF0), 4);
  EXPECT_EQ(CountTrailingZeroBits64(uint64_t{1} << 63), 63);
}

TEST(TextUtils, ParseIPv4PutsFirstNumberInLowByte) {
  struct Case {
    const char* text;
    bool wildcard;
    uint32_t expected;
  };
  const Case cases[] = {
      {"192.168.1.10", false, 0x0A01A8C0u},
      {"::ffff:10.0.0.1", false, 0x0100000Au},
      {"255.255.255.255", false, 0xFFFFFFFFu},
      {"010.000.000.001", false, 0x0100000Au},  // leading zeros allowed
      {"0.0.0.0", false, 0},
      {"10.0.0", false, 0},
      {"10.0.0.256", false, 0},
      {"10.0.0.1.", false, 0},
      {"10.0.0.1.5", false, 0},
      {"10..0.1", false, 0},
      {".10.0.0", false, 0},
      {"10.0.0.1 ", false, 0},
      {" 10.0.0.1", false, 0},
      {"10.0.0.-1", false, 0},
      {"10.0.0.99999999999999", false, 0},
      {"", false, 0},
      {"::ffff:", false, 0},
      {"10.0.0.x", true, 0x0000000Au},
      {"10.0.0.x", false, 0},
      {"10.1.2.34x", true, 0x0002010Au},  // digits before the x are ignored
      {"10.1.2.x5", true, 0},
      {"10.1.2.X", true, 0},
      {"10.1.x", true, 0},
      {"10.1.2.3", true, 0x0302010Au},
      {"10.1.2.999x", true, 0x0002010Au},  // ignored digits are not range-checked either
      {"10.1.2.34x ", true, 0},
      {"10.1.2.3x", false, 0},
      {"1.2.3.00000000000000000004", false, 0x04030201u},
      {"1.2.3.4\xff", false, 0},
      {"::FFFF:10.0.0.1", false, 0},  // the IPv6 prefix is compared exactly
      {":ffff:10.0.0.1", false, 0},
      {"::ffff:::ffff:10.0.0.1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.wildcard ? " (wildcard)" : ""));
    EXPECT_EQ(ParseIPv4(std::string_view(c.text), c.wildcard), c.expected);
    EXPECT_EQ(ParseIPv4(c.text, c.wildcard), c.expected);  // read up to its NUL
  }
  // A view is read only to its end.
  EXPECT_EQ(ParseIPv4("1.2.3.4 - -"sv.substr(0, 7), false), 0x04030201u);
}

TEST(TextUtils, IPv4ToTextRoundTrips) {
  EXPECT_EQ(IPv4ToText(0x0A01A8C0u), "192.168.1.10");
  EXPECT_EQ(IPv4ToText(0), "0.0.0.0");
  EXPECT_EQ(IPv4ToText(0xFFFFFFFFu), "255.255.255.255");
  char buffer[kIPv4TextSize];
  IPv4ToText(0x64000A01u, buffer);
  EXPECT_STREQ(buffer, "1.10.0.100");

  std::mt19937 random(20240);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t value = random() | 1u;  // 0.0.0.0 is the one value that does not round-trip
    EXPECT_EQ(ParseIPv4(IPv4ToText(value), false), value);
  }
}

TEST(TextUtils, IsPartialIPAddress) {
  EXPECT_FALSE(IsPartialIPAddress("1.x"));  // only 3 characters
  EXPECT_FALSE(IsPartialIPAddress("1..x"));
  EXPECT_TRUE(IsPartialIPAddress("10.0.x"));
  EXPECT_TRUE(IsPartialIPAddress("10.0.0.x"));
  EXPECT_FALSE(IsPartialIPAddress("10.0.X"));
  EXPECT_FALSE(IsPartialIPAddress("10.0.0.1"));
}

}  // namespace
}  // namespace qvx
