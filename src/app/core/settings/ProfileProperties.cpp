/*
 * Makes the profiles that the New, Copy and Properties commands work on, and carries edited values
 * back. For editing, MakeProfilePageCopy fills a separate copy, and TakeBackProfilePageCopy later
 * writes it into the real profile field by field. Until then the real profile keeps its settings,
 * apart from the report contents it may receive when the copy is made.
 */
#include "app/core/settings/ProfileProperties.h"

#include "app/core/program/ProgramOptions.h"
#include "foundation/text/TextUtils.h"
#include "profile/sources/SampleDomains.h"

namespace qvx {

std::string CleanProfileDomain(std::string_view domain) {
  std::string cleaned = TrimCopy(ReplaceAllText(TrimCopy(domain), "http://", ""));
  // Blanks before a cut '/' ("shop.example /") go too: a domain never ends in a blank.
  while (!cleaned.empty() && (cleaned.back() == '/' || IsSpaceAscii(cleaned.back()))) {
    cleaned.pop_back();
  }
  return cleaned;
}

CProfile MakeNewProfile(const CProgramOptions& program) {
  CProfile profile(program.options, &program.tableDefinitions);
  profile.Name = "New Profile";
  return profile;
}

CProfile MakeProfileCopy(const CProfile& profile, const CProgramOptions& program) {
  CProfile copy(program.options, &program.tableDefinitions);
  profile.CopySettingsTo(copy);
  // Set after CopySettingsTo, so the new name stands whatever that call copies.
  copy.Name = "Copy of " + profile.Name;
  return copy;
}

CProfile MakeProfilePageCopy(CProfile& profile, const CProgramOptions& program) {
  // Changes the passed profile itself, before the copy is taken, so both start from the same
  // contents.
  if (!profile.CustomReportContents) profile.reportContents.Assign(program.reportContents);
  CProfile copy = profile;
  if (copy.mainLogSource.Source != CLogSource::kSeveral) {
    copy.logSources.clear();
    copy.LoadBalancedLogs = false;
  }
  if (copy.mainReportDest.Dest != CReportDest::kSeveral) copy.reportDests.clear();
  CReportDest& dest = copy.mainReportDest;
  // These values go back into the profile with the whole main destination, but while
  // CustomMailContents is off the next call replaces them with the program's current ones.
  if (!dest.CustomMailContents) {
    const COptions& options = program.options;
    dest.EmailSubject = options.ReportEmailSubject;
    dest.EmailBody = options.ReportEmailBody;
    dest.EmailArchiveName = options.ReportEmailArchiveName;
    dest.EmailDoNotSendArchive = false;
  }
  if (!dest.CustomDashboardSettings) dest.dashboard = program.dashboardItems;
  return copy;
}

void TakeBackProfilePageCopy(const CProfile& edited, CProfile& profile) {
  profile.Name = TrimCopy(edited.Name);
  profile.IndexFile = TrimCopy(edited.IndexFile);
  profile.Domain = CleanProfileDomain(edited.Domain);

  profile.DNSLookup = edited.DNSLookup;
  profile.bUseAnalysisCache = edited.bUseAnalysisCache;
  profile.bRetrievePageTitles = edited.bRetrievePageTitles;
  profile.CustomAnalysisSettings = edited.CustomAnalysisSettings;
  profile.analysisSettings = edited.analysisSettings;

  profile.mainLogSource = edited.mainLogSource;
  // Normalised before the kind is tested, so the stored source decides about the list. For another
  // kind the profile's old list stays as it was.
  profile.mainLogSource.Normalize();
  if (profile.mainLogSource.Source == CLogSource::kSeveral) {
    profile.logSources = edited.logSources;
    profile.LoadBalancedLogs = edited.LoadBalancedLogs;
  }

  profile.TimeRangeType = edited.TimeRangeType;
  profile.PeriodCount = edited.PeriodCount;
  profile.StartTime = edited.StartTime;
  profile.EndTime = edited.EndTime;
  profile.bMultipleTimeRangeHTMLReports = edited.bMultipleTimeRangeHTMLReports;
  profile.UseTrackingCode = edited.UseTrackingCode;
  profile.trackedFiles = edited.trackedFiles;
  profile.PaidSearchAndGoals = edited.PaidSearchAndGoals;
  profile.landingPages = edited.landingPages;
  profile.conversionGoals = edited.conversionGoals;
  profile.filters = edited.filters;

  profile.mainReportDest = edited.mainReportDest;
  profile.mainReportDest.Normalize();
  const bool several = profile.mainReportDest.Dest == CReportDest::kSeveral;
  if (several) profile.reportDests = edited.reportDests;

  // Tests the cleaned domain stored above, and must follow the copying of the destinations, which
  // would bring the overlay flag back.
  if (IsSampleDomain(profile.Domain)) {
    profile.mainReportDest.CreateSiteOverlay = false;
    if (several) {
      for (CReportDest& dest : profile.reportDests) dest.CreateSiteOverlay = false;
    }
  }

  profile.CustomReportContents = edited.CustomReportContents;
  profile.reportContents.Assign(edited.reportContents);
  profile.ShowReport = edited.ShowReport;
  profile.ReplaceDailyChart = edited.ReplaceDailyChart;
  profile.DailyChartReplacementType = edited.DailyChartReplacementType;
}

}  // namespace qvx
