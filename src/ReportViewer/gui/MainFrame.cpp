/*
 * Runs the viewer's main window: it ties menus, toolbar and shortcuts to command ids, shows one
 * report at a time and keeps the window's layout in a settings file. Opening reads a package into
 * m_report, then builds m_view on it inside a holder panel that outlives both; closing takes them
 * down in the opposite order. Commands that would destroy the view are put off while it waits for
 * a script. The page information bar follows the view's current page and the user's stored
 * preference. Changed settings gather in m_config and are written out by FlushSettings.
 */
#include "ReportViewer/gui/MainFrame.h"

#include <sys/stat.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "ReportViewer/core/PageInfo.h"
#include "ReportViewer/core/ReportData.h"
#include "ReportViewer/core/ReportPackageReader.h"
#include "ReportViewer/core/ViewerRules.h"
#include "ReportViewer/gui/PageInfoBar.h"
#include "ReportViewer/gui/SiteOverlayHTMLView.h"
#include "app/core/desktop/DesktopRules.h"
#include "foundation/files/PathUtils.h"
#include "platform/DataFolders.h"
#include "platform/ProgramStart.h"
#include "settingsui/HelpTopic.h"
#include "settingsui/SettingsFile.h"

namespace qvx::viewer {

namespace {

// The settings file, written through a temporary file on closing (and when Link Marks flips):
//   [Settings]
//   ShowLinkMarks=1
//   [Settings/WindowPlacement]          the normal rectangle; State 3 when maximised, else 1
//   Left=50
//   Top=30
//   Right=1230
//   Bottom=770
//   State=1
//   [Settings/OverlayChildWnd]
//   Perspective=layout2|name=View;...   wxAuiManager's text for the docked bar
//   [Settings/PageInfoBar]
//   ContentsTreeWidth=190
//   ListColumnWidth0_0=70               layout 0 (count first), column 0
//   ListColumnWidth1_0=120              layout 1 (text first)
//   Show=1
constexpr char kSettings[] = "/Settings/";
// The closing slash lets a key name be appended directly to the group.
constexpr char kPlacement[] = "/Settings/WindowPlacement/";
constexpr char kLayout[] = "/Settings/OverlayChildWnd/";
// Set as the config's current path around the bar's own load and save calls, not used as a key
// prefix like the groups above.
constexpr char kBarLayout[] = "/Settings/PageInfoBar/";
// The pane names are part of the stored perspective text, and wxAuiManager matches panes by them:
// renaming one makes its saved position unusable.
constexpr char kInfoPane[] = "PageInfoBar";
constexpr char kViewPane[] = "View";
// Both defaults are in device-independent pixels; LoadPlacement scales them with FromDIP.
constexpr int kDefaultWidth = 1180;
constexpr int kDefaultHeight = 740;
// How long a command waits for the view's script before it is tried again.
constexpr int kDeferMs = 50;
// How long the desktop's opener may take before it counts as started.
constexpr int kOpenerWaitMs = 3000;

// Keeps a missing key apart from a stored zero: "Left=0" gives 0, no "Left" gives nullopt, so the
// placement decision can tell the two cases apart.
std::optional<long> ReadLong(wxConfigBase& config, const wxString& key) {
  long value = 0;
  if (!config.Read(key, &value)) return std::nullopt;
  return value;
}

}  // namespace

std::string ViewerConfigPath() { return SettingsFilePath("qvxrviewer.conf"); }

CMainFrame::CMainFrame() : wxFrame(nullptr, wxID_ANY, kViewerTitle) {
  const std::string configPath = ViewerConfigPath();
  m_config = OpenSettingsFile("qvxrviewer", configPath);
  // Without a home there is no settings file: wx would write one into the current folder.
  m_configWritable = !configPath.empty();
  // A missing key counts as 1, so the marks are on until the user turns them off; zero or a
  // negative number means off.
  m_showLinkMarks = m_config->ReadLong(wxString(kSettings) + "ShowLinkMarks", 1) > 0;

  BuildMenus();
  BuildToolBar();
  CreateStatusBar(1);

  m_aui.SetManagedWindow(this);
  // The holder stays the centre pane for the window's whole life. Views come and go in its sizer,
  // so opening a report needs no change to the docking layout.
  m_viewHolder = new wxPanel(this, wxID_ANY);
  m_viewHolder->SetSizer(new wxBoxSizer(wxVERTICAL));
  m_infoBar = new CPageInfoBar(this);
  // The bar gets the config with the path set to its own group. The path goes back to the root
  // afterwards so that later code does not start from that group.
  m_config->SetPath(kBarLayout);
  m_infoBar->LoadLayout(*m_config);
  m_config->SetPath("/");
  // External rows go to the desktop's browser and other rows are opened in the view. The view is
  // looked up at click time, not captured, because each opened report brings a new one.
  m_infoBar->SetRowAction([this](int32_t kind, const std::string& address) {
    if (kind == kInfoExternal) {
      OpenInDesktopBrowser(address);
    } else if (m_view != nullptr) {
      m_view->Navigate(address);
      m_view->FocusBrowser();
    }
  });
  // Both panes must be registered under their names before LoadPerspective, which applies the
  // stored text to panes the manager already knows.
  m_aui.AddPane(m_viewHolder, wxAuiPaneInfo().Name(kViewPane).CenterPane());
  m_aui.AddPane(m_infoBar, wxAuiPaneInfo()
                               .Name(kInfoPane)
                               .Caption("Page Information")
                               .Bottom()
                               .BestSize(FromDIP(wxSize(600, 165)))
                               .MinSize(FromDIP(wxSize(120, 60)))
                               .CloseButton(true)
                               .Floatable(true)
                               .Dockable(true)
                               .Hide());
  // The false argument holds back the layout pass, so the bar, which the stored text may mark as
  // shown, is hidden before the single Update below.
  const wxString layout = m_config->Read(wxString(kLayout) + "Perspective", wxEmptyString);
  if (!layout.empty()) m_aui.LoadPerspective(layout, false);
  // Shown only for a page of the report's site.
  m_aui.GetPane(kInfoPane).Hide();
  m_aui.Update();
  // The pane's close button counts as the user's choice, so the bar stays away on the next page
  // too. Hiding through ShowInfoBar does not raise this event and leaves the preference alone.
  m_aui.Bind(wxEVT_AUI_PANE_CLOSE, [this](wxAuiManagerEvent& event) {
    if (event.GetPane() != nullptr && event.GetPane()->window == m_infoBar) {
      m_infoBar->SetShowPreference(false);
    }
  });

  BindCommands();
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  // Sends the put-off command through its normal menu handler. That handler tests for a running
  // script again, so the command is retried every kDeferMs until the script is done.
  m_deferTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    wxCommandEvent again(wxEVT_MENU, m_deferredCommand);
    ProcessWindowEvent(again);
  });

  // The icon theme is asked first, then the program's own PNG; if neither gives a valid icon, none
  // is set.
  wxIcon icon = wxArtProvider::GetIcon("qvxrviewer", wxART_FRAME_ICON);
  if (!icon.IsOk()) {
    icon.LoadFile(wxString::FromUTF8(GetProgramFolderPath("desktop/qvxrviewer.png")),
                  wxBITMAP_TYPE_PNG);
  }
  if (icon.IsOk()) SetIcon(icon);
  LoadPlacement();
}

