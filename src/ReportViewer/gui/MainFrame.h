// CMainFrame: the report viewer's window: one opened report at a time in its browser view, the
// menu bar, the toolbar with the address box, the status bar, and the page information bar
// docked by wxAuiManager. Its settings (link marks, placement, the bar's layout) are kept in
// $XDG_CONFIG_HOME/quorvex/qvxrviewer.conf. UI thread only.
#pragma once

#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxComboBox;
class wxFileConfig;
class wxPanel;

namespace qvx::viewer {

class CPageInfoBar;
class CReportData;
class CSiteOverlayHTMLView;

// Command ids of the menu, the toolbar and the accelerators: wx's own ids for the commands it
// knows, ours above wxID_HIGHEST (wx takes menu ids only below 32767).
enum ViewerCommand {
  ID_VIEWER_OPEN = wxID_OPEN,
  ID_VIEWER_PRINT = wxID_PRINT,
  ID_VIEWER_EXIT = wxID_EXIT,
  ID_VIEWER_HELP = wxID_HELP,
  ID_VIEWER_ABOUT = wxID_ABOUT,
  ID_VIEWER_CLOSE = wxID_HIGHEST + 1,
  ID_VIEWER_TOOLBAR,
  ID_VIEWER_STATUS_BAR,
  ID_VIEWER_INFO_BAR,
  ID_VIEWER_LINK_MARKS,
  ID_VIEWER_REFRESH_MARKS,
  ID_VIEWER_FIND,
  ID_VIEWER_BACK,
  ID_VIEWER_FORWARD,
  ID_VIEWER_STOP,
  ID_VIEWER_RELOAD,
  ID_VIEWER_ADDRESS,
  ID_VIEWER_REPORT,
  ID_VIEWER_CLICK_OVERLAY,
};

class CMainFrame : public wxFrame {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Start-up with the program's arguments: a single argument that is no switch is a package
  // opened at once; the window is then shown (maximised on the first start, else where it was
  // left), and a failed open shows its box over it.
  void Start(const std::vector<std::string>& args);

  // Opens the package at path, replacing the open report; false with error set (the reader's
  // reason) when it cannot be read, and the open report stays.
  bool OpenReportPackage(const std::string& path, std::string& error);
  // Opens the package and shows the "Open" box when that fails.
  void OpenReportWithMessage(const std::string& path);
  void CloseReport();

  const CReportData* Report() const { return m_report.get(); }
  CSiteOverlayHTMLView* View() const { return m_view; }
  CPageInfoBar* InfoBar() const { return m_infoBar; }
  wxComboBox* AddressBox() const { return m_addressBox; }
  bool IsInfoBarShown() const;
  bool ShowLinkMarks() const { return m_showLinkMarks; }

  // The overlay view finished a navigation: the bar is shown or hidden and refilled for the page.
  void UpdatePageInfo();
  // Hands an http or https address to the desktop's browser; any other address is ignored
  // (false), since a file: or custom-scheme address could start a program.
  bool OpenInDesktopBrowser(const std::string& url);

  // Replaces the message boxes (tests): gets the text, caption and style, returns the answer.
  using MessageBox =
      std::function<int(const wxString& message, const wxString& caption, long style)>;
  void SetMessageBoxForTests(MessageBox box) { m_messageBox = std::move(box); }

 private:
  void BuildMenus();
  void BuildToolBar();
  void BindCommands();
  void BindViewCommand(int id, const std::function<void(CSiteOverlayHTMLView&)>& action,
                       const std::function<bool(const CSiteOverlayHTMLView&)>& enabled);
  int ShowMessage(const wxString& message, const wxString& caption, long style);
  // True (and command sent again later) while the view runs a script.
  bool DeferWhileScriptRuns(int command);
  void OnOpen();
  void OnHelp();
  void OnAbout();
  void ToggleLinkMarks();
  void ToggleInfoBar();
  void ShowInfoBar(bool show);
  void LoadPlacement();
  void SaveSettings();
  void FlushSettings();
  void OnClose(wxCloseEvent& event);

  std::unique_ptr<wxFileConfig> m_config;
  bool m_configWritable = false;
  wxAuiManager m_aui;
  wxPanel* m_viewHolder = nullptr;  // the centre pane; holds the view while a report is open
  CPageInfoBar* m_infoBar = nullptr;
  wxComboBox* m_addressBox = nullptr;
  std::unique_ptr<CReportData> m_report;
  CSiteOverlayHTMLView* m_view = nullptr;  // owned by m_viewHolder
  bool m_showLinkMarks = true;
  bool m_firstStart = false;
  MessageBox m_messageBox;
  wxTimer m_deferTimer;  // sends m_deferredCommand again (DeferWhileScriptRuns)
  int m_deferredCommand = 0;
};

// The viewer's settings file: $XDG_CONFIG_HOME/quorvex/qvxrviewer.conf (~/.config by default),
// its folder made (0700) when missing; "" when no home is known.
std::string ViewerConfigPath();

}  // namespace qvx::viewer
