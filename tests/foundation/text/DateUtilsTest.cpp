#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "../../common/GermanLocale.h"
#include "../../common/TempDir.h"
#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"

namespace qvx {
namespace {

std::tm MakeTm(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return TmFromFields(year, month, day, hour, minute, second);
}

TEST(DateUtils, DateFormatToStrftime) {
  struct Case {
    const char* setting;
    const char* expected;
  };
  const Case cases[] = {
      {"mm/dd/yyyy", "%m/%d/%Y"},
      {"d.m.yy", "%#d.%#m.%y"},
      {"DD-MM-YYYY", "%d-%m-%Y"},
      {"yyyy-mm-dd", "%Y-%m-%d"},
      {"dd mm yyyy", "%d%m%Y"},     // blanks are dropped
      {"dd/mm/y", "%d/%m/"},        // a single y is no year
      {"ddd/mm/yy", "%d/%m/%y"},    // only the first token counts; the rest is dropped
      {"mmm d, yyyy", "%m%#d,%Y"},  // third m and the blanks dropped
      {"dd-mm-yyyy (x9)", "%d-%m-%Y()"},
      {"dd.mm.yyyy \xD0\xB3.", "%d.%m.%Y\xD0\xB3."},  // non-ASCII bytes are copied
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateFormatToStrftime(c.setting), c.expected) << c.setting;
  }
}

TEST(DateUtils, DateFormatToPatternAndPickerFormat) {
  struct Case {
    const char* setting;
    const char* pattern;
    const char* picker;
  };
  const Case cases[] = {
      {"mm/dd/yyyy", "''mm'/'dd'/'yyyy''", "''MM'/'dd'/'yyyy''"},
      {"d.m.yy", "''d'.'m'.'yy''", "''d'.'M'.'yy''"},
      {"yyyy-mm-dd", "''yyyy'-'mm'-'dd''", "''yyyy'-'MM'-'dd''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateFormatToPattern(c.setting), c.pattern) << c.setting;
    EXPECT_EQ(GetDatePickerFormat(c.setting), c.picker) << c.setting;
  }
}

TEST(DateUtils, FormatTmUnderstandsNoLeadingZeroFlag) {
  std::tm tm = MakeTm(2017, 3, 2, 5, 7, 9);
  tm.tm_wday = 4;  // a Thursday
  struct Case {
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"%m/%d/%Y %H:%M:%S", "03/02/2017 05:07:09"},
      {"%#d.%#m.%y", "2.3.17"},
      {"%#H:%M", "5:07"},
      {"%#b %B %a %A", "Mar March Thu Thursday"},  // '#' on a name is the plain code
      {"%p", "AM"},
      {"100%%", "100%"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTm(tm, c.format), c.expected) << c.format;
  }
  EXPECT_EQ(FormatTm(tm, DateFormatToStrftime("d.m.yyyy")), "2.3.2017");

  std::string longFormat;
  for (int i = 0; i < 600; ++i) longFormat += "%Y";
  EXPECT_EQ(FormatTm(tm, longFormat).size(), 2400u);
}

TEST(DateUtils, MakeTimeReadsFieldsAsUtc) {
  struct Case {
    std::tm tm;
    int32_t expected;
  };
  const Case cases[] = {
      {MakeTm(1970, 1, 1), 0},
      {MakeTm(2017, 12, 31, 23, 59, 59), 1514764799},
      {MakeTm(2017, 2, 30, 10), 1488448800},                // carries into 2 March
      {MakeTm(2018, 0, 1), MakeTime(MakeTm(2017, 12, 1))},  // month -1 is December before
      {MakeTm(2016, 13, 1), MakeTime(MakeTm(2017, 1, 1))},
      {MakeTm(2038, 1, 19, 3, 14, 7), std::numeric_limits<int32_t>::max()},
      {MakeTm(2038, 1, 19, 3, 14, 8), -1},  // does not fit
      {MakeTm(1901, 12, 13, 20, 45, 52), std::numeric_limits<int32_t>::min()},
      {MakeTm(1901, 12, 13, 20, 45, 51), -1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(MakeTime(cases[i].tm), cases[i].expected) << "case " << i;
  }

  std::tm withDst = MakeTm(2017, 7, 1, 12);
  withDst.tm_isdst = 1;  // ignored: the fields are UTC
  EXPECT_EQ(MakeTime(withDst), 1498910400);
}

TEST(DateUtils, MakeTimeAndTimeToSystemTimeAgreeWithCalendar) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> any(0, std::numeric_limits<int32_t>::max());
  for (int i = 0; i < 5000; ++i) {
    const time_t t = any(random);
    std::tm tm{};
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    ASSERT_EQ(MakeTime(tm), t);
    const SystemTime st = TimeToSystemTime(static_cast<int32_t>(t));
    EXPECT_EQ(st.year, tm.tm_year + 1900);
    EXPECT_EQ(st.month, tm.tm_mon + 1);
    EXPECT_EQ(st.day, tm.tm_mday);
    EXPECT_EQ(st.dayOfWeek, tm.tm_wday);
    EXPECT_EQ(st.hour, tm.tm_hour);
    EXPECT_EQ(st.minute, tm.tm_min);
    EXPECT_EQ(st.second, tm.tm_sec);
    EXPECT_EQ(st.milliseconds, 0);
  }
}

TEST(DateUtils, TimeToSystemTimeFields) {
  const SystemTime epoch = TimeToSystemTime(0);
  EXPECT_EQ(epoch.year, 1970);
  EXPECT_EQ(epoch.month, 1);
  EXPECT_EQ(epoch.day, 1);
  EXPECT_EQ(epoch.dayOfWeek, 4);  // Thursday
  const SystemTime leap = TimeToSystemTime(951782400 + 3661);
  EXPECT_EQ(leap.year, 2000);
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
  EXPECT_EQ(leap.dayOfWeek, 2);  // Tuesday
  EXPECT_EQ(leap.hour, 1);
  EXPECT_EQ(leap.minute, 1);
  EXPECT_EQ(leap.second, 1);
}

TEST(DateUtils, ParseDateTimeTextUtc) {
  struct Case {
    std::string text;
    char separator;
    int32_t expected;
  };
  const Case cases[] = {
      {"12/31/2017 23:59:59", ' ', 1514764799},
      {"12/31/2017:23:59:59", ':', 1514764799},     // the command line's form
      {"02/30/2017 10:00:00", ' ', 1488448800},     // day not checked against month: 2 March
      {" 1/ 2/2017  3:04:05", ' ', 1483326245},     // blanks before a number are skipped
      {"12/31/2017 23:59:59:77", ' ', 1514764799},  // the sixth field ends at ':'
      {"01/01/1971", ' ', 31536000},                // missing time fields are 0
      {"01/01/1970 00:00:00", ' ', 0},              // 1970 and earlier are invalid
      {"13/01/2017", ' ', 0},
      {"00/01/2017", ' ', 0},
      {"01/00/2017", ' ', 0},
      {"01/32/2017", ' ', 0},
      {"12/31/2017 24:00:00", ' ', 0},
      {"12/31/2017 23:60:00", ' ', 0},
      {"12/31/2017 23:59:60", ' ', 0},
      {"12/31/2017 -1:00:00", ' ', 0},
      {"01/19/2038 03:14:08", ' ', 0},  // beyond the last time value
      {"12/31/99999 00:00:00", ' ', 0},
      {"", ' ', 0},
      {"garbage", ' ', 0},
      // A field is cut to 100 characters: 99 zeros and "1" remain of the month.
      {std::string(99, '0') + "12/31/2017 23:59:59", ' ', 1485907199},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDateTimeText(c.text, c.separator, false), c.expected) << c.text;
  }
}