// The timer is stopped so that no put-off command reaches a half-destroyed frame. wxAuiManager
// hooks itself into the managed window's event handling and must be detached with UnInit before
// that window goes.
CMainFrame::~CMainFrame() {
  m_deferTimer.Stop();
  m_aui.UnInit();
}

// Items carry only an id; BindCommands attaches what they do and keeps ticks and greying current.
// The text after a tab in a label is the shortcut, which wxWidgets registers itself. The frame
// takes ownership of the menu bar and its menus.
void CMainFrame::BuildMenus() {
  auto* file = new wxMenu;
  file->Append(ID_VIEWER_OPEN, "&Open...\tCtrl+O", "Open an existing report");
  file->Append(ID_VIEWER_CLOSE, "&Close", "Close the active document");
  file->AppendSeparator();
  file->Append(ID_VIEWER_PRINT, "&Print...\tCtrl+P", "Print the active document");
  file->AppendSeparator();
  file->Append(ID_VIEWER_EXIT, "E&xit", "Quit the application");
  auto* view = new wxMenu;
  view->AppendCheckItem(ID_VIEWER_TOOLBAR, "&Toolbar", "Show or hide the toolbar");
  view->AppendCheckItem(ID_VIEWER_STATUS_BAR, "&Status Bar", "Show or hide the status bar");
  view->AppendCheckItem(ID_VIEWER_INFO_BAR, "&Information Bar",
                        "Show or hide the page information bar");
  view->AppendSeparator();
  view->AppendCheckItem(ID_VIEWER_LINK_MARKS, "Link &Marks", "Show or hide the link marks");
  view->Append(ID_VIEWER_REFRESH_MARKS, "&Refresh Marks\tF6",
               "Refresh link marks on the current page");
  view->AppendSeparator();
  view->Append(ID_VIEWER_FIND, "&Find...\tCtrl+F", "Find text on the current page");
  auto* help = new wxMenu;
  help->Append(ID_VIEWER_HELP, "&Help\tF1", "Show help");
  help->Append(ID_VIEWER_ABOUT, "&About...", "Display program information and version number");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(view, "&View");
  bar->Append(help, "&Help");
  SetMenuBar(bar);

  // What a browser user expects beside the menu's shortcuts.
  wxAcceleratorEntry keys[] = {
      {wxACCEL_ALT, WXK_LEFT, ID_VIEWER_BACK},    {wxACCEL_ALT, WXK_RIGHT, ID_VIEWER_FORWARD},
      {wxACCEL_NORMAL, WXK_F5, ID_VIEWER_RELOAD}, {wxACCEL_NORMAL, WXK_ESCAPE, ID_VIEWER_STOP},
      {wxACCEL_CTRL, 'L', ID_VIEWER_ADDRESS},     {wxACCEL_CTRL, 'W', ID_VIEWER_CLOSE},
      {wxACCEL_CTRL, 'Q', ID_VIEWER_EXIT},
  };
  // The table copies the entries, so the local array may go out of scope. ID_VIEWER_ADDRESS has no
  // menu item; Ctrl+L raises it as a menu event all the same.
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
}

