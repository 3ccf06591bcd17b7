// The views of the option and profile pages and their sub-pages, and CWxPageHost, the host that gives the
// page models real windows: boxes and choosers through the prompt function, sub-pages in
// CPageDlg, the wait window and the help pages. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "settingsui/MessageBox.h"
#include "settingsui/ModelPageView.h"
#include "settingsui/model/AnalysisPages.h"
#include "settingsui/model/GeolocationPages.h"
#include "settingsui/model/LogCachePage.h"
#include "settingsui/model/NetworkPages.h"
#include "settingsui/model/OptionsPages.h"
#include "settingsui/model/LogFilesPage.h"
#include "settingsui/model/ProfileAnalysisPages.h"
#include "settingsui/model/ProfileGeneralPage.h"
#include "settingsui/model/TimeRangePage.h"
#include "settingsui/model/TrackingPages.h"

namespace qvx {

class CPageSheet;
class CSAPrefsDialog;
class CWaitDlg;

// The view of one page model type: the model's widgets as CModelPageView makes them.
template <class PageType>
class CPageView : public CModelPageView {
 public:
  CPageView(wxWindow* parent, const wxString& title, PageType& model, IPageHost& host)
      : CModelPageView(parent, title, model, host) {}
};

using CGeneralOptionsPageView = CPageView<CGeneralOptionsPage>;
using CFilesOptionsPageView = CPageView<CFilesOptionsPage>;
using CTimeDateOptionsPageView = CPageView<CTimeDateOptionsPage>;
using CIgnoreListsOptionsPageView = CPageView<CIgnoreListsOptionsPage>;
using CIgnoreListDlgView = CPageView<CIgnoreListDlg>;
using CGeolocationOptionsPageView = CPageView<CGeolocationOptionsPage>;
using CGeoIPEntryPageView = CPageView<CGeoIPEntryPage>;
using CGeolocationDatabasesPageView = CPageView<CGeolocationDatabasesPage>;
using CTimeRangeCacheOptionsPageView = CPageView<CTimeRangeCacheOptionsPage>;
using CPageTitleCacheOptionsPageView = CPageView<CPageTitleCacheOptionsPage>;
using CDNSOptionsPageView = CPageView<CDNSOptionsPage>;
using CProxyOptionsPageView = CPageView<CProxyOptionsPage>;
using CEmailOptionsPageView = CPageView<CEmailOptionsPage>;
using COtherSMTPOptionsPageView = CPageView<COtherSMTPOptionsPage>;
using CMailContentsPageView = CPageView<CMailContentsPage>;
using CGeneralProfilePageView = CPageView<CGeneralProfilePage>;
using CFileProfileAnalysisPageView = CPageView<CFileProfileAnalysisPage>;
using CProcessingProfileAnalysisPageView = CPageView<CProcessingProfileAnalysisPage>;
using CTimeDateProfileAnalysisPageView = CPageView<CTimeDateProfileAnalysisPage>;
using CLogFilesProfilePageView = CPageView<CLogFilesProfilePage>;
using CApacheLogFormatPageView = CPageView<CApacheLogFormatPage>;
using CTimeRangeProfilePageView = CPageView<CTimeRangeProfilePage>;
using CTrackingProfilePageView = CPageView<CTrackingProfilePage>;
using CEditTrackingDlgView = CPageView<CEditTrackingDlg>;
using CLandingPagesProfilePageView = CPageView<CLandingPagesProfilePage>;
using CGoalsProfilePageView = CPageView<CGoalsProfilePage>;
using CLandingPagePageView = CPageView<CLandingPagePage>;
using CGoalPageView = CPageView<CGoalPage>;

// The Log Cache page: its two count lines say "Loading..." until the page has painted; then a
// posted call loads the two caches and shows their counts.
class CLogCacheOptionsPageView : public CPageView<CLogCacheOptionsPage> {
 public:
  CLogCacheOptionsPageView(wxWindow* parent, const wxString& title, CLogCacheOptionsPage& model,
                           IPageHost& host);
  void OnSetActive() override;

 private:
  CLogCacheOptionsPage& m_page;
};

// The view of model, of the type that suits it, as a child of parent.
CModelPageView* MakePageView(wxWindow* parent, const wxString& title, CPageModel& model,
                             IPageHost& host);

// Adds the Options tree's entries to dialog, each page's view made from its model when the entry
// is first shown, and selects the entry the tree shows first. pages and host must outlive it.
void AddOptionPageViews(CSAPrefsDialog& dialog, COptionsPages& pages, IPageHost& host);

// Adds a view of each page of sheet to window (a sheet of the same mode, not yet shown), each
// following the sheet's rules: reloading when shown again where the sheet says so, and asking
// for its wizard buttons. sheet (with its pages) and host must outlive window.
void AddSheetPageViews(CPageSheet& window, CSheetModel& sheet, IPageHost& host);

class CWxPageHost : public CPromptPageHost {
 public:
  CWxPageHost();
  ~CWxPageHost() override;
  // The window that sub-pages and the wait window stand over (the Options dialog).
  void SetWindow(wxWindow* window) { m_window = window; }

  bool RunSubPage(CPageModel& page, const std::string& caption) override;
  bool RunSheet(CSheetModel& sheet) override;
  // Ends the innermost sub-page or sub-sheet as its OK does, once the input that asked is done.
  void RequestOk(CPageModel& page) override;
  void ShowWait(const std::string& text) override;
  void HideWait() override;
  void ShowHelp(const std::string& topic) override;

 private:
  // The innermost window: the sub-page being run, else the dialog.
  wxWindow* Top() const;

  CWindowPromptScope m_prompts;
  wxWindow* m_window = nullptr;
  std::vector<wxWindow*> m_subPages;
  CWaitDlg* m_wait = nullptr;
};

}  // namespace qvx
