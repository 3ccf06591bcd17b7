/*
 * Keeps the profile list in the main window and turns menu, toolbar, key and mouse commands into
 * actions on the selected profile or the program's settings. List rows carry raw pointers to
 * profiles held by m_profiles, so a change to that collection is followed by FillList. Modal parts
 * of commands run inside a ModalScope, which puts off a requested exit until the outermost scope
 * ends. A timer and window activation refresh the list, but not during an analysis or once
 * refreshing is switched off. OnClose stops the timer, cleans up orphans and saves the placement
 * before destroying the window.
 */
#include "app/gui/MainFrame.h"

#include <sys/stat.h>
#include <wx/aboutdlg.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/core/backup/SettingsBackup.h"
#include "app/core/desktop/DesktopRules.h"
#include "app/core/program/AnalysisTime.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/schedule/ScheduleEngineControl.h"
#include "app/core/settings/ProfileProperties.h"
#include "app/gui/AnalysisDlg.h"
#include "app/gui/ProfilePropertiesSheet.h"
#include "app/core/web/PublishedProfiles.h"
#include "app/gui/ScheduleDlg.h"
#include "app/gui/ServerDlg.h"
#include "app/gui/ServerWizardPage.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/options/OptionsPreparer.h"
#include "platform/DataFolders.h"
#include "platform/ProgramStart.h"
#include "platform/WholeFile.h"
#include "profile/settings/Profile.h"
#include "settingsui/DNSRemindDlg.h"
#include "settingsui/HelpTopic.h"
#include "settingsui/MessageBox.h"
#include "settingsui/SettingsFile.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

constexpr int kRefreshIntervalMs = 10000;
// In the order of the column headers and in DIPs; a stored width replaces them in LoadPlacement.
constexpr int kColumnWidths[] = {180, 400, 150};
// The leading slash makes the keys absolute, so they do not depend on the current path of the
// config object, which the schedule dialog uses too.
constexpr char kPlacementGroup[] = "/MainWindow/";
constexpr char kSettingsFilter[] = "Quorvex Settings (*.qvxs)|*.qvxs|All Files (*)|*";

// A missing key gives no value, which keeps it apart from a stored 0, a valid screen coordinate.
std::optional<long> ReadLong(wxFileConfig& config, const char* key) {
  long value = 0;
  if (!config.Read(wxString(kPlacementGroup) + key, &value)) return std::nullopt;
  return value;
}

}  // namespace

// Held while a command runs a dialog, a box or a menu of its own: a window closed meanwhile would
// be destroyed under it, so an exit requested then closes the window after the command.
class CMainFrame::ModalScope {
 public:
  // Scopes nest, hence a count and not a flag: AnalyzeSelected holds one and Ask adds a second, so
  // the depth goes 1, 2, 1, and only the step down to 0 may close the window.
  explicit ModalScope(CMainFrame& frame) : m_frame(frame) { ++m_frame.m_modalDepth; }
  ~ModalScope() {
    if (--m_frame.m_modalDepth == 0 && m_frame.m_exitRequested) {
      // The close is queued because the command is still on the call stack here. The lambda takes
      // the frame itself, since this scope object is gone by the time it runs.
      CMainFrame& frame = m_frame;
      frame.CallAfter([&frame] { frame.Close(true); });
    }
  }
  // A copy would lower the depth a second time without having raised it.
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  CMainFrame& m_frame;
};

std::string WindowConfigPath() { return SettingsFilePath("quorvex.conf"); }

