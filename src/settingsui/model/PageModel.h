// CPageModel: the base of every settings page model: the state of each control under its id,
// the reactions to input, Load and Save with the first refusal, and the numeric prompts every
// page shares. A view draws the controls from this state and hands every input to the model, so
// no rule lives in a view. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settingsui/model/PageHost.h"

namespace qvx {

enum class ControlKind {
  Label,      // static text
  Edit,       // one-line edit
  Password,   // one-line edit showing dots
  MultiLine,  // multi-line edit (Enter types a line break)
  Check,      // check box
  Radio,      // radio button of a group
  DropList,   // drop-down list without free text
  List,       // list box (lines may carry check boxes)
  Button,     // push button
  MenuButton,  // button that drops down a command menu
  Date,        // date picker; its text is "YYYY-MM-DD"
  Time,        // time picker; its text is "HH:MM:SS"
  Tree         // tree of lines (lines carry their level; a check may be partly checked)
};

// One line of a list or tree: its text, its check box (kNoCheck when the line has none; 2 is
// partly checked) and, in a tree, its depth (0 for the root's children). A tree's lines are in
// display order, each line's children right after it.
struct ControlLine {
  static constexpr int kNoCheck = -1;
  static constexpr int kPartlyChecked = 2;
  std::string text;
  int check = kNoCheck;
  int level = 0;
};

// One entry of a menu button's menu; command 0 is a separator. A greyed entry cannot be chosen.
struct MenuEntry {
  int command = 0;
  std::string text;
  bool enabled = true;
};

struct ControlState {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  // The caption of buttons, boxes and radios, or the text before an edit, list or drop list; a
  // '&' marks the next letter as the control's mnemonic ("&&" is a literal '&').
  std::string label;
  std::string text;    // edits, labels and pickers
  bool check = false;  // check boxes and radios
  bool enabled = true;
  bool shown = true;
  bool readOnly = false;             // edits
  bool digitsOnly = false;           // edits that take only digits
  bool combo = false;                // edits that also offer their entries to pick from
  int group = 0;                     // radios: the buttons of one group share it
  bool ownRow = false;               // starts a row, also where it could join the one before
  std::vector<std::string> entries;  // drop lists
  std::vector<ControlLine> lines;    // lists
  int selection = -1;                // drop lists, lists and trees: -1 when none
  std::vector<MenuEntry> menu;       // menu buttons
};

// A label as it reads on screen: each mnemonic mark '&' removed and "&&" turned into '&'.
std::string StripMnemonic(std::string_view label);

// A page's refusal of its entries: the message, its box's caption and the control that gets the
// focus (kNoFocus when none is named). The host shows the message with a warning icon, puts the
// focus there with the text selected and keeps the dialog open with the entries as typed.
struct PageRefusal {
  static constexpr int kNoFocus = -1;
  std::string message;
  std::string caption = kProgramCaption;
  int focusId = kNoFocus;
};
// A refusal with the program's caption.
PageRefusal Refuse(std::string message, int focusId);

// The commands of the "More" menus of editable check lists: menu 193 holds the three check
// commands, menu 194 "Move Up", "Move Down", a separator, then the three.
inline constexpr int kCmdMoveUp = 197;
inline constexpr int kCmdMoveDown = 198;
inline constexpr int kCmdCheckAll = 194;
inline constexpr int kCmdUncheckAll = 195;
inline constexpr int kCmdInvertChecks = 196;
std::vector<MenuEntry> CheckListMenu193();
std::vector<MenuEntry> CheckListMenu194();

// Numeric edits. The text may have blanks around the number. Nothing when it is accepted, else
// the refusal with focus on focusId: "Enter an integer." for a text that is no integer or lies
// outside the 32-bit range, "Enter an integer between <min> and <max>." outside the bounds.
std::optional<PageRefusal> ReadInteger(std::string_view text, int32_t min, int32_t max, int focusId,
                                       int32_t& value);
// The same for decimal numbers ('.' as the decimal point): "Enter a number." and "Enter a number
// between <min> and <max>.", bounds in their shortest decimal form ("-24", "0.5").
std::optional<PageRefusal> ReadNumber(std::string_view text, double min, double max, int focusId,
                                      double& value);
// A number in its shortest decimal form, as the edits show it ("5.5", "-24", "0").
std::string ShortestDecimal(double value);

class CPageModel {
 public:
  // host must outlive the page.
  CPageModel(IPageHost& host, std::string helpTopic);
  virtual ~CPageModel();
  CPageModel(const CPageModel&) = delete;
  CPageModel& operator=(const CPageModel&) = delete;

