// AnalysisSettings: a profile's own overrides of the program options that change how hits are
// counted and dated, and the effective values that result. Plain values; no locking.
#pragma once

#include <cstdint>
#include <string>

#include "profile/settings/HitTimeZone.h"

namespace qvx {

// In every numeric mode 0 means "the program option decides". The profile's values count only
// while the profile's CustomAnalysisSettings flag is set.
struct AnalysisSettings {
  int32_t iShowFileQueryParameters = 0;  // 1 all, 2 listed only, 3 none, 4 all but listed
  std::string stFileQueryParameters;     // blank-separated names for modes 2 and 4
  int32_t iFileNamesCase = 0;            // 1 keep, 2 lower-case
  bool bConvertFileQueriesToLowerCase = false;
  int32_t iHostsReport = 0;  // 1 on, 2 off (values outside 0..2 are taken as 0 when read)
  int32_t iCountSpidersAsVisitors = 0;  // 1 yes, 2 no
  double fTimeOffset = 0.0;             // hours, for time-zone mode 2 and higher
  int32_t iTimeZone = 0;                // 1 the computer's zone, 2+ fTimeOffset
  int32_t iDateFormat = 0;              // 1 the system's short date format, 2+ stDateFormat
  int32_t iFirstDayOfWeek = 0;          // 1 Sunday, 2+ Monday
  std::string stDateFormat = "mm/dd/yyyy";
};

// The program options ("General" section of Main.cfg) that the analysis settings fall back on.
struct AnalysisOptionValues {
  bool TruncateFileAfterQuestion = true;
  bool IISLowerCaseUrls = false;
  bool DisableHostsReport = false;
  bool CountSpidersAsVisitors = false;
  bool SystemTimeZone = true;
  double TimeOffset = 0.0;      // hours
  bool FirstDayOfWeek = false;  // set: weeks start on Monday
};

// The computer's time-zone value in seconds, UTC minus local standard time (positive west of
// Greenwich), as the C run time reports it after reading TZ; 0 when it cannot be read. Hit
// times follow the offset in force at each instant instead (CHitTimeZone::System).
int32_t GetComputerTimeZoneOffset() noexcept;

// The settings that apply to one analysis, after the profile's overrides.
struct EffectiveAnalysisSettings {
  int32_t queryParameterMode = 1;  // 1 all, 2 listed, 3 none, 4 all but listed
  bool lowerCaseFileNames = false;
  bool lowerCaseQueries = false;
  int32_t timeZoneOffset = 0;  // seconds, UTC minus local time
  bool weekStartsOnMonday = false;
  bool hostsReportOff = false;
  bool spidersAreVisitors = false;
};

EffectiveAnalysisSettings GetEffectiveAnalysisSettings(bool customAnalysisSettings,
                                                       const AnalysisSettings& settings,
                                                       const AnalysisOptionValues& options);

// The time-zone correction in seconds, with the sign of the C run time's time-zone value: with
// custom settings and iTimeZone above 0, mode 1 gives the computer's value and higher modes
// fTimeOffset hours times -3600 (truncated toward zero); otherwise SystemTimeZone gives the
// computer's value and TimeOffset hours times -3600 applies when it is clear. Never fails.
int32_t GetTimeZoneOffset(bool customAnalysisSettings, const AnalysisSettings& settings,
                          const AnalysisOptionValues& options);

// True when the settings choose the computer's zone (where GetTimeZoneOffset takes the
// computer's value), false for a fixed number of hours.
bool UsesSystemTimeZone(bool customAnalysisSettings, const AnalysisSettings& settings,
                        const AnalysisOptionValues& options);

// The clock of hit times that the settings choose: the machine's zone with its summer time, or
// the fixed correction of GetTimeZoneOffset.
CHitTimeZone GetHitTimeZone(bool customAnalysisSettings, const AnalysisSettings& settings,
                            const AnalysisOptionValues& options);

}  // namespace qvx
