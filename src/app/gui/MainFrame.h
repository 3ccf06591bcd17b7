// CMainFrame: the main window: the profiles of the data root's Profiles folder in a list with
// their log files and time range, kept in step with the folder while the window is open, and
// the commands on them (analyse, delete) in the menu, the toolbar and a context menu. Its
// placement and column widths are kept in the window configuration file. UI thread only.
#pragma once

#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>

#include "app/core/profiles/ProfileList.h"
#include "app/gui/OptionsCommand.h"

class wxFileConfig;

namespace qvx {

class CAnalysisDlg;
class CProfile;
class CProgramOptions;

// Command ids of the window (the menu, the toolbar and the context menu).
enum MainCommand {
  ID_NEW_PROFILE = wxID_HIGHEST + 1,
  ID_DELETE_PROFILE,
  ID_EDIT_PROFILE,
  ID_COPY_PROFILE,
  ID_ANALYZE,
  ID_OPTIONS,
  ID_SCHEDULE,
  ID_CHECK_UPDATES,
  ID_BACKUP,
  ID_RESTORE,
  ID_SERVER,
};

class CMainFrame : public wxFrame {
 public:
  // program must outlive the window; its options are loaded already.
  CMainFrame(CProgramOptions& program, bool showAnalysisTime);
  ~CMainFrame() override;

  // The list rows' texts in their order (tests, and what a screen reader reads).
  int RowCount() const;
  wxString RowText(int row, int column) const;
  void SelectRow(int row);
  int SelectedRow() const;
  // A row's rectangle on the screen, and the keyboard focus to the list (tests).
  wxRect RowScreenRect(int row) const;
  void FocusList() { m_list->SetFocus(); }

  // Brings the list in step with the Profiles folder (the timer does this every interval).
  void RefreshProfileList();
  void SetRefreshInterval(int milliseconds);
  // The commands, as the menu runs them.
  void AnalyzeSelected();
  void DeleteSelected();
  // File > New, Edit and Copy: the Profile Properties wizard on a new profile, the sheet on the
  // selected profile or on a copy of it; OK stores the profile ("n.pfl" for a new one) and
  // lists it in name order.
  void NewProfile();
  void EditSelected();
  void CopySelected();
  // Brings the window to the front, restoring it when minimised, then its open modal dialog.
  void Activate();
  // Closes as Exit does (a session that ends). Open boxes and dialogs end as if cancelled and a
  // running analysis is cancelled first; the window closes once the command that opened them
  // has returned.
  void RequestExit();
  bool IsAnalysing() const { return m_analysis != nullptr; }
  // Tools > Options, with the pages makePages makes (the menu keeps it off until the option
  // pages exist); the Time Range column is written again when a date or time setting changed.
  void OpenOptions(const OptionPagesFactory& makePages = MakeOptionPages);
  // Tools > Schedule, File > Backup and File > Restore.
  void OpenSchedule();
  void BackupSettingsCommand();
  void RestoreSettingsCommand();
  // Tools > Server: the web server dialog over the listed profiles.
  void OpenServer();
  // The web server program that the Server dialog runs (tests hand in another).
  void SetWebServerProgram(std::string program) { m_webServerProgram = std::move(program); }
  // The scheduler program that the Schedule dialog's Run and Stop start (tests hand in another).
  void SetSchedulerProgram(std::string program) { m_schedulerProgram = std::move(program); }
  // Replaces the file choosers of Backup and Restore (tests): the chosen path, or empty.
  using FileChooser = std::function<std::string(bool save)>;
  void SetFileChooserForTests(FileChooser chooser) { m_fileChooser = std::move(chooser); }

  // Replaces the message boxes (tests): returns wxYES, wxNO or wxOK.
  using MessageBox =
      std::function<int(const wxString& message, const wxString& caption, long style)>;
  void SetMessageBoxForTests(MessageBox box) { m_messageBox = std::move(box); }
  // Replaces the reverse-DNS reminder (tests): true to analyse; sets dontShowAgain.
  using DnsReminder = std::function<bool(bool& dontShowAgain)>;
  void SetDnsReminderForTests(DnsReminder reminder) { m_dnsReminder = std::move(reminder); }

 private:
  class ModalScope;

  void BuildMenus();
  void BuildToolBar();
  void FillList();
  CProfile* SelectedProfile() const;
  // The Profile Properties sheet over profile (a wizard when isNew); true after OK or Finish.
  bool RunProfileSheet(CProfile& profile, bool isNew);
  // StoreProfile into the Profiles folder; false after its message when that failed.
  bool Store(CProfile& profile);
  int Ask(const wxString& message, const wxString& caption, long style);
  bool ConfirmDnsLookup();
  // At position in the list (the selected row's centre for wxDefaultPosition).
  void ShowContextMenu(const wxPoint& listPosition);
  void LoadPlacement();
  void SavePlacement();
  void RemoveOrphans();
  void OnClose(wxCloseEvent& event);
  void OnAbout();
  void OnCheckForUpdates();
  std::string ChooseSettingsFile(bool save);
  void FlushConfig();

  CProgramOptions& m_program;
  CProfileList m_profiles;
  bool m_showAnalysisTime;
  bool m_exitRequested = false;
  int m_modalDepth = 0;  // commands running a dialog, a box or a menu of their own
  bool m_refreshEnabled = false;
  // After a restore the profile list read before it is stale: closing then skips the clean-up of
  // orphaned files, which the next start makes against the restored profiles.
  bool m_skipOrphanCleanUp = false;
  std::string m_schedulerProgram;
  std::string m_webServerProgram;
  FileChooser m_fileChooser;
  wxDataViewListCtrl* m_list = nullptr;
  wxTimer m_timer;
  std::unique_ptr<wxFileConfig> m_config;
  bool m_configWritable = false;
  CAnalysisDlg* m_analysis = nullptr;  // while an analysis runs
  MessageBox m_messageBox;
  DnsReminder m_dnsReminder;
};

// The window configuration file: $XDG_CONFIG_HOME/quorvex/quorvex.conf (~/.config by default),
// its folder made (0700) when missing. Empty when no home is known.
std::string WindowConfigPath();

}  // namespace qvx