// Fills the bar from a table and adds the address box last. The buttons raise the same menu events
// as menu items, so their handlers are in BindCommands.
void CMainFrame::BuildToolBar() {
  wxToolBar* bar =
      CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_HORZ_TEXT, wxID_ANY, "Standard");
  const wxSize size(16, 16);
  const auto art = [&](const wxArtID& id) {
    return wxArtProvider::GetBitmapBundle(id, wxART_TOOLBAR, size);
  };
  struct Tool {
    int id;
    const char* label;  // shown beside the image; "" for an image alone
    wxArtID art;
    const char* tip;
    const char* prompt;  // in the status bar
  };
  // A null label marks a separator, which is different from "", an image without text.
  const Tool tools[] = {
      {ID_VIEWER_BACK, "", wxART_GO_BACK, "Back", "Go back one page"},
      {ID_VIEWER_FORWARD, "", wxART_GO_FORWARD, "Forward", "Go forward one page"},
      {ID_VIEWER_STOP, "", wxART_STOP, "Stop", "Stop loading this page"},
      {ID_VIEWER_RELOAD, "", wxART_REFRESH, "Reload", "Reload current page"},
      {0, nullptr, {}, nullptr, nullptr},
      {ID_VIEWER_REPORT, "Report", wxART_REPORT_VIEW, "Report", "Open report"},
      {ID_VIEWER_CLICK_OVERLAY, "Click Overlay", wxART_GOTO_LAST, "Click Overlay",
       "Open click overlay"},
  };
  for (const Tool& tool : tools) {
    if (tool.label == nullptr) {
      bar->AddSeparator();
      continue;
    }
    bar->AddTool(tool.id, tool.label, art(tool.art), wxBitmapBundle(), wxITEM_NORMAL, tool.tip,
                 tool.prompt);
  }
  bar->AddSeparator();
  // The box is a child of the bar, as AddControl requires. Without wxTE_PROCESS_ENTER it would not
  // send the wxEVT_TEXT_ENTER bound below.
  m_addressBox =
      new wxComboBox(bar, ID_VIEWER_ADDRESS, wxEmptyString, wxDefaultPosition,
                     wxSize(FromDIP(600), -1), 0, nullptr, wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
  m_addressBox->SetName("Address");
  bar->AddControl(m_addressBox, "Address");
  // Realize has to follow the last added tool, or the additions do not show.
  bar->Realize();

  // Shared by Enter and by a choice from the list. With no report open there is no view and the
  // text is left as it is.
  const auto go = [this] {
    if (m_view == nullptr) return;
    m_view->Navigate(m_addressBox->GetValue().utf8_string());
    m_view->FocusBrowser();
  };
  m_addressBox->Bind(wxEVT_TEXT_ENTER, [go](wxCommandEvent&) { go(); });
  m_addressBox->Bind(wxEVT_COMBOBOX, [go](wxCommandEvent&) { go(); });
}

