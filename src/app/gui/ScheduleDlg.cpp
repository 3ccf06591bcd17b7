/*
 * Lets the user edit the scheduled tasks and the account settings of one schedule file, and start
 * or stop the scheduler that reads it. The tasks are held in m_rows, sorted by name, and list row
 * n always shows m_rows[n], so a selected row leads straight to its task. Adding, editing or
 * deleting a task changes m_rows, refills the list, then writes the file and notifies the
 * scheduler, so closing the dialog has nothing left to save. Two one-second timers keep the engine
 * state and the next run times current, also while an editor is open over the dialog.
 */
#include "app/gui/ScheduleDlg.h"

#include <wx/button.h>
#include <wx/confbase.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <ctime>

#include "app/core/program/ProgramOptions.h"
#include "app/core/schedule/ScheduleControl.h"
#include "app/core/schedule/ScheduleEngineControl.h"
#include "app/core/schedule/ScheduleRules.h"
#include "app/gui/ActivityLogDlg.h"
#include "app/gui/ScheduleOptionsDlg.h"
#include "app/gui/TaskSheet.h"
#include "foundation/options/OptionsPreparer.h"
#include "settingsui/DialogPlacement.h"
#include "settingsui/HelpKey.h"
#include "settingsui/MessageBox.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

constexpr char kPlacementSection[] = "ScheduleDlg";
constexpr int kTimerMs = 1000;
// Zero-based, so the fifth entry of kTaskColumnTitles; it has to follow when the columns are
// reordered, or RefreshNextRunTimes overwrites another column.
constexpr int kNextRunColumn = 4;

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

}  // namespace

// config has to outlive the dialog, because the destructor still writes the placement into it.
CScheduleDlg::CScheduleDlg(wxWindow* parent, const CProgramOptions& program,
                           std::vector<std::string> profileNames, wxConfigBase& config,
                           std::string schedulerProgram)
    : wxDialog(parent, wxID_ANY, "Schedule", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      m_program(program),
      m_profileNames(std::move(profileNames)),
      m_config(config),
      m_schedulerProgram(std::move(schedulerProgram)),
      m_schedulePath(GetDataPath("Config") + "Schedule.cfg"),
      m_engineTimer(this),
      m_nextRunTimer(this) {
  const int gap = FromDIP(8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* engine = new wxBoxSizer(wxHORIZONTAL);
  m_engineText = new wxStaticText(this, wxID_ANY, "Schedule engine is stopped...");
  m_runStop = new wxButton(this, wxID_ANY, "&Run");
  m_runStop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartStopScheduleEngine(); });
  engine->Add(m_engineText, wxSizerFlags(1).CentreVertical());
  engine->Add(m_runStop, wxSizerFlags().Border(wxLEFT, gap));
  sizer->Add(engine, wxSizerFlags().Expand().Border(wxALL, gap));
  sizer->Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, gap));

  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  m_list = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(420, 200)),
                                  wxDV_SINGLE | wxDV_ROW_LINES);
  m_list->SetName("Tasks");
  for (const char* title : kTaskColumnTitles) {
    m_list->AppendTextColumn(title, wxDATAVIEW_CELL_INERT, FromDIP(90), wxALIGN_LEFT,
                             wxDATAVIEW_COL_RESIZABLE);
  }
  m_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) { UpdateTaskButtons(); });
  // A double click and Enter edit the task.
  m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& event) {
    if (event.GetItem().IsOk()) EditTask();
  });
  middle->Add(m_list, wxSizerFlags(1).Expand().Border(wxRIGHT, gap));
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  struct Command {
    wxWindowID id;
    const char* label;
    void (CScheduleDlg::*run)();
  };
  // The ids matter beyond this table: UpdateTaskButtons finds the buttons that need a selected
  // task by them.
  const Command commands[] = {
      {wxID_ADD, "&Add...", &CScheduleDlg::AddTask},
      {wxID_EDIT, "&Edit...", &CScheduleDlg::EditTask},
      {wxID_DELETE, "&Delete", &CScheduleDlg::DeleteTask},
      {wxID_EXECUTE, "Run &Now", &CScheduleDlg::RunTaskNow},
      {wxID_VIEW_DETAILS, "&View Log...", &CScheduleDlg::ViewLog},
      {wxID_PROPERTIES, "&Options...", &CScheduleDlg::EditOptions},
  };
  for (const Command& command : commands) {
    auto* button = new wxButton(this, command.id, command.label);
    buttons->Add(button, wxSizerFlags().Expand().Border(wxBOTTOM, gap / 2));
    // Copied out of the table because the handler runs long after this local array is gone.
    const auto run = command.run;
    button->Bind(wxEVT_BUTTON, [this, run](wxCommandEvent&) { (this->*run)(); });
  }
  middle->Add(buttons);
  sizer->Add(middle, wxSizerFlags(1).Expand().Border(wxALL, gap));
  // Close carries the cancel id so that Escape and the button end the dialog the same way; neither
  // undoes anything, as each command has saved its own change.
  auto* close = new wxButton(this, wxID_CANCEL, "Close");
  SetEscapeId(wxID_CANCEL);
  sizer->Add(close, wxSizerFlags().Right().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap));
  SetSizerAndFit(sizer);
  SetMinSize(FromDIP(wxSize(400, 320)));

  BindHelpKey(*this, [] { return std::string("schedule.htm"); });

  RestoreDialogPlacement(
      *this, m_config, kPlacementSection, 30, *m_list,
      std::vector<double>(std::begin(kTaskColumnShares), std::end(kTaskColumnShares)));
  LoadScheduleList();
  // Needed for an empty schedule: FillList then selects nothing, so SelectRow, which would update
  // the buttons, is not called.
  UpdateTaskButtons();
  UpdateEngineState();
  // Both timers have this dialog as owner and send their events here, so the timer's id tells
  // which one fired.
  Bind(wxEVT_TIMER, [this](wxTimerEvent& event) {
    if (event.GetTimer().GetId() == m_engineTimer.GetId()) {
      UpdateEngineState();
    } else {
      RefreshNextRunTimes();
    }
  });
  m_engineTimer.Start(kTimerMs);
  m_nextRunTimer.Start(kTimerMs);
  m_list->SetFocus();
}

