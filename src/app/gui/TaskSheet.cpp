/*
 * Builds and runs the modal sheet on which one scheduled task is edited. EditTaskProperties hands
 * the same working copy of the task by reference to four pages and writes it back to the caller
 * only after the sheet was confirmed. On a page, FillControls carries values from the copy into
 * the controls and StoreValues carries them back. When a page is left forward, StoreValues first
 * asks a check function for a verdict, and Passed shows its message and moves the focus. The pages
 * know only which control belongs to which verdict.
 */
#include "app/gui/TaskSheet.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <string>

#include "app/core/schedule/ScheduleRules.h"
#include "settingsui/MessageBox.h"
#include "settingsui/PageSheet.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

constexpr char kMessageCaption[] = "Quorvex";

wxStaticText* Label(wxWindow* parent, const wxString& text) {
  return new wxStaticText(parent, wxID_ANY, text);
}

// Shows a failed check's message and puts the focus on its control; true when the check passed.
bool Passed(wxWindow* page, const PageCheck& check, wxWindow* focus) {
  // The message box is modal, so the focus is set after it closes and the user can correct the
  // value at once. A null focus means the message is shown and nothing else happens.
  if (check.Passed()) return true;
  ShowMessageBox(page, ToWx(check.message), kMessageCaption, wxOK | wxICON_EXCLAMATION);
  if (focus != nullptr) focus->SetFocus();
  return false;
}

// Name, start time, repetition, priority and the enabled flag of the task. The positions of the
// entries in the unit and priority boxes are the numbers kept in the task, so their order must not
// change.
class CGeneralTaskPage : public CSheetPage {
 public:
  // Only creates and arranges the controls; they hold no task values until FillControls has run.
  // The windows are children of the page, which destroys them, so the plain pointers are never
  // deleted here.
  CGeneralTaskPage(CPageSheet& sheet, CScheduledTask& task)
      : CSheetPage(sheet, "General"), m_task(task) {
    const int gap = FromDIP(6);
    auto* grid = new wxFlexGridSizer(2, wxSize(gap * 2, gap));
    grid->AddGrowableCol(1);
    m_name = new wxTextCtrl(this, wxID_ANY);
    m_name->SetName("Task name");
    grid->Add(Label(this, "Task na&me:"), wxSizerFlags().CentreVertical());
    grid->Add(m_name, wxSizerFlags().Expand());

    auto* start = new wxBoxSizer(wxHORIZONTAL);
    m_date = new wxDatePickerCtrl(this, wxID_ANY, wxDefaultDateTime, wxDefaultPosition,
                                  wxDefaultSize, wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    m_date->SetName("Start date");
    // The schedule file keeps 32-bit times: 1970 to 19 January 2038.
    m_date->SetRange(wxDateTime(1, wxDateTime::Jan, 1970), wxDateTime(19, wxDateTime::Jan, 2038));
    m_time = new wxTimePickerCtrl(this, wxID_ANY);
    m_time->SetName("Start time");
    start->Add(m_date, wxSizerFlags().Border(wxRIGHT, gap));
    start->Add(m_time);
    grid->Add(Label(this, "S&tart time:"), wxSizerFlags().CentreVertical());
    grid->Add(start);

    auto* repeat = new wxBoxSizer(wxHORIZONTAL);
    m_count = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(60), -1));
    m_count->SetName("Repeat count");
    m_spin = new wxSpinButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    // The same limits are used for the clamp in FillControls; change both together.
    m_spin->SetRange(1, 1000);
    // The arrows write into the text box, but typing there does not move the spin button. The next
    // arrow click therefore goes on from the button's own position. StoreValues reads the text box
    // alone.
    m_spin->Bind(wxEVT_SPIN, [this](wxSpinEvent& event) {
      m_count->ChangeValue(wxString::Format("%d", event.GetPosition()));
    });
    m_unit = new wxChoice(this, wxID_ANY);
    // The index is the stored RepeatPeriodType: 0 for Minutes up to 4 for Months. A new unit can
    // only be added at the end, and the clamp in FillControls has to follow.
    for (const char* unit : {"Minutes", "Hours", "Days", "Weeks", "Months"}) m_unit->Append(unit);
    m_unit->SetName("Repeat unit");
    repeat->Add(m_count, wxSizerFlags().CentreVertical());
    repeat->Add(m_spin, wxSizerFlags().CentreVertical().Border(wxRIGHT, gap));
    repeat->Add(m_unit, wxSizerFlags().CentreVertical());
    grid->Add(Label(this, "&Repeat every:"), wxSizerFlags().CentreVertical());
    grid->Add(repeat);

