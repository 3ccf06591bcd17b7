/*
 * Checks how a profile's analysis settings combine with the program options. The first argument of
 * both functions says whether the profile has custom settings; without them the options decide,
 * and with them a setting of 0 still falls back to its option.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "../../common/ZoneGuard.h"
#include "profile/settings/AnalysisSettings.h"

namespace qvx {
namespace {

using test::ZoneGuard;

TEST(AnalysisSettings, TimeZoneOffsetFollowsProfileOnlyWithCustomSettings) {
  ZoneGuard zone("EST5");
  AnalysisOptionValues options;
  options.SystemTimeZone = false;
  options.TimeOffset = 5.5;
  AnalysisSettings s;
  s.iTimeZone = 2;
  s.fTimeOffset = -3.25;
  // Offsets are seconds to add to local time to get UTC, so hours east come out negative: 5.5 *
  // -3600 = -19800, and -3.25 gives 11700.
  EXPECT_EQ(GetTimeZoneOffset(false, s, options), -19800);
  EXPECT_EQ(GetTimeZoneOffset(true, s, options), 11700);
  s.iTimeZone = 1;
  EXPECT_EQ(GetTimeZoneOffset(true, s, options), 5 * 3600);
  s.iTimeZone = 0;
  options.SystemTimeZone = true;
  EXPECT_EQ(GetTimeZoneOffset(true, s, options), 5 * 3600);
}

TEST(AnalysisSettings, EffectiveValuesFallBackToOptions) {
  AnalysisOptionValues options;
  options.TruncateFileAfterQuestion = true;
  options.IISLowerCaseUrls = true;
  options.FirstDayOfWeek = true;
  options.DisableHostsReport = true;
  options.CountSpidersAsVisitors = true;
  AnalysisSettings s;
  // These settings contradict the options above, so a value taken from the wrong side shows up in
  // the checks.
  s.iShowFileQueryParameters = 2;
  s.iFileNamesCase = 1;
  s.bConvertFileQueriesToLowerCase = true;
  s.iFirstDayOfWeek = 1;
  s.iHostsReport = 1;
  s.iCountSpidersAsVisitors = 2;

  EffectiveAnalysisSettings off = GetEffectiveAnalysisSettings(false, s, options);
  EXPECT_EQ(off.queryParameterMode, 3);
  EXPECT_TRUE(off.lowerCaseFileNames);
  EXPECT_FALSE(off.lowerCaseQueries);
  EXPECT_TRUE(off.weekStartsOnMonday);
  EXPECT_TRUE(off.hostsReportOff);
  EXPECT_TRUE(off.spidersAreVisitors);

  EffectiveAnalysisSettings on = GetEffectiveAnalysisSettings(true, s, options);
  EXPECT_EQ(on.queryParameterMode, 2);
  EXPECT_FALSE(on.lowerCaseFileNames);
  EXPECT_TRUE(on.lowerCaseQueries);
  EXPECT_FALSE(on.weekStartsOnMonday);
  EXPECT_FALSE(on.hostsReportOff);
  EXPECT_FALSE(on.spidersAreVisitors);

  options.TruncateFileAfterQuestion = false;
  // With 0 the mode comes from the option again: 3 when it truncates, 1 when not.
  s.iShowFileQueryParameters = 0;
  EXPECT_EQ(GetEffectiveAnalysisSettings(true, s, options).queryParameterMode, 1);
}

}  // namespace
}  // namespace qvx