// The placement is saved here in the body, while the list and its columns still exist; the base
// class destroys the child windows afterwards.
CScheduleDlg::~CScheduleDlg() {
  m_engineTimer.Stop();
  m_nextRunTimer.Stop();
  SaveDialogPlacement(*this, m_config, kPlacementSection, *m_list);
}

void CScheduleDlg::LoadScheduleList() {
  m_rows.clear();
  // A missing or unreadable file gives an empty list and the default account settings.
  LoadScheduleConfig(m_schedulePath, m_schedule);
  for (const CScheduledTask& task : m_schedule.Tasks) {
    // Each task gets its own heap object, so a CScheduledTask pointer stays valid while sorting
    // moves the rows; AddTask and EditTask rely on that.
    m_rows.push_back(std::make_unique<CScheduledTask>(task));
  }
  SortRows();
  FillList(m_rows.empty() ? nullptr : m_rows.front().get());
}

// Tasks with equal names keep their present order, so they don't swap places on a later sort. The
// list has to be refilled afterwards to match m_rows again.
void CScheduleDlg::SortRows() {
  std::stable_sort(
      m_rows.begin(), m_rows.end(),
      [](const std::unique_ptr<CScheduledTask>& a, const std::unique_ptr<CScheduledTask>& b) {
        return CompareTaskNames(*a, *b) < 0;
      });
}

