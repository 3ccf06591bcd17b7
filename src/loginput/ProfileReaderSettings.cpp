/*
 * Gathers what the log reader needs from a profile and the program options, and turns the
 * profile's time range type into a start and an end in hit time.
 */
#include "loginput/ProfileReaderSettings.h"

#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

namespace qvx {

LogReaderSettings GetLogReaderSettings(const CProfile& profile, const COptions& options,
                                       const CDNSCache* dnsCache) {
  LogReaderSettings settings;
  settings.customAnalysisSettings = profile.CustomAnalysisSettings;
  settings.analysis = profile.analysisSettings;
  settings.options = AnalysisOptionValuesOf(options);
  settings.iisLowerCaseUserNames = options.IISLowerCaseUserNames;
  settings.useTrackingCode = profile.UseTrackingCode;
  settings.trackingImagePath = profile.trackingImage;
  settings.dnsCache = dnsCache;
  return settings;
}

LogReaderRange GetLogReaderRange(const CProfile& profile) {
  LogReaderRange range;
  // A default LogReaderRange has allTime set, so returning it untouched means no limit.
  if (profile.TimeRangeType == kRangeAll) return range;
  int32_t first = 0;
  int32_t last = 0;
  // The bounds go to locals first, so a range that cannot be computed still returns the unlimited
  // default.
  if (!ComputeTimeRange(profile.TimeRangeType, profile.PeriodCount, profile.StartTime,
                        profile.EndTime, profile.IsWeekStartingMonday(), profile.GetHitTimeNow(),
                        first, last)) {
    return range;
  }
  range.allTime = false;
  range.start = first;
  range.end = last;
  return range;
}

}  // namespace qvx
