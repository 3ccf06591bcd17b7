/*
 * Checks how a profile and the program options are merged into the settings and the time range a
 * log reader works with. The test sets values on both objects, converts them and compares the
 * results, then changes the profile's range type step by step and asks for the range again.
 */
#include <gtest/gtest.h>

#include "../common/TempDir.h"
#include "foundation/options/Options.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

using ProfileReaderSettings = test::TempDirTest;

TEST_F(ProfileReaderSettings, ReaderGetsTheProfilesSettingsAndItsRange) {
  COptions options(m_temp.Str() + "prog/");
  options.TruncateFileAfterQuestion = true;
  options.SystemTimeZone = false;
  options.TimeOffset = -2;
  options.IISLowerCaseUserNames = true;
  CProfile profile(options, nullptr);
  profile.CustomAnalysisSettings = true;
  profile.analysisSettings.iShowFileQueryParameters = 4;
  profile.UseTrackingCode = true;
  const LogReaderSettings s = GetLogReaderSettings(profile, options);
  EXPECT_TRUE(s.customAnalysisSettings);
  EXPECT_EQ(s.analysis.iShowFileQueryParameters, 4);
  EXPECT_TRUE(s.options.TruncateFileAfterQuestion);
  EXPECT_EQ(s.options.TimeOffset, -2);
  EXPECT_TRUE(s.iisLowerCaseUserNames);
  EXPECT_TRUE(s.useTrackingCode);
  EXPECT_EQ(s.trackingImagePath, "/qvx_tracker.gif");

  EXPECT_TRUE(GetLogReaderRange(profile).allTime);
  profile.TimeRangeType = kRangeCustom;
  profile.StartTime = 100;
  profile.EndTime = 200;
  const LogReaderRange custom = GetLogReaderRange(profile);
  EXPECT_FALSE(custom.allTime);
  EXPECT_EQ(custom.start, 100);
  EXPECT_EQ(custom.end, 200);
  profile.TimeRangeType = kRangeToday;
  const LogReaderRange today = GetLogReaderRange(profile);
  int32_t first = 0, last = 0;
  profile.GetTimeRange(first, last);
  EXPECT_EQ(today.start, first);
  // One second less than 24 hours (86,400 - 1), so the end is the last second of the range and not
  // the first one after it.
  EXPECT_EQ(today.end - today.start, 86399);
  profile.TimeRangeType = kRangeOldLast30Days;
  // This range type puts no limit on the times.
  EXPECT_TRUE(GetLogReaderRange(profile).allTime);
}

}  // namespace
}  // namespace qvx
