/*
 * Wraps the web control and turns its events into virtual hooks that a derived view can override:
 * OnBeforeNavigate may cancel, OnNavigateComplete updates the address box, and OnDownloadComplete
 * runs once the load event is over. Commands check m_browser first, because the panel also works
 * as a plain notice when no browser could be made. Scripts go through RunPageScript, whose
 * m_scriptRunning flag admits one at a time. The find bar sits above the page and shares its
 * search flags between typing and stepping.
 */
#include "ReportViewer/gui/ReportHTMLView.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include "ReportViewer/core/OverlayScript.h"
#include "ReportViewer/gui/MainFrame.h"

namespace qvx::viewer {

CReportHTMLView::CReportHTMLView(wxWindow* parent, CMainFrame& frame)
    : wxPanel(parent, wxID_ANY), m_frame(frame) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  BuildFindBar();
  sizer->Add(m_findBar, wxSizerFlags().Expand());
  // m_browser stays null when the backend is missing, and it is tested again below because New can
  // fail too.
  if (wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
    m_browser = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition,
                               wxDefaultSize, wxWebViewBackendDefault, wxBORDER_NONE);
  }
  if (m_browser != nullptr) {
    m_browser->SetName("Page");
    sizer->Add(m_browser, wxSizerFlags(1).Expand());
    // WebKit tells wx nothing about the link under the pointer: the page posts it.
    m_browser->AddScriptMessageHandler(kStatusMessageHandler);
    // A user script is injected into pages as they load, so the link reporting survives
    // navigation.
    m_browser->AddUserScript(wxString::FromUTF8(StatusTextScript()));
    m_browser->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [this](wxWebViewEvent& event) {
      // A view that is not on screen must not overwrite the frame's status text.
      if (IsShownOnScreen()) m_frame.SetStatusText(event.GetString());
    });
    m_browser->Bind(wxEVT_WEBVIEW_NAVIGATING, [this](wxWebViewEvent& event) {
      // The veto works only while this event is being handled, so OnBeforeNavigate has to decide
      // at once.
      if (!OnBeforeNavigate(event.GetURL().utf8_string())) event.Veto();
    });
    m_browser->Bind(wxEVT_WEBVIEW_NAVIGATED, [this](wxWebViewEvent& event) {
      OnNavigateComplete(event.GetURL().utf8_string());
    });
    m_browser->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent&) {
      // After the load signal has returned: the overlay's scripts run a loop of their own.
      CallAfter([this] { OnDownloadComplete(); });
    });
    m_browser->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CReportHTMLView::OnNewWindow, this);
  } else {
    sizer->Add(
        new wxStaticText(this, wxID_ANY, "The embedded web browser (WebKitGTK) is not available."),
        wxSizerFlags(1).Expand().Border(wxALL, FromDIP(12)));
  }
  SetSizer(sizer);
}

CReportHTMLView::~CReportHTMLView() = default;

// Runs before the browser is created, so the handlers test m_browser when they fire and not here.
void CReportHTMLView::BuildFindBar() {
  m_findBar = new wxPanel(this, wxID_ANY);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const int gap = FromDIP(4);
  row->Add(new wxStaticText(m_findBar, wxID_ANY, "Find:"),
           wxSizerFlags().CenterVertical().Border(wxLEFT | wxRIGHT, gap));
  m_findText = new wxTextCtrl(m_findBar, wxID_ANY, wxEmptyString, wxDefaultPosition,
                              wxSize(FromDIP(240), -1), wxTE_PROCESS_ENTER);
  m_findText->SetName("Find");
  row->Add(m_findText, wxSizerFlags().CenterVertical().Border(wxALL, gap));
  auto* previous = new wxButton(m_findBar, wxID_ANY, "&Previous");
  auto* next = new wxButton(m_findBar, wxID_ANY, "&Next");
  auto* close =
      new wxButton(m_findBar, wxID_ANY, "Close", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  row->Add(previous, wxSizerFlags().CenterVertical().Border(wxALL, gap));
  row->Add(next, wxSizerFlags().CenterVertical().Border(wxALL, gap));
  row->AddStretchSpacer();
  row->Add(close, wxSizerFlags().CenterVertical().Border(wxALL, gap));
  m_findBar->SetSizer(row);
  m_findBar->Hide();

  // Searches again on every change of the text. An emptied box is passed on as well, since an
  // empty search resets the highlights.
  m_findText->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (m_browser != nullptr) {
      m_browser->Find(m_findText->GetValue(),
                      wxWEBVIEW_FIND_WRAP | wxWEBVIEW_FIND_HIGHLIGHT_RESULT);
    }
  });
  // This event arrives only because the box has wxTE_PROCESS_ENTER. Shift is read at that moment,
  // so Shift+Enter searches backward.
  m_findText->Bind(wxEVT_TEXT_ENTER,
                   [this](wxCommandEvent&) { FindNext(wxGetKeyState(WXK_SHIFT)); });
  previous->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FindNext(true); });
  next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FindNext(false); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { HideFindBar(); });
  // The hook sees keys before the focused child does. Without Skip, ordinary typing would never
  // reach the find box.
  m_findBar->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
      HideFindBar();
    } else {
      event.Skip();
    }
  });
}

