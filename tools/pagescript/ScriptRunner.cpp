/*
 * Runs a parsed script against the settings page models and prints each event as TAB-separated
 * fields. A command builds its pages, opens a Dialog record and enters RunDialog, which feeds
 * steps to RunStep until the dialog closes. The page models call back through IPageHost, and a
 * callback that opens another dialog enters RunDialog again inside the current step, so nested
 * dialogs draw from the same step list through m_next. Answers and chooser results are stored
 * ahead of the step that needs them and are used up by the next question or chooser. Only a dialog
 * closed as OK reaches the functions that copy page values back and save.
 */
#include "ScriptRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <istream>
#include <ostream>
#include <utility>

#include "app/core/profiles/ProfileList.h"
#include "app/core/program/ProgramOptions.h"
#include "app/core/settings/OptionsChanges.h"
#include "app/core/settings/ProfileProperties.h"
#include "foundation/options/IgnoreLists.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "settingsui/model/LogCachePage.h"
#include "settingsui/model/OptionsPages.h"
#include "settingsui/model/PageModel.h"
#include "settingsui/model/ProfilePages.h"
#include "settingsui/model/SheetModel.h"

namespace qvx {

namespace {

// Yields at least one field, so a parsed step has a verb in field 0. Empty fields are kept:
// "set\t12\t" gives "set", "12" and "", which is how a script sets an empty value.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

const char* ChooserWord(ChooserKind kind) {
  switch (kind) {
    case ChooserKind::Open:
      return "open";
    case ChooserKind::Save:
      return "save";
    case ChooserKind::Folder:
      return "folder";
  }
  return "open";
}

// Any kind other than Date is checked as a time, so callers pass only Date or Time.
bool IsPickerValue(ControlKind kind, const std::string& value) {
  int a = 0;
  int b = 0;
  int c = 0;
  char end = 0;
  if (kind == ControlKind::Date) {
    // The length and the trailing %c together reject odd layouts. "2024-1-5" has 8 characters and
    // fails at once; "2024-1-055" has 10, but the day reads as 05 and the last 5 fills %c, making
    // four conversions instead of three.
    if (value.size() != 10 || std::sscanf(value.c_str(), "%4d-%2d-%2d%c", &a, &b, &c, &end) != 3) {
      return false;
    }
    // The calendar check refuses days the month lacks: 2023-02-29 fails, 2024-02-29 passes.
    return std::chrono::year_month_day(std::chrono::year(a), std::chrono::month(unsigned(b)),
                                       std::chrono::day(unsigned(c)))
        .ok();
  }
  if (value.size() != 8 || std::sscanf(value.c_str(), "%2d:%2d:%2d%c", &a, &b, &c, &end) != 3) {
    return false;
  }
  return a >= 0 && a < 24 && b >= 0 && b < 60 && c >= 0 && c < 60;
}

namespace {

// Kinds whose entries a step can name. This is wider than HasLines: a drop list keeps its texts in
// entries rather than in lines, so it can be selected from but not toggled or double-clicked.
bool HasEntries(const ControlState& control) {
  return control.kind == ControlKind::List || control.kind == ControlKind::DropList ||
         control.kind == ControlKind::Tree;
}

bool HasLines(const ControlState& control) {
  return control.kind == ControlKind::List || control.kind == ControlKind::Tree;
}

// The control's value as `show` prints it.
std::string ValueOf(const ControlState& control) {
  switch (control.kind) {
    case ControlKind::Password:
      // One asterisk per UTF-8 character, not per byte, so the output shows the length of a
      // password without its text.
      return std::string(CountUtf8Chars(control.text), '*');
    case ControlKind::Check:
    case ControlKind::Radio:
      return control.check ? "1" : "0";
    case ControlKind::DropList:
      // A negative selection means nothing is chosen and prints as an empty value; the test has to
      // come before the cast to an unsigned index.
      return control.selection >= 0 ? control.entries[static_cast<std::size_t>(control.selection)]
                                    : std::string();
    case ControlKind::List:
    case ControlKind::Tree:
      return control.selection >= 0
                 ? control.lines[static_cast<std::size_t>(control.selection)].text
                 : std::string();
    case ControlKind::Button:
    case ControlKind::MenuButton:
      return StripMnemonic(control.label);
    default:
      return control.text;
  }
}

}  // namespace

std::vector<ScriptStep> ParseScript(std::istream& in) {
  std::vector<ScriptStep> steps;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a CRLF script on the line; it would otherwise become
    // part of the last field and "ok" would not match its verb.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a '#' in the first column starts a comment. A line with blanks before the '#' is kept
    // as a step.
    if (TrimCopy(line).empty() || line[0] == '#') continue;
    steps.push_back(ScriptStep{number, SplitFields(line)});
  }
  return steps;
}

std::string UnescapeScriptValue(const std::string& value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      // Only these three escapes are converted; a backslash before another character, or at the
      // end, stays as it is. In a path, "\d" therefore survives, but "\n" and "\t" turn into
      // control characters unless the backslash is doubled.
      if (next == 'n' || next == 't' || next == '\\') {
        text += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        // Skips the second character of the pair, so a doubled backslash followed by n gives a
        // backslash and the letter n, not a line break.
        ++i;
        continue;
      }
    }
    text += value[i];
  }
  return text;
}