// Binds one command that acts on the view, together with its enabled state. The lambdas copy both
// functions, since the callers pass temporaries that are gone once this returns. An empty enabled
// function means that an open view is condition enough.
void CMainFrame::BindViewCommand(int id, const std::function<void(CSiteOverlayHTMLView&)>& action,
                                 const std::function<bool(const CSiteOverlayHTMLView&)>& enabled) {
  Bind(
      wxEVT_MENU,
      [this, action](wxCommandEvent&) {
        // Checked again although the item is greyed without a view: a shortcut or a re-sent
        // command may arrive after the report was closed.
        if (m_view != nullptr) action(*m_view);
      },
      id);
  Bind(
      wxEVT_UPDATE_UI,
      [this, enabled](wxUpdateUIEvent& event) {
        event.Enable(m_view != nullptr && (!enabled || enabled(*m_view)));
      },
      id);
}

// Connects the command ids to their actions and to the update handlers that set ticks and greying
// from the live state, so no other code has to refresh a menu item. Commands of the frame itself
// come first, then those that need a view.
void CMainFrame::BindCommands() {
  const auto menu = [this](int id, std::function<void()> action) {
    Bind(
        wxEVT_MENU, [action](wxCommandEvent&) { action(); }, id);
  };
  // Open and Close both end in destroying the current view, so they must first make sure that it
  // is not waiting for a script.
  menu(ID_VIEWER_OPEN, [this] {
    if (!DeferWhileScriptRuns(ID_VIEWER_OPEN)) OnOpen();
  });
  menu(ID_VIEWER_CLOSE, [this] {
    if (!DeferWhileScriptRuns(ID_VIEWER_CLOSE)) CloseReport();
  });
  // Exit only asks for a close. OnClose then does the script check and the saving, as it does for
  // the window's own close button.
  menu(ID_VIEWER_EXIT, [this] { Close(); });
  menu(ID_VIEWER_HELP, [this] { OnHelp(); });
  menu(ID_VIEWER_ABOUT, [this] { OnAbout(); });
  menu(ID_VIEWER_LINK_MARKS, [this] { ToggleLinkMarks(); });
  menu(ID_VIEWER_INFO_BAR, [this] { ToggleInfoBar(); });
  // A frame does not rearrange itself when a bar is hidden or shown; the size event makes it give
  // the space to its contents or take it back.
  menu(ID_VIEWER_TOOLBAR, [this] {
    GetToolBar()->Show(!GetToolBar()->IsShown());
    SendSizeEvent();
  });
  menu(ID_VIEWER_STATUS_BAR, [this] {
    GetStatusBar()->Show(!GetStatusBar()->IsShown());
    SendSizeEvent();
  });
  menu(ID_VIEWER_ADDRESS, [this] {
    m_addressBox->SetFocus();
    m_addressBox->SelectAll();
  });
  Bind(
      wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(m_report != nullptr); },
      ID_VIEWER_CLOSE);
  Bind(
      wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Check(GetToolBar()->IsShown()); },
      ID_VIEWER_TOOLBAR);
  Bind(
      wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Check(GetStatusBar()->IsShown()); },
      ID_VIEWER_STATUS_BAR);
  Bind(
      wxEVT_UPDATE_UI,
      [this](wxUpdateUIEvent& event) {
        // The tick shows the preference, not whether the pane is visible. Away from the report's
        // site the key is empty, and the item is greyed and unticked while the preference is kept.
        const bool page = m_view != nullptr && !m_view->CurrentPageKey().empty();
        event.Enable(page);
        event.Check(page && m_infoBar->ShowPreference());
      },
      ID_VIEWER_INFO_BAR);
  Bind(
      wxEVT_UPDATE_UI,
      [this](wxUpdateUIEvent& event) {
        // Marks apply only to pages the report knows; elsewhere the item is greyed and unticked,
        // though m_showLinkMarks keeps its value.
        const bool page = m_view != nullptr && m_view->IsCurrentPageInReport();
        event.Enable(page);
        event.Check(page && m_showLinkMarks);
      },
      ID_VIEWER_LINK_MARKS);

  // An empty function, which BindViewCommand reads as no condition beyond an open view.
  const auto always = std::function<bool(const CSiteOverlayHTMLView&)>();
  BindViewCommand(
      ID_VIEWER_BACK, [](CSiteOverlayHTMLView& view) { view.GoBack(); },
      [](const CSiteOverlayHTMLView& view) { return view.CanGoBack(); });
  BindViewCommand(
      ID_VIEWER_FORWARD, [](CSiteOverlayHTMLView& view) { view.GoForward(); },
      [](const CSiteOverlayHTMLView& view) { return view.CanGoForward(); });
  BindViewCommand(
      ID_VIEWER_STOP,
      [](CSiteOverlayHTMLView& view) {
        // Escape shares this command: a first press closes the find bar, and only with the bar
        // hidden does it stop the loading.
        if (view.IsFindBarShown()) {
          view.HideFindBar();
        } else {
          view.Stop();
        }
      },
      always);
  BindViewCommand(
      ID_VIEWER_RELOAD, [](CSiteOverlayHTMLView& view) { view.Reload(); }, always);
  BindViewCommand(
      ID_VIEWER_FIND, [](CSiteOverlayHTMLView& view) { view.ShowFindBar(); }, always);
  BindViewCommand(
      ID_VIEWER_PRINT, [](CSiteOverlayHTMLView& view) { view.Print(); }, always);
  // Greyed for a report without an HTML start page, where there is nothing to go back to.
  BindViewCommand(
      ID_VIEWER_REPORT, [](CSiteOverlayHTMLView& view) { view.ShowReport(); },
      [](const CSiteOverlayHTMLView& view) { return !view.StartPage().empty(); });
  BindViewCommand(
      ID_VIEWER_CLICK_OVERLAY, [](CSiteOverlayHTMLView& view) { view.ShowSite(); }, always);
  BindViewCommand(
      ID_VIEWER_REFRESH_MARKS, [](CSiteOverlayHTMLView& view) { view.InjectClickOverlay(); },
      [](const CSiteOverlayHTMLView& view) { return view.IsCurrentPageInReport(); });
}