  // Members to controls, then the enabling and visibility rules.
  virtual void Load() = 0;
  // Controls to members, checking them: the first refusal, or nothing when all passed. With
  // goingBack (a wizard's Back) pages that skip their checks then do so.
  virtual std::optional<PageRefusal> Save(bool goingBack) = 0;
  // The page is shown (after Load, the first time): a page whose lines depend on another page
  // brings them up to date here.
  virtual void Shown() {}
  // The help topic this page answers Help (button, F1) with.
  const std::string& HelpTopic() const { return m_helpTopic; }
  // Help pressed: opens the page's topic.
  void Help();

  // The controls in the order they were made (the order of the page's rows).
  std::vector<const ControlState*> Controls() const;
  // The control with that id, or null.
  const ControlState* Find(int id) const;

  // Input. Each acts on an existing control as a user's input would and then runs the page's
  // reaction; ids the page has not are ignored.
  // Text typed into an edit, replacing its text.
  void TypeText(int id, std::string_view text);
  // A check box ticked (true) or cleared; a radio chosen (true), clearing the others of its group.
  void SetCheck(int id, bool checked);
  // A drop-list entry chosen.
  void ChooseEntry(int id, int index);
  // A list or tree line selected (-1: none), its check box clicked (Space on the selected line;
  // a partly checked line becomes checked), or the line double-clicked.
  void SelectLine(int id, int line);
  void ToggleLine(int id, int line);
  void DoubleClickLine(int id, int line);
  // A button pressed, or a command of a menu button's menu chosen.
  void Click(int id);

 protected:
  // The reactions; each default does nothing.
  virtual void OnCommand(int id);                // button, check box, radio, menu command
  virtual void OnTextChanged(int id);            // edit
  virtual void OnEntryChosen(int id);            // drop list
  virtual void OnLineSelected(int id);           // list selection changed
  virtual void OnLineToggled(int id, int line);  // list check box clicked
  virtual void OnLineDoubleClicked(int id, int line);

  // Making the controls, in row order.
  ControlState& AddControl(int id, ControlKind kind, std::string label = {});
  ControlState& AddEdit(int id, std::string label, bool digitsOnly = false);
  ControlState& AddRadio(int id, std::string label, int group);
  ControlState& Control(int id);

  std::string Text(int id) const;
  bool Checked(int id) const;
  void SetText(int id, std::string text);
  void SetChecked(int id, bool checked);
  void Enable(int id, bool enabled);
  void Show(int id, bool shown);

  IPageHost& Host() { return m_host; }

 private:
  IPageHost& m_host;
  std::string m_helpTopic;
  std::map<int, ControlState> m_controls;  // node-based: references into it stay valid
  std::vector<int> m_order;
};

// The editable check list of a page: its lines (text and check) in the page's list control and
// the element of each line in an array that always follows the lines. A sorted list orders its
// lines by ASCII-case-insensitive byte comparison, a new line equal to existing ones going after
// them. The element type T is the page's record type.
template <class T>
class CEditableCheckList {
 public:
  // control must outlive the list (a control of the owning page).
  CEditableCheckList(ControlState& control, bool sorted) : m_control(control), m_sorted(sorted) {}

  const std::vector<T>& Elements() const { return m_elements; }
  std::size_t Size() const { return m_elements.size(); }
  int Selection() const { return m_control.selection; }
  bool HasSelection() const { return m_control.selection >= 0; }
  bool IsChecked(std::size_t index) const { return m_control.lines[index].check == 1; }
  const T& At(std::size_t index) const { return m_elements[index]; }
  T& At(std::size_t index) { return m_elements[index]; }