CMainFrame::CMainFrame(CProgramOptions& program, bool showAnalysisTime)
    : wxFrame(nullptr, wxID_ANY, "Quorvex"),
      m_program(program),
      m_profiles(program, CProfileList::UnreadableFiles::kListed),
      m_showAnalysisTime(showAnalysisTime),
      m_schedulerProgram(DefaultSchedulerProgram()),
      m_webServerProgram(GetWebServerProgramPath()),
      m_timer(this) {
  const std::string configPath = WindowConfigPath();
  // A damaged or unwritable file gives the defaults; the window opens all the same, without
  // wx's error boxes about the file. It is written only by SavePlacement, never on destruction.
  m_config = OpenSettingsFile("quorvex", configPath);
  // An empty path means there is no file to write to; FlushConfig then does nothing and the
  // settings last only as long as the window.
  m_configWritable = !configPath.empty();

  // The menus come first because the toolbar copies its help texts from the menu bar.
  BuildMenus();
  BuildToolBar();
  CreateStatusBar(1);

  m_list = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxDV_SINGLE | wxDV_ROW_LINES);
  const char* headers[] = {"Profile", "Log Files", "Time Range"};
  for (int i = 0; i < 3; ++i) {
    m_list->AppendTextColumn(headers[i], wxDATAVIEW_CELL_INERT, FromDIP(kColumnWidths[i]),
                             wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
  }
  m_list->SetName("Profiles");
  m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& event) {
    if (event.GetItem().IsOk()) AnalyzeSelected();
  });
  m_list->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU,
               [this](wxDataViewEvent& event) { ShowContextMenu(event.GetPosition()); });
  // Shift+F10 and the menu key open the menu at the selected row. Ctrl+N is the menu's New
  // Profile: the list sees the key first, and the toolkit's list would take it as its own
  // cursor key (move down) instead.
  m_list->GetMainWindow()->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_MENU ||
        (event.GetKeyCode() == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT)) {
      ShowContextMenu(wxDefaultPosition);
      return;
    }
    if (event.GetKeyCode() == 'N' && event.GetModifiers() == wxMOD_CONTROL) {
      NewProfile();
      return;
    }
    // Passes the other keys on, so the list keeps its own cursor and search keys.
    event.Skip();
  });

  // The theme's icon of an installed program, else the picture of the program folder.
  wxIcon icon = wxArtProvider::GetIcon("quorvex", wxART_FRAME_ICON);
  if (!icon.IsOk()) {
    icon.LoadFile(wxString::FromUTF8(GetProgramFolderPath("desktop/quorvex.png")),
                  wxBITMAP_TYPE_PNG);
  }
  if (icon.IsOk()) SetIcon(icon);

  // The profiles are loaded before the clean-up, which is given this collection to tell which
  // files still belong to a profile. Refreshing is enabled only after both.
  m_profiles.Fill();
  FillList();
  RemoveOrphans();
  m_refreshEnabled = true;
  // A modal dialog disables the frame. Refreshing then could replace profiles that the dialog or
  // the command behind it still points to.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (IsEnabled()) RefreshProfileList();
  });
  m_timer.Start(kRefreshIntervalMs);
  // Skip leaves the frame's own activation handling in place, and the queued refresh runs after
  // the event has been dealt with.
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    event.Skip();
    if (IsEnabled() && m_analysis == nullptr) CallAfter([this] { RefreshProfileList(); });
  });
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  // Needs the columns, whose widths it sets.
  LoadPlacement();
  // The keys (Enter, Delete, the menu key) act on the list from the start.
  m_list->SetFocus();
}

CMainFrame::~CMainFrame() { m_timer.Stop(); }