// Opens the report named on the command line, then shows the window. Exactly one argument that is
// not a switch is tried: {"a.qvxr"} is opened, while {"-x"} or two names just give an empty
// window. A failure is reported only after Show, so the message has a visible parent.
void CMainFrame::Start(const std::vector<std::string>& args) {
  std::string error;
  // A switch ("-x", "--x") is no file to open, as in the desktop's file-open convention.
  const bool tried = args.size() == 1 && !args[0].starts_with('-');
  const bool opened = tried && OpenReportPackage(args[0], error);
  // m_firstStart was set by LoadPlacement in the constructor: with no stored placement the window
  // starts maximised.
  if (m_firstStart) Maximize();
  Show();
  if (tried && !opened) {
    ShowMessage(wxString::FromUTF8(OpenFailureMessage(args[0], error)), "Open",
                wxOK | wxICON_EXCLAMATION);
  }
}

// Reads the new package completely before touching the current report, so a failed open returns
// false with error set by the reader's rules and leaves the old report on screen. On success the
// old report is closed first, because m_report and m_view hold one at a time.
bool CMainFrame::OpenReportPackage(const std::string& path, std::string& error) {
  const wxBusyCursor wait;
  CReportPackageReader reader;
  std::unique_ptr<CReportData> report = reader.Open(path, error);
  if (report == nullptr) return false;
  CloseReport();
  m_report = std::move(report);
  SetTitle(wxString::FromUTF8(ViewerWindowTitle(m_report.get())));

  // m_report must already hold the new data, since the view is built on it. The holder panel is
  // the parent and so owns the view.
  m_view =
      new CSiteOverlayHTMLView(m_viewHolder, *this, *m_report, ReportStartPage(path, *m_report));
  m_viewHolder->GetSizer()->Add(m_view, wxSizerFlags(1).Expand());
  m_viewHolder->Layout();
  // An empty start page means that no usable HTML file lies beside the package; the view then
  // begins with the live site.
  if (!m_view->StartPage().empty()) {
    m_view->ShowReport();
  } else {
    m_view->ShowSite();
  }
  m_view->FocusBrowser();
  m_view->UpdateAddressBox();
  return true;
}