// Returns an index from 0, though the script counts from 1. The first match from the top wins, so
// lines with the same text have to be told apart by path or position.
int FindTreeLine(const std::vector<ControlLine>& lines, const std::string& name) {
  // A position outside the tree is not an error here: with five lines, "#9" falls through and is
  // looked up as a text. ReadInteger returns false when the number was read.
  if (name.size() > 1 && name[0] == '#') {
    int32_t n = 0;
    if (!ReadInteger(name.substr(1), 1, INT32_MAX, 0, n) &&
        static_cast<std::size_t>(n) <= lines.size()) {
      return n - 1;
    }
  }
  std::vector<std::string> path;  // the texts of the line's ancestors and its own
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Cutting the path to the line's level drops the previous branch. For A (level 0), B (1) and C
    // (1), the path is A, B after the second line; at C it is cut to A and becomes "A > C".
    path.resize(static_cast<std::size_t>(std::max(0, lines[i].level)));
    path.push_back(lines[i].text);
    std::string joined;
    for (const std::string& part : path) joined += (joined.empty() ? "" : " > ") + part;
    if (lines[i].text == name || joined == name) return static_cast<int>(i);
  }
  return -1;
}

std::string TreeLineText(const ControlLine& line) {
  return std::string(2 * static_cast<std::size_t>(std::max(0, line.level)), ' ') + line.text;
}

std::string EscapeOutputText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Takes CR and LF as one break, so "a\r\nb" prints a single \n mark. A lone CR or LF gives
      // one mark as well, which keeps an event on one output line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

int ApplyOptionsCommand(CProgramOptions& program, COptionsPages& pages,
                        const DateTimeOptions& before, const OptionsTableCopies& tables,
                        IPageHost& host, std::ostream& out) {
  // The page values have to be in program before the changes are worked out, because
  // ApplyOptionsChanges compares and saves from there.
  pages.CopyBack(program);
  const OptionsChangeResult result = ApplyOptionsChanges(program, before, tables);
  if (!result.error.empty()) {
    host.ShowMessage(kProgramCaption, result.error, MessageIcon::Error);
    return 1;
  }
  const std::string config = GetDataPath("Config");
  for (const std::string& path :
       {config + kMainCfgName, GetIgnoreListsPath(), config + "Tables.cfg"}) {
    out << "saved\t" << path << '\n';
  }
  out.flush();
  return 0;
}

CScriptRunner::CScriptRunner(std::vector<ScriptStep> steps, std::ostream& out)
    : m_steps(std::move(steps)), m_out(out) {}