void CMainFrame::BuildMenus() {
  auto* file = new wxMenu;
  file->Append(ID_NEW_PROFILE, "&New Profile...\tCtrl+N", "Create new profile");
  file->Append(ID_EDIT_PROFILE, "&Edit Profile...", "Edit the selected profile");
  file->Append(ID_COPY_PROFILE, "&Copy Profile...", "Make a copy of the selected profile");
  file->Append(ID_DELETE_PROFILE, "&Delete Profile\tDel", "Delete the selected profile");
  file->AppendSeparator();
  file->Append(ID_ANALYZE, "&Analyze\tEnter", "Analyze the selected profile");
  file->AppendSeparator();
  file->Append(ID_BACKUP, "&Backup...", "Backup program settings");
  file->Append(ID_RESTORE, "&Restore...", "Restore program settings");
  file->AppendSeparator();
  file->Append(wxID_EXIT, "E&xit\tCtrl+Q", "Quit the application");
  auto* tools = new wxMenu;
  tools->Append(ID_OPTIONS, "&Options...", "Edit program options");
  tools->Append(ID_SCHEDULE, "&Schedule...", "Edit schedule");
  tools->Append(ID_SERVER, "Ser&ver...", "Manage web server");
  auto* help = new wxMenu;
  help->Append(wxID_HELP_CONTENTS, "&Contents\tF1", "Show help contents");
  help->Append(ID_CHECK_UPDATES, "Check for U&pdates", "Check for program updates");
  help->AppendSeparator();
  help->Append(wxID_ABOUT, "&About...",
               "Display program information, version number and copyright");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(tools, "&Tools");
  bar->Append(help, "&Help");
  SetMenuBar(bar);

  // The toolbar and the context menu use the same ids, so these bindings serve all three.
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { AnalyzeSelected(); }, ID_ANALYZE);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { DeleteSelected(); }, ID_DELETE_PROFILE);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { NewProfile(); }, ID_NEW_PROFILE);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { EditSelected(); }, ID_EDIT_PROFILE);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { CopySelected(); }, ID_COPY_PROFILE);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { OpenOptions(); }, ID_OPTIONS);
  Bind(
      wxEVT_MENU, [](wxCommandEvent&) { ShowHelpTopic("index.htm"); }, wxID_HELP_CONTENTS);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { OnCheckForUpdates(); }, ID_CHECK_UPDATES);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, wxID_ABOUT);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { OpenSchedule(); }, ID_SCHEDULE);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { OpenServer(); }, ID_SERVER);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { BackupSettingsCommand(); }, ID_BACKUP);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { RestoreSettingsCommand(); }, ID_RESTORE);
  // These four commands need a selected profile. Through the shared ids the menu items and the
  // toolbar buttons follow the selection together, without code at each place that changes it.
  for (int id : {ID_EDIT_PROFILE, ID_COPY_PROFILE, ID_DELETE_PROFILE, ID_ANALYZE}) {
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Enable(SelectedProfile() != nullptr); }, id);
  }
  // Without a configured page there is no address to open, so the command is greyed out.
  Bind(
      wxEVT_UPDATE_UI,
      [this](wxUpdateUIEvent& event) { event.Enable(!m_program.options.UpdateCheckPage.empty()); },
      ID_CHECK_UPDATES);
}

void CMainFrame::BuildToolBar() {
  wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_TEXT | wxTB_FLAT);
  const wxSize size(24, 24);
  const auto art = [&](const wxArtID& id) {
    return wxArtProvider::GetBitmapBundle(id, wxART_TOOLBAR, size);
  };
  bar->AddTool(ID_NEW_PROFILE, "New", art(wxART_NEW), "Create new profile");
  bar->AddTool(ID_EDIT_PROFILE, "Edit", art(wxART_EDIT), "Edit the selected profile");
  bar->AddTool(ID_DELETE_PROFILE, "Delete", art(wxART_DELETE), "Delete the selected profile");
  bar->AddSeparator();
  bar->AddTool(ID_ANALYZE, "Analyze", art(wxART_EXECUTABLE_FILE), "Analyze the selected profile");
  bar->AddSeparator();
  bar->AddTool(ID_OPTIONS, "Options", art(wxART_HELP_SETTINGS), "Edit program options");
  bar->AddTool(ID_SCHEDULE, "Schedule", art(wxART_LIST_VIEW), "Edit schedule");
  bar->AddTool(ID_SERVER, "Server", art(wxART_HARDDISK), "Manage web server");
  for (int id : {ID_NEW_PROFILE, ID_EDIT_PROFILE, ID_DELETE_PROFILE, ID_ANALYZE, ID_OPTIONS,
                 ID_SCHEDULE, ID_SERVER}) {
    // The status bar then shows the same help for a button as for its menu item, and the text is
    // kept in one place.
    if (wxToolBarToolBase* tool = bar->FindById(id)) {
      tool->SetLongHelp(GetMenuBar()->GetHelpString(id));
    }
  }
  // Must come after the tools are added; the toolbar does not show them properly before.
  bar->Realize();
}

// Rebuilds all rows and keeps the selection by profile, not by row number. The old pointer serves
// only as an address to compare and is not read through, because DeleteSelected calls this after
// removing the profile.
void CMainFrame::FillList() {
  const CProfile* selected = SelectedProfile();
  m_list->DeleteAllItems();
  // The first row is the fallback, -1 means an empty list. If a sort moves the selected profile
  // from row 2 to row 0, row 0 is selected; if the profile is gone, the selection falls to row 0
  // as well.
  int selectRow = m_profiles.Profiles().empty() ? -1 : 0;
  int row = 0;
  for (const auto& profile : m_profiles.Profiles()) {
    wxVector<wxVariant> values;
    values.push_back(wxVariant(wxString::FromUTF8(profile->Name)));
    values.push_back(wxVariant(wxString::FromUTF8(profile->GetLogSourcesDescription())));
    values.push_back(wxVariant(wxString::FromUTF8(ProfileTimeRangeText(*profile))));
    // The row only borrows the profile. The pointer holds until m_profiles drops it, which is why
    // removals are followed by a rebuild.
    m_list->AppendItem(values, reinterpret_cast<wxUIntPtr>(profile.get()));
    if (profile.get() == selected) selectRow = row;
    ++row;
  }
  if (selectRow >= 0) SelectRow(selectRow);
}

