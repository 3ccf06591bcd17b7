/*
 * Plays script steps against real wx dialogs while those dialogs sit in their own modal loops. A
 * command opens its dialog with ShowModal, which blocks, so the steps are driven from inside the
 * loop: Post queues a callback, RunNext hands one step to the innermost modal dialog, RunStep
 * works its widgets, and the next callback is queued. m_depth and m_posted keep this chain single
 * and in step with dialogs opening and closing. The prompt function has to be installed before the
 * runner is made and removed before it goes. After OK, the edits are passed on and that call's
 * result is the exit status.
 */
#include "GuiScriptRunner.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/control.h>
#include <wx/dateevt.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>

#include "app/core/program/ProgramOptions.h"
#include "app/core/settings/OptionsChanges.h"
#include "app/core/settings/ProfileProperties.h"
#include "profile/settings/Profile.h"
#include "settingsui/model/ProfilePages.h"
#include "foundation/text/TextUtils.h"
#include "platform/ProgramStart.h"
#include "settingsui/CheckList.h"
#include "settingsui/CheckTree.h"
#include "settingsui/ModelPageView.h"
#include "settingsui/OptionPageViews.h"
#include "settingsui/PageDlg.h"
#include "settingsui/PageSheet.h"
#include "settingsui/SAPrefsDialog.h"
#include "settingsui/WxText.h"
#include "settingsui/model/OptionsPages.h"

namespace qvx {

namespace {

constexpr char kTitle[] = "Options";

// The modal dialogs open now, outermost first.
std::vector<wxDialog*> ModalDialogs() {
  std::vector<wxDialog*> dialogs;
  // Windows join this list as they are created, so a dialog opened from another one comes after it
  // and back() is the innermost. Dialogs that exist but are not in a modal loop are left out,
  // which keeps the count comparable with m_depth.
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog != nullptr && dialog->IsModal()) dialogs.push_back(dialog);
  }
  return dialogs;
}

// Serves one command: m_next moves forward through the steps and is not reset. The pages and views
// are given this object as their host, so it has to outlive them.
class CGuiRunner : public CWxPageHost {
 public:
  CGuiRunner(std::vector<ScriptStep> steps, std::ostream& out, std::string shotsDir)
      : m_steps(std::move(steps)), m_out(out), m_shotsDir(std::move(shotsDir)) {}

  int Run(CProgramOptions& program) {
    // Taken before the dialog can change anything, because ApplyOptionsCommand needs the earlier
    // values after OK.
    const DateTimeOptions before = DateTimeOptionsOf(program.options);
    // The pages work with these table copies, which go on to ApplyOptionsCommand after OK and are
    // dropped on cancel.
    OptionsTableCopies tables = CopyOptionsTables(program);
    Out({"dialog", kTitle});
    COptionsPages pages(*this, program, tables);
    // Set before the first step can run, as a "page" step looks up its entry through this pointer.
    m_pages = &pages;
    CSAPrefsDialog dialog(nullptr, kTitle);
    SetWindow(&dialog);
    AddOptionPageViews(dialog, pages, *this);
    m_options = &dialog;
    // Both lines must come before ShowModal, which does not return until the dialog closes. The
    // queued callback then runs in the modal loop, where one modal dialog matches a depth of 1.
    ++m_depth;
    Post();
    const bool ok = dialog.ShowModal() == wxID_OK;
    --m_depth;
    Out({"closed", kTitle, ok ? "ok" : "cancel"});
    m_options = nullptr;
    // Cancel counts as a successful run: the status is 0 and nothing is applied.
    if (!ok) return 0;
    return ApplyOptionsCommand(program, pages, before, tables, *this, m_out);
  }

