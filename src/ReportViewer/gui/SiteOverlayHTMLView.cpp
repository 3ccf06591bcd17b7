/*
 * Switches a browser view between the HTML report and the live site and lays click marks over the
 * site's pages. InjectClickOverlay needs two script runs: the first collects the boxes of the
 * page's links, the second inserts the HTML computed from those boxes and the report data. A
 * finished download starts it at once; a resize goes through the one-shot timer, which also
 * retries when another script is still running.
 */
#include "ReportViewer/gui/SiteOverlayHTMLView.h"

#include <wx/combobox.h>
#include <wx/webview.h>

#include <vector>

#include "ReportViewer/core/LinkLabel.h"
#include "ReportViewer/core/OverlayScript.h"
#include "ReportViewer/core/ViewerRules.h"
#include "ReportViewer/gui/MainFrame.h"

namespace qvx::viewer {

namespace {
constexpr int kResizeSettleMs = 150;
}  // namespace

CSiteOverlayHTMLView::CSiteOverlayHTMLView(wxWindow* parent, CMainFrame& frame,
                                           const CReportData& report, std::string startPage)
    : CReportHTMLView(parent, frame),
      m_report(report),
      m_startPage(std::move(startPage)),
      m_siteUrl(SiteUrlWithSlash(report)),
      m_resizeTimer(this) {
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { InjectClickOverlay(); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    // Without Skip the event would end here and the window's own size handling would not run.
    event.Skip();
    // Starting a running timer restarts it, so sizes arriving every 20 ms during a drag lead to
    // one injection, 150 ms after the last.
    if (IsCurrentPageInReport()) m_resizeTimer.StartOnce(kResizeSettleMs);
  });
}

CSiteOverlayHTMLView::~CSiteOverlayHTMLView() { m_resizeTimer.Stop(); }

void CSiteOverlayHTMLView::ShowReport() {
  if (!m_startPage.empty()) Navigate(m_startPage);
}

void CSiteOverlayHTMLView::ShowSite() { Navigate(m_siteUrl); }

std::string CSiteOverlayHTMLView::CurrentPageKey() const {
  return m_report.NormalizePageUrl(CurrentUrl());
}

bool CSiteOverlayHTMLView::IsCurrentPageInReport() const {
  return !CurrentReportPageKey(&m_report, CurrentUrl()).empty();
}

void CSiteOverlayHTMLView::InjectClickOverlay() {
  if (m_browser == nullptr || m_browser->IsBusy() || !IsCurrentPageInReport()) return;
  if (IsRunningScript()) {
    // Called from inside another script's wait: once that one has its result.
    m_resizeTimer.StartOnce(kResizeSettleMs);
    return;
  }
  std::string found;
  if (!RunPageScript(CollectLinksScript(m_frame.ShowLinkMarks()), &found)) return;
  std::vector<LinkBox> links;
  if (!ParseLinkBoxes(found, links)) return;
  const std::string marks = OverlayMarksHtml(&m_report, CurrentUrl(), links);
  if (!marks.empty()) RunPageScript(InsertMarksScript(marks), nullptr);
}

void CSiteOverlayHTMLView::UpdateAddressBox() {
  wxComboBox* box = m_frame.AddressBox();
  if (box == nullptr) return;
  box->Clear();
  for (const std::string& entry : AddressBoxEntries(m_report, m_startPage)) {
    box->Append(wxString::FromUTF8(entry));
  }
  // Selecting an entry also replaces the box's text, so the URL is written after it; in the other
  // order entry 0 would be shown.
  box->SetSelection(0);
  box->SetValue(wxString::FromUTF8(CurrentUrl()));
}

bool CSiteOverlayHTMLView::OnBeforeNavigate(const std::string& url) {
  // WebKit does not tell which frame a navigation is meant for, so the report's switch links
  // lead to the site from whatever frame they are in.
  if (!IsOverlaySwitchUrl(url)) return true;
  // The jump waits until this handler has returned, so no navigation starts while the current one
  // is still being decided.
  CallAfter([this] { ShowSite(); });
  return false;
}

void CSiteOverlayHTMLView::OnNavigateComplete(const std::string& url) {
  CReportHTMLView::OnNavigateComplete(url);
  m_frame.UpdatePageInfo();
}

void CSiteOverlayHTMLView::OnDownloadComplete() {
  InjectClickOverlay();
  m_frame.UpdatePageInfo();
}

}  // namespace qvx::viewer