int CMainFrame::RowCount() const { return m_list->GetItemCount(); }

wxString CMainFrame::RowText(int row, int column) const {
  return m_list->GetTextValue(row, column);
}

void CMainFrame::SelectRow(int row) {
  m_list->SelectRow(row);
  m_list->EnsureVisible(m_list->RowToItem(row));
}

int CMainFrame::SelectedRow() const { return m_list->GetSelectedRow(); }

// The list gives the rectangle in its own coordinates; only the position needs converting, the
// size stays.
wxRect CMainFrame::RowScreenRect(int row) const {
  wxRect rect = m_list->GetItemRect(m_list->RowToItem(row));
  rect.SetPosition(m_list->ClientToScreen(rect.GetPosition()));
  return rect;
}

CProfile* CMainFrame::SelectedProfile() const {
  // The update handlers are bound in BuildMenus, before the list is created, so they may ask while
  // there is none.
  if (m_list == nullptr) return nullptr;
  const int row = m_list->GetSelectedRow();
  if (row == wxNOT_FOUND) return nullptr;
  return reinterpret_cast<CProfile*>(m_list->GetItemData(m_list->RowToItem(row)));
}

// Does nothing during an analysis, whose thread holds a reference to a profile in the list. Rows
// are rebuilt only when the collection reports a change, so an idle timer tick does not disturb
// the list.
void CMainFrame::RefreshProfileList() {
  if (!m_refreshEnabled || m_analysis != nullptr) return;
  if (m_profiles.Refresh()) FillList();
}

// Starting a running timer restarts it with the new interval.
void CMainFrame::SetRefreshInterval(int milliseconds) { m_timer.Start(milliseconds); }

// A replacement set in m_messageBox answers without any window, so it needs no ModalScope; the
// real box does.
int CMainFrame::Ask(const wxString& message, const wxString& caption, long style) {
  if (m_messageBox) return m_messageBox(message, caption, style);
  const ModalScope scope(*this);
  return ShowMessageBox(this, message, caption, style);
}

bool CMainFrame::ConfirmDnsLookup() {
  bool dontShowAgain = false;
  bool yes = false;
  if (m_dnsReminder) {
    yes = m_dnsReminder(dontShowAgain);
  } else {
    const ModalScope scope(*this);
    CDNSRemindDlg reminder(this);
    yes = reminder.ShowModal() == wxID_YES;
    dontShowAgain = reminder.DontShowAgain();
  }
  // The tick counts only together with Yes. After No with the box ticked nothing is saved, and the
  // next analysis asks again.
  if (yes && dontShowAgain) {
    m_program.options.AskBeforeDNSLookup = false;
    m_program.SaveAll();
  }
  return yes;
}