// Rebuilds all rows and selects the task at the address given in select. The pointer is only
// compared, and null leaves nothing selected. With three rows and select pointing to the last
// task, selectRow becomes 2.
void CScheduleDlg::FillList(const CScheduledTask* select) {
  m_list->DeleteAllItems();
  const int32_t now = Now();
  int selectRow = -1;
  for (std::size_t row = 0; row < m_rows.size(); ++row) {
    const auto texts = TaskRowTexts(*m_rows[row], now, m_program.options.SystemDateFormat,
                                    m_program.options.DateFormat);
    wxVector<wxVariant> values;
    for (const std::string& text : texts) values.push_back(wxVariant(ToWx(text)));
    m_list->AppendItem(values);
    if (m_rows[row].get() == select) selectRow = static_cast<int>(row);
  }
  if (selectRow >= 0) SelectRow(selectRow);
}

int CScheduleDlg::RowCount() const { return m_list->GetItemCount(); }

wxString CScheduleDlg::RowText(int row, int column) const {
  return m_list->GetTextValue(static_cast<unsigned>(row), static_cast<unsigned>(column));
}

void CScheduleDlg::SelectRow(int row) {
  m_list->SelectRow(static_cast<unsigned>(row));
  m_list->EnsureVisible(m_list->RowToItem(row));
  // Called directly so that the buttons are right without relying on a selection event for a
  // selection made from code.
  UpdateTaskButtons();
}

int CScheduleDlg::SelectedRow() const { return m_list->GetSelectedRow(); }

// Null when no row is selected. The pointer belongs to m_rows and ends with its row, so it must
// not be used after an erase or a reload.
CScheduledTask* CScheduleDlg::SelectedTask() const {
  const int row = m_list->GetSelectedRow();
  if (row == wxNOT_FOUND || row >= static_cast<int>(m_rows.size())) return nullptr;
  return m_rows[static_cast<std::size_t>(row)].get();
}

wxString CScheduleDlg::EngineText() const { return m_engineText->GetLabel(); }

void CScheduleDlg::UpdateTaskButtons() {
  const bool selected = SelectedTask() != nullptr;
  for (wxWindowID id : {wxID_EDIT, wxID_DELETE, wxID_EXECUTE}) {
    if (wxWindow* button = FindWindow(id)) button->Enable(selected);
  }
}

// Returns true only when the engine's state differed from the one shown, which
// StartStopScheduleEngine uses to detect a stale button.
bool CScheduleDlg::UpdateEngineState() {
  const bool running = IsScheduleEngineRunning();
  if (running == m_engineShown) return false;
  m_engineShown = running;
  m_runStop->SetLabel(running ? "&Stop" : "&Run");
  m_engineText->SetLabel(running ? "Schedule engine is running..."
                                 : "Schedule engine is stopped...");
  // The new texts differ in width, so the row is laid out again.
  Layout();
  return true;
}

// Writes only the cells whose text changed and leaves the rows in place, so the selection and the
// scroll position survive each tick.
void CScheduleDlg::RefreshNextRunTimes() {
  const int32_t now = Now();
  for (std::size_t row = 0; row < m_rows.size(); ++row) {
    const wxString text = ToWx(NextRunTimeText(
        *m_rows[row], now, m_program.options.SystemDateFormat, m_program.options.DateFormat));
    const unsigned r = static_cast<unsigned>(row);
    if (m_list->GetTextValue(r, kNextRunColumn) != text)
      m_list->SetTextValue(text, r, kNextRunColumn);
  }
}

bool CScheduleDlg::EditTaskProperties(CScheduledTask& task, bool asWizard) {
  if (m_editor) return m_editor(task, asWizard);
  // The qualifier is required: the member of the same name hides the free function.
  return qvx::EditTaskProperties(this, task, asWizard, m_profileNames);
}

// Rebuilds the task list from m_rows and saves it with the account settings already in m_schedule.
// The scheduler is told only after a successful save.
void CScheduleDlg::SaveScheduleAndNotify() {
  m_schedule.Tasks.clear();
  for (const auto& row : m_rows) m_schedule.Tasks.push_back(*row);
  if (!SaveScheduleConfig(m_schedule, m_schedulePath)) {
    // The list stays as edited; the scheduler keeps the file it has.
    ShowMessageBox(this, ToWx("Cannot save schedule to file " + m_schedulePath), "Quorvex",
                   wxOK | wxICON_EXCLAMATION);
    return;
  }
  std::string error;
  NotifyScheduleChanged(error);  // a scheduler that does not run reads the file when it starts
}