// For opens from the running window; a missing file gives "Cannot open report /r/a.qvxr", a blank
// line and "File not found".
void CMainFrame::OpenReportWithMessage(const std::string& path) {
  std::string error;
  if (!OpenReportPackage(path, error)) {
    ShowMessage(wxString::FromUTF8(OpenFailureMessage(path, error)), "Open",
                wxOK | wxICON_EXCLAMATION);
  }
}

// Returns the window to its empty state. Does nothing without a report, so opening and closing the
// window may call it at any time. The order matters: the view and the information bar were both
// given the report's data and have to let go of it before m_report is reset.
void CMainFrame::CloseReport() {
  if (m_report == nullptr) return;
  SetTitle(kViewerTitle);
  if (m_view != nullptr) {
    // Destroy deletes a child window at once and takes it out of the holder's sizer; the pointer
    // is cleared so that command handlers see no view.
    m_view->Destroy();
    m_view = nullptr;
  }
  m_infoBar->UpdatePageInfo(nullptr, {});
  ShowInfoBar(false);
  m_report.reset();
  m_addressBox->Clear();
  m_addressBox->SetValue(wxEmptyString);
  SetStatusText(wxEmptyString);
}

bool CMainFrame::IsInfoBarShown() const {
  // GetPane is not a const member of wxAuiManager, although this call only reads the state.
  return const_cast<wxAuiManager&>(m_aui).GetPane(kInfoPane).IsShown();
}