void CMainFrame::AnalyzeSelected() {
  CProfile* profile = SelectedProfile();
  if (profile == nullptr || m_analysis != nullptr) return;
  // Covers the whole command, so an exit requested in any of the dialogs below closes the window
  // only after this method has returned.
  const ModalScope scope(*this);
  // A profile to be published needs someone who may view it: the first web user is asked for.
  if (profile->GetServerDest() != nullptr) {
    WebServerSettings settings;
    LoadWebServerSettings(settings);
    if (settings.Users.empty() && !EnsureWebServerUser(this, m_webServerProgram)) return;
    // RequestExit ends an open dialog but not the command that opened it. This check, repeated
    // after each further step, keeps the command from going on to the next dialog or starting the
    // analysis.
    if (m_exitRequested) return;
  }
  if (profile->DNSLookup && m_program.options.AskBeforeDNSLookup && !ConfirmDnsLookup()) return;
  if (m_exitRequested) return;
  // Taken after the questions, so the time spent answering them does not count.
  const auto started = std::chrono::steady_clock::now();
  AnalysisOutcome outcome;
  {
    CAnalysisDlg dialog(this, m_program, *profile);
    // While this is set, the edit, option and schedule commands and the refresh do nothing, and
    // OnClose brings the dialog to the front. It is reset before the dialog is destroyed at the
    // end of the block, so it does not point to a dead window.
    m_analysis = &dialog;
    outcome = dialog.Run();
    m_analysis = nullptr;
  }
  SetTitle("Quorvex");
  if (m_exitRequested) return;
  // A run that ended in an error still shows its time; a cancelled one does not.
  if (m_showAnalysisTime && outcome.kind != AnalysisOutcome::Kind::kCancelled) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    Ask(wxString::FromUTF8(FormatAnalysisTime(elapsed.count())), "Quorvex",
        wxOK | wxICON_INFORMATION);
  }
  // Makes up for the refreshes that were skipped while the analysis ran.
  RefreshProfileList();
}

void CMainFrame::OpenServer() {
  if (!CheckWebServerPrerequisites()) return;
  // Taken in row order as borrowed pointers. They stay usable while the dialog is open because the
  // disabled frame does not refresh its list.
  std::vector<CProfile*> profiles;
  for (int row = 0; row < RowCount(); ++row) {
    profiles.push_back(reinterpret_cast<CProfile*>(m_list->GetItemData(m_list->RowToItem(row))));
  }
  const ModalScope scope(*this);
  CServerDlg dialog(this, std::move(profiles), m_webServerProgram);
  dialog.ShowModal();
}

void CMainFrame::DeleteSelected() {
  CProfile* profile = SelectedProfile();
  if (profile == nullptr) return;
  if (Ask("Delete the profile?", "Profiles", wxYES_NO | wxICON_QUESTION) != wxYES) return;
  // The files go first, while the profile can still be read; after Remove the reference must not
  // be used any more.
  DeleteProfileFiles(*profile);
  m_profiles.Remove(*profile);
  FillList();
}

// Shared by New, Edit and Copy; isNew is true only for New. A false result makes each of them stop
// without storing anything.
bool CMainFrame::RunProfileSheet(CProfile& profile, bool isNew) {
  const ModalScope scope(*this);
  return ShowProfileProperties(this, profile, isNew, m_program);
}

// Reports a failure itself, so callers need only the result: New and Copy add the profile to the
// list only once it has been written.
bool CMainFrame::Store(CProfile& profile) {
  std::string error;
  if (StoreProfile(profile, GetDataPath("Profiles"), error)) return true;
  Ask(wxString::FromUTF8(error), "Quorvex", wxOK | wxICON_ERROR);
  return false;
}

void CMainFrame::NewProfile() {
  if (m_analysis != nullptr) return;
  // Owned here until the sheet and the storing have both succeeded. Leaving earlier frees the
  // profile, and the list never sees it.
  auto profile = std::make_unique<CProfile>(MakeNewProfile(m_program));
  if (!RunProfileSheet(*profile, true) || !Store(*profile)) return;
  m_profiles.Add(std::move(profile));
  FillList();
}

void CMainFrame::EditSelected() {
  CProfile* profile = SelectedProfile();
  if (profile == nullptr || m_analysis != nullptr) return;
  if (!RunProfileSheet(*profile, false)) return;
  // The sheet works on the listed profile itself, and a new name can change its place. Sorting
  // before the refill puts the rows in the new order, and FillList finds the profile again by its
  // address.
  m_profiles.Sort();
  FillList();
  Store(*profile);
}

void CMainFrame::CopySelected() {
  const CProfile* selected = SelectedProfile();
  if (selected == nullptr || m_analysis != nullptr) return;
  // The sheet edits the copy, so the selected profile stays as it is whether the user accepts or
  // not.
  auto copy = std::make_unique<CProfile>(MakeProfileCopy(*selected, m_program));
  if (!RunProfileSheet(*copy, false) || !Store(*copy)) return;
  m_profiles.Add(std::move(copy));
  FillList();
}