// The new task joins m_rows only after the wizard ends with OK; on cancel it is simply destroyed.
void CScheduleDlg::AddTask() {
  auto task = std::make_unique<CScheduledTask>();
  task->Name = "New Task";
  std::vector<CScheduledTask> existing;
  for (const auto& row : m_rows) existing.push_back(*row);
  task->UID = MakeUniqueTaskUid(existing);
  if (!EditTaskProperties(*task, true)) return;
  // Taken before the move, which hands over ownership but keeps the object's address, so FillList
  // can find the new row after sorting.
  const CScheduledTask* added = task.get();
  m_rows.push_back(std::move(task));
  SortRows();
  FillList(added);
  SaveScheduleAndNotify();
  UpdateTaskButtons();
}

// The editor works on a copy, so cancelling changes nothing and the timers never read a
// half-edited task. The result is assigned into the same object, so the selection follows it: a
// first task "Alpha" renamed to "Zeta" sorts further down and is still the one selected.
void CScheduleDlg::EditTask() {
  CScheduledTask* task = SelectedTask();
  if (task == nullptr) return;
  CScheduledTask edited = *task;
  if (!EditTaskProperties(edited, false)) return;
  edited.UID = task->UID;  // a task keeps its UID for good
  *task = edited;
  SortRows();
  FillList(task);
  SaveScheduleAndNotify();
}

void CScheduleDlg::DeleteTask() {
  CScheduledTask* task = SelectedTask();
  if (task == nullptr) return;
  if (ShowMessageBox(this, "Delete the task?", "Tasks", wxYES_NO | wxICON_QUESTION) != wxYES) {
    return;
  }
  // Erasing destroys the task, so the pointer is dead from here on and the list is refilled
  // without a selection.
  m_rows.erase(std::find_if(m_rows.begin(), m_rows.end(),
                            [task](const auto& row) { return row.get() == task; }));
  FillList(nullptr);
  SaveScheduleAndNotify();
  UpdateTaskButtons();
}

// The state shown can be up to a timer tick old, so it is read again before deciding whether a
// request can be sent.
void CScheduleDlg::RunTaskNow() {
  UpdateEngineState();
  if (!m_engineShown) {
    ShowMessageBox(this, kScheduleEngineNotRunning, "Quorvex", wxOK);
    return;
  }
  const CScheduledTask* task = SelectedTask();
  if (task == nullptr) return;
  std::string error;
  SendRunTaskNow(task->UID, error);  // a request that cannot be delivered is dropped
}

// If the button says Run but the engine was started elsewhere since the last tick, the first call
// only changes it to Stop and returns; otherwise that click would act on a state the user had not
// seen.
void CScheduleDlg::StartStopScheduleEngine() {
  // A state shown stale has just been corrected: the user clicks again.
  if (UpdateEngineState()) return;
  wxBusyCursor busy;
  if (m_engineShown) {
    StopScheduleEngine(m_schedulerProgram);
  } else {
    StartScheduleEngine(m_schedulerProgram);
  }
  // Shows the outcome at once instead of at the next tick; if the engine's state did not change,
  // the label stays as it was.
  UpdateEngineState();
}

void CScheduleDlg::ViewLog() {
  CActivityLogDlg log(this, m_program, "Schedule", GetDataFilePath("Schedule.log"), m_config);
  log.ShowModal();
}

// The account settings are taken over only on OK, then saved along with the tasks in the same
// file.
void CScheduleDlg::EditOptions() {
  CScheduleOptionsDlg options(this, m_schedule.RunUnderCustomAccount, m_schedule.AccountName,
                              m_schedule.AccountPassword);
  if (options.ShowModal() != wxID_OK) return;
  m_schedule.RunUnderCustomAccount = options.SpecifiedAccount();
  m_schedule.AccountName = options.AccountName();
  m_schedule.AccountPassword = options.Password();
  SaveScheduleAndNotify();
}

}  // namespace qvx
