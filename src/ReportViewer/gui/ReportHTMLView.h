// CReportHTMLView: the viewer's browser view (wxWebView on WebKitGTK) with its find bar: back,
// forward, stop, reload, find and print, the address box kept on the URL shown, the link under
// the pointer in the status bar, and pop-up windows handed to the desktop's browser (http and
// https addresses only). UI thread only.
#pragma once

#include <wx/panel.h>

#include <string>

class wxComboBox;
class wxTextCtrl;
class wxWebView;
class wxWebViewEvent;

namespace qvx::viewer {

class CMainFrame;

class CReportHTMLView : public wxPanel {
 public:
  // frame must outlive the view (it is the view's parent's top window).
  CReportHTMLView(wxWindow* parent, CMainFrame& frame);
  ~CReportHTMLView() override;

  // Whether a browser could be made (WebKitGTK present); without one every command does nothing.
  bool HasBrowser() const { return m_browser != nullptr; }
  wxWebView* Browser() const { return m_browser; }
  // The URL shown ("" without a browser).
  std::string CurrentUrl() const;

  // Navigates to text: an address, or an absolute file path (shown as its file: address).
  void Navigate(const std::string& text);
  void GoBack();
  void GoForward();
  void Stop();
  void Reload();
  bool CanGoBack() const;
  bool CanGoForward() const;
  // Shows the find bar with the keyboard in its box; Esc or its close button hides it.
  void ShowFindBar();
  bool IsFindBarShown() const;
  void HideFindBar();
  // Looks for the find box's text again, forward or backward; false when nothing was found.
  bool FindNext(bool backward);
  void Print();
  void FocusBrowser();

  // Empties the address box's list and sets its text to the URL shown.
  virtual void UpdateAddressBox();

  // The view's script in the shown page; false when it could not run. result may be null.
  // wx waits for the result in an event loop of its own, during which timers and events run:
  // a second script started there would take the first one's result, so it is refused.
  bool RunPageScript(const std::string& script, std::string* result) const;
  bool IsRunningScript() const { return m_scriptRunning; }

 protected:
  // Called before a navigation of any frame of the page; false cancels it.
  virtual bool OnBeforeNavigate(const std::string& url);
  virtual void OnNavigateComplete(const std::string& url);
  // The page and its parts have loaded.
  virtual void OnDownloadComplete() {}

  CMainFrame& m_frame;
  wxWebView* m_browser = nullptr;

 private:
  void BuildFindBar();
  void OnNewWindow(wxWebViewEvent& event);

  wxPanel* m_findBar = nullptr;
  wxTextCtrl* m_findText = nullptr;
  mutable bool m_scriptRunning = false;
};

}  // namespace qvx::viewer