// Opens the menu at a point in list coordinates; wxDefaultPosition stands for a call from the
// keyboard and makes the method work out the point.
void CMainFrame::ShowContextMenu(const wxPoint& listPosition) {
  wxPoint position = listPosition;
  const int row = m_list->GetSelectedRow();
  if (position == wxDefaultPosition) {
    // From the keyboard: the centre of the selected row, or of the list.
    wxRect rect = m_list->GetClientRect();
    if (row != wxNOT_FOUND) {
      const wxRect itemRect = m_list->GetItemRect(m_list->RowToItem(row));
      // The rectangle is empty when the row is scrolled out of view; the centre of the list is
      // used then.
      if (!itemRect.IsEmpty()) rect = itemRect;
    }
    // A row at (0, 40) of 600 by 20 gives (300, 50).
    position = rect.GetPosition() + rect.GetSize() / 2;
  }
  // Update handlers normally run when the program is idle. Running them now makes the commands'
  // enabled state match the current selection before the menu opens.
  UpdateWindowUI(wxUPDATE_UI_RECURSE);
  wxMenu menu;
  // Without a selected row the profile commands have nothing to act on, so only New is offered.
  if (row != wxNOT_FOUND) {
    menu.Append(ID_ANALYZE, "&Analyze");
    menu.AppendSeparator();
    menu.Append(ID_EDIT_PROFILE, "&Edit Profile...");
    menu.Append(ID_COPY_PROFILE, "&Copy Profile...");
    menu.Append(ID_DELETE_PROFILE, "&Delete Profile");
  } else {
    menu.Append(ID_NEW_PROFILE, "&New Profile...");
  }
  // PopupMenu returns once the menu is closed, and both the menu and this frame must live until
  // then.
  const ModalScope scope(*this);
  m_list->PopupMenu(&menu, position);
}

void CMainFrame::Activate() {
  // The frame is restored and raised first, then its modal dialogs, so that they end up in front
  // of it and can take input.
  if (IsIconized()) Iconize(false);
  Show();
  Raise();
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog != nullptr && dialog->IsModal()) dialog->Raise();
  }
}

void CMainFrame::RequestExit() {
  // Set before any dialog is ended, because the commands and ModalScope look at it as soon as
  // their dialog returns.
  m_exitRequested = true;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    // The analysis dialog is left out: its thread has to stop first, so it is asked to cancel
    // below and ends itself.
    if (dialog != nullptr && dialog != m_analysis && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
    }
  }
  if (m_analysis != nullptr) m_analysis->RequestCancel();
  // At depth 0 no command is running and the window can close now; otherwise the last ModalScope
  // closes it.
  if (m_modalDepth == 0) Close(true);
}

void CMainFrame::RemoveOrphans() {
  // The subfolder names are simply appended, so both folder strings must already end in a slash.
  RemoveOrphanAnalysisDatabases(m_profiles, m_program.options.LogCacheDir + "AnalysisCache/");
  RemoveOrphanPublishedProfiles(m_profiles, GetDataPath("WebServer") + "PublishedProfiles/");
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  // A forced close, which cannot be vetoed, also returns here with the window still alive. When an
  // exit was requested, the scope held by AnalyzeSelected closes the window once the analysis has
  // ended.
  if (m_analysis != nullptr) {
    // Closing waits for the analysis: its dialog comes to the front instead.
    if (event.CanVeto()) event.Veto();
    if (IsIconized()) Iconize(false);
    m_analysis->Raise();
    if (m_exitRequested) m_analysis->RequestCancel();
    return;
  }
  // Refreshing stops before the clean-up so that the profile list stays fixed from here on. The
  // placement is read from the live window and list, so Destroy comes last.
  m_timer.Stop();
  m_refreshEnabled = false;
  // Skipped after a restore, because the list in memory still holds the profiles from before it
  // and would make restored files look like orphans.
  if (!m_skipOrphanCleanUp) RemoveOrphans();
  SavePlacement();
  Destroy();
}