    m_priority = new wxChoice(this, wxID_ANY);
    // The index is the stored Priority, 0 to 2, clamped to that range in FillControls.
    for (const char* priority : {"Low", "Normal", "High"}) m_priority->Append(priority);
    m_priority->SetName("Priority");
    grid->Add(Label(this, "&Priority:"), wxSizerFlags().CentreVertical());
    grid->Add(m_priority);

    m_enabled = new wxCheckBox(this, wxID_ANY, "Task &enabled");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, wxSizerFlags().Expand().Border(wxALL, gap * 2));
    sizer->Add(m_enabled, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap * 2));
    SetSizer(sizer);
  }

  // Uses ChangeValue for the text boxes, which sends no change event, unlike SetValue on a text
  // control.
  void FillControls() override {
    m_name->ChangeValue(ToWx(m_task.Name));
    const LocalDateTime start = LocalDateTimeOf(m_task.StartTime);
    // wxDateTime counts months from 0 and LocalDateTime from 1, so March arrives as 3 and is
    // passed as 2. StartTime adds the 1 back.
    m_date->SetValue(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(start.day),
                                static_cast<wxDateTime::Month>(start.month - 1), start.year));
    m_time->SetTime(start.hour, start.minute, start.second);
    // The text shows the stored count as it is, while the spin button takes the nearest value in
    // its range: a count of 5000 reads "5000" with the button at 1000.
    m_count->ChangeValue(wxString::Format("%d", m_task.RepeatPeriodCount));
    m_spin->SetValue(std::clamp(m_task.RepeatPeriodCount, 1, 1000));
    // The clamp keeps the box from being left without a selection. A stored type of 7 selects
    // Months, and storing the page then writes 4 into the task.
    m_unit->SetSelection(std::clamp(m_task.RepeatPeriodType, 0, 4));
    m_priority->SetSelection(std::clamp(m_task.Priority, 0, 2));
    m_enabled->SetValue(m_task.Enabled);
  }

  // Returns false after a failed check, before anything is written, so the task never holds half
  // of a rejected page.
  bool StoreValues(PageLeave leave) override {
    // Read once, because both the check and the assignment below need it. It is empty when the
    // date is invalid or LocalStartTime yields no time.
    const std::optional<int32_t> start = StartTime();
    const std::string count = m_count->GetValue().utf8_string();
    // Back keeps what the page holds without a word; the page is checked when it is left
    // forward.
    if (leave == PageLeave::Forward) {
      const PageCheck check =
          CheckGeneralTaskPage(m_name->GetValue().utf8_string(), start.has_value(), count);
      // The cast gives the branches of the conditional a common type, as the date picker and the
      // text boxes are unrelated classes below wxWindow. A verdict for neither the name nor the
      // date falls to the repeat count.
      wxWindow* focus = check.focus == TaskControl::Name        ? m_name
                        : check.focus == TaskControl::StartDate ? static_cast<wxWindow*>(m_date)
                                                                : m_count;
      if (!Passed(this, check, focus)) return false;
    }
    m_task.Name = m_name->GetValue().utf8_string();
    // After Back the date or the count may be unusable, since neither was checked. The task then
    // keeps its earlier value for that field while the other fields are still taken over.
    if (start) m_task.StartTime = *start;
    if (const std::optional<int32_t> repeat = ParseRepeatCount(count)) {
      m_task.RepeatPeriodCount = *repeat;
    }
    // Relies on FillControls having selected an entry; without a selection GetSelection returns
    // -1, and that would be stored.
    m_task.RepeatPeriodType = m_unit->GetSelection();
    m_task.Priority = m_priority->GetSelection();
    m_task.Enabled = m_enabled->GetValue();
    return true;
  }

  std::string HelpTopic() const override { return "schedule_task.htm#general"; }
  // The first page of the wizard, so there is no Back button.
  void OnSetActive() override { SetWizardButtons(kWizardNext); }

 private:
  // Joins the date and time controls, both in local time, into the task's 32-bit time. An invalid
  // date ends the attempt before its parts are read.
  std::optional<int32_t> StartTime() const {
    const wxDateTime date = m_date->GetValue();
    if (!date.IsValid()) return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    m_time->GetTime(&hour, &minute, &second);
    return LocalStartTime(date.GetYear(), static_cast<int>(date.GetMonth()) + 1, date.GetDay(),
                          hour, minute, second);
  }

  // Refers to the working copy in EditTaskProperties, which all pages share and which must outlive
  // them.
  CScheduledTask& m_task;
  wxTextCtrl* m_name = nullptr;
  wxDatePickerCtrl* m_date = nullptr;
  wxTimePickerCtrl* m_time = nullptr;
  wxTextCtrl* m_count = nullptr;
  wxSpinButton* m_spin = nullptr;
  wxChoice* m_unit = nullptr;
  wxChoice* m_priority = nullptr;
  wxCheckBox* m_enabled = nullptr;
};

