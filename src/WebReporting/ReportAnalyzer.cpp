/*
 * Prepares the run context of a session's reports and fills in the profile's report contents when
 * the context is built.
 */
#include "WebReporting/ReportAnalyzer.h"

#include "foundation/options/Options.h"
#include "profile/reports/ReportContents.h"
#include "profile/settings/Profile.h"

namespace qvx {

CReportAnalyzer::CReportAnalyzer(const COptions& options, CProfile& profile,
                                 const CReportContents& defaults, bool logFlagA, bool logFlagB)
    : m_options(options), m_profile(profile), m_logFlagA(logFlagA), m_logFlagB(logFlagB) {
  m_context.limits.memoryLimit = kWebReportingMemoryLimit;
  // Both zeros hold only until CreateSessionReport sets the limits anew for a run.
  m_context.limits.timeLimit = 0;
  m_context.limits.startTime = 0;
  m_context.SetFileKinds(options.ImageExts, options.PageExts);
  CompleteReportContents(profile.reportContents, profile.CustomReportContents, defaults);
}

}  // namespace qvx