void CScriptRunner::Out(const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) m_out << '\t';
    m_out << fields[i];
  }
  m_out << '\n';
  m_out.flush();
}

// The date and time options and the tables are captured before the pages exist, so they show the
// state the dialog started from. Cancel returns 0 without copying anything back from the pages.
int CScriptRunner::RunOptionsCommand(CProgramOptions& program) {
  const DateTimeOptions before = DateTimeOptionsOf(program.options);
  OptionsTableCopies tables = CopyOptionsTables(program);
  Out({"dialog", "Options"});
  COptionsPages pages(*this, program, tables);
  Dialog dialog{"Options", &pages};
  if (!RunDialog(dialog)) return 0;
  return ApplyOptionsCommand(program, pages, before, tables, *this, m_out);
}

// Edit and Copy also start from a new profile and then load the file into it; Copy derives its
// profile from the loaded one, so the order of load and copy matters.
CProfile ProfileForCommand(const CProgramOptions& program, ProfileCommand command,
                           const std::string& path) {
  CProfile profile = MakeNewProfile(program);
  if (command != ProfileCommand::New) {
    const CountryCodeLookup countryCodes = CountryCodesOf(program.options.domains);
    profile.LoadFromFile(path, &countryCodes);
    if (command == ProfileCommand::Copy) profile = MakeProfileCopy(profile, program);
  }
  return profile;
}

int StoreProfileCommand(CProfile& profile, CProfile& edited, const CProfilePages& pages,
                        IPageHost& host, std::ostream& out) {
  // Values move in two stages, from the pages to edited and from edited to profile, and only then
  // is profile stored. The path is printed after the store, since a profile without a file gets
  // its name there.
  pages.CopyBack(edited);
  TakeBackProfilePageCopy(edited, profile);
  std::string error;
  if (!StoreProfile(profile, GetDataPath("Profiles"), error)) {
    host.ShowMessage(kProgramCaption, error, MessageIcon::Error);
    return 1;
  }
  out << "saved\t" << profile.GetFilePath() << '\n';
  out.flush();
  return 0;
}

int CScriptRunner::RunProfileCommand(CProgramOptions& program, ProfileCommand command,
                                     const std::string& path) {
  CProfile profile = ProfileForCommand(program, command, path);
  Out({"dialog", kProfileSheetTitle});
  // The pages work on this separate copy, so cancelling leaves profile as it was opened. The copy
  // is declared before the pages that refer to it and so outlives them.
  CProfile edited = MakeProfilePageCopy(profile, program);
  CProfilePages pages(
      *this, edited, program,
      command == ProfileCommand::New ? CSheetModel::Mode::Wizard : CSheetModel::Mode::Tabs);
  Dialog dialog;
  dialog.title = kProfileSheetTitle;
  dialog.sheet = &pages.Sheet();
  if (!RunDialog(dialog)) return 0;
  return StoreProfileCommand(profile, edited, pages, *this, m_out);
}

// Reentrant: a step may open a nested dialog, whose loop consumes the following steps until it
// closes, after which the outer loop goes on from the shared m_next. When the script runs out,
// each open level finds no step left and cancels itself, innermost first.
bool CScriptRunner::RunDialog(Dialog& dialog) {
  while (!dialog.closed) {
    if (m_next >= m_steps.size()) {
      Close(dialog, false);
      break;
    }
    const ScriptStep& step = m_steps[m_next++];
    m_line = step.line;
    RunStep(dialog, step);
    // The flag is cleared whether or not it is acted on, so a request cannot carry over to a later
    // step or to the dialog outside. It is honoured only for a one-page dialog that the step
    // itself has not closed.
    if (std::exchange(m_okRequested, false) && !dialog.closed && dialog.page != nullptr) Ok(dialog);
    // The Log Cache page's counts load once the page has been painted, before the next step.
    if (!dialog.closed && dialog.tree != nullptr) {
      if (auto* cache = dynamic_cast<CLogCacheOptionsPage*>(&dialog.tree->ShownPage());
          cache != nullptr && cache->CountsPending()) {
        cache->LoadCounts();
      }
    }
  }
  return dialog.ok;
}