// Changes only the pane, not the stored preference. Returning early when nothing changes saves a
// full layout pass on each page change.
void CMainFrame::ShowInfoBar(bool show) {
  wxAuiPaneInfo& pane = m_aui.GetPane(kInfoPane);
  if (pane.IsShown() == show) return;
  pane.Show(show);
  m_aui.Update();
}

// Brings the bar in line with the current page. It is shown only when the user wants it and the
// page has a key; without a view the key is empty, so the bar is hidden.
void CMainFrame::UpdatePageInfo() {
  const std::string key = m_view != nullptr ? m_view->CurrentPageKey() : std::string();
  ShowInfoBar(m_infoBar->ShowPreference() && !key.empty());
  m_infoBar->UpdatePageInfo(m_report.get(), key);
}

// Flips only the preference; UpdatePageInfo then decides whether the bar can appear on this page.
void CMainFrame::ToggleInfoBar() {
  m_infoBar->SetShowPreference(!m_infoBar->ShowPreference());
  UpdatePageInfo();
}

// Saved at once rather than on closing. The view is called for both directions, as marks already
// on the page have to follow the new setting.
void CMainFrame::ToggleLinkMarks() {
  m_showLinkMarks = !m_showLinkMarks;
  m_config->Write(wxString(kSettings) + "ShowLinkMarks", m_showLinkMarks ? 1L : 0L);
  FlushSettings();
  if (m_view != nullptr) m_view->InjectClickOverlay();
}

// Returns false without starting anything when the address is not http or https. An opener still
// running after kOpenerWaitMs counts as success, as does one that ended with status 0; one that
// ended with status 3 gives false.
bool CMainFrame::OpenInDesktopBrowser(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  const platform::StartResult result = platform::StartProgram("xdg-open", {url}, kOpenerWaitMs);
  return result.outcome == platform::StartOutcome::kRunning ||
         (result.outcome == platform::StartOutcome::kEnded && result.exitStatus == 0);
}

// When m_messageBox is set it takes the place of the real box, and its return value is passed on
// as the answer.
int CMainFrame::ShowMessage(const wxString& message, const wxString& caption, long style) {
  if (m_messageBox) return m_messageBox(message, caption, style);
  return wxMessageBox(message, caption, style, this);
}

// Cancelling leaves the current report open. wxFD_CHANGE_DIR moves the process's current folder to
// that of the chosen file, which affects relative paths used later.
void CMainFrame::OnOpen() {
  wxFileDialog dialog(this, "Open", wxEmptyString, wxEmptyString,
                      "Quorvex Reports (*.qvxr)|*.qvxr|All Files (*.*)|*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR);
  if (dialog.ShowModal() != wxID_OK) return;
  OpenReportWithMessage(dialog.GetPath().utf8_string());
}

void CMainFrame::OnHelp() { ShowHelpTopic("click_overlay.htm"); }

void CMainFrame::OnAbout() {
  // The dialog lives on the stack and ends with this call; its controls and sizer belong to it and
  // go with it.
  wxDialog about(this, wxID_ANY, "About Quorvex Report Viewer");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* name = new wxStaticText(&about, wxID_ANY, kViewerTitle);
  name->SetFont(name->GetFont().Bold());
  const int border = about.FromDIP(12);
  sizer->Add(name, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, border));
  sizer->Add(new wxStaticText(&about, wxID_ANY, wxString("Version ") + QVX_VERSION),
             wxSizerFlags().Border(wxALL, border));
  sizer->Add(about.CreateStdDialogButtonSizer(wxOK), wxSizerFlags().Expand().Border(wxALL, border));
  about.SetSizerAndFit(sizer);
  about.CentreOnParent();
  about.ShowModal();
}

