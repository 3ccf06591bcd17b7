// The page script runner: the settings pages driven by a script instead of a user, headless,
// with every dialog, message, question, chooser, wait window and help request printed as one
// line of events. Single-threaded.
#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CProfile;
class CProfilePages;
class CProgramOptions;
class COptionsPages;
class CSheetModel;
struct DateTimeOptions;
struct OptionsTableCopies;

// The profile commands of the main window the runner can run.
enum class ProfileCommand { Edit, Copy, New };

inline constexpr char kProfileSheetTitle[] = "Profile Properties";

// A step that cannot be done (as a user could not do it either), with the script line.
class ScriptStepError : public std::runtime_error {
 public:
  ScriptStepError(int line, const std::string& reason) : std::runtime_error(reason), m_line(line) {}
  int Line() const { return m_line; }

 private:
  int m_line;
};

// One step of the script: its line number and its TAB-separated fields.
struct ScriptStep {
  int line = 0;
  std::vector<std::string> fields;
};

// Reads a script: one step per line, fields separated by a TAB; blank lines and lines starting
// with '#' are skipped.
std::vector<ScriptStep> ParseScript(std::istream& in);
// A VALUE of the script with "\n" as a line break, "\t" as a TAB and "\\" as a backslash.
std::string UnescapeScriptValue(const std::string& value);
// A text as the output writes it: each line break as "\n".
std::string EscapeOutputText(const std::string& text);
// A name as the error messages quote it: in double quotes.
std::string Quoted(const std::string& text);
// The chooser's kind as the output writes it: "open", "save" or "folder".
const char* ChooserWord(ChooserKind kind);
// Whether value is what a picker of kind (Date or Time) can hold: a real date "YYYY-MM-DD" or
// a time of day "HH:MM:SS".
bool IsPickerValue(ControlKind kind, const std::string& value);

// The tree line a script names: by its text, its path from the root joined with " > ", or "#N"
// (its position from 1); -1 when none.
int FindTreeLine(const std::vector<ControlLine>& lines, const std::string& name);
// A tree line as the output prints it: its text indented by two blanks per level.
std::string TreeLineText(const ControlLine& line);

// After the Options dialog's OK: the values taken back, the changes applied and the options
// saved, each saved file printed; a failed save shows its message through host. Returns the
// exit status, 0 or 1.
int ApplyOptionsCommand(CProgramOptions& program, COptionsPages& pages,
                        const DateTimeOptions& before, const OptionsTableCopies& tables,
                        IPageHost& host, std::ostream& out);

// The profile a profile command opens: a new one, the one read from the file at path, or a copy
// of it named "Copy of " + its name.
CProfile ProfileForCommand(const CProgramOptions& program, ProfileCommand command,
                           const std::string& path);
// After the profile sheet's OK or Finish: the pages' entries taken back through edited into
// profile and the profile stored (its own file, else the next free "n.pfl" of the data root's
// Profiles folder), printed as saved; a failed store shows its message through host. Returns the
// exit status, 0 or 1.
int StoreProfileCommand(CProfile& profile, CProfile& edited, const CProfilePages& pages,
                        IPageHost& host, std::ostream& out);

class CScriptRunner : public IPageHost {
 public:
  // out receives the events; it must outlive the runner.
  CScriptRunner(std::vector<ScriptStep> steps, std::ostream& out);

  // The Options command on program: the dialog run by the script; on OK the values taken back,
  // the changes applied and the options saved. Returns the exit status: 0, or 1 when the save
  // failed (after its message). Throws ScriptStepError for a step that cannot be done.
  int RunOptionsCommand(CProgramOptions& program);
  // A profile command: Edit on the profile of the file at path (tabs; OK saves it there), Copy
  // of it (tabs; OK stores "Copy of " + its name as the next free "n.pfl" of the data root's
  // Profiles folder) or New (the wizard; Finish stores it so). Returns 0, or 1 when the store
  // failed (after its message). Throws ScriptStepError for a step that cannot be done.
  int RunProfileCommand(CProgramOptions& program, ProfileCommand command, const std::string& path);

  // IPageHost
  void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) override;
  bool AskYesNo(const std::string& caption, const std::string& text, bool yesIsDefault) override;
  std::optional<std::string> Choose(ChooserKind kind, const std::string& title,
                                    const std::string& start, const std::string& filter,
                                    int filterIndex = 0) override;
  bool RunSubPage(CPageModel& page, const std::string& caption) override;
  bool RunSheet(CSheetModel& sheet) override;
  void ShowWait(const std::string& text) override;
  void HideWait() override;
  void ShowHelp(const std::string& topic) override;
  void RequestOk(CPageModel& page) override;

 private:
  // One open dialog: the Options tree, a one-page host or a sheet of pages.
  struct Dialog {
    std::string title;
    COptionsPages* tree = nullptr;
    CPageModel* page = nullptr;
    bool closed = false;
    bool ok = false;
    CSheetModel* sheet = nullptr;
  };

  // Runs steps on dialog until it closes or the script ends (then it is cancelled); true for OK.
  bool RunDialog(Dialog& dialog);
  void RunStep(Dialog& dialog, const ScriptStep& step);
  CPageModel& PageOf(Dialog& dialog);
  void Ok(Dialog& dialog);
  // The wizard steps next, back and finish on a wizard sheet.
  void WizardStep(Dialog& dialog, const ScriptStep& step);
  void Close(Dialog& dialog, bool ok);
  void ShowRefusal(const std::string& page, const PageRefusal& refusal);
  void PrintControl(const ControlState& control);
  void Out(const std::vector<std::string>& fields);

  std::vector<ScriptStep> m_steps;
  std::size_t m_next = 0;
  std::ostream& m_out;
  std::optional<bool> m_answer;
  std::optional<std::string> m_choice;
  int m_line = 0;
  bool m_okRequested = false;  // the page shown asked to end its dialog as OK
};

}  // namespace qvx