// Chooses between analysing a profile and running with free parameters. The controls for both
// choices exist all the time; ShowActionControls shows one group and hides the other. Both texts
// share the single Command field of the task, and Action tells how to read it.
class CActionTaskPage : public CSheetPage {
 public:
  CActionTaskPage(CPageSheet& sheet, CScheduledTask& task, const std::vector<std::string>& profiles)
      : CSheetPage(sheet, "Action"), m_task(task) {
    const int gap = FromDIP(6);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* action = new wxBoxSizer(wxHORIZONTAL);
    m_action = new wxChoice(this, wxID_ANY);
    m_action->Append("Analyze specified profile");
    m_action->Append("Run with custom parameters");
    m_action->SetName("Action");
    m_action->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowActionControls(); });
    action->Add(Label(this, "&Action:"), wxSizerFlags().CentreVertical().Border(wxRIGHT, gap * 2));
    action->Add(m_action, wxSizerFlags(1));
    sizer->Add(action, wxSizerFlags().Expand().Border(wxALL, gap * 2));

    m_profileLabel = Label(this, "&Profile:");
    wxArrayString choices;
    for (const std::string& name : ProfileChoices(profiles)) choices.Add(ToWx(name));
    // The drop-down stays editable, so a mask can be typed that is not among the listed profiles.
    m_profile = new wxComboBox(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, choices,
                               wxCB_DROPDOWN);
    m_profile->SetName("Profile");
    m_profileHint = Label(this, "You can use wildcards to analyze multiple profiles.");
    m_paramsLabel = Label(this, "P&arameters:");
    m_params = new wxTextCtrl(this, wxID_ANY);
    m_params->SetName("Parameters");
    m_paramsHint = Label(this,
                         "You can specify profile name, batch list file name and other parameters "
                         "used in the command line mode.");
    // Without wrapping, this long hint would set the minimum width of the page.
    m_paramsHint->Wrap(FromDIP(360));
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (wxWindow* control :
         {static_cast<wxWindow*>(m_profileLabel), static_cast<wxWindow*>(m_profile),
          static_cast<wxWindow*>(m_profileHint), static_cast<wxWindow*>(m_paramsLabel),
          static_cast<wxWindow*>(m_params), static_cast<wxWindow*>(m_paramsHint)}) {
      // All six go into one sizer. A sizer gives hidden windows no space, so the visible group
      // closes up under the action box.
      sizer->Add(control, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap * 2));
    }
    SetSizer(sizer);
  }

  void FillControls() override {
    // An Action other than 1 counts as 0, here and in StoreValues.
    m_action->SetSelection(m_task.Action == 1 ? 1 : 0);
    // Command goes into the box that fits the action and the other box is emptied, so a profile
    // name never turns up as parameters.
    m_profile->ChangeValue(m_task.Action == 1 ? wxString() : ToWx(m_task.Command));
    m_params->ChangeValue(m_task.Action == 1 ? ToWx(m_task.Command) : wxString());
    // SetSelection sends no choice event, so the bound handler does not run and the visible group
    // has to be set here.
    ShowActionControls();
  }

  bool StoreValues(PageLeave leave) override {
    const int action = m_action->GetSelection() == 1 ? 1 : 0;
    const std::string profile = m_profile->GetValue().utf8_string();
    const std::string params = m_params->GetValue().utf8_string();
    // Both texts are passed along with the action, which lets the check judge the one that counts.
    if (leave == PageLeave::Forward) {
      const PageCheck check = CheckActionTaskPage(action, profile, params);
      if (!Passed(
              this, check,
              check.focus == TaskControl::Profile ? static_cast<wxWindow*>(m_profile) : m_params)) {
        return false;
      }
    }
    m_task.Action = action;
    // Only the text of the chosen action reaches the task; whatever was typed for the other one
    // stays behind in its hidden box.
    m_task.Command = action == 1 ? params : profile;
    return true;
  }

  std::string HelpTopic() const override { return "schedule_task.htm#action"; }
  // Puts the focus on the box the current action uses, as the other one is hidden.
  void OnSetActive() override {
    SetWizardButtons(kWizardBack | kWizardNext);
    (m_action->GetSelection() == 1 ? static_cast<wxWindow*>(m_params) : m_profile)->SetFocus();
  }

 private:
  void ShowActionControls() {
    const bool custom = m_action->GetSelection() == 1;
    for (wxWindow* control :
         {static_cast<wxWindow*>(m_profileLabel), static_cast<wxWindow*>(m_profile),
          static_cast<wxWindow*>(m_profileHint)}) {
      control->Show(!custom);
    }
    for (wxWindow* control :
         {static_cast<wxWindow*>(m_paramsLabel), static_cast<wxWindow*>(m_params),
          static_cast<wxWindow*>(m_paramsHint)}) {
      control->Show(custom);
    }
    // Show changes visibility only; the sizer has to run again to move the remaining controls into
    // place.
    Layout();
  }

  CScheduledTask& m_task;
  wxChoice* m_action = nullptr;
  wxStaticText* m_profileLabel = nullptr;
  wxComboBox* m_profile = nullptr;
  wxStaticText* m_profileHint = nullptr;
  wxStaticText* m_paramsLabel = nullptr;
  wxTextCtrl* m_params = nullptr;
  wxStaticText* m_paramsHint = nullptr;
};