// Expects one of sheet, tree or page to be set; page is dereferenced when the other two are null.
// The result is the page shown now, so it has to be fetched again after a page change.
CPageModel& CScriptRunner::PageOf(Dialog& dialog) {
  if (dialog.sheet != nullptr) return dialog.sheet->ShownPage();
  return dialog.tree != nullptr ? dialog.tree->ShownPage() : *dialog.page;
}

void CScriptRunner::Close(Dialog& dialog, bool ok) {
  dialog.closed = true;
  dialog.ok = ok;
  Out({"closed", dialog.title, ok ? "ok" : "cancel"});
}

void CScriptRunner::ShowRefusal(const std::string& page, const PageRefusal& refusal) {
  ShowMessage(refusal.caption, refusal.message, MessageIcon::Warning);
  // The focus event follows the message and names the page and the control to correct, or "-" when
  // the refusal points to no control.
  Out({"focus", page,
       refusal.focusId == PageRefusal::kNoFocus ? "-" : Int64ToText(refusal.focusId)});
}

// A refusal prints its message and returns with the dialog still open, so later steps can correct
// the value and try again. Close is reached only when the sheet, tree or page accepts.
void CScriptRunner::Ok(Dialog& dialog) {
  if (dialog.sheet != nullptr) {
    CSheetModel& sheet = *dialog.sheet;
    if (auto refusal = sheet.Finish()) {
      ShowRefusal(sheet.Title(static_cast<std::size_t>(sheet.Shown())), *refusal);
      return;
    }
  } else if (dialog.tree != nullptr) {
    if (auto refusal = dialog.tree->CheckShownPages()) {
      // The refusing entry need not be the one shown, so the title comes from the index in the
      // refusal.
      const auto& entry = dialog.tree->Entries()[static_cast<std::size_t>(refusal->entry)];
      ShowRefusal(entry.title, refusal->refusal);
      return;
    }
  } else if (auto refusal = dialog.page->Save(false)) {
    ShowRefusal(dialog.title, *refusal);
    return;
  }
  Close(dialog, true);
}