  // Empties the list.
  void Clear() {
    m_elements.clear();
    m_control.lines.clear();
    m_control.selection = -1;
  }
  // Adds a line at its place (the end of an unsorted list) and selects it; returns its index.
  std::size_t Add(std::string text, bool checked, T element) {
    const std::size_t at = PlaceOf(text, m_elements.size());
    m_control.lines.insert(m_control.lines.begin() + static_cast<std::ptrdiff_t>(at),
                           ControlLine{std::move(text), checked ? 1 : 0});
    m_elements.insert(m_elements.begin() + static_cast<std::ptrdiff_t>(at), std::move(element));
    m_control.selection = static_cast<int>(at);
    return at;
  }
  // Replaces the selected line's text and element, keeping its check; a sorted list moves the
  // line to its new place. The line stays selected.
  void ReplaceSelected(std::string text, T element) {
    if (!HasSelection()) return;
    const bool checked = IsChecked(static_cast<std::size_t>(m_control.selection));
    if (!m_sorted) {
      const auto at = static_cast<std::size_t>(m_control.selection);
      m_control.lines[at].text = std::move(text);
      m_elements[at] = std::move(element);
      return;
    }
    RemoveAt(static_cast<std::size_t>(m_control.selection));
    Add(std::move(text), checked, std::move(element));
  }
  // Removes the selected line and selects the first remaining one, if any.
  void DeleteSelected() {
    if (!HasSelection()) return;
    RemoveAt(static_cast<std::size_t>(m_control.selection));
    m_control.selection = m_elements.empty() ? -1 : 0;
  }
  // Moves the selected line one place up or down with its check; nothing at the list's end.
  void MoveSelected(int step) {
    if (!HasSelection()) return;
    const int from = m_control.selection;
    const int to = from + step;
    if (to < 0 || to >= static_cast<int>(m_elements.size())) return;
    std::swap(m_control.lines[from], m_control.lines[to]);
    std::swap(m_elements[from], m_elements[to]);
    m_control.selection = to;
  }
  // Sets every line's check (1 or 0), or inverts each one (-1).
  void CheckAll(int check) {
    for (ControlLine& line : m_control.lines) {
      if (line.check != ControlLine::kNoCheck) line.check = check < 0 ? 1 - line.check : check;
    }
  }
  // Runs a "More" menu command; false for other commands.
  bool RunMenuCommand(int command) {
    switch (command) {
      case kCmdMoveUp:
        MoveSelected(-1);
        return true;
      case kCmdMoveDown:
        MoveSelected(1);
        return true;
      case kCmdCheckAll:
        CheckAll(1);
        return true;
      case kCmdUncheckAll:
        CheckAll(0);
        return true;
      case kCmdInvertChecks:
        CheckAll(-1);
        return true;
      default:
        return false;
    }
  }

 private:
  // Where a line with text goes: after the last line that does not sort after it.
  std::size_t PlaceOf(const std::string& text, std::size_t end) const;
  void RemoveAt(std::size_t index) {
    m_control.lines.erase(m_control.lines.begin() + static_cast<std::ptrdiff_t>(index));
    m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(index));
  }

  ControlState& m_control;
  bool m_sorted;
  std::vector<T> m_elements;
};

// The "More" button of page whose menu holds command, or null.
const ControlState* MenuButtonOf(const CPageModel& page, int command);
// Whether a menu of page holds command greyed (a user cannot choose it then).
bool IsMenuCommandGreyed(const CPageModel& page, int command);

// ASCII-case-insensitive byte order of two list texts (negative when a goes first).
int CompareListTexts(std::string_view a, std::string_view b);

template <class T>
std::size_t CEditableCheckList<T>::PlaceOf(const std::string& text, std::size_t end) const {
  if (!m_sorted) return end;
  std::size_t at = m_control.lines.size();
  while (at > 0 && CompareListTexts(m_control.lines[at - 1].text, text) > 0) --at;
  return at;
}

}  // namespace qvx
