/*
 * Exercises the helpers for bracket-tagged text: splitting a text into lines and a line into tag
 * and value, formatting reals, and making values fit to stand on one line. Most tests loop over a
 * table of inputs and exact expected outputs, so a new edge case is one more row.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "report/text/TaggedText.h"

namespace qvx {
namespace {

TEST(TaggedText, TagLinesSplitAtTheFirstClosingBracket) {
  struct Case {
    std::string line;
    bool isTag;
    std::string tag, value;
  };
  // The opening bracket must be the first character, so a leading space makes the line plain text.
  // An empty tag still counts as a tag.
  const std::vector<Case> cases = {
      {"[TableTitle]Top [10] pages", true, "TableTitle", "Top [10] pages"},
      {"[ReportTitle]", true, "ReportTitle", ""},
      {"[tabletitle]x", true, "tabletitle", "x"},  // a different tag: lookups are exact
      {"[]x", true, "", "x"},
      {"ReportTitle]x", false, "", ""},
      {"[ReportTitle x", false, "", ""},
      {" [ReportTitle]x", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string_view tag, value;
    ASSERT_EQ(ParseTagLine(c.line, tag, value), c.isTag) << c.line;
    if (c.isTag) {
      EXPECT_EQ(tag, c.tag) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
  EXPECT_EQ(MakeTagLine("TableTitle", "Top [10] pages"), "[TableTitle]Top [10] pages");
}

TEST(TaggedText, LinesEndAtCrLfOrCrLfPairOrTheEnd) {
  // The position carries over between calls. The first CR LF pair ends "[C]3" and the second
  // yields an empty line; "[D]4" needs no terminator.
  const std::string text = "[A]1\r[B]2\n[C]3\r\n\r\n[D]4";
  std::vector<std::string> lines;
  std::size_t pos = 0;
  std::string_view line;
  while (NextTaggedLine(text, pos, line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"[A]1", "[B]2", "[C]3", "", "[D]4"}));
}

TEST(TaggedText, RealsTakeTheThreeDigitExponentFormWithAPointInAnyLocale) {
  struct Case {
    double value;
    std::string text;
  };
  // The exponent is padded to three digits, so 42.5 gives E+001. Infinity and NaN have no such
  // form and are written as zero.
  const std::vector<Case> cases = {
      {42.5, "4.250000E+001"},
      {0.0, "0.000000E+000"},
      {-0.00001, "-1.000000E-005"},
      {36526.0, "3.652600E+004"},  // a date: 1 January 2000 in days from 30 December 1899
      {1e100, "1.000000E+100"},
      {1.5e-300, "1.500000E-300"},
      {1234567.891, "1.234568E+006"},
      {std::numeric_limits<double>::infinity(), "0.000000E+000"},
      {std::nan(""), "0.000000E+000"},
  };
  // A locale with a decimal comma must not change the form.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  for (const Case& c : cases) EXPECT_EQ(FormatTaggedReal(c.value), c.text) << c.value;
  // The locale is process-wide, so leaving it changed would leak into later tests.
  std::setlocale(LC_ALL, old.c_str());
  if (!comma) GTEST_LOG_(INFO) << "de_DE.UTF-8 missing: checked in the current locale only";
}

TEST(TaggedText, ValueEscapingPerDialect) {
  struct Case {
    std::string value, package, pdf, packageHeader;
  };
  // An unescaped break would put "[ReportEnd]" at the start of a line, where it parses as a tag.
  // For CR LF the package form escapes both bytes, the PDF form writes two spaces and the header
  // form drops them.
  const std::vector<Case> cases = {
      {"a\tb", "a%09b", "a\tb", "a\tb"},
      {"x\ny", "x%0Ay", "x y", "xy"},
      {"x\r\n[ReportEnd]", "x%0D%0A[ReportEnd]", "x  [ReportEnd]", "x[ReportEnd]"},
      {"100% sure", "100% sure", "100% sure", "100% sure"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapePackageValue(c.value), c.package);
    EXPECT_EQ(BlankLineBreaks(c.value), c.pdf);
    EXPECT_EQ(RemoveLineBreaks(c.value), c.packageHeader);
  }
  // The added space keeps the text from matching the exact "<br>"; other spellings pass unchanged.
  EXPECT_EQ(KeepBreakTagsLiteral("a<br>b<br>"), "a<br >b<br >");
  EXPECT_EQ(KeepBreakTagsLiteral("<br ><BR>"), "<br ><BR>");
}

TEST(TaggedText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string text, valid;
  };
  // Each offending byte gets its own replacement, so the cut-off sequence after "end" yields two,
  // while the "(" after a stray lead byte survives.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xFF\xFE", r + r},
      {"\xC3(", r + "("},
      {"\xC0\xAF", r + r},  // an overlong '/'
      {"end\xE2\x82", "end" + r + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeValidUtf8(c.text), c.valid) << c.text;
    EXPECT_EQ(IsValidUtf8(c.text), c.text == c.valid) << c.text;
  }
}

TEST(TaggedText, PdfLimitsAllowExactlyTheLimitAndStopOneMore) {
  // Both limits are inclusive, and exceeding either one is enough even when the other argument is
  // zero.
  EXPECT_FALSE(IsPdfTextTooLarge(314'572'800, 153'600));
  EXPECT_TRUE(IsPdfTextTooLarge(314'572'801, 0));
  EXPECT_TRUE(IsPdfTextTooLarge(0, 153'601));
  EXPECT_FALSE(IsPdfTextTooLarge(0, 0));
}

}  // namespace
}  // namespace qvx
