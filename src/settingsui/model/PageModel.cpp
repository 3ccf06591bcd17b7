/*
 * Keeps the state of a page's controls in a map and turns user input into state changes followed
 * by a virtual reaction. The input methods that name a control look it up, drop input that does
 * not fit, change the state and only then call the matching reaction, so an override reads the new
 * state. Derived pages create controls with AddControl and fill them through SetText and its
 * neighbours, which run no reaction. The free functions parse and format numbers, search menus and
 * compare list texts.
 */
#include "settingsui/model/PageModel.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "foundation/text/TextUtils.h"

namespace qvx {

std::vector<MenuEntry> CheckListMenu193() {
  return {{kCmdCheckAll, "Check All"},
          {kCmdUncheckAll, "Uncheck All"},
          {kCmdInvertChecks, "Invert All Checks"}};
}

std::vector<MenuEntry> CheckListMenu194() {
  std::vector<MenuEntry> menu = {{kCmdMoveUp, "Move Up"}, {kCmdMoveDown, "Move Down"}, {0, ""}};
  for (MenuEntry& entry : CheckListMenu193()) menu.push_back(std::move(entry));
  return menu;
}

std::string StripMnemonic(std::string_view label) {
  std::string text;
  text.reserve(label.size());
  for (std::size_t i = 0; i < label.size(); ++i) {
    // A '&' stands for nothing but marks the next character; only a '&' at the end is kept.
    if (label[i] == '&' && i + 1 < label.size()) ++i;
    text += label[i];
  }
  return text;
}

PageRefusal Refuse(std::string message, int focusId) {
  PageRefusal refusal;
  refusal.message = std::move(message);
  refusal.focusId = focusId;
  return refusal;
}

namespace {

// The text without its blanks and an optional leading '+', which from_chars does not take.
std::string NumberText(std::string_view text) {
  std::string trimmed = TrimCopy(text);
  // "+5" becomes "5". "+-5" keeps its plus, so from_chars refuses it instead of reading -5; a lone
  // "+" stays and is refused too.
  if (trimmed.size() > 1 && trimmed[0] == '+' && trimmed[1] != '-') trimmed.erase(0, 1);
  return trimmed;
}

}  // namespace

std::optional<PageRefusal> ReadInteger(std::string_view text, int32_t min, int32_t max, int focusId,
                                       int32_t& value) {
  const std::string number = NumberText(text);
  int32_t parsed = 0;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, parsed);
  // from_chars stops at the first character it cannot use, so "12x" leaves ptr before end and is
  // refused. A number too large for int32_t, such as 3000000000, sets ec and gets this message,
  // not the one with the bounds.
  if (number.empty() || ec != std::errc() || ptr != end) {
    return Refuse("Enter an integer.", focusId);
  }
  if (parsed < min || parsed > max) {
    return Refuse("Enter an integer between " + Int64ToText(min) + " and " + Int64ToText(max) + ".",
                  focusId);
  }
  // Written only on acceptance: after a refusal the caller's value is as it was.
  value = parsed;
  return std::nullopt;
}

std::optional<PageRefusal> ReadNumber(std::string_view text, double min, double max, int focusId,
                                      double& value) {
  const std::string number = NumberText(text);
  double parsed = 0;
  const char* end = number.data() + number.size();
  // The fixed format takes no exponent: "1e3" stops at the 'e' and is refused. from_chars does
  // accept "inf" and "nan", hence the isfinite test below.
  const auto [ptr, ec] = std::from_chars(number.data(), end, parsed, std::chars_format::fixed);
  if (number.empty() || ec != std::errc() || ptr != end || !std::isfinite(parsed)) {
    return Refuse("Enter a number.", focusId);
  }
  if (parsed < min || parsed > max) {
    return Refuse(
        "Enter a number between " + ShortestDecimal(min) + " and " + ShortestDecimal(max) + ".",
        focusId);
  }
  value = parsed;
  return std::nullopt;
}

// Without a precision, to_chars gives the fewest digits that read back as the same double. Fixed
// notation can run to about 330 characters for tiny values, which the buffer holds.
std::string ShortestDecimal(double value) {
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text == "-0") text = "0";
  return text;
}

const ControlState* MenuButtonOf(const CPageModel& page, int command) {
  for (const ControlState* button : page.Controls()) {
    if (button->kind != ControlKind::MenuButton) continue;
    for (const MenuEntry& entry : button->menu) {
      // Separators share command 0, so a lookup of 0 must not match one.
      if (entry.command != 0 && entry.command == command) return button;
    }
  }
  return nullptr;
}

bool IsMenuCommandGreyed(const CPageModel& page, int command) {
  const ControlState* button = MenuButtonOf(page, command);
  if (button == nullptr) return false;
  for (const MenuEntry& entry : button->menu) {
    if (entry.command == command) return !entry.enabled;
  }
  return false;
}

int CompareListTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Without the unsigned cast, bytes above 0x7F would sort before the letters where char is
    // signed.
    const auto x = static_cast<unsigned char>(ToLowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(ToLowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // One text is the start of the other: the shorter goes first, "Log" before "Logs".
  return a.size() < b.size() ? -1 : 1;
}

CPageModel::CPageModel(IPageHost& host, std::string helpTopic)
    : m_host(host), m_helpTopic(std::move(helpTopic)) {}

CPageModel::~CPageModel() = default;

void CPageModel::Help() { m_host.ShowHelp(m_helpTopic); }

std::vector<const ControlState*> CPageModel::Controls() const {
  std::vector<const ControlState*> controls;
  controls.reserve(m_order.size());
  for (int id : m_order) controls.push_back(&m_controls.at(id));
  return controls;
}

const ControlState* CPageModel::Find(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : &it->second;
}

void CPageModel::TypeText(int id, std::string_view text) {
  auto it = m_controls.find(id);
  if (it == m_controls.end()) return;
  it->second.text = std::string(text);
  OnTextChanged(id);
}

void CPageModel::SetCheck(int id, bool checked) {
  auto it = m_controls.find(id);
  if (it == m_controls.end()) return;
  ControlState& control = it->second;
  if (control.kind == ControlKind::Radio) {
    // A radio is left only by choosing another of its group, so clearing it directly is ignored
    // and runs no reaction.
    if (!checked) return;
    for (auto& [otherId, other] : m_controls) {
      if (other.kind == ControlKind::Radio && other.group == control.group) other.check = false;
    }
  }
  // Comes after the loop, which clears this radio too.
  control.check = checked;
  OnCommand(id);
}

void CPageModel::ChooseEntry(int id, int index) {
  auto it = m_controls.find(id);
  if (it == m_controls.end() || index < 0 || index >= static_cast<int>(it->second.entries.size())) {
    return;
  }
  it->second.selection = index;
  OnEntryChosen(id);
}

void CPageModel::SelectLine(int id, int line) {
  auto it = m_controls.find(id);
  if (it == m_controls.end() || line >= static_cast<int>(it->second.lines.size())) return;
  it->second.selection = line < 0 ? -1 : line;
  OnLineSelected(id);
}

void CPageModel::ToggleLine(int id, int line) {
  auto it = m_controls.find(id);
  if (it == m_controls.end() || line < 0 || line >= static_cast<int>(it->second.lines.size())) {
    return;
  }
  ControlLine& target = it->second.lines[static_cast<std::size_t>(line)];
  if (target.check == ControlLine::kNoCheck) return;
  // 0 and 2 become 1, and 1 becomes 0, so a click never leaves a line partly checked.
  target.check = target.check == 1 ? 0 : 1;
  OnLineToggled(id, line);
}

void CPageModel::DoubleClickLine(int id, int line) {
  auto it = m_controls.find(id);
  if (it == m_controls.end() || line < 0 || line >= static_cast<int>(it->second.lines.size())) {
    return;
  }
  // The first click of a double click selects the line.
  if (it->second.selection != line) SelectLine(id, line);
  OnLineDoubleClicked(id, line);
}

// No lookup here: menu commands such as kCmdMoveUp arrive as ids too and need no control of their
// own.
void CPageModel::Click(int id) { OnCommand(id); }

void CPageModel::OnCommand(int) {}
void CPageModel::OnTextChanged(int) {}
void CPageModel::OnEntryChosen(int) {}
void CPageModel::OnLineSelected(int) {}
void CPageModel::OnLineToggled(int, int) {}
void CPageModel::OnLineDoubleClicked(int, int) {}

// Add each id once per page: a second call would overwrite the kind and label of the first and
// list the control twice in m_order.
ControlState& CPageModel::AddControl(int id, ControlKind kind, std::string label) {
  ControlState& control = m_controls[id];
  control.id = id;
  control.kind = kind;
  control.label = std::move(label);
  m_order.push_back(id);
  return control;
}

ControlState& CPageModel::AddEdit(int id, std::string label, bool digitsOnly) {
  ControlState& control = AddControl(id, ControlKind::Edit, std::move(label));
  control.digitsOnly = digitsOnly;
  return control;
}

ControlState& CPageModel::AddRadio(int id, std::string label, int group) {
  ControlState& control = AddControl(id, ControlKind::Radio, std::move(label));
  control.group = group;
  return control;
}

// Unlike Find and the input methods, this and the accessors below throw std::out_of_range for an
// id the page has not made.
ControlState& CPageModel::Control(int id) { return m_controls.at(id); }

std::string CPageModel::Text(int id) const { return m_controls.at(id).text; }
bool CPageModel::Checked(int id) const { return m_controls.at(id).check; }
void CPageModel::SetText(int id, std::string text) { m_controls.at(id).text = std::move(text); }
// Touches this control alone: unlike SetCheck it leaves the other radios of the group as they are,
// so a caller sets each one itself.
void CPageModel::SetChecked(int id, bool checked) { m_controls.at(id).check = checked; }
void CPageModel::Enable(int id, bool enabled) { m_controls.at(id).enabled = enabled; }
void CPageModel::Show(int id, bool shown) { m_controls.at(id).shown = shown; }

}  // namespace qvx