std::string CReportHTMLView::CurrentUrl() const {
  return m_browser != nullptr ? m_browser->GetCurrentURL().utf8_string() : std::string();
}

// Surrounding blanks are trimmed, and blank text does nothing. Text starting with "/" is taken as
// a file path and converted to a file: address; everything else is loaded as typed, with no scheme
// added.
void CReportHTMLView::Navigate(const std::string& text) {
  if (m_browser == nullptr) return;
  wxString address = wxString::FromUTF8(text).Trim().Trim(false);
  if (address.empty()) return;
  if (address.StartsWith("/")) address = wxFileSystem::FileNameToURL(wxFileName(address));
  m_browser->LoadURL(address);
}

// CanGoBack also covers the missing browser, so the pointer needs no test of its own; GoForward
// relies on CanGoForward in the same way.
void CReportHTMLView::GoBack() {
  if (CanGoBack()) m_browser->GoBack();
}

void CReportHTMLView::GoForward() {
  if (CanGoForward()) m_browser->GoForward();
}

void CReportHTMLView::Stop() {
  if (m_browser != nullptr) m_browser->Stop();
}

void CReportHTMLView::Reload() {
  if (m_browser != nullptr) m_browser->Reload();
}

bool CReportHTMLView::CanGoBack() const { return m_browser != nullptr && m_browser->CanGoBack(); }

bool CReportHTMLView::CanGoForward() const {
  return m_browser != nullptr && m_browser->CanGoForward();
}

// Layout is needed because the sizer gives hidden windows no room. Focus and selection are set
// even when the bar is already open, so repeating the command lets typing replace the old text.
void CReportHTMLView::ShowFindBar() {
  if (!m_findBar->IsShown()) {
    m_findBar->Show();
    Layout();
  }
  m_findText->SetFocus();
  m_findText->SelectAll();
}

bool CReportHTMLView::IsFindBarShown() const { return m_findBar->IsShown(); }

void CReportHTMLView::HideFindBar() {
  // Leaving early keeps the focus where it is when there was no bar to close.
  if (!m_findBar->IsShown()) return;
  m_findBar->Hide();
  Layout();
  FocusBrowser();
}

// Uses the same wrap and highlight flags as typing does, adding only the direction. An empty box
// returns false without a search.
bool CReportHTMLView::FindNext(bool backward) {
  if (m_browser == nullptr || m_findText->IsEmpty()) return false;
  const int flags = wxWEBVIEW_FIND_WRAP | wxWEBVIEW_FIND_HIGHLIGHT_RESULT |
                    (backward ? wxWEBVIEW_FIND_BACKWARDS : 0);
  return m_browser->Find(m_findText->GetValue(), flags) != wxNOT_FOUND;
}

void CReportHTMLView::Print() {
  if (m_browser != nullptr) m_browser->Print();
}

void CReportHTMLView::FocusBrowser() {
  if (m_browser != nullptr) m_browser->SetFocus();
}

void CReportHTMLView::UpdateAddressBox() {
  wxComboBox* box = m_frame.AddressBox();
  if (box == nullptr) return;
  // Clear also empties the text field, so the URL has to be set after it.
  box->Clear();
  box->SetValue(wxString::FromUTF8(CurrentUrl()));
}

// The flag is set before RunScript because its event loop can lead back here. The view must not be
// destroyed during that loop, since members are used after it; callers can test IsRunningScript.
// result is written only on success and otherwise keeps its old value.
bool CReportHTMLView::RunPageScript(const std::string& script, std::string* result) const {
  if (m_browser == nullptr || m_scriptRunning) return false;
  m_scriptRunning = true;
  wxString output;
  const bool ran = m_browser->RunScript(wxString::FromUTF8(script), &output);
  m_scriptRunning = false;
  if (ran && result != nullptr) *result = output.utf8_string();
  return ran;
}

// The base view lets every navigation through; a derived view overrides this to intercept
// addresses.
bool CReportHTMLView::OnBeforeNavigate(const std::string&) { return true; }

// Takes the URL from the event and, unlike UpdateAddressBox, leaves the box's list alone.
void CReportHTMLView::OnNavigateComplete(const std::string& url) {
  wxComboBox* box = m_frame.AddressBox();
  if (box != nullptr) box->SetValue(wxString::FromUTF8(url));
}

void CReportHTMLView::OnNewWindow(wxWebViewEvent& event) {
  // Pop-ups never open inside the viewer: the desktop's browser gets web addresses, nothing else.
  m_frame.OpenInDesktopBrowser(event.GetURL().utf8_string());
}

}  // namespace qvx::viewer