void CMainFrame::LoadPlacement() {
  StoredPlacement stored;
  stored.left = ReadLong(*m_config, "Left");
  stored.top = ReadLong(*m_config, "Top");
  stored.right = ReadLong(*m_config, "Right");
  stored.bottom = ReadLong(*m_config, "Bottom");
  stored.state = ReadLong(*m_config, "State");
  const PlacementDecision decision = DecidePlacement(stored);
  if (decision.useDefault) {
    SetSize(FromDIP(wxSize(PlacementDecision::kDefaultWidth, PlacementDecision::kDefaultHeight)));
    Centre();
  } else {
    // Kept on the screen it was on when the screen or its scale changed since.
    wxRect rect(decision.x, decision.y, decision.width, decision.height);
    // Gives wxNOT_FOUND when the stored corner lies on no screen, for instance after a monitor was
    // unplugged; the first display is used then.
    const int display = wxDisplay::GetFromPoint(rect.GetTopLeft());
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
    // The size is limited before the position: with a window wider than the area, the upper bound
    // of the clamp below would fall under the lower one, which std::clamp does not permit.
    rect.SetWidth(std::min(rect.GetWidth(), area.GetWidth()));
    rect.SetHeight(std::min(rect.GetHeight(), area.GetHeight()));
    // GetRight is the last pixel inside, hence the + 1. On an area from 0 to 1919, a window 800
    // wide may start at 1920 - 800 = 1120 at most, so a stored left of 1500 becomes 1120.
    rect.SetLeft(std::clamp(rect.GetLeft(), area.GetLeft(), area.GetRight() + 1 - rect.GetWidth()));
    rect.SetTop(std::clamp(rect.GetTop(), area.GetTop(), area.GetBottom() + 1 - rect.GetHeight()));
    SetSize(rect);
  }
  // Comes after the size is set, so leaving the maximised state has a normal size to go back to.
  if (decision.maximised) Maximize();
  for (unsigned i = 0; i < m_list->GetColumnCount(); ++i) {
    const std::optional<long> width =
        ReadLong(*m_config, ("ColumnWidth" + std::to_string(i)).c_str());
    // A missing, zero or negative width leaves the column as the constructor made it.
    if (width && *width > 0) m_list->GetColumn(i)->SetWidth(static_cast<int>(*width));
  }
}

void CMainFrame::SavePlacement() {
  // Read before the window leaves that state. The edges are meant to describe the normal window,
  // with the maximised state stored separately.
  const bool maximised = IsMaximized();
  if (maximised) Maximize(false);
  if (IsIconized()) Iconize(false);
  const wxRect rect = GetRect();
  const wxString group = kPlacementGroup;
  m_config->Write(group + "Left", static_cast<long>(rect.GetLeft()));
  m_config->Write(group + "Top", static_cast<long>(rect.GetTop()));
  // Stored as the edge just past the window: left 100 and width 800 give a GetRight of 899 and a
  // stored 900, so right minus left is the width again. Bottom works the same way.
  m_config->Write(group + "Right", static_cast<long>(rect.GetRight() + 1));
  m_config->Write(group + "Bottom", static_cast<long>(rect.GetBottom() + 1));
  m_config->Write(group + "State", PlacementStateToStore(maximised));
  for (unsigned i = 0; i < m_list->GetColumnCount(); ++i) {
    // Keyed by column index, as LoadPlacement reads them; a change in the column order would give
    // old widths to other columns.
    m_config->Write(group + "ColumnWidth" + std::to_string(i),
                    static_cast<long>(m_list->GetColumn(i)->GetWidth()));
  }
  FlushConfig();
}

void CMainFrame::FlushConfig() {
  if (m_configWritable) {
    const wxLogNull quiet;  // an unwritable file keeps its old placement
    m_config->Flush();
  }
}

void CMainFrame::OnAbout() {
  const ModalScope scope(*this);
  // Lives on the stack and takes its controls and sizer with it, so the objects made with new
  // below need no delete.
  wxDialog about(this, wxID_ANY, "About");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* name = new wxStaticText(&about, wxID_ANY, "Quorvex");
  name->SetFont(name->GetFont().Bold());
  const int border = about.FromDIP(12);
  sizer->Add(name, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, border));
  sizer->Add(new wxStaticText(&about, wxID_ANY, wxString("Version ") + QVX_VERSION),
             wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, border));
  sizer->Add(new wxStaticText(
                 &about, wxID_ANY,
                 wxString("A web-server log analyzer.\nBuilt with ") + wxVERSION_STRING + "."),
             wxSizerFlags().Border(wxALL, border));
  sizer->Add(about.CreateStdDialogButtonSizer(wxOK), wxSizerFlags().Expand().Border(wxALL, border));
  about.SetSizerAndFit(sizer);
  about.CentreOnParent();
  about.ShowModal();
}