// Restores the stored window rectangle and state. Each value is read separately and may be
// missing; DecidePlacement judges the set as a whole and chooses between it and the default size.
void CMainFrame::LoadPlacement() {
  StoredPlacement stored;
  const wxString group = kPlacement;
  stored.left = ReadLong(*m_config, group + "Left");
  stored.top = ReadLong(*m_config, group + "Top");
  stored.right = ReadLong(*m_config, group + "Right");
  stored.bottom = ReadLong(*m_config, group + "Bottom");
  stored.state = ReadLong(*m_config, group + "State");
  // Noted while the group can still be absent, because SaveSettings creates it; Start uses the
  // answer.
  m_firstStart = !m_config->HasGroup(group);
  const PlacementDecision decision = DecidePlacement(stored);
  if (decision.useDefault) {
    // Wide enough for the toolbar with its address box where the first start cannot maximise.
    SetSize(FromDIP(wxSize(kDefaultWidth, kDefaultHeight)));
    Centre();
  } else {
    SetSize(wxRect(static_cast<int>(decision.x), static_cast<int>(decision.y),
                   static_cast<int>(decision.width), static_cast<int>(decision.height)));
  }
  // Maximised only after the normal size is set, so that restoring the window returns to that
  // size.
  if (decision.maximised) Maximize();
}

// Collects the window, marks and bar settings into m_config and writes them out. It needs the
// frame and its panes intact, so OnClose calls it before anything is taken down.
void CMainFrame::SaveSettings() {
  // Remembered before the window is restored: the file keeps the normal rectangle, and the state
  // would be lost by then.
  const bool maximised = IsMaximized();
  if (maximised) Maximize(false);
  if (IsIconized()) Iconize(false);
  const wxRect rect = GetRect();
  const wxString group = kPlacement;
  m_config->Write(group + "Left", static_cast<long>(rect.GetLeft()));
  m_config->Write(group + "Top", static_cast<long>(rect.GetTop()));
  // GetRight is the last column inside the window, so one is added to store the edge just past it:
  // left 50 and width 1180 give 1229, stored as 1230. The bottom works the same way.
  m_config->Write(group + "Right", static_cast<long>(rect.GetRight() + 1));
  m_config->Write(group + "Bottom", static_cast<long>(rect.GetBottom() + 1));
  m_config->Write(group + "State", PlacementStateToStore(maximised));
  m_config->Write(wxString(kSettings) + "ShowLinkMarks", m_showLinkMarks ? 1L : 0L);
  m_config->Write(wxString(kLayout) + "Perspective", m_aui.SavePerspective());
  m_config->SetPath(kBarLayout);
  m_infoBar->SaveLayout(*m_config);
  m_config->SetPath("/");
  FlushSettings();
}

// Does nothing when there is no settings path; changes then last only as long as the program runs.
void CMainFrame::FlushSettings() {
  if (!m_configWritable) return;
  const wxLogNull quiet;  // an unwritable file keeps its old settings
  m_config->Flush();
}

// True means that the command has been put off and the caller must do nothing more. One command is
// remembered at a time: a later one replaces it and starts the wait afresh.
bool CMainFrame::DeferWhileScriptRuns(int command) {
  // The view waits for a script's result in an event loop of its own, where this command may
  // arrive: the view and its report must outlive that wait, so the command comes again a moment
  // later (from a timer: an event posted at once would be taken again by that same loop).
  if (m_view == nullptr || !m_view->IsRunningScript()) return false;
  m_deferredCommand = command;
  m_deferTimer.StartOnce(kDeferMs);
  return true;
}

// While a script runs the close is refused and comes back as the Exit command, which calls Close
// again. A close that cannot be vetoed goes ahead without this wait.
void CMainFrame::OnClose(wxCloseEvent& event) {
  if (event.CanVeto() && DeferWhileScriptRuns(ID_VIEWER_EXIT)) {
    event.Veto();
    return;
  }
  // Settings are saved while the layout is still as the user left it; CloseReport hides the
  // information bar.
  SaveSettings();
  CloseReport();
  Destroy();
}

}  // namespace qvx::viewer
