// CScheduleDlg: "Schedule", the desktop's front-end to the scheduler: the tasks of Schedule.cfg
// listed by name, added, edited and deleted through the task sheet, the account of the Schedule
// Options dialog, the engine's state with the button that starts or stops it, Run Now for the
// selected task and the schedule log. Every change is saved at once and the running scheduler is
// told. UI thread only.
#pragma once

#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/schedule/ScheduleConfig.h"

class wxButton;
class wxConfigBase;
class wxStaticText;

namespace qvx {

class CProgramOptions;

class CScheduleDlg : public wxDialog {
 public:
  // profileNames: the main window's profiles in list order. config (the window configuration
  // file) keeps the placement in section "ScheduleDlg"; both must outlive the dialog.
  // schedulerProgram: the scheduler program run by Run and Stop.
  CScheduleDlg(wxWindow* parent, const CProgramOptions& program,
               std::vector<std::string> profileNames, wxConfigBase& config,
               std::string schedulerProgram);
  ~CScheduleDlg() override;

  // The commands, as the buttons run them.
  void AddTask();
  void EditTask();
  void DeleteTask();
  void RunTaskNow();
  void StartStopScheduleEngine();
  void ViewLog();
  void EditOptions();

  // The rows (tests, and what a screen reader reads).
  int RowCount() const;
  wxString RowText(int row, int column) const;
  const CScheduledTask& RowTask(int row) const { return *m_rows[static_cast<std::size_t>(row)]; }
  void SelectRow(int row);
  int SelectedRow() const;
  bool EngineShownRunning() const { return m_engineShown; }
  wxString EngineText() const;

  // Tests: replaces the task sheet (true = confirmed, with the task's new values).
  using TaskEditor = std::function<bool(CScheduledTask& task, bool asWizard)>;
  void SetTaskEditorForTests(TaskEditor editor) { m_editor = std::move(editor); }

 private:
  void LoadScheduleList();
  void FillList(const CScheduledTask* select);
  void SortRows();
  void SaveScheduleAndNotify();
  void UpdateTaskButtons();
  // Shows the engine's state when it differs from the state shown; true when it did.
  bool UpdateEngineState();
  void RefreshNextRunTimes();
  bool EditTaskProperties(CScheduledTask& task, bool asWizard);
  CScheduledTask* SelectedTask() const;

  const CProgramOptions& m_program;
  std::vector<std::string> m_profileNames;
  wxConfigBase& m_config;
  std::string m_schedulerProgram;
  std::string m_schedulePath;
  CScheduleConfig m_schedule;
  // The rows' tasks, in row order.
  std::vector<std::unique_ptr<CScheduledTask>> m_rows;
  bool m_engineShown = false;
  wxDataViewListCtrl* m_list = nullptr;
  wxStaticText* m_engineText = nullptr;
  wxButton* m_runStop = nullptr;
  wxTimer m_engineTimer;
  wxTimer m_nextRunTimer;
  TaskEditor m_editor;
};

}  // namespace qvx
