/*
 * Builds the six page models for one profile, fills each from it and lines them up in the sheet
 * model, which then runs them. CopyBack gathers the members of all pages into a profile again. The
 * pages work on their own members in between, so the profile passed to the constructor is not
 * changed here.
 */
#include "settingsui/model/ProfilePages.h"

#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "settingsui/model/FiltersPage.h"
#include "settingsui/model/LogFilesPage.h"
#include "settingsui/model/ProfileGeneralPage.h"
#include "settingsui/model/TimeRangePage.h"
#include "settingsui/model/TrackingPages.h"

namespace qvx {

namespace {
constexpr char kProfilePropertiesCaption[] = "Profile Properties";
constexpr int kMiddlePage = CSheetModel::kBack | CSheetModel::kNext;
}  // namespace

CProfilePages::CProfilePages(IPageHost& host, const CProfile& edited,
                             const CProgramOptions& program, CSheetModel::Mode mode)
    : m_general(std::make_unique<CGeneralProfilePage>(host)),
      m_logFiles(std::make_unique<CLogFilesProfilePage>(host)),
      m_timeRange(std::make_unique<CTimeRangeProfilePage>(host)),
      m_tracking(std::make_unique<CTrackingProfilePage>(
          host, SearchEngineNames(edited.options().searchEngines))),
      m_filters(std::make_unique<CFiltersProfilePage>(host, edited.options())),
      m_reportDefaults(ReportPageDefaultsOf(program)),
      m_report(std::make_unique<CReportProfilePage>(host, m_reportDefaults)),
      m_sheet(kProfilePropertiesCaption, mode, true) {
  m_general->CopyIn(edited);
  m_logFiles->CopyIn(edited);
  m_timeRange->CopyIn(edited);
  m_tracking->CopyIn(edited);
  m_filters->CopyIn(edited);
  m_report->CopyIn(edited);
  // The Report page gets a pointer, not a value, so it sees the flag that General's Save works out
  // again from a newly typed domain. Both pages belong to this object, which keeps the pointer
  // valid.
  m_report->sampleDomain = &m_general->sampleDomain;
  // The first page has no Back and the last has Finish in place of Next. Start comes after all
  // pages are filled and added.
  m_sheet.AddPage("General", *m_general, CSheetModel::kNext);
  m_sheet.AddPage("Log Files", *m_logFiles, kMiddlePage);
  m_sheet.AddPage("Time Range", *m_timeRange, kMiddlePage);
  m_sheet.AddPage("Tracking", *m_tracking, kMiddlePage);
  m_sheet.AddPage("Filters", *m_filters, kMiddlePage);
  m_sheet.AddPage("Report", *m_report, CSheetModel::kBack | CSheetModel::kFinish);
  m_sheet.Start();
}

CProfilePages::~CProfilePages() = default;

void CProfilePages::CopyBack(CProfile& edited) const {
  m_general->CopyOut(edited);
  m_logFiles->CopyOut(edited);
  m_timeRange->CopyOut(edited);
  m_tracking->CopyOut(edited);
  m_filters->CopyOut(edited);
  m_report->CopyOut(edited);
}

}  // namespace qvx
