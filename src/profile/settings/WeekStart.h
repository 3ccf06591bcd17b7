// IsWeekStartingMonday: whether an analysis counts weeks from Monday, from a profile's analysis
// settings and the program options. Pure functions; safe on any thread.
#pragma once

#include "profile/settings/AnalysisSettings.h"

namespace qvx {

class COptions;

// With custom analysis settings and a profile iFirstDayOfWeek above 0, true exactly when it is
// 2 or more (1 Sunday, 2 Monday); otherwise the program option FirstDayOfWeek (set: Monday).
bool IsWeekStartingMonday(bool customAnalysisSettings, const AnalysisSettings& settings,
                          const AnalysisOptionValues& options);
// The same with the program options' FirstDayOfWeek.
bool IsWeekStartingMonday(bool customAnalysisSettings, const AnalysisSettings& settings,
                          const COptions& options);

}  // namespace qvx