// Pre-Processing (after = false) and Post-Processing (after = true).
class CProcTaskPage : public CSheetPage {
 public:
  // One class serves both pages. The after flag picks the captions here and, in the other methods,
  // the Post or Pre fields of the task.
  CProcTaskPage(CPageSheet& sheet, CScheduledTask& task, bool after)
      : CSheetPage(sheet, after ? "Post-Processing" : "Pre-Processing"),
        m_task(task),
        m_after(after) {
    const int gap = FromDIP(6);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_use = new wxCheckBox(this, wxID_ANY,
                           after ? "&Run command after performing the scheduled action"
                                 : "&Run command before performing the scheduled action");
    m_use->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { EnableControls(); });
    sizer->Add(m_use, wxSizerFlags().Border(wxALL, gap * 2));
    auto* grid = new wxFlexGridSizer(3, wxSize(gap * 2, gap));
    grid->AddGrowableCol(1);
    m_commandLabel = Label(this, "&Command:");
    m_command = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(260), -1));
    m_command->SetName("Command");
    m_browseCommand = new wxButton(this, wxID_ANY, "Br&owse...");
    m_browseCommand->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseCommand(); });
    m_folderLabel = Label(this, "Run &in:");
    m_folder = new wxTextCtrl(this, wxID_ANY);
    m_folder->SetName("Run in");
    m_browseFolder = new wxButton(this, wxID_ANY, "Bro&wse...");
    m_browseFolder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseFolder(); });
    m_paramsLabel = Label(this, "&Parameters:");
    m_params = new wxTextCtrl(this, wxID_ANY);
    m_params->SetName("Parameters");
    grid->Add(m_commandLabel, wxSizerFlags().CentreVertical());
    grid->Add(m_command, wxSizerFlags().Expand());
    grid->Add(m_browseCommand);
    grid->Add(m_folderLabel, wxSizerFlags().CentreVertical());
    grid->Add(m_folder, wxSizerFlags().Expand());
    grid->Add(m_browseFolder);
    grid->Add(m_paramsLabel, wxSizerFlags().CentreVertical());
    grid->Add(m_params, wxSizerFlags().Expand());
    // Fills the third cell of the parameters row, which has no browse button.
    grid->AddSpacer(0);
    sizer->Add(grid, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, gap * 2));
    SetSizer(sizer);
  }

  void FillControls() override {
    m_use->SetValue(m_after ? m_task.UsePostCommand : m_task.UsePreCommand);
    m_command->ChangeValue(ToWx(m_after ? m_task.PostCommand : m_task.PreCommand));
    m_folder->ChangeValue(ToWx(m_after ? m_task.PostCommandWorkDir : m_task.PreCommandWorkDir));
    m_params->ChangeValue(ToWx(m_after ? m_task.PostCommandParams : m_task.PreCommandParams));
    // SetValue on the check box sends no event, so the enabled state is brought in line by hand.
    EnableControls();
  }

  // The conditionals at the end yield references, so each assignment writes the Pre or the Post
  // field directly. Command, folder and parameters are stored even when the box is not ticked, so
  // switching the command off does not lose them.
  bool StoreValues(PageLeave leave) override {
    const bool use = m_use->GetValue();
    const std::string command = m_command->GetValue().utf8_string();
    const std::string folder = m_folder->GetValue().utf8_string();
    if (leave == PageLeave::Forward) {
      const PageCheck check = CheckProcessingTaskPage(use, command, folder);
      // The check points at either the command or the folder, and every verdict other than Command
      // lands on the folder. The parameters are stored unchecked.
      if (!Passed(this, check, check.focus == TaskControl::Command ? m_command : m_folder)) {
        return false;
      }
    }
    (m_after ? m_task.UsePostCommand : m_task.UsePreCommand) = use;
    (m_after ? m_task.PostCommand : m_task.PreCommand) = command;
    (m_after ? m_task.PostCommandWorkDir : m_task.PreCommandWorkDir) = folder;
    (m_after ? m_task.PostCommandParams : m_task.PreCommandParams) =
        m_params->GetValue().utf8_string();
    return true;
  }

  std::string HelpTopic() const override {
    return m_after ? "schedule_task.htm#postprocessing" : "schedule_task.htm#preprocessing";
  }
  void OnSetActive() override {
    // Post-Processing is added to the sheet last, so it offers Finish where the page before it
    // offers Next.
    SetWizardButtons(m_after ? kWizardBack | kWizardFinish : kWizardBack | kWizardNext);
  }

 private:
  // The check box itself is not in the list; disabling it would leave no way to switch the command
  // on again.
  void EnableControls() {
    const bool use = m_use->GetValue();
    for (wxWindow* control :
         {static_cast<wxWindow*>(m_commandLabel), static_cast<wxWindow*>(m_command),
          static_cast<wxWindow*>(m_browseCommand), static_cast<wxWindow*>(m_folderLabel),
          static_cast<wxWindow*>(m_folder), static_cast<wxWindow*>(m_browseFolder),
          static_cast<wxWindow*>(m_paramsLabel), static_cast<wxWindow*>(m_params)}) {
      control->Enable(use);
    }
  }

  void BrowseCommand() {
    // Programs on Linux carry no extension, so every file is offered.
    wxFileDialog dialog(this, "Select command", wxEmptyString, wxEmptyString, "All Files (*)|*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string path = dialog.GetPath().utf8_string();
    m_command->ChangeValue(ToWx(path));
    // A folder the user has already entered is kept; only an empty one is filled from the chosen
    // program's path.
    if (m_folder->GetValue().IsEmpty()) m_folder->ChangeValue(ToWx(FolderOfProgram(path)));
  }

  void BrowseFolder() {
    wxDirDialog dialog(this, "Select working directory", m_folder->GetValue(),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) m_folder->ChangeValue(dialog.GetPath());
  }

  CScheduledTask& m_task;
  // Fixed for the life of the page, so filling and storing use the same set of fields.
  bool m_after;
  wxCheckBox* m_use = nullptr;
  wxStaticText* m_commandLabel = nullptr;
  wxTextCtrl* m_command = nullptr;
  wxButton* m_browseCommand = nullptr;
  wxStaticText* m_folderLabel = nullptr;
  wxTextCtrl* m_folder = nullptr;
  wxButton* m_browseFolder = nullptr;
  wxStaticText* m_paramsLabel = nullptr;
  wxTextCtrl* m_params = nullptr;
};

}  // namespace

bool EditTaskProperties(wxWindow* parent, CScheduledTask& task, bool asWizard,
                        const std::vector<std::string>& profileNames) {
  // Declared before the sheet and so destroyed after it, because the pages hold references to it.
  // Pages write into it whenever they are left, even if the sheet is cancelled later, which is why
  // task itself is not handed to them.
  CScheduledTask values = task;
  CPageSheet sheet(parent, kTaskSheetTitle,
                   asWizard ? CPageSheet::Mode::Wizard : CPageSheet::Mode::Tabs);
  // The order of these calls is the order of the wizard, and the buttons each page asks for depend
  // on it: the first has no Back, the last has Finish.
  sheet.AddPage(new CGeneralTaskPage(sheet, values));
  sheet.AddPage(new CActionTaskPage(sheet, values, profileNames));
  sheet.AddPage(new CProcTaskPage(sheet, values, false));
  sheet.AddPage(new CProcTaskPage(sheet, values, true));
  if (sheet.ShowModal() != wxID_OK) return false;
  // Trimmed only after confirmation, so the texts do not change under the user while moving
  // between pages.
  TrimTaskTexts(values);
  task = values;
  return true;
}

}  // namespace qvx
