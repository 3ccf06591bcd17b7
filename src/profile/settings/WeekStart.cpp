/*
 * Takes the first day of the week from GetEffectiveAnalysisSettings, so the choice between profile
 * and program options is not repeated here.
 */
#include "profile/settings/WeekStart.h"

#include "foundation/options/Options.h"

namespace qvx {

bool IsWeekStartingMonday(bool customAnalysisSettings, const AnalysisSettings& settings,
                          const AnalysisOptionValues& options) {
  return GetEffectiveAnalysisSettings(customAnalysisSettings, settings, options).weekStartsOnMonday;
}

bool IsWeekStartingMonday(bool customAnalysisSettings, const AnalysisSettings& settings,
                          const COptions& options) {
  // Only FirstDayOfWeek is filled in; any further option that comes to influence
  // weekStartsOnMonday must be copied too.
  AnalysisOptionValues values;
  values.FirstDayOfWeek = options.FirstDayOfWeek;
  return IsWeekStartingMonday(customAnalysisSettings, settings, values);
}

}  // namespace qvx
