/*
 * Works out which analysis settings apply: a profile's value wins while the custom flag is set and
 * its mode is not 0, otherwise the program option decides. GetTimeZoneOffset and
 * UsesSystemTimeZone test the same condition and must stay in step, because GetHitTimeZone asks
 * the second which kind of clock to build and the first for a fixed clock's correction.
 */
#include "profile/settings/AnalysisSettings.h"

#include <ctime>

namespace qvx {
namespace {

// The negative factor turns hours ahead of UTC into UTC minus local time: 5.5 hours give -19800
// seconds.
int32_t HoursToOffset(double hours) noexcept {
  // Truncates toward zero, as a conversion to an integer does.
  return static_cast<int32_t>(hours * -3600.0);
}

}  // namespace

int32_t GetComputerTimeZoneOffset() noexcept {
  // tzset fills the global timezone from TZ, so it has to run before the value is read.
  tzset();
  return static_cast<int32_t>(timezone);
}

int32_t GetTimeZoneOffset(bool customAnalysisSettings, const AnalysisSettings& settings,
                          const AnalysisOptionValues& options) {
  if (customAnalysisSettings && settings.iTimeZone > 0) {
    if (settings.iTimeZone == 1) return GetComputerTimeZoneOffset();
    return HoursToOffset(settings.fTimeOffset);
  }
  if (options.SystemTimeZone) return GetComputerTimeZoneOffset();
  return HoursToOffset(options.TimeOffset);
}

bool UsesSystemTimeZone(bool customAnalysisSettings, const AnalysisSettings& settings,
                        const AnalysisOptionValues& options) {
  if (customAnalysisSettings && settings.iTimeZone > 0) return settings.iTimeZone == 1;
  return options.SystemTimeZone;
}

CHitTimeZone GetHitTimeZone(bool customAnalysisSettings, const AnalysisSettings& settings,
                            const AnalysisOptionValues& options) {
  if (UsesSystemTimeZone(customAnalysisSettings, settings, options)) return CHitTimeZone::System();
  return CHitTimeZone::Fixed(GetTimeZoneOffset(customAnalysisSettings, settings, options));
}

EffectiveAnalysisSettings GetEffectiveAnalysisSettings(bool customAnalysisSettings,
                                                       const AnalysisSettings& settings,
                                                       const AnalysisOptionValues& options) {
  EffectiveAnalysisSettings e;
  const bool custom = customAnalysisSettings;
  // The option can yield only modes 3 and 1; the two modes that use a name list come from a
  // profile's own setting.
  e.queryParameterMode = (custom && settings.iShowFileQueryParameters != 0)
                             ? settings.iShowFileQueryParameters
                             : (options.TruncateFileAfterQuestion ? 3 : 1);
  e.lowerCaseFileNames = (custom && settings.iFileNamesCase != 0) ? settings.iFileNamesCase == 2
                                                                  : options.IISLowerCaseUrls;
  // No program option backs this one, so without custom settings queries keep their case.
  e.lowerCaseQueries = custom && settings.bConvertFileQueriesToLowerCase;
  e.timeZoneOffset = GetTimeZoneOffset(custom, settings, options);
  // Mode 1 (Sunday) fails the test for 2 and gives false; 2 and higher give true.
  e.weekStartsOnMonday = (custom && settings.iFirstDayOfWeek > 0) ? settings.iFirstDayOfWeek >= 2
                                                                  : options.FirstDayOfWeek;
  e.hostsReportOff = (custom && settings.iHostsReport > 0) ? settings.iHostsReport == 2
                                                           : options.DisableHostsReport;
  e.spidersAreVisitors = (custom && settings.iCountSpidersAsVisitors > 0)
                             ? settings.iCountSpidersAsVisitors == 1
                             : options.CountSpidersAsVisitors;
  return e;
}

}  // namespace qvx
