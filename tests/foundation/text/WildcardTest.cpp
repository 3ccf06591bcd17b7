/*
 * Checks a wildcard matcher against tables of masks with known answers and against a simple
 * quadratic matcher on random input. A '*' stands for a run of characters that may be empty, a '?'
 * for exactly one, and the mask has to cover the whole text. The main table goes through pointer,
 * view and explicit-length calls, which must agree; lists of masks are tested last.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/text/Wildcard.h"

namespace qvx {
namespace {

// Neither string may be null, because the loops build a std::string from each for the trace.
struct MatchCase {
  const char* mask;
  const char* text;
  bool caseSensitive;
  bool expected;
};

// "*ab" with "aab" needs a second try: the '*' first stands for nothing, 'b' fails on the second
// 'a', and the '*' must then take one 'a'.
const MatchCase kMatchCases[] = {
    {"*.log", "access.LOG", false, true},
    {"*.log", "access.LOG", true, false},
    {"*.LOG", "access.log", false, true},
    {"a?c", "abc", true, true},
    {"a?c", "ac", true, false},
    {"a?c", "abbc", true, false},
    {"*", "", true, true},
    {"**", "", true, true},
    {"", "", true, true},
    {"", "a", true, false},
    {"a", "", true, false},
    {"?", "", true, false},
    {"*a*b", "xaxb", true, true},
    {"*a*b", "xaxbx", true, false},
    {"*ab", "aab", true, true},
    {"a*", "a", true, true},
    {"a*b*c", "abxbc", true, true},
    {"a*b*c", "acb", true, false},
    {"*x*", "abc", true, false},
    {"abc", "abcd", true, false},
    {"abc*", "ab", true, false},
    {"*.tmp", "x.tmpl", true, false},
    {"*.tmp", "x.tmp", true, true},
    {"?*?", "ab", true, true},
    {"?*?", "a", true, false},
    // Only A-Z fold: other bytes must match exactly even without case sensitivity.
    {"[", "{", false, false},
    {"\xC9", "\xE9", false, false},
    {"@", "`", false, false},
};

TEST(Wildcard, MatchesTableOfCases) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(std::string("mask '") + c.mask + "' text '" + c.text + "'");
    EXPECT_EQ(WildcardMatch(c.mask, c.text, c.caseSensitive), c.expected);
    EXPECT_EQ(WildcardMatch(std::string_view(c.mask), std::string_view(c.text), c.caseSensitive),
              c.expected);
    // The same mask followed by junk that the length leaves out.
    const std::string padded = std::string(c.mask) + "zz*?";
    // For "*.log" the buffer holds "*.logzz*?" and the length is 5; reading further would turn the
    // match with "access.LOG" into a miss.
    EXPECT_EQ(
        WildcardMatchN(padded.c_str(), std::string_view(c.mask).size(), c.text, c.caseSensitive),
        c.expected);
  }
}

// '*' and a plain text, with or without a final '*': answered by one comparison or search.
TEST(Wildcard, StarAndPlainTextMasks) {
  const MatchCase cases[] = {
      {"*.NET", "bot.example.net", false, true},
      {"*.NET", "bot.example.net", true, false},
      {"*.net", "net", true, false},
      {"*.net", "", true, false},
      {"x*ab", "xab", true, true},
      {"x*ab", "xb", true, false},
      {"*ab?", "abc", true, true},
      {"*-*", "A-B", false, true},
      {"*ab*", "xABy", false, true},
      {"*ab*", "xABy", true, false},
      {"*ab*", "ab", true, true},
      {"*1.2*", "10.1.2.3", true, true},
      {"*1.2*", "10.1.3.2", true, false},
      {"*1.2*", "1.", true, false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string("mask '") + c.mask + "' text '" + c.text + "'");
    EXPECT_EQ(WildcardMatch(std::string_view(c.mask), std::string_view(c.text), c.caseSensitive),
              c.expected);
  }
}

TEST(Wildcard, NullPointersCountAsEmpty) {
  EXPECT_TRUE(WildcardMatch(nullptr, nullptr, true));
  EXPECT_TRUE(WildcardMatch("*", nullptr, true));
  EXPECT_FALSE(WildcardMatch(nullptr, "a", true));
  // The length 5 has no effect with a null mask, which still matches the empty text.
  EXPECT_TRUE(WildcardMatchN(nullptr, 5, "", true));
}

// Masks that make a naive recursive matcher take exponential time finish here at once.
TEST(Wildcard, HostileMasksStayFast) {
  const std::string text(20000, 'a');
  // No 'b' occurs in the text, so plain backtracking would try each way of spreading the stars
  // before giving up.
  EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*b", text.c_str(), true));
  EXPECT_TRUE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a", text.c_str(), true));
  // Neither 'b' nor 'c' occurs, so both masks of the list have to fail.
  EXPECT_FALSE(MatchMaskList("*a*a*a*a*b *?*?*?*?*c", text, false));
}

// Reference: the textbook dynamic-programming matcher.
bool ReferenceMatch(const std::string& mask, const std::string& text) {
  // m[i][j] tells whether the first i mask characters match the first j text characters. Row and
  // column 0 stand for empty prefixes, hence the i - 1 and j - 1 below.
  std::vector<std::vector<bool>> m(mask.size() + 1, std::vector<bool>(text.size() + 1, false));
  m[0][0] = true;
  for (std::size_t i = 1; i <= mask.size(); ++i) {
    // Only a mask made of stars matches empty text: "**" keeps this true, "*a" ends it.
    m[i][0] = m[i - 1][0] && mask[i - 1] == '*';
    for (std::size_t j = 1; j <= text.size(); ++j) {
      if (mask[i - 1] == '*') {
        // The '*' either stands for nothing (the row above) or takes one more text character (the
        // cell to the left).
        m[i][j] = m[i - 1][j] || m[i][j - 1];
      } else {
        // Letters compare exactly, so the random test must ask for case sensitivity.
        m[i][j] = m[i - 1][j - 1] && (mask[i - 1] == '?' || mask[i - 1] == text[j - 1]);
      }
    }
  }
  return m[mask.size()][text.size()];
}

TEST(Wildcard, AgreesWithReferenceMatcherOnRandomInput) {
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  const char maskChars[] = {'a', 'b', '*', '?'};
  const char textChars[] = {'a', 'b'};
  for (int round = 0; round < 20000; ++round) {
    // Masks get 0 to 6 characters and texts 0 to 8, so empty strings occur too; the blanks are
    // overwritten.
    std::string mask(rng() % 7, ' ');
    for (char& c : mask) c = maskChars[rng() % 4];
    std::string text(rng() % 9, ' ');
    for (char& c : text) c = textChars[rng() % 2];
    ASSERT_EQ(WildcardMatch(mask, text, true), ReferenceMatch(mask, text))
        << "mask '" << mask << "' text '" << text << "'";
  }
}

// An empty list matches nothing, not even empty text, although a single empty mask does. Repeated,
// leading and trailing blanks add no empty mask.
TEST(Wildcard, MaskListSplitsOnBlanksOnly) {
  struct ListCase {
    const char* list;
    const char* text;
    bool expected;
  };
  const ListCase cases[] = {
      {"*.gz  *.zip", "a.zip", true},
      {"*.gz  *.zip", "a.gz", true},
      {"*.gz  *.zip", "a.bz2", false},
      {"", "", false},
      {"", "a", false},
      {"   ", "", false},
      {" *.log ", "x.LOG", true},
      {"a\tb", "a\tb", true},  // a tab belongs to the mask
      {"a\tb", "a", false},
      {"x a", "a", true},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(std::string("list '") + c.list + "' text '" + c.text + "'");
    EXPECT_EQ(MatchMaskList(c.list, c.text, false), c.expected);
  }
  // The table ignores case throughout; this shows that the list honours the flag.
  EXPECT_FALSE(MatchMaskList("*.LOG", "x.log", true));
}

}  // namespace
}  // namespace qvx