void CMainFrame::OnCheckForUpdates() {
  std::string addons;
  std::error_code ec;
  // The error code is not looked at, so a missing Addons.cfg does not stop the check and is not
  // reported.
  platform::ReadWholeFile(GetDataPath("Config") + "Addons.cfg", addons, ec);
  const std::string address =
      UpdateCheckAddress(m_program.options.UpdateCheckPage, QVX_VERSION, addons);
  if (address.empty()) return;
  // Leaves the choice of browser to the desktop. The address is passed as an argument of its own,
  // not as part of a command line.
  platform::StartProgram("xdg-open", {address}, 3000);
}

void CMainFrame::OpenSchedule() {
  if (m_analysis != nullptr) return;
  std::vector<std::string> names;
  // The dialog gets the names as text from the first column, in row order, and so holds no
  // pointers into the profile list.
  for (int row = 0; row < RowCount(); ++row) names.push_back(RowText(row, 0).utf8_string());
  {
    const ModalScope scope(*this);
    CScheduleDlg dialog(this, m_program, std::move(names), *m_config, m_schedulerProgram);
    dialog.ShowModal();
  }
  // The dialogs' placement is written when they close.
  FlushConfig();
}

void CMainFrame::OpenOptions(const OptionPagesFactory& makePages) {
  if (m_analysis != nullptr) return;
  bool relabel = false;
  {
    const ModalScope scope(*this);
    relabel = RunOptionsCommand(this, m_program, makePages);
  }
  // No profile was added or removed, so it is enough to build the row texts again from the
  // profiles in memory.
  if (relabel) FillList();
}

// An empty result means the user cancelled, and both callers stop on it without a message.
std::string CMainFrame::ChooseSettingsFile(bool save) {
  if (m_fileChooser) return m_fileChooser(save);
  const ModalScope scope(*this);
  wxFileDialog dialog(this, save ? "Backup Settings" : "Restore Settings", wxEmptyString,
                      wxEmptyString, kSettingsFilter,
                      save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  std::string path = dialog.GetPath().utf8_string();
  // The default extension, for a name typed without one while the settings filter is chosen.
  if (save && dialog.GetFilterIndex() == 0 && std::filesystem::path(path).extension().empty()) {
    // "site" becomes "site.qvxs", while "site.bak" keeps its own extension, as does any name typed
    // under the All Files filter.
    path += ".qvxs";
  }
  return path;
}

void CMainFrame::BackupSettingsCommand() {
  const std::string path = ChooseSettingsFile(true);
  if (path.empty()) return;
  if (BackupSettings(path, QVX_FILE_VERSION)) {
    Ask("Settings backed up successfully", "Quorvex", wxOK | wxICON_INFORMATION);
  } else {
    Ask(ToWx("Cannot save setting to file " + path), "Quorvex", wxOK);
  }
}

void CMainFrame::RestoreSettingsCommand() {
  if (m_analysis != nullptr) return;
  const std::string path = ChooseSettingsFile(false);
  if (path.empty()) return;
  // No is the default button, so pressing Enter by habit does not replace the settings.
  if (Ask("Do you wish to restore the program settings?\n\nWARNING: current program options and "
          "profiles will be lost.",
          "Restore Settings", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) != wxYES) {
    return;
  }
  std::string message;
  const SettingsRestoreResult result =
      RunSettingsRestore(path, QVX_FILE_VERSION, m_program.options.LogCacheDir, message);
  // Other results leave the program running with its list and timer unchanged, and show the text
  // that the restore put into message.
  if (result != SettingsRestoreResult::Restored) {
    Ask(ToWx(message), "Quorvex", wxOK | wxICON_EXCLAMATION);
    return;
  }
  // The list no longer follows the folder, and closing leaves the restored profiles' files.
  m_refreshEnabled = false;
  // Done before the box below opens, since timer events are still delivered while it waits for an
  // answer.
  m_timer.Stop();
  m_skipOrphanCleanUp = true;
  Ask("Settings restored successfully.\n\nThe program will be closed. Restart it to apply the "
      "settings.",
      "Quorvex", wxOK | wxICON_INFORMATION);
  // The close goes the same way as in RequestExit: at once if no scope is open, otherwise when the
  // last one ends.
  m_exitRequested = true;
  if (m_modalDepth == 0) Close(true);
}

}  // namespace qvx
