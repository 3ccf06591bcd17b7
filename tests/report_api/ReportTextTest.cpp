// The text services of the report writer base: languages and separators, title marks,
// identifiers, sizes, numbers, dates and visitor paths, with the UTF-8 cuts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/OptionsFixture.h"
#include "../common/ZoneGuard.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunContext.h"
#include "loginput/PageTitleCache.h"
#include "profile/settings/Profile.h"
#include "report/api/ReportBuilder.h"

namespace qvx {
namespace {

// The base writer with a language table of the given entries (kind, section, key, value).
struct Entry {
  char kind;
  const char* section;
  const char* key;
  const char* value;
};

// ASSERT_TRUE leaves only this function, which therefore has to return void. If an entry is
// refused, the builder gets no table and the calling test goes on with its English defaults.
void LoadEntries(CReportBuilder& b, std::initializer_list<Entry> entries) {
  CTranslationTable table;
  for (const Entry& e : entries)
    ASSERT_TRUE(AddTranslation(table, e.kind, e.section, e.key, e.value));
  b.LoadLanguage(table);
}

class ReportText : public test::OptionsFixture {};

// The language is loaded by BeginReport from Languages/<name>.lng of the data folder; its
// separators and title shape the report. "English" means no translation at all.
TEST_F(ReportText, LanguageFileGivesSeparatorsAndTitle) {
  m_temp.WriteFile("data/Languages/Deutsch.lng",
                   "[Report]\n"
                   "DecimalSeparator=\",\"\n"
                   "ThousandSeparator=\".\"\n"
                   "\"Report for %ProfileName%\" = \"Bericht f\xC3\xBCr %ProfileName%\"\n"
                   "[Size]\n"
                   "\"KB\" = \"Ko\"\n");
  // Both files set a decimal comma, but only "english" may show it: the exact name "English" skips
  // its file. The two names differ in case alone, so they need a file system that tells them
  // apart.
  m_temp.WriteFile("data/Languages/english.lng", "[Report]\nDecimalSeparator=\",\"\n");
  m_temp.WriteFile("data/Languages/English.lng", "[Report]\nDecimalSeparator=\",\"\n");
  m_temp.WriteFile("data/Languages/EmptySep.lng", "[Report]\nDecimalSeparator=\n");
  m_temp.WriteFile("data/Languages/Empty.lng", "");
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  m_temp.WriteFile("data/Languages/Damaged.lng",
                   std::string("\xFF\xFE[Rep\0ort\nDecimalSeparator\n\"\"=\n[\n=\"x", 32));
  // A file changes just the settings it gives: "english" sets the decimal comma and keeps the
  // default ',' for thousands, so both are the same character. An empty value, an empty or damaged
  // file and a missing one leave the defaults '.' and ','.
  struct Case {
    const char* language;
    char decimal;
    char thousand;
    const char* title;
    const char* size;
  } cases[] = {
      {"Deutsch", ',', '.', "Bericht f\xC3\xBCr Shop", "1,50 Ko"},
      {"English", '.', ',', "Report for Shop", "1.50 KB"},
      {"english", ',', ',', "Report for Shop", "1,50 KB"},
      {"EmptySep", '.', ',', "Report for Shop", "1.50 KB"},
      {"Empty", '.', ',', "Report for Shop", "1.50 KB"},
      {"Damaged", '.', ',', "Report for Shop", "1.50 KB"},
      {"Missing", '.', ',', "Report for Shop", "1.50 KB"},
  };
  COptions options(Prog());
  CProfile profile(options, nullptr);
  profile.Name = "Shop";
  for (const Case& c : cases) {
    // A new builder for each case, so that no separator or translation carries over from the
    // language before. The profile and the language must be set before BeginReport, which loads
    // the file; the title takes its name from the profile.
    CReportBuilder b;
    b.SetProfile(&profile);
    b.SetLanguage(c.language);
    b.BeginReport("");
    EXPECT_EQ(b.GetDecimalSeparator(), c.decimal) << c.language;
    EXPECT_EQ(b.GetThousandSeparator(), c.thousand) << c.language;
    EXPECT_EQ(b.GetReportTitle(), c.title) << c.language;
    EXPECT_EQ(b.FormatSize(1536), c.size) << c.language;
  }
}

TEST(ReportTextMarks, MarksResolveAndTextsOfMarksOnlyAreSafe) {
  CReportBuilder b;
  LoadEntries(b, {{'\x02', "Report", "Hits", "Zugriffe"}});
  struct Case {
    // Only the first \x05 splits the text, so later ones stay in the display part: "\x05\x05" has
    // an empty key and displays "\x05". Only one leading \x06 is removed, which is why "\x06\x06"
    // leaves one. "Hits" without a mark is not looked up although the table has it. Texts made of
    // marks alone must give empty parts, not reads past the end.
    std::string text, encoded, translated;
  } cases[] = {
      {"Hits\x05", "Hits", "Zugriffe"},
      {"Hits", "Hits", "Hits"},
      {"\x06Hits\x05", "Hits", "Hits"},
      {"\x06Top Pages\x05x", "Top Pages", "Top Pages"},
      {"A\x05"
       "B",
       "A", "B"},
      {"key\x05"
       "display\x05",
       "key", "display\x05"},
      {"\x05", "", ""},
      {"\x06", "", ""},
      {"\x06\x05", "", ""},
      {"\x05\x05", "", "\x05"},
      {"\x06\x06", "\x06", "\x06"},
      {"", "", ""},
      {"\xFF\xFE\x05", "\xFF\xFE", "\xFF\xFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b.EncodeText(c.text), c.encoded) << c.text;
    EXPECT_EQ(b.TranslateAndEncode(c.text), c.translated) << c.text;
    // Given true, EscapeText has to agree with TranslateAndEncode on every case.
    EXPECT_EQ(b.EscapeText(c.text, true), c.translated) << c.text;
  }
  EXPECT_TRUE(HasTitleMark("\x06x"));
  // The title mark counts only as the first character.
  EXPECT_FALSE(HasTitleMark("x\x06"));
  EXPECT_FALSE(HasTitleMark(""));
}

TEST(ReportTextIdentifiers, LettersAndDigitsStayEveryOtherCharacterIsOneUnderscore) {
  CReportBuilder b;
  struct Case {
    // The limit of 100 counts characters, not bytes: 99 letters and a two-byte character make 100,
    // so the 'z' after them is dropped and the character becomes one underscore. Bytes that form
    // no valid sequence count one by one, so "\xFF\xFE" gives two underscores.
    std::string text, id;
  } cases[] = {
      {"Top 10 Pages/Day", "Top_10_Pages_Day"},
      {std::string(150, 'a'), std::string(100, 'a')},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       "Gr__e"},                                                         // two-byte characters
      {"\xE6\x97\xA5\xE6\x9C\xAC", "__"},                                // three-byte characters
      {"\xF0\x9F\x98\x80x", "_x"},                                       // a four-byte character
      {"a\xFF\xFE", "a__"},                                              // bytes that are not UTF-8
      {"\xC3", "_"},                                                     // a sequence cut short
      {std::string(99, 'a') + "\xC3\xA9z", std::string(99, 'a') + "_"},  // 100 characters
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(b.MakeIdentifier(c.text), c.id) << c.text;
}

TEST(ReportTextNumbers, SizesAndNumbersFollowTheSeparatorAndTranslateTheUnitOnce) {
  CReportBuilder plain;
  EXPECT_EQ(plain.FormatSize(500), "500 B");
  EXPECT_EQ(plain.FormatSize(1536), "1.50 KB");
  EXPECT_EQ(plain.FormatSize(3u * 1048576), "3.00 MB");
  EXPECT_EQ(plain.FormatSize(1073741824), "1.00 GB");
  // GB is the largest unit, so even 2^64 - 1 bytes, about 17 thousand million GB, must keep it.
  EXPECT_TRUE(plain.FormatSize(UINT64_MAX).ends_with(" GB"));
  EXPECT_EQ(plain.FormatNumber(2.5, 2), "2.50");
  EXPECT_EQ(plain.FormatNumber(-0.125, 1), "-0.1");
  // A negative count of decimals is taken as none.
  EXPECT_EQ(plain.FormatNumber(7, -3), "7");
  // The lowest 64-bit value has no positive counterpart, so formatting it by negating it first
  // would overflow.
  EXPECT_EQ(plain.FormatInteger(INT64_MIN), "-9223372036854775808");

  CReportBuilder comma;
  // "B" has a translation and is also the end of "KB". Replacing units inside the finished text
  // would turn "1,50 KB" into "1,50 KByte"; the unit has to be looked up whole, and once.
  LoadEntries(comma, {{'\x01', "Report", "DecimalSeparator", ","},
                      {'\x02', "Size", "B", "Byte"},
                      {'\x02', "Size", "KB", "KB"}});
  comma.BeginReport("");
  EXPECT_EQ(comma.FormatSize(1536), "1,50 KB");  // not "KByte"
  EXPECT_EQ(comma.FormatSize(500), "500 Byte");
  EXPECT_EQ(comma.FormatNumber(2.5, 2), "2,50");
}

// Dates: strftime codes in the C locale, names translated into the format, local time or UTC.
TEST(ReportTextDates, NamesAreTranslatedIntoTheFormatInLocalTimeOrUtc) {
  // POSIX zone strings count hours west of UTC as positive, so -2 puts local time ahead of it.
  test::ZoneGuard zone("XYZ-2");          // two hours east of UTC, no daylight saving
  const int64_t sundayLate = 1704063600;  // 2023-12-31 23:00:00 UTC, Monday 01:00 local
  CReportBuilder english;
  // FormatDate uses local time and FormatDateAlt UTC. The instant lies between the two midnights,
  // so weekday, month, day and year all differ, and a mix-up cannot go unnoticed.
  EXPECT_EQ(english.FormatDate(sundayLate, "%A, %B %d %H:%M"), "Monday, January 01 01:00");
  EXPECT_EQ(english.FormatDateAlt(sundayLate, "%a %b %d %Y"), "Sun Dec 31 2023");

  CReportBuilder german;
  // Keys start with 'l' for the long names of %A and %B and with 's' for the short ones of %a and
  // %b. The table is left incomplete on purpose of the cases below, where a name without an entry
  // stays English.
  LoadEntries(german, {{'\x01', "Date and Time", "lMonday", "Montag"},
                       {'\x01', "Date and Time", "sSunday", "So"},
                       {'\x01', "Date and Time", "lJanuary", "J\xC3\xA4nner"},
                       {'\x01', "Date and Time", "sDecember", "100% Dez"}});
  struct Case {
    // "%%" has to be read as a pair before names are replaced, or "%%A" would turn into a weekday.
    // The '#' flag does not hinder the translation of a name, and with %d it drops the leading
    // zero: "01" becomes "1". A single '%' at the end stays as it is.
    const char* format;
    bool utc;
    const char* expected;
  } cases[] = {
      {"%A, %B %d", false, "Montag, J\xC3\xA4nner 01"},
      {"%a %b", false, "Mon Jan"},             // no short entries for these: English
      {"%a %b %Y", true, "So 100% Dez 2023"},  // a '%' in a translation stays text
      {"%B", true, "December"},
      {"%%A %A", false, "%A Montag"},
      {"%#A %#d", false, "Montag 1"},
      {"%", false, "%"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(german.LocalizeDateText(sundayLate, c.format, c.utc), c.expected) << c.format;
  }
}

// The 127-character limit counts characters, so a text of two-byte characters is kept whole
// up to it and dropped above it, never cut inside a character.
TEST(ReportTextDates, TheLimitCountsCharacters) {
  std::string at;
  for (int i = 0; i < 127; ++i) at += "\xC3\xA9";
  CReportBuilder b;
  // These 127 characters take 254 bytes. One more letter makes 128, and the result is then empty
  // instead of shortened.
  EXPECT_EQ(b.LocalizeDateText(0, at, true), at);
  EXPECT_EQ(b.LocalizeDateText(0, at + "x", true), "");
}

TEST(ReportTextPaths, PagesJoinAndCutAtWholePagesCountedInCharacters) {
  CReportBuilder b;
  struct Case {
    std::string data;
    // The limit, with 0 for none, includes the closing " -> ...". For "/a\n/b\n/abcdefghij" and
    // 15, the first two pages take 8 characters and the ending 7, just 15, while the third page
    // would need 23. With seven two-byte letters, 8 characters and " -> /b" make 14, so nothing is
    // cut.
    int32_t max;
    std::string expected;
  } cases[] = {
      {"/a\n/b\n/c", 0, "/a -> /b -> /c"},
      {"/a\n/b\x01", 0, "/a -> /b -> ..."},
      {"/a\n/b\n/abcdefghij", 15, "/a -> /b -> ..."},
      {"/a\x01/b\n", 0, "/a -> /b"},
      {std::string("/a\n/b\0/c", 8), 0, "/a -> /b"},  // the zero byte ends the path
      // Two-byte pages: 15 characters fit although they take 17 bytes.
      {"/\xC3\xA4\n/\xC3\xB6\n/\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 15,
       "/\xC3\xA4 -> /\xC3\xB6 -> ..."},
      {"/\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\n/b", 15,
       "/\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4 -> /b"},
      {"/abcdefghijklmnop", 10, " -> ..."},  // not even the first page fits
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(b.ShortenPath(c.data, c.max), c.expected) << c.data;
}

// Pages of the site show their cached titles only with a run that counts them as pages, a
// profile that retrieves titles and NoPageTitles off.
TEST_F(ReportText, VisitorPathsShowPageTitles) {
  COptions options(Prog());
  CProfile profile(options, nullptr);
  profile.Domain = "www.example.com";
  profile.bRetrievePageTitles = true;
  CPageTitleCache cache(m_temp.Str() + "cache/");
  cache.SetTitle("http://www.example.com/a.html", "H\xC3\xB6me");
  // The cache has a title for this picture, but .gif is not among the page kinds set on the run
  // below, so the path must show the bare name.
  cache.SetTitle("http://www.example.com/b.gif", "Picture");
  CRunContext run;
  run.SetFileKinds("gif jpg", "htm html");
  const std::string path = "/a.html\n/b.gif\n/c.html";
  struct Case {
    bool withRun, noPageTitles, retrieve;
    // With the title, "H\xC3\xB6me (/a.html)" has 14 characters and " -> /b.gif" brings it to 24.
    // That is under 25, but the ending needs 7 more, so the second page goes too and 21 characters
    // remain. Without the title two pages and the ending would fit in 24.
    int32_t max;
    const char* expected;
  } cases[] = {
      {true, false, true, 0, "H\xC3\xB6me (/a.html) -> /b.gif -> /c.html"},
      {true, false, true, 25, "H\xC3\xB6me (/a.html) -> ..."},  // the title counts too
      {true, true, true, 0, "/a.html -> /b.gif -> /c.html"},
      {true, false, false, 0, "/a.html -> /b.gif -> /c.html"},
      {false, false, true, 0, "/a.html -> /b.gif -> /c.html"},
  };
  for (const Case& c : cases) {
    // The profile is shared by all cases, so its flag is set each time; the run is optional and is
    // left out in the last case.
    profile.bRetrievePageTitles = c.retrieve;
    CReportBuilder b;
    b.SetProfile(&profile);
    b.SetPageTitleCache(&cache);
    if (c.withRun) b.SetReportRun(&run);
    b.NoPageTitles = c.noPageTitles;
    EXPECT_EQ(b.ShortenPath(path, c.max), c.expected) << c.withRun << c.noPageTitles << c.retrieve;
  }
}

TEST_F(ReportText, ChartDateFormatFromTheProfileOrTheOptions) {
  COptions options(Prog());
  options.SystemDateFormat = false;
  options.DateFormat = "yyyy-mm-dd";
  struct Case {
    // The profile's choice counts only with custom settings on: 1 gives the empty format, 2 the
    // profile's own text, and 0 falls back to the options. With custom settings off, the 2 is
    // ignored and the options decide, where the system format is again the empty string.
    bool custom;
    int32_t choice;
    bool systemFormat;
    const char* expected;
  } cases[] = {
      {true, 1, false, ""},           {true, 2, false, "dd.mm.yyyy"},
      {true, 0, false, "yyyy-mm-dd"}, {false, 2, false, "yyyy-mm-dd"},
      {false, 2, true, ""},
  };
  for (const Case& c : cases) {
    options.SystemDateFormat = c.systemFormat;
    CProfile profile(options, nullptr);
    profile.CustomAnalysisSettings = c.custom;
    profile.analysisSettings.iDateFormat = c.choice;
    profile.analysisSettings.stDateFormat = "dd.mm.yyyy";
    EXPECT_EQ(GetChartDateFormat(profile), c.expected) << c.custom << c.choice << c.systemFormat;
  }
}

// A row of a wide table loses exactly the hidden columns, also beyond the 32nd.
TEST_F(ReportText, HiddenColumnsOfWideTables) {
  // WriteRow gets the row after the hidden columns have been removed and missing cells filled in,
  // so what is recorded here is what a real writer would see.
  struct Recorder : CReportBuilder {
    std::vector<std::vector<std::string>> rows;
    void WriteRow(int32_t, std::span<const std::string> cells, std::span<const std::string>,
                  bool) override {
      rows.emplace_back(cells.begin(), cells.end());
    }
  };
  COptions options(Prog());
  CProfile profile(options, nullptr);
  const std::string id = "0A0B0C0D-1111-2222-3333-444455556666";
  profile.reportContents.AddItem(id, kItemTable, 0, ~uint64_t{0}, 0, 0, true);
  profile.reportContents.SetHideData(id, kItemTable, uint64_t{1} << 40);
  std::vector<uint64_t> codes(40, 0x2);
  // Column 35 alone carries the hidden code. Both its index and its bit, 40, lie above 31, so a
  // 32-bit mask or shift on either would hide the wrong column or none.
  codes[35] = uint64_t{1} << 40;
  std::vector<std::string> cells;
  for (int i = 0; i < 40; ++i) cells.push_back(std::to_string(i));
  Recorder b;
  b.SetProfile(&profile);
  b.BeginTable("c", "s", "t", id, kItemTable, 40, codes);
  EXPECT_EQ(b.VisibleColumnCount, 39);
  b.AddRow(kRowTitle, cells, {}, false);
  b.AddRow(kRowAlternating, std::span(cells).first(36), {}, false);  // short row
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(b.rows[0].size(), 39u);
  // Cell 36 moves into the place of the hidden cell 35.
  EXPECT_EQ(b.rows[0][35], "36");
  // The short row has cells 0 to 35. Without the hidden one 35 are left, and four empty cells fill
  // it up to the 39 visible columns.
  EXPECT_EQ(b.rows[1].size(), 39u);
  EXPECT_EQ(b.rows[1][34], "34");
  EXPECT_EQ(b.rows[1][35], "");
}

}  // namespace
}  // namespace qvx
