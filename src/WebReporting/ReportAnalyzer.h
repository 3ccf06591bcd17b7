// The small analysis context of a reporting session: what report creation reads of an analysis
// (options, profile, the two analysis flags of the stored data, the file kinds) and the run
// channel it polls for cancellation and the session's time and memory limits.
#pragma once

#include <cstdint>

#include "foundation/run/RunContext.h"

namespace qvx {

class COptions;
class CProfile;
class CReportContents;

class CReportAnalyzer {
 public:
  // Completes the profile's report contents from the options' defaults as an analysis does.
  // options and profile must outlive the context.
  CReportAnalyzer(const COptions& options, CProfile& profile, const CReportContents& defaults,
                  bool logFlagA, bool logFlagB);
  CReportAnalyzer(const CReportAnalyzer&) = delete;
  CReportAnalyzer& operator=(const CReportAnalyzer&) = delete;

  CRunContext& Context() { return m_context; }
  const COptions& Options() const { return m_options; }
  CProfile& Profile() { return m_profile; }
  bool LogFlagA() const { return m_logFlagA; }
  bool LogFlagB() const { return m_logFlagB; }

 private:
  CRunContext m_context;
  const COptions& m_options;
  CProfile& m_profile;
  bool m_logFlagA;
  bool m_logFlagB;
};

}  // namespace qvx
