// CSiteOverlayHTMLView: the browser view of an opened report. It shows the HTML report beside the
// package ("Report") or the live site ("Click Overlay"), puts the click marks on every link of a
// page of the report's site, turns the report's Click_Overlay and Site_Overlay links into a jump
// to the site, and fills the address box with the report's pages. UI thread only.
#pragma once

#include <wx/timer.h>

#include <string>

#include "ReportViewer/gui/ReportHTMLView.h"

namespace qvx::viewer {

class CReportData;

class CSiteOverlayHTMLView : public CReportHTMLView {
 public:
  // report must outlive the view (the frame destroys the view first); startPage is the HTML
  // report's start page or "".
  CSiteOverlayHTMLView(wxWindow* parent, CMainFrame& frame, const CReportData& report,
                       std::string startPage);
  ~CSiteOverlayHTMLView() override;

  const CReportData& Report() const { return m_report; }
  const std::string& StartPage() const { return m_startPage; }
  const std::string& SiteUrl() const { return m_siteUrl; }

  // The Report and Click Overlay commands.
  void ShowReport();
  void ShowSite();
  // Whether the URL shown is a page of the report (Link Marks and Refresh Marks act only there).
  bool IsCurrentPageInReport() const;
  // The page key of the URL shown; "" when it is not a page of the site.
  std::string CurrentPageKey() const;
  // Removes and rebuilds the marks of the shown page (none when Link Marks is off).
  void InjectClickOverlay();

  // The blank entry, the start page, the site and the 25 most viewed pages, then the URL shown.
  void UpdateAddressBox() override;

 protected:
  bool OnBeforeNavigate(const std::string& url) override;
  void OnNavigateComplete(const std::string& url) override;
  void OnDownloadComplete() override;

 private:
  const CReportData& m_report;
  std::string m_startPage;
  std::string m_siteUrl;
  // Marks are rebuilt a moment after the last resize, once the page has its new layout, and
  // after a script that was running when they were asked for.
  wxTimer m_resizeTimer;
};

}  // namespace qvx::viewer