// Checks each step against the rules of the controls before touching the page model. Bad steps
// throw through fail, which ends the whole run; refusals by a page are only printed and let the
// script go on.
void CScriptRunner::RunStep(Dialog& dialog, const ScriptStep& step) {
  const std::vector<std::string>& f = step.fields;
  const std::string& verb = f[0];
  auto fail = [&](const std::string& reason) { throw ScriptStepError(step.line, reason); };
  // The count includes the verb: need(3) for "set" demands three fields, and the message speaks of
  // the 2 that follow the verb.
  auto need = [&](std::size_t count) {
    if (f.size() != count) fail(Quoted(verb) + " takes " + Int64ToText(count - 1) + " field(s)");
  };
  // The control named by the field; a step acting on it needs it enabled and shown.
  auto control = [&](const std::string& field, bool acting) -> const ControlState& {
    int32_t id = 0;
    const ControlState* found = nullptr;
    int32_t value = 0;
    // ReadInteger returns true on failure, so a field that is no number leaves found null and is
    // reported as a missing control. fail throws, which is why found can be dereferenced below.
    if (!ReadInteger(field, INT32_MIN, INT32_MAX, 0, value)) {
      id = value;
      found = PageOf(dialog).Find(id);
    }
    if (found == nullptr) fail("no control " + field);
    if (acting && !found->shown) fail("control " + field + " is hidden");
    if (acting && !found->enabled) fail("control " + field + " is disabled");
    return *found;
  };
  // Turns a line name into an index from 0. Trees also accept a path; lists and drop lists take
  // "#N" or an exact text, first match first. Errors quote the name as the script wrote it, before
  // unescaping.
  auto lineOf = [&](const ControlState& c, const std::string& name) -> int {
    const std::string text = UnescapeScriptValue(name);
    if (c.kind == ControlKind::Tree) {
      const int line = FindTreeLine(c.lines, text);
      if (line < 0) fail("no line " + Quoted(name) + " in " + Int64ToText(c.id));
      return line;
    }
    const std::size_t count = c.kind == ControlKind::List ? c.lines.size() : c.entries.size();
    if (text.size() > 1 && text[0] == '#') {
      int32_t n = 0;
      if (!ReadInteger(text.substr(1), 1, INT32_MAX, 0, n) &&
          static_cast<std::size_t>(n) <= count) {
        return n - 1;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& line = c.kind == ControlKind::List ? c.lines[i].text : c.entries[i];
      if (line == text) return static_cast<int>(i);
    }
    fail("no line " + Quoted(name) + " in " + Int64ToText(c.id));
    // Not reached, as fail throws; it only gives the lambda a value to return on this path.
    return -1;
  };

  CPageModel& page = PageOf(dialog);
  CSheetModel* sheet = dialog.sheet;
  const bool wizard = sheet != nullptr && sheet->GetMode() == CSheetModel::Mode::Wizard;
  if (verb == "page" && sheet != nullptr) {
    need(2);
    if (wizard) fail(Quoted(dialog.title) + " is a wizard");
    const int index = sheet->FindPage(UnescapeScriptValue(f[1]));
    if (index < 0) fail("no page " + Quoted(f[1]));
    // Taken before ShowTab, because a refusal concerns the page being left and the shown index may
    // change in the call.
    const std::string left = sheet->Title(static_cast<std::size_t>(sheet->Shown()));
    if (auto refusal = sheet->ShowTab(index)) ShowRefusal(left, *refusal);
  } else if (verb == "page") {
    need(2);
    const int entry =
        dialog.tree != nullptr ? dialog.tree->FindEntry(UnescapeScriptValue(f[1])) : -1;
    if (entry < 0) fail("no page " + Quoted(f[1]));
    dialog.tree->Show(entry);
  } else if (verb == "set") {
    need(3);
    const ControlState& c = control(f[1], true);
    const std::string value = UnescapeScriptValue(f[2]);
    switch (c.kind) {
      case ControlKind::Edit:
      case ControlKind::Password:
      case ControlKind::MultiLine:
        if (c.readOnly) fail("control " + f[1] + " is read-only");
        page.TypeText(c.id, value);
        break;
      case ControlKind::Check:
        if (value != "0" && value != "1") fail("a check box takes 0 or 1");
        page.SetCheck(c.id, value == "1");
        break;
      case ControlKind::Radio:
        // Choosing another button of the group is how a radio button gets cleared, so 0 is refused
        // rather than ignored.
        if (value != "1") fail("a radio button can only be chosen (1)");
        page.SetCheck(c.id, true);
        break;
      case ControlKind::DropList:
        page.ChooseEntry(c.id, lineOf(c, f[2]));
        break;
      case ControlKind::Date:
      case ControlKind::Time:
        // A picker holds only a real date or time of day, as a user can pick no other.
        if (!IsPickerValue(c.kind, value)) {
          fail(c.kind == ControlKind::Date ? "a date picker takes a date YYYY-MM-DD"
                                           : "a time picker takes a time HH:MM:SS");
        }
        page.TypeText(c.id, value);
        break;
      default:
        fail("control " + f[1] + " takes no value");
    }
  } else if (verb == "select" || verb == "toggle" || verb == "dclick") {
    need(3);
    const ControlState& c = control(f[1], true);
    if (!HasEntries(c)) fail("control " + f[1] + " has no lines");
    const int line = lineOf(c, f[2]);
    if (verb == "select") {
      if (c.kind == ControlKind::DropList) {
        page.ChooseEntry(c.id, line);
      } else {
        page.SelectLine(c.id, line);
      }
    } else if (!HasLines(c)) {
      fail("control " + f[1] + " is no list");
    } else if (verb == "toggle") {
      if (c.lines[static_cast<std::size_t>(line)].check == ControlLine::kNoCheck) {
        fail("line " + Quoted(f[2]) + " has no check box");
      }
      page.ToggleLine(c.id, line);
    } else {
      page.DoubleClickLine(c.id, line);
    }
  } else if (verb == "click") {
    need(2);
    int32_t id = 0;
    // Parsed here rather than through control, because the number may be a menu command that is no
    // control of the page and would be refused there.
    if (ReadInteger(f[1], INT32_MIN, INT32_MAX, 0, id)) fail("no button " + f[1]);
    const ControlState* c = page.Find(id);
    if (c != nullptr && (c->kind == ControlKind::Button || c->kind == ControlKind::MenuButton)) {
      // Called only for its checks: it throws if the button is hidden or disabled.
      control(f[1], true);
      page.Click(id);
      return;
    }
    // A command of a "More" menu.
    const ControlState* button = MenuButtonOf(page, id);
    if (button == nullptr) fail("no button " + f[1]);
    // A menu command can be reached only through its button, so the button has to be shown and
    // enabled before the command's own greyed state counts.
    control(Int64ToText(button->id), true);
    if (IsMenuCommandGreyed(page, id)) fail("command " + f[1] + " is greyed");
    page.Click(id);
  } else if (verb == "answer") {
    need(2);
    if (f[1] != "yes" && f[1] != "no") fail("answer takes yes or no");
    // Held until the next question, so this step has to come before the one that asks. A second
    // answer before then replaces the first.
    m_answer = f[1] == "yes";
  } else if (verb == "choose") {
    need(2);
    m_choice = UnescapeScriptValue(f[1]);
  } else if (verb == "ok") {
    need(1);
    if (wizard) fail(Quoted(dialog.title) + " is a wizard");
    Ok(dialog);
  } else if (verb == "cancel") {
    need(1);
    Close(dialog, false);
  } else if (verb == "help") {
    need(1);
    page.Help();
  } else if (verb == "show") {
    need(2);
    // Passes false so that hidden and disabled controls can be printed too; the event carries both
    // states.
    PrintControl(control(f[1], false));
  } else if (verb == "shot") {
    need(2);  // headless: there is no window to picture
  } else if (verb == "next" || verb == "back" || verb == "finish") {
    need(1);
    if (!wizard) fail(Quoted(dialog.title) + " is no wizard");
    WizardStep(dialog, step);
  } else {
    fail("unknown step " + Quoted(verb));
  }
}

void CScriptRunner::WizardStep(Dialog& dialog, const ScriptStep& step) {
  CSheetModel& sheet = *dialog.sheet;
  const std::string& verb = step.fields[0];
  const int button = verb == "next"   ? CSheetModel::kNext
                     : verb == "back" ? CSheetModel::kBack
                                      : CSheetModel::kFinish;
  if (button == CSheetModel::kFinish) {
    // Where the wizard shows Next instead, Next is pressed until Finish shows.
    while ((sheet.WizardButtons() & CSheetModel::kFinish) == 0 &&
           (sheet.WizardButtons() & CSheetModel::kNext) != 0) {
      // Remembered before Next so that a refusal is reported under the title of the page it came
      // from. The refusal ends the step with the wizard on the way to Finish, keeping the pages
      // already passed.
      const int shown = sheet.Shown();
      if (auto refusal = sheet.Next()) {
        ShowRefusal(sheet.Title(static_cast<std::size_t>(shown)), *refusal);
        return;
      }
    }
  }
  // WizardButtons is a set of bits. This also catches a finish step whose loop stopped on a page
  // with neither Next nor Finish.
  if ((sheet.WizardButtons() & button) == 0) {
    throw ScriptStepError(step.line, "the page shows no " + Quoted(verb) + " button");
  }
  if (button == CSheetModel::kFinish) {
    // Goes through Ok, so the sheet's Finish can still refuse and keep the wizard open.
    Ok(dialog);
    return;
  }
  const std::string left = sheet.Title(static_cast<std::size_t>(sheet.Shown()));
  if (auto refusal = button == CSheetModel::kNext ? sheet.Next() : sheet.Back()) {
    ShowRefusal(left, *refusal);
  }
}

// Prints the control's own event first, then one event per entry. A drop list with entries A and B
// and B selected gives the value B, then A marked 0 and B marked 1, both with "-" in the check
// column.
void CScriptRunner::PrintControl(const ControlState& control) {
  Out({"control", Int64ToText(control.id), control.enabled ? "1" : "0", control.shown ? "1" : "0",
       EscapeOutputText(ValueOf(control))});
  if (HasLines(control)) {
    const bool tree = control.kind == ControlKind::Tree;
    for (std::size_t i = 0; i < control.lines.size(); ++i) {
      const ControlLine& line = control.lines[i];
      Out({"line", Int64ToText(control.id), static_cast<int>(i) == control.selection ? "1" : "0",
           line.check == ControlLine::kNoCheck ? "-" : Int64ToText(line.check),
           EscapeOutputText(tree ? TreeLineText(line) : line.text)});
    }
  } else if (control.kind == ControlKind::DropList) {
    for (std::size_t i = 0; i < control.entries.size(); ++i) {
      Out({"line", Int64ToText(control.id), static_cast<int>(i) == control.selection ? "1" : "0",
           "-", EscapeOutputText(control.entries[i])});
    }
  }
}

// Prints and returns at once; a message uses up no script step, and its icon is not part of the
// event.
void CScriptRunner::ShowMessage(const std::string& caption, const std::string& text, MessageIcon) {
  Out({"message", caption, EscapeOutputText(text)});
}

bool CScriptRunner::AskYesNo(const std::string& caption, const std::string& text,
                             bool yesIsDefault) {
  const bool yes = m_answer.value_or(yesIsDefault);
  // One answer serves one question. Without the reset, a later question would get the old answer
  // instead of its default.
  m_answer.reset();
  Out({"question", caption, EscapeOutputText(text), yes ? "yes" : "no"});
  return yes;
}

std::optional<std::string> CScriptRunner::Choose(ChooserKind kind, const std::string& title,
                                                 const std::string& start, const std::string&,
                                                 int) {
  Out({"chooser", ChooserWord(kind), title, start});
  std::optional<std::string> choice = std::move(m_choice);
  // Moving from an optional leaves it holding a value, so without the reset the next chooser would
  // return a leftover string instead of an empty result, which is what it returns when no choice
  // was scripted.
  m_choice.reset();
  return choice;
}

// Called by a page model in the middle of an outer step. The nested loop takes the steps that
// follow, and its result goes back to that page once the sub-page closes.
bool CScriptRunner::RunSubPage(CPageModel& page, const std::string& caption) {
  Out({"dialog", caption});
  page.Load();
  Dialog dialog{caption, nullptr, &page};
  return RunDialog(dialog);
}

bool CScriptRunner::RunSheet(CSheetModel& sheet) {
  Out({"dialog", sheet.Caption()});
  // The sheet is started before the loop, since the first step already asks for its shown page.
  sheet.Start();
  Dialog dialog;
  dialog.title = sheet.Caption();
  dialog.sheet = &sheet;
  return RunDialog(dialog);
}

void CScriptRunner::ShowWait(const std::string& text) { Out({"wait", text}); }

void CScriptRunner::HideWait() {}

void CScriptRunner::ShowHelp(const std::string& topic) { Out({"help", topic}); }

// Only records the wish, as the page is still inside its own call; RunDialog acts on it after the
// step has returned.
void CScriptRunner::RequestOk(CPageModel&) { m_okRequested = true; }

}  // namespace qvx