  int RunProfile(CProgramOptions& program, ProfileCommand command, const std::string& path) {
    CProfile profile = ProfileForCommand(program, command, path);
    Out({"dialog", kProfileSheetTitle});
    // The pages edit this copy. The untouched profile is kept beside it, and both go to
    // StoreProfileCommand after OK.
    CProfile edited = MakeProfilePageCopy(profile, program);
    // The page model and the sheet window each have a mode of their own, so both are chosen from
    // this one flag and cannot disagree.
    const bool wizard = command == ProfileCommand::New;
    CProfilePages pages(*this, edited, program,
                        wizard ? CSheetModel::Mode::Wizard : CSheetModel::Mode::Tabs);
    CPageSheet sheet(nullptr, kProfileSheetTitle,
                     wizard ? CPageSheet::Mode::Wizard : CPageSheet::Mode::Tabs);
    SetWindow(&sheet);
    AddSheetPageViews(sheet, pages.Sheet(), *this);
    ++m_depth;
    Post();
    const bool ok = sheet.ShowModal() == wxID_OK;
    --m_depth;
    Out({"closed", kProfileSheetTitle, ok ? "ok" : "cancel"});
    if (!ok) return 0;
    return StoreProfileCommand(profile, edited, pages, *this, m_out);
  }

  // Replies at once, without a window, so an "answer" or "choose" step has to come before the step
  // that causes the prompt. Each stored reply is used once: after "answer no", a click that asks
  // two questions gets no for the first and the default for the second.
  PromptAnswer Answer(const PromptRequest& request) {
    PromptAnswer answer;
    switch (request.kind) {
      case PromptRequest::Kind::Message:
        Out({"message", request.caption, EscapeOutputText(request.text)});
        break;
      case PromptRequest::Kind::Question:
        answer.yes = m_answer.value_or(request.yesIsDefault);
        m_answer.reset();
        Out({"question", request.caption, EscapeOutputText(request.text),
             answer.yes ? "yes" : "no"});
        break;
      case PromptRequest::Kind::Chooser:
        Out({"chooser", ChooserWord(request.chooser), request.caption, request.start});
        // With no "choose" step waiting, the chooser returns an empty path.
        answer.path = m_choice.value_or(std::string());
        m_choice.reset();
        break;
    }
    return answer;
  }

  bool RunSubPage(CPageModel& page, const std::string& caption) override {
    // The qualified call reaches the base class, which runs the real window; an unqualified one
    // would come back here and recurse.
    return RunNested(caption, [&] { return CWxPageHost::RunSubPage(page, caption); });
  }
  bool RunSheet(CSheetModel& sheet) override {
    return RunNested(sheet.Caption(), [&] { return CWxPageHost::RunSheet(sheet); });
  }
  void ShowWait(const std::string& text) override {
    Out({"wait", text});
    CWxPageHost::ShowWait(text);
  }
  // The help pages are not opened: the topic is printed.
  void ShowHelp(const std::string& topic) override { Out({"help", topic}); }
  void FocusGiven(const std::string& page, int focusId) override {
    // The request is printed and the keyboard focus is not moved here.
    Out({"focus", page, focusId == PageRefusal::kNoFocus ? "-" : Int64ToText(focusId)});
  }

 private:
  // A dialog opened by a step: its opening and closing printed, the steps going on inside it.
  template <class Run>
  bool RunNested(const std::string& caption, Run run) {
    // The step that opened this dialog is still on the call stack and stays there until run
    // returns. Raising the depth and posting first lets the following steps run in the nested loop
    // meanwhile.
    Out({"dialog", caption});
    ++m_depth;
    Post();
    const bool ok = run();
    --m_depth;
    Out({"closed", caption, ok ? "ok" : "cancel"});
    // Restarts the chain, since RunNext stops without posting when it finds fewer modal dialogs
    // than m_depth. With a sub-page closing over the Options dialog it sees 1 against 2 and
    // returns; here the depth is 1 again and stepping can go on.
    Post();
    return ok;
  }