// Sets TZ for one test and restores the previous value afterwards.
class DateUtilsTimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) m_saved = tz;
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);  // rules in the text: no tz database needed
    tzset();
  }
  void TearDown() override {
    if (m_saved) {
      setenv("TZ", m_saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> m_saved;
};

TEST_F(DateUtilsTimeZone, ParseDateTimeTextLocalFollowsDaylightSaving) {
  const int32_t summer = ParseDateTimeText("07/04/2017 12:00:00", ' ', true);
  EXPECT_EQ(summer, 1499184000);  // 16:00 UTC
  EXPECT_TRUE(IsDaylightSavingTime(summer));
  const int32_t winter = ParseDateTimeText("01/15/2017 12:00:00", ' ', true);
  EXPECT_EQ(winter, 1484499600);  // 17:00 UTC
  EXPECT_FALSE(IsDaylightSavingTime(winter));
  EXPECT_EQ(ParseDateTimeText("13/15/2017 12:00:00", ' ', true), 0);
  // The UTC form does not look at the time zone.
  EXPECT_EQ(ParseDateTimeText("07/04/2017 12:00:00", ' ', false), 1499169600);
}

// Switches the process to a German locale and back to "C" afterwards; skips when no German
// locale can be had.
class ProcessLocale : public qvx::test::TempDirTest {
 protected:
  void SetUp() override {
    qvx::test::TempDirTest::SetUp();
    m_locale.emplace(m_temp.Path().string());
    if (!m_locale->Active()) GTEST_SKIP() << "no German locale available";
  }
  void TearDown() override {
    m_locale.reset();
    qvx::test::TempDirTest::TearDown();
  }

 private:
  std::optional<qvx::test::GermanLocale> m_locale;
};

TEST_F(ProcessLocale, NumbersAndMonthNamesIgnoreProcessLocale) {
  // The German locale really is in force: its month name and decimal comma.
  char probe[64];
  std::tm tm = MakeTm(2017, 3, 2, 5, 7, 9);
  tm.tm_wday = 4;  // a Thursday
  ASSERT_GT(std::strftime(probe, sizeof probe, "%B", &tm), 0u);
  ASSERT_STREQ(probe, "M\xC3\xA4rz");

  EXPECT_EQ(FormatByteSize(1536), "1.50 KB");
  EXPECT_EQ(FormatByteSize(int64_t{5} << 40), "5120.00 GB");
  EXPECT_EQ(Int64ToText(-1234567), "-1234567");
  EXPECT_EQ(Int64ToGroupedText(1234567, ','), "1,234,567");
  EXPECT_EQ(FastAtoi("1.234"), 1);
  EXPECT_EQ(FormatTm(tm, "%d %b %Y %A %p"), "02 Mar 2017 Thursday AM");
  EXPECT_EQ(FormatTm(tm, DateFormatToStrftime("d.m.yyyy")), "2.3.2017");
  EXPECT_EQ(ParseDateTimeText("12/31/2017 23:59:59", ' ', false), 1514764799);
}

}  // namespace
}  // namespace qvx
