// The pages of the Profile Properties sheet as models: General, Log Files, Time Range, Tracking,
// Filters and Report in that order, each made with copies of the settings it edits from the sheet's copy
// of the profile (MakeProfilePageCopy), run as tabs for Edit and Copy and as a wizard for New
// under the sheet's rules (CSheetModel), and their members given back into that copy after OK
// or Finish, for TakeBackProfilePageCopy. The windowed sheet and the page script runner both
// follow it. UI thread only.
#pragma once

#include <memory>

#include "settingsui/model/ReportProfilePage.h"
#include "settingsui/model/SheetModel.h"

namespace qvx {

class CProfile;
class CProgramOptions;
class CGeneralProfilePage;
class CLogFilesProfilePage;
class CTimeRangeProfilePage;
class CTrackingProfilePage;
class CFiltersProfilePage;

class CProfilePages {
 public:
  // host and edited must outlive this object; edited's options give the search engines, program
  // the values a report destination starts from when it has none of its own.
  CProfilePages(IPageHost& host, const CProfile& edited, const CProgramOptions& program,
                CSheetModel::Mode mode);
  ~CProfilePages();
  CProfilePages(const CProfilePages&) = delete;
  CProfilePages& operator=(const CProfilePages&) = delete;

  CSheetModel& Sheet() { return m_sheet; }
  CGeneralProfilePage& General() { return *m_general; }
  CLogFilesProfilePage& LogFiles() { return *m_logFiles; }
  CTimeRangeProfilePage& TimeRange() { return *m_timeRange; }
  CTrackingProfilePage& Tracking() { return *m_tracking; }
  CFiltersProfilePage& Filters() { return *m_filters; }
  CReportProfilePage& Report() { return *m_report; }

  // After OK or Finish: every page's members into edited (a page never shown gives back what
  // it was given).
  void CopyBack(CProfile& edited) const;

 private:
  std::unique_ptr<CGeneralProfilePage> m_general;
  std::unique_ptr<CLogFilesProfilePage> m_logFiles;
  std::unique_ptr<CTimeRangeProfilePage> m_timeRange;
  std::unique_ptr<CTrackingProfilePage> m_tracking;
  std::unique_ptr<CFiltersProfilePage> m_filters;
  ReportPageDefaults m_reportDefaults;  // before the Report page, which keeps it
  std::unique_ptr<CReportProfilePage> m_report;
  CSheetModel m_sheet;
};

}  // namespace qvx