  // Joins the fields with tabs and escapes nothing, so a value that may hold tabs or line breaks
  // has to be escaped by the caller. The flush after each record keeps the output complete if a
  // later step ends the program.
  void Out(const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) m_out << '\t';
      m_out << fields[i];
    }
    m_out << '\n';
    m_out.flush();
  }

  // The next step runs once the events queued by the last one (a page's posted loading) ran.
  void Post() {
    // At most one callback is pending. Both RunNested and the RunNext that opened the dialog post
    // after it closes, and without this check two steps would be queued at once.
    if (m_posted) return;
    m_posted = true;
    wxTheApp->CallAfter([this] {
      // Cleared before RunNext, because that call may block in a nested dialog whose own steps
      // need to post again.
      m_posted = false;
      RunNext();
    });
  }

  void RunNext() {
    const std::vector<wxDialog*> dialogs = ModalDialogs();
    // A dialog is closing: its caller goes on once its loop has ended.
    if (dialogs.empty() || static_cast<int>(dialogs.size()) < m_depth) return;
    wxDialog* top = dialogs.back();
    // Once the steps are used up, each pass cancels the innermost dialog and posts again. A script
    // that ends inside a sub-page therefore closes the sub-page first and the Options dialog next.
    if (m_next >= m_steps.size()) {
      Press(*top, wxID_CANCEL);
    } else {
      // Advanced before the step runs: a step that opens a dialog brings RunNext back before
      // RunStep returns, and the same step would otherwise run again. The reference stays valid
      // because m_steps does not change during the run.
      const ScriptStep& step = m_steps[m_next++];
      try {
        RunStep(*top, step);
      } catch (const ScriptStepError& e) {
        // _Exit does not flush streams, so both are flushed by hand before it.
        m_out.flush();
        std::cerr << "pagescript: line " << e.Line() << ": " << e.what() << "\n";
        std::cerr.flush();
        // Ends the process on the spot, with modal loops possibly still on the stack. The error is
        // caught in this method so that it does not travel through the toolkit's event handling.
        std::_Exit(1);
      }
    }
    Post();
  }

  static void Press(wxDialog& dialog, int id) {
    // A dialog may lack a button with this id. The event then goes to the dialog itself, so its
    // handlers for the id still get a turn.
    wxWindow* button = dialog.FindWindow(id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button != nullptr ? button : &dialog);
    (button != nullptr ? button : &dialog)->ProcessWindowEvent(event);
  }

  // The two dialog kinds report their current page through different calls. The result is null
  // when no page is shown or when the page is no model page view.
  static CModelPageView* ViewOf(wxDialog& dialog) {
    CSheetPage* page = nullptr;
    if (auto* tree = dynamic_cast<CSAPrefsDialog*>(&dialog)) page = tree->ShownPage();
    if (auto* sheet = dynamic_cast<CPageSheet*>(&dialog)) page = sheet->ActivePage();
    return dynamic_cast<CModelPageView*>(page);
  }

  // Setting a check box, radio button or choice from code raises no event in wx, so the page would
  // not notice the change. This sends the event that user input would have caused.
  static void Send(wxWindow& window, wxEventType type, int value) {
    wxCommandEvent event(type, window.GetId());
    event.SetEventObject(&window);
    event.SetInt(value);
    window.ProcessWindowEvent(event);
  }

  void RunStep(wxDialog& dialog, const ScriptStep& step) {
    const std::vector<std::string>& f = step.fields;
    // A step must hold at least its verb; this is read without a check.
    const std::string& verb = f[0];
    // Always throws, so the code after a failed check can rely on the condition it tested.
    auto fail = [&](const std::string& reason) { throw ScriptStepError(step.line, reason); };
    auto need = [&](std::size_t count) {
      // The count includes the verb while the message leaves it out: "set" calls need(3), and a
      // "set" with one value missing is told that it takes 2 fields.
      if (f.size() != count) fail(Quoted(verb) + " takes " + Int64ToText(count - 1) + " field(s)");
    };
    // Looked up before the verb is examined, so even "answer" and "choose" need a page on display.
    CModelPageView* view = ViewOf(dialog);
    if (view == nullptr) fail("no page is shown");
    // The control named by the field and its widget; a step acting on it needs it enabled and
    // shown.
    auto control = [&](const std::string& field, bool acting) {
      int32_t id = 0;
      const ControlState* found = nullptr;
      wxWindow* widget = nullptr;
      // ReadInteger returns true when the text is no number in the range, hence the negation. Text
      // that is not a number ends in the same "no control" error as an unknown id.
      if (!ReadInteger(field, INT32_MIN, INT32_MAX, 0, id)) {
        found = view->Model().Find(id);
        widget = view->Widget(id);
      }
      if (found == nullptr || widget == nullptr) fail("no control " + field);
      if (acting && !widget->IsShown()) fail("control " + field + " is hidden");
      if (acting && !widget->IsEnabled()) fail("control " + field + " is disabled");
      return std::make_pair(found, widget);
    };
    auto textsOf = [](wxWindow* widget) {
      std::vector<std::string> texts;
      if (auto* choice = dynamic_cast<wxChoice*>(widget)) {
        for (unsigned i = 0; i < choice->GetCount(); ++i) {
          texts.push_back(choice->GetString(i).utf8_string());
        }
      } else if (auto* list = dynamic_cast<CCheckList*>(widget)) {
        for (int i = 0; i < list->GetCount(); ++i)
          texts.push_back(list->GetItemText(i).utf8_string());
      }
      return texts;
    };
    // Turns a line's name into its zero-based index, or fails. It unescapes the name itself, so
    // callers pass the raw field; an unescaped one would be unescaped twice.
    auto lineOf = [&](int id, wxWindow* widget, const std::string& name) -> int {
      const std::string text = UnescapeScriptValue(name);
      if (auto* tree = dynamic_cast<CCheckTree*>(widget)) {
        const int line = FindTreeLine(tree->GetLines(), text);
        if (line < 0) fail("no line " + Quoted(name) + " in " + Int64ToText(id));
        return line;
      }
      const std::vector<std::string> texts = textsOf(widget);
      // "#n" counts from 1, so "#3" gives index 2. A number beyond the last line falls through to
      // the text search, where "#9" can still match a line that reads "#9"; a lone "#" is plain
      // text as well.
      if (text.size() > 1 && text[0] == '#') {
        int32_t n = 0;
        if (!ReadInteger(text.substr(1), 1, INT32_MAX, 0, n) &&
            static_cast<std::size_t>(n) <= texts.size()) {
          return n - 1;
        }
      }
      for (std::size_t i = 0; i < texts.size(); ++i) {
        // The first of several equal texts wins; "#n" reaches the later ones.
        if (texts[i] == text) return static_cast<int>(i);
      }
      fail("no line " + Quoted(name) + " in " + Int64ToText(id));
      // Not reached, since fail throws; it gives the lambda a return on every path.
      return -1;
    };

    auto* sheet = dynamic_cast<CPageSheet*>(&dialog);
    const bool wizard = sheet != nullptr && sheet->GetMode() == CPageSheet::Mode::Wizard;
    const std::string title = dialog.GetTitle().utf8_string();
    // A CPageDlg is also a CPageSheet but is not switched by tab. It drops to the next branch,
    // finds no tree there and reports "no page".
    if (verb == "page" && sheet != nullptr && dynamic_cast<CPageDlg*>(sheet) == nullptr) {
      need(2);
      if (wizard) fail(Quoted(title) + " is a wizard");
      const int index = sheet->FindPage(ToWx(UnescapeScriptValue(f[1])));
      if (index < 0) fail("no page " + Quoted(f[1]));
      sheet->SelectTab(index);
    } else if (verb == "page") {
      need(2);
      auto* tree = dynamic_cast<CSAPrefsDialog*>(&dialog);
      // m_pages is used only when the dialog is the Options tree, so a profile run, which leaves
      // it null, does not touch it.
      const int entry = tree != nullptr ? m_pages->FindEntry(UnescapeScriptValue(f[1])) : -1;
      if (entry < 0) fail("no page " + Quoted(f[1]));
      tree->SelectEntry(entry);
    } else if (verb == "set") {
      need(3);
      const auto [c, widget] = control(f[1], true);
      const std::string value = UnescapeScriptValue(f[2]);
      // The widget's class decides how the value is set, apart from date and time pickers, which
      // are recognised by the kind in the model.
      if (auto* text = dynamic_cast<wxTextEntry*>(widget)) {
        if (!text->IsEditable()) fail("control " + f[1] + " is read-only");
        text->SetValue(ToWx(value));  // sends the text event
      } else if (auto* box = dynamic_cast<wxCheckBox*>(widget)) {
        if (value != "0" && value != "1") fail("a check box takes 0 or 1");
        box->SetValue(value == "1");
        Send(*box, wxEVT_CHECKBOX, value == "1" ? 1 : 0);
      } else if (auto* radio = dynamic_cast<wxRadioButton*>(widget)) {
        // A radio button is cleared by choosing another one in its group, so 0 is refused.
        if (value != "1") fail("a radio button can only be chosen (1)");
        radio->SetValue(true);
        Send(*radio, wxEVT_RADIOBUTTON, 1);
      } else if (auto* choice = dynamic_cast<wxChoice*>(widget)) {
        const int line = lineOf(c->id, widget, f[2]);
        choice->SetSelection(line);
        Send(*choice, wxEVT_CHOICE, line);
      } else if (c->kind == ControlKind::Date || c->kind == ControlKind::Time) {
        // The form of the text is checked before the picker is touched, and a value the picker
        // does not take fails with the same message.
        if (!IsPickerValue(c->kind, value) || !PickValue(widget, value)) {
          fail(c->kind == ControlKind::Date ? "a date picker takes a date YYYY-MM-DD"
                                            : "a time picker takes a time HH:MM:SS");
        }
        // The event carries the current time; the picked value is in the widget.
        wxDateEvent picked(widget, wxDateTime::Now(),
                           c->kind == ControlKind::Date ? wxEVT_DATE_CHANGED : wxEVT_TIME_CHANGED);
        widget->ProcessWindowEvent(picked);
      } else {
        fail("control " + f[1] + " takes no value");
      }
    } else if (verb == "select" || verb == "toggle" || verb == "dclick") {
      need(3);
      const auto [c, widget] = control(f[1], true);
      auto* choice = dynamic_cast<wxChoice*>(widget);
      auto* list = dynamic_cast<CCheckList*>(widget);
      auto* tree = dynamic_cast<CCheckTree*>(widget);
      if (choice == nullptr && list == nullptr && tree == nullptr) {
        fail("control " + f[1] + " has no lines");
      }
      const int line = lineOf(c->id, widget, f[2]);
      if (tree != nullptr) {
        if (verb == "toggle") {
          // The widget's line number is used as an index into the model's lines, so the two must
          // hold the same lines in the same order.
          if (c->lines[static_cast<std::size_t>(line)].check == ControlLine::kNoCheck) {
            fail("line " + Quoted(f[2]) + " has no check box");
          }
          tree->ToggleLine(line);  // sends the check event
        } else {
          // A double click selects the line first and activates it afterwards, so handlers of the
          // activation find the selection already made.
          tree->SelectLine(line);
          wxDataViewEvent selected(wxEVT_DATAVIEW_SELECTION_CHANGED, tree, wxDataViewItem());
          tree->ProcessWindowEvent(selected);
          if (verb == "dclick") {
            wxDataViewEvent activated(wxEVT_DATAVIEW_ITEM_ACTIVATED, tree, wxDataViewItem());
            tree->ProcessWindowEvent(activated);
          }
        }
      } else if (choice != nullptr) {
        if (verb != "select") fail("control " + f[1] + " is no list");
        choice->SetSelection(line);
        Send(*choice, wxEVT_CHOICE, line);
      } else if (verb == "toggle") {
        if (c->lines[static_cast<std::size_t>(line)].check == ControlLine::kNoCheck) {
          fail("line " + Quoted(f[2]) + " has no check box");
        }
        list->ToggleItem(line);  // sends the check list event
      } else {
        list->SelectItem(line);
        wxDataViewEvent selected(wxEVT_DATAVIEW_SELECTION_CHANGED, list, wxDataViewItem());
        list->ProcessWindowEvent(selected);
        if (verb == "dclick") {
          wxDataViewEvent activated(wxEVT_DATAVIEW_ITEM_ACTIVATED, list, wxDataViewItem());
          list->ProcessWindowEvent(activated);
        }
      }
    } else if (verb == "click") {
      need(2);
      int32_t id = 0;
      if (ReadInteger(f[1], INT32_MIN, INT32_MAX, 0, id)) fail("no button " + f[1]);
      const ControlState* c = view->Model().Find(id);
      if (c != nullptr && c->kind == ControlKind::Button) {
        const auto [found, widget] = control(f[1], true);
        // The handler may open a dialog, in which case this call returns only after that dialog
        // has closed and the steps inside it have run.
        Send(*widget, wxEVT_BUTTON, 0);
        return;
      }
      // A command of a "More" menu: chosen as the menu reports it, without popping it up.
      const ControlState* button = MenuButtonOf(view->Model(), id);
      if (button == nullptr) fail("no button " + f[1]);
      // Called for its checks alone: a menu command can be reached only while the button that
      // opens its menu is shown and enabled.
      control(Int64ToText(button->id), true);
      if (IsMenuCommandGreyed(view->Model(), id)) fail("command " + f[1] + " is greyed");
      // No widget stands for a menu command, so the model is called directly and the view is
      // redrawn afterwards to show the result.
      view->Model().Click(id);
      view->Redraw();
    } else if (verb == "answer") {
      need(2);
      if (f[1] != "yes" && f[1] != "no") fail("answer takes yes or no");
      // Kept until the next question. A second "answer" before then replaces the first.
      m_answer = f[1] == "yes";
    } else if (verb == "choose") {
      need(2);
      m_choice = UnescapeScriptValue(f[1]);
    } else if (verb == "ok") {
      need(1);
      if (wizard) fail(Quoted(title) + " is a wizard");
      Press(dialog, wxID_OK);
    } else if (verb == "cancel") {
      need(1);
      Press(dialog, wxID_CANCEL);
    } else if (verb == "help") {
      need(1);
      ShowHelp(view->HelpTopic());
    } else if (verb == "show") {
      need(2);
      // Passing false lets hidden and disabled controls be printed too, with their state in the
      // output.
      const auto [c, widget] = control(f[1], false);
      PrintWidget(c->id, widget);
    } else if (verb == "shot") {
      need(2);
      // Without a shots directory the step is still checked for its field count but takes no
      // picture.
      if (!m_shotsDir.empty()) Shot(dialog, m_shotsDir + "/" + f[1] + ".png", step);
    } else if (verb == "next" || verb == "back" || verb == "finish") {
      need(1);
      if (!wizard) fail(Quoted(title) + " is no wizard");
      WizardStep(*sheet, verb, fail);
    } else {
      fail("unknown step " + Quoted(verb));
    }
  }

  // Next, Back or Finish of a wizard, pressed as a user does; Finish presses Next until Finish
  // shows, each page checking as it would.
  template <class Fail>
  static void WizardStep(CPageSheet& sheet, const std::string& verb, Fail fail) {
    const auto usable = [&](int id) {
      const wxWindow* button = sheet.FindWindow(id);
      return button != nullptr && button->IsShown() && button->IsEnabled();
    };
    if (verb == "finish") {
      // Moves on while Finish is not usable but Next is. If Finish first shows on the fourth page,
      // a start on the first page takes three moves, and Finish is pressed below.
      while (!usable(wxID_APPLY) && usable(wxID_FORWARD)) {
        const int shown = sheet.ActivePageIndex();
        sheet.GoNext();
        // An unchanged index means the page refused to be left. That is no script error: the
        // wizard stays on this page and the next step acts there.
        if (sheet.ActivePageIndex() == shown) return;  // refused
      }
    }
    const int id = verb == "next" ? wxID_FORWARD : verb == "back" ? wxID_BACKWARD : wxID_APPLY;
    if (!usable(id)) fail("the page shows no " + Quoted(verb) + " button");
    Press(sheet, id);
  }

  // Reads the widgets rather than the model, so the output shows what the display holds. The
  // control's own record comes first, followed by one record per line for choices, lists and
  // trees.
  void PrintWidget(int id, wxWindow* widget) {
    std::string value;
    std::vector<std::vector<std::string>> lines;
    const std::string idText = Int64ToText(id);
    if (auto* text = dynamic_cast<wxTextEntry*>(widget)) {
      value = text->GetValue().utf8_string();
      if ((widget->GetWindowStyle() & wxTE_PASSWORD) != 0) {
        // One star per character, not per byte: a five-letter password with one two-byte letter
        // prints five stars.
        value = std::string(CountUtf8Chars(value), '*');
      }
    } else if (auto* box = dynamic_cast<wxCheckBox*>(widget)) {
      value = box->GetValue() ? "1" : "0";
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(widget)) {
      value = radio->GetValue() ? "1" : "0";
    } else if (auto* choice = dynamic_cast<wxChoice*>(widget)) {
      value = choice->GetStringSelection().utf8_string();
      for (unsigned i = 0; i < choice->GetCount(); ++i) {
        lines.push_back({"line", idText, static_cast<int>(i) == choice->GetSelection() ? "1" : "0",
                         "-", EscapeOutputText(choice->GetString(i).utf8_string())});
      }
    } else if (auto* list = dynamic_cast<CCheckList*>(widget)) {
      const int selected = list->GetSelectedItem();
      if (selected >= 0) value = list->GetItemText(selected).utf8_string();
      // The model is asked because the check state alone does not say that a line has no check
      // box. RunStep has already found a view on this same innermost dialog, so the lookup has a
      // page to work with.
      const ControlState* c = ViewOf(*ModalDialogs().back())->Model().Find(id);
      for (int i = 0; i < list->GetCount(); ++i) {
        const bool noCheck = c != nullptr && static_cast<std::size_t>(i) < c->lines.size() &&
                             c->lines[static_cast<std::size_t>(i)].check == ControlLine::kNoCheck;
        // Printed as 1 for checked, 2 for undetermined and 0 for clear, with "-" where the line
        // has no check box.
        const wxCheckBoxState check = list->GetCheck(i);
        lines.push_back({"line", idText, i == selected ? "1" : "0",
                         noCheck                       ? "-"
                         : check == wxCHK_CHECKED      ? "1"
                         : check == wxCHK_UNDETERMINED ? "2"
                                                       : "0",
                         EscapeOutputText(list->GetItemText(i).utf8_string())});
      }
    } else if (auto* tree = dynamic_cast<CCheckTree*>(widget)) {
      const int selected = tree->GetSelectedLine();
      const std::vector<ControlLine>& shown = tree->GetLines();
      // The value is the selected line's bare text, while the records below use TreeLineText.
      if (selected >= 0) value = shown[static_cast<std::size_t>(selected)].text;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        lines.push_back({"line", idText, static_cast<int>(i) == selected ? "1" : "0",
                         shown[i].check == ControlLine::kNoCheck ? "-"
                                                                 : Int64ToText(shown[i].check),
                         EscapeOutputText(TreeLineText(shown[i]))});
      }
    } else if (const std::string picked = PickerValue(widget); !picked.empty()) {
      value = picked;
    } else {
      // A button's caption or a static text as it reads, without mnemonic marks.
      value = wxControl::RemoveMnemonics(widget->GetLabel()).utf8_string();
    }
    Out({"control", idText, widget->IsEnabled() ? "1" : "0", widget->IsShown() ? "1" : "0",
         EscapeOutputText(value)});
    for (const auto& line : lines) Out(line);
  }

  // The window as the display shows it (found by its title), written as a PNG file.
  static void Shot(wxDialog& dialog, const std::string& path, const ScriptStep& step) {
    dialog.Raise();
    dialog.Refresh();
    dialog.Update();
    // The display draws a window just shown a little later than the toolkit reports it: let it
    // settle, or the picture holds what lay beneath.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    // Events are handled during the wait so that the dialog can paint. No other step can start
    // here: the next one is posted after this step returns.
    while (std::chrono::steady_clock::now() < until) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    const platform::StartResult result =
        platform::StartProgram("import", {"-window", dialog.GetTitle().utf8_string(), path}, 30000);
    // A program that did not end by itself and one that ended with an error both fail the step.
    if (result.outcome != platform::StartOutcome::kEnded || result.exitStatus != 0) {
      throw ScriptStepError(step.line, "cannot write " + path);
    }
  }

  std::vector<ScriptStep> m_steps;
  // Index of the first step not yet started.
  std::size_t m_next = 0;
  std::ostream& m_out;
  std::string m_shotsDir;
  // Empty means that no reply is waiting, which differs from a stored no: the question's default
  // then applies.
  std::optional<bool> m_answer;
  std::optional<std::string> m_choice;
  COptionsPages* m_pages = nullptr;
  CSAPrefsDialog* m_options = nullptr;
  int m_depth = 0;  // the modal dialogs run by the script, the Options dialog the first
  // True from the queuing of a callback until it starts.
  bool m_posted = false;
};

}  // namespace

namespace {

// Runs run on a runner over the windows, with every box, question and chooser answered by it.
template <class Run>
int WithGuiRunner(std::vector<ScriptStep> steps, std::ostream& out, const std::string& shotsDir,
                  Run run) {
  // The prompt function captures this variable by reference and is installed while it is still
  // null. A prompt raised before the runner exists gets a default answer.
  CGuiRunner* runner = nullptr;
  // Installed before the host is made, so the real boxes and choosers never show.
  SetPromptFunction([&runner](const PromptRequest& request) {
    return runner != nullptr ? runner->Answer(request) : PromptAnswer{};
  });
  CGuiRunner gui(std::move(steps), out, shotsDir);
  runner = &gui;
  const int status = run(gui);
  // The installed function refers to locals of this call, so it must be replaced before they go
  // out of scope.
  SetPromptFunction({});
  return status;
}

}  // namespace

int RunOptionsCommandInWindows(CProgramOptions& program, std::vector<ScriptStep> steps,
                               std::ostream& out, const std::string& shotsDir) {
  return WithGuiRunner(std::move(steps), out, shotsDir,
                       [&](CGuiRunner& gui) { return gui.Run(program); });
}

int RunProfileCommandInWindows(CProgramOptions& program, ProfileCommand command,
                               const std::string& path, std::vector<ScriptStep> steps,
                               std::ostream& out, const std::string& shotsDir) {
  // Capturing by reference is enough, because the whole command runs before WithGuiRunner returns.
  return WithGuiRunner(std::move(steps), out, shotsDir,
                       [&](CGuiRunner& gui) { return gui.RunProfile(program, command, path); });
}

}  // namespace qvx
