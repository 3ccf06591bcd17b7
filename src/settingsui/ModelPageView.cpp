#include "settingsui/ModelPageView.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/valtext.h>

#include "settingsui/CheckList.h"
#include "settingsui/CheckTree.h"
#include "settingsui/MnemonicLabel.h"
#include "settingsui/WxText.h"

namespace qvx {

namespace {

// The space between rows and between the controls of a row.
constexpr int kGap = 6;
// The width at which a page's texts wrap.
constexpr int kWrapWidth = 460;
// The shortest run of radios of one group laid out in a grid of two columns (twice as many: three).
constexpr std::size_t kRadioGridRun = 10;

bool IsEdit(ControlKind kind) {
  return kind == ControlKind::Edit || kind == ControlKind::Password;
}
bool IsPicker(ControlKind kind) { return kind == ControlKind::Date || kind == ControlKind::Time; }
bool IsButton(ControlKind kind) {
  return kind == ControlKind::Button || kind == ControlKind::MenuButton;
}
// Controls that take a row of their own and the page's spare height.
bool IsBlock(ControlKind kind) {
  return kind == ControlKind::MultiLine || kind == ControlKind::List || kind == ControlKind::Tree;
}

// A text that names the control after it ("Folder:").
bool IsCaption(const ControlState& control) {
  return control.kind == ControlKind::Label && control.text.ends_with(':');
}

// Whether control goes on the row of the control before it (rowFirst: the row's first control;
// a control the page puts on a row of its own never does):
// an edit or a drop list without a caption of its own after the box or text that names it (an
// edit also after a radio; a text still empty when the page is made is a message the page fills
// in later, with a row of its own), a caption after another (the page shows one of them, as
// "Folder:" or "File:"), the rest of a sentence after its edit or drop list ("items", "charts
// instead of daily ones"; a full sentence ending with '.' is a note with a row of its own),
// buttons after the edit, text, box or button they act on, and an edit after the button of
// another edit that its row's caption names (the page shows one of the two).
bool JoinsRow(const ControlState& rowFirst, const ControlState& previous,
              const ControlState& control) {
  if (IsBlock(previous.kind) || control.ownRow) return false;
  const bool namedBefore = previous.kind == ControlKind::Check ||
                           (previous.kind == ControlKind::Label && !previous.text.empty());
  if ((IsEdit(control.kind) || IsPicker(control.kind)) && control.label.empty()) {
    return namedBefore || previous.kind == ControlKind::Radio || IsPicker(previous.kind) ||
           (IsButton(previous.kind) && IsCaption(rowFirst));
  }
  if (control.kind == ControlKind::DropList && control.label.empty()) return namedBefore;
  if (control.kind == ControlKind::Label) {
    if (IsCaption(control)) return IsCaption(previous);
    const bool afterValue = IsEdit(previous.kind) ||
                            (previous.kind == ControlKind::DropList && previous.label.empty());
    return afterValue && control.text.size() <= 30 && !control.text.ends_with('.');
  }
  if (IsButton(control.kind)) {
    return IsEdit(previous.kind) || IsButton(previous.kind) ||
           previous.kind == ControlKind::Label || previous.kind == ControlKind::Check ||
           previous.kind == ControlKind::DropList;
  }
  return false;
}

wxString WithoutColon(const std::string& label) {
  wxString name = ToWx(StripMnemonic(label));
  name.Trim();
  if (name.EndsWith(":")) name.RemoveLast();
  return name;
}

}  // namespace

CModelPageView::CModelPageView(wxWindow* parent, const wxString& title, CPageModel& model,
                               IPageHost& host)
    : CSheetPage(parent, title), m_model(model), m_host(host) {
  Build();
}

void CModelPageView::Build() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  const int gap = FromDIP(kGap);
  wxBoxSizer* row = nullptr;
  const ControlState* rowFirst = nullptr;
  const ControlState* previous = nullptr;
  const std::vector<const ControlState*> controls = m_model.Controls();
  // A long run of radios of one group (a choice among many fields) fills the rows of a grid, so
  // that the page stays low enough for a small screen.
  wxFlexGridSizer* radios = nullptr;
  std::size_t radiosLeft = 0;
  for (std::size_t at = 0; at < controls.size(); ++at) {
    const ControlState* control = controls[at];
    Widgets& widgets = m_widgets[control->id];
    widgets.caption = control->label;
    if (control->kind == ControlKind::Radio && radiosLeft == 0) {
      std::size_t run = 1;
      while (at + run < controls.size() && controls[at + run]->kind == ControlKind::Radio &&
             controls[at + run]->group == control->group) {
        ++run;
      }
      if (run >= kRadioGridRun) {
        radios = new wxFlexGridSizer(run >= 2 * kRadioGridRun ? 3 : 2, gap / 2, 2 * gap);
        column->Add(radios, wxSizerFlags().Border(wxTOP, gap));
        radiosLeft = run;
      }
    }
    if (radiosLeft > 0) {
      widgets.window = MakeWidget(*control);
      radios->Add(widgets.window);
      --radiosLeft;
      row = nullptr;
      previous = control;
      continue;
    }
    const bool hasCaption =
        !control->label.empty() &&
        (IsEdit(control->kind) || IsBlock(control->kind) || control->kind == ControlKind::DropList);
    if (IsBlock(control->kind)) {
      auto* caption = hasCaption ? new CMnemonicLabel(this, ToWx(control->label)) : nullptr;
      if (caption != nullptr) column->Add(caption, wxSizerFlags().Border(wxTOP, gap));
      widgets.label = caption;
      widgets.window = MakeWidget(*control);
      if (caption != nullptr) caption->SetTarget(*widgets.window);
      column->Add(widgets.window, wxSizerFlags(1).Expand().Border(wxTOP, gap / 2));
      row = nullptr;
      previous = control;
      continue;
    }
    const bool joins =
        row != nullptr && previous != nullptr && JoinsRow(*rowFirst, *previous, *control);
    if (!joins) {
      row = new wxBoxSizer(wxHORIZONTAL);
      column->Add(row, wxSizerFlags().Expand().Border(wxTOP, gap));
      m_rows.push_back(row);
      rowFirst = control;
    }
    const int lead = row->IsEmpty() ? 0 : gap;
    auto* caption = hasCaption ? new CMnemonicLabel(this, ToWx(control->label)) : nullptr;
    if (caption != nullptr) {
      row->Add(caption, wxSizerFlags().CenterVertical().Border(wxLEFT, lead));
    }
    widgets.label = caption;
    widgets.window = MakeWidget(*control);
    if (caption != nullptr) caption->SetTarget(*widgets.window);
    const bool stretches = IsEdit(control->kind) && !control->digitsOnly;
    row->Add(widgets.window, wxSizerFlags(stretches ? 1 : 0)
                                 .CenterVertical()
                                 .Border(wxLEFT, widgets.label != nullptr ? gap : lead));
    previous = control;
  }
  SetSizer(column);
}

wxWindow* CModelPageView::MakeWidget(const ControlState& control) {
  const int id = control.id > 0 ? control.id : wxID_ANY;
  wxWindow* window = nullptr;
  switch (control.kind) {
    case ControlKind::Label:
      window = new wxStaticText(this, id, wxEmptyString);
      break;
    case ControlKind::Edit:
    case ControlKind::Password:
    case ControlKind::MultiLine: {
      if (control.kind == ControlKind::Edit && (control.combo || !control.entries.empty())) {
        // An edit with entries is a combo: the entries are offered, any text may be typed.
        wxArrayString entries;
        for (const std::string& entry : control.entries) entries.Add(ToWx(entry));
        window = new wxComboBox(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, entries);
        window->SetMinSize(FromDIP(wxSize(220, -1)));
        break;
      }
      long style = 0;
      if (control.kind == ControlKind::Password) style |= wxTE_PASSWORD;
      if (control.kind == ControlKind::MultiLine) style |= wxTE_MULTILINE;
      auto* text = new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style,
                                  control.digitsOnly ? wxTextValidator(wxFILTER_DIGITS)
                                                     : wxDefaultValidator);
      if (control.kind == ControlKind::MultiLine) {
        text->SetMinSize(FromDIP(wxSize(360, 140)));
      } else {
        text->SetMinSize(FromDIP(wxSize(control.digitsOnly ? 80 : 220, -1)));
      }
      window = text;
      break;
    }
    case ControlKind::Check:
      window = new wxCheckBox(this, id, ToWx(control.label));
      break;
    case ControlKind::Radio: {
      // A radio of another group than the radio made before it starts a new group.
      const long style = control.group != m_lastRadioGroup ? wxRB_GROUP : 0;
      m_lastRadioGroup = control.group;
      window = new wxRadioButton(this, id, ToWx(control.label), wxDefaultPosition, wxDefaultSize,
                                 style);
      break;
    }
    case ControlKind::DropList:
      window = new wxChoice(this, id);
      window->SetMinSize(FromDIP(wxSize(200, -1)));
      break;
    case ControlKind::Date:
      window = new wxDatePickerCtrl(this, id, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                    wxDP_DROPDOWN | wxDP_SHOWCENTURY);
      break;
    case ControlKind::Time:
      window = new wxTimePickerCtrl(this, id);
      break;
    case ControlKind::List:
      window = new CCheckList(this, WithoutColon(control.label));
      window->SetMinSize(FromDIP(wxSize(420, 180)));
      break;
    case ControlKind::Tree:
      window = new CCheckTree(this, WithoutColon(control.label));
      window->SetMinSize(FromDIP(wxSize(420, 280)));
      break;
    case ControlKind::Button:
      window = new wxButton(this, id, ToWx(control.label));
      break;
    case ControlKind::MenuButton: {
      auto* button = new wxButton(this, id, ToWx(control.label));
      button->SetBitmap(
          wxArtProvider::GetBitmapBundle(wxART_GO_DOWN, wxART_BUTTON, wxSize(12, 12)), wxRIGHT);
      window = button;
      break;
    }
  }
  BindInput(control, window);
  return window;
}

template <class Input>
void CModelPageView::Act(Input input) {
  if (m_redrawing) return;
  input();
  Redraw();
  if (m_wizardButtons) SetWizardButtons(m_wizardButtons());
}

void CModelPageView::BindInput(const ControlState& control, wxWindow* window) {
  const int id = control.id;
  switch (control.kind) {
    case ControlKind::Label:
      break;
    case ControlKind::Edit:
    case ControlKind::Password:
    case ControlKind::MultiLine:
      window->Bind(wxEVT_TEXT, [this, id, window](wxCommandEvent&) {
        Act([&] {
          m_model.TypeText(id, dynamic_cast<wxTextEntry*>(window)->GetValue().utf8_string());
        });
      });
      break;
    case ControlKind::Check:
      window->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent& event) {
        Act([&] { m_model.SetCheck(id, event.IsChecked()); });
      });
      break;
    case ControlKind::Radio:
      window->Bind(wxEVT_RADIOBUTTON,
                   [this, id](wxCommandEvent&) { Act([&] { m_model.SetCheck(id, true); }); });
      break;
    case ControlKind::DropList:
      window->Bind(wxEVT_CHOICE, [this, id](wxCommandEvent& event) {
        Act([&] { m_model.ChooseEntry(id, event.GetSelection()); });
      });
      break;
    case ControlKind::Date:
      window->Bind(wxEVT_DATE_CHANGED, [this, id, window](wxDateEvent&) {
        Act([&] { m_model.TypeText(id, PickerValue(window)); });
      });
      break;
    case ControlKind::Time:
      window->Bind(wxEVT_TIME_CHANGED, [this, id, window](wxDateEvent&) {
        Act([&] { m_model.TypeText(id, PickerValue(window)); });
      });
      break;
    case ControlKind::List: {
      auto* list = static_cast<CCheckList*>(window);
      list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this, id, list](wxDataViewEvent&) {
        Act([&] { m_model.SelectLine(id, list->GetSelectedItem()); });
      });
      list->Bind(wxEVT_CHECKLISTBOX, [this, id](wxCommandEvent& event) {
        Act([&] { m_model.ToggleLine(id, event.GetInt()); });
      });
      list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this, id, list](wxDataViewEvent&) {
        Act([&] { m_model.DoubleClickLine(id, list->GetSelectedItem()); });
      });
      break;
    }
    case ControlKind::Tree: {
      auto* tree = static_cast<CCheckTree*>(window);
      tree->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this, id, tree](wxDataViewEvent&) {
        Act([&] { m_model.SelectLine(id, tree->GetSelectedLine()); });
      });
      tree->Bind(wxEVT_CHECKLISTBOX, [this, id](wxCommandEvent& event) {
        Act([&] { m_model.ToggleLine(id, event.GetInt()); });
      });
      tree->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this, id, tree](wxDataViewEvent&) {
        Act([&] { m_model.DoubleClickLine(id, tree->GetSelectedLine()); });
      });
      // Ctrl+Up and Ctrl+Down run the page's "Move Up" and "Move Down" when it has them.
      tree->Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        const ControlState* button = MenuButtonOf(m_model, event.GetId());
        if (button != nullptr && button->enabled && !IsMenuCommandGreyed(m_model, event.GetId())) {
          Act([&] { m_model.Click(event.GetId()); });
        }
      });
      break;
    }
    case ControlKind::Button:
      window->Bind(wxEVT_BUTTON,
                   [this, id](wxCommandEvent&) { Act([&] { m_model.Click(id); }); });
      break;
    case ControlKind::MenuButton:
      // A click, Space or Enter on the button opens its menu below it.
      window->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { PopUpMenu(id); });
      break;
  }
}

void CModelPageView::PopUpMenu(int id) {
  const ControlState* control = m_model.Find(id);
  wxWindow* button = Widget(id);
  if (control == nullptr || button == nullptr) return;
  wxMenu menu;
  for (const MenuEntry& entry : control->menu) {
    if (entry.command == 0) {
      menu.AppendSeparator();
    } else {
      menu.Append(entry.command, ToWx(entry.text));
      menu.Enable(entry.command, entry.enabled);
    }
  }
  int chosen = 0;
  menu.Bind(wxEVT_MENU, [&chosen](wxCommandEvent& event) { chosen = event.GetId(); });
  button->PopupMenu(&menu, 0, button->GetSize().y);
  if (chosen != 0) Act([&] { m_model.Click(chosen); });
}

void CModelPageView::FollowSheet(bool reloadOnShow, std::function<int()> wizardButtons) {
  m_reloadOnShow = reloadOnShow;
  m_wizardButtons = std::move(wizardButtons);
  // A sheet's tab frames its pages closely: its rows keep a margin from the frame.
  if (wxSizer* rows = GetSizer()) {
    auto* framed = new wxBoxSizer(wxVERTICAL);
    SetSizer(framed, false);
    framed->Add(rows, wxSizerFlags(1).Expand().Border(wxALL, FromDIP(8)));
  }
  // A page that loads each time it is shown may load now too, so that the sheet takes its size
  // from the rows the page shows rather than from every row it has.
  if (reloadOnShow) {
    m_model.Load();
    Redraw();
  }
}

void CModelPageView::FillControls() {
  if (!m_loaded || m_reloadOnShow) {
    m_loaded = true;
    m_model.Load();
  }
  Redraw();
}

void CModelPageView::OnSetActive() {
  if (m_wizardButtons) SetWizardButtons(m_wizardButtons());
  m_model.Shown();
  Redraw();
}

bool CModelPageView::StoreValues(PageLeave leave) {
  const std::optional<PageRefusal> refusal = m_model.Save(leave == PageLeave::Back);
  if (!refusal) return true;
  Redraw();
  m_host.ShowMessage(refusal->caption, refusal->message, MessageIcon::Warning);
  wxWindow* window =
      refusal->focusId != PageRefusal::kNoFocus ? Widget(refusal->focusId) : nullptr;
  if (window != nullptr) {
    window->SetFocus();
    if (auto* text = dynamic_cast<wxTextEntry*>(window)) text->SelectAll();
  }
  m_host.FocusGiven(GetPageTitle().utf8_string(), refusal->focusId);
  return false;
}

wxWindow* CModelPageView::Widget(int id) const {
  const auto found = m_widgets.find(id);
  return found == m_widgets.end() ? nullptr : found->second.window;
}

void CModelPageView::Redraw() {
  m_redrawing = true;
  bool relayout = false;
  for (const ControlState* control : m_model.Controls()) {
    Widgets& widgets = m_widgets[control->id];
    if (widgets.window == nullptr) continue;
    if (widgets.window->IsShown() != control->shown) relayout = true;
    // A text that changes its length needs room of another size.
    if (control->kind == ControlKind::Label && widgets.text != control->text) relayout = true;
    if (widgets.caption != control->label) relayout = true;
    RedrawControl(*control, widgets);
  }
  m_redrawing = false;
  if (relayout) FitRows();
}

void CModelPageView::FitRows() {
  // A row's first shown control starts at the page's edge: hidden ones leave no gap before it.
  for (wxBoxSizer* row : m_rows) {
    bool first = true;
    for (wxSizerItem* item : row->GetChildren()) {
      if (!item->IsShown()) continue;
      item->SetBorder(first ? 0 : FromDIP(kGap));
      first = false;
    }
  }
  InvalidateBestSize();
  Layout();
  // Rows shown now may need more room than the dialog has: it grows (never shrinks, so that it
  // does not jump while the user switches between choices).
  wxWindow* top = wxGetTopLevelParent(this);
  if (top == nullptr || top->GetSizer() == nullptr) return;
  const wxSize need = top->GetSizer()->ComputeFittingWindowSize(top);
  const wxSize size = top->GetSize();
  if (need.x <= size.x && need.y <= size.y) return;
  top->SetSize(wxSize(std::max(need.x, size.x), std::max(need.y, size.y)));
  top->Layout();
}

void CModelPageView::RedrawControl(const ControlState& control, Widgets& widgets) {
  wxWindow* window = widgets.window;
  window->Show(control.shown);
  window->Enable(control.enabled);
  if (widgets.label != nullptr) {
    widgets.label->Show(control.shown);
    widgets.label->Enable(control.enabled);
  }
  // A label the page changes while shown: check boxes naming the values they stand for, the
  // caption of an edit that takes another kind of value.
  if (widgets.caption != control.label) {
    widgets.caption = control.label;
    if (widgets.label != nullptr) {
      widgets.label->SetLabel(ToWx(control.label));
    } else if (control.kind == ControlKind::Check || control.kind == ControlKind::Radio ||
               IsButton(control.kind)) {
      window->SetLabel(ToWx(control.label));
    }
  }
  switch (control.kind) {
    case ControlKind::Label: {
      if (widgets.text == control.text && !widgets.text.empty()) break;
      widgets.text = control.text;
      auto* text = static_cast<wxStaticText*>(window);
      text->SetLabelText(ToWx(control.text));
      // Long explanations wrap instead of widening the page.
      text->Wrap(FromDIP(kWrapWidth));
      break;
    }
    case ControlKind::Edit:
    case ControlKind::Password:
    case ControlKind::MultiLine: {
      if (auto* combo = dynamic_cast<wxComboBox*>(window)) {
        // The entries a combo offers may change with the page's other choices.
        wxArrayString entries;
        for (const std::string& entry : control.entries) entries.Add(ToWx(entry));
        if (combo->GetStrings() != entries) combo->Set(entries);
      }
      auto* text = dynamic_cast<wxTextEntry*>(window);
      if (text->GetValue() != ToWx(control.text)) text->ChangeValue(ToWx(control.text));
      text->SetEditable(!control.readOnly);
      break;
    }
    case ControlKind::Check:
      static_cast<wxCheckBox*>(window)->SetValue(control.check);
      break;
    case ControlKind::Radio:
      if (control.check) static_cast<wxRadioButton*>(window)->SetValue(true);
      break;
    case ControlKind::DropList: {
      auto* choice = static_cast<wxChoice*>(window);
      bool same = choice->GetCount() == control.entries.size();
      for (unsigned i = 0; same && i < choice->GetCount(); ++i) {
        same = choice->GetString(i) == ToWx(control.entries[i]);
      }
      if (!same) {
        choice->Clear();
        for (const std::string& entry : control.entries) choice->Append(ToWx(entry));
      }
      if (choice->GetSelection() != control.selection) choice->SetSelection(control.selection);
      break;
    }
    case ControlKind::List: {
      auto* list = static_cast<CCheckList*>(window);
      bool same = list->GetCount() == static_cast<int>(control.lines.size());
      for (int i = 0; same && i < list->GetCount(); ++i) {
        same = list->GetItemText(i) == ToWx(control.lines[static_cast<std::size_t>(i)].text);
      }
      if (!same) {
        list->Clear();
        for (const ControlLine& line : control.lines) list->Append(ToWx(line.text));
      }
      // Lines without a check (the titles of a dashboard) show no empty boxes.
      list->ShowChecks(std::any_of(control.lines.begin(), control.lines.end(),
                                   [](const ControlLine& line) {
                                     return line.check != ControlLine::kNoCheck;
                                   }));
      for (int i = 0; i < list->GetCount(); ++i) {
        list->SetCheck(i, control.lines[static_cast<std::size_t>(i)].check == 1 ? wxCHK_CHECKED
                                                                                 : wxCHK_UNCHECKED);
      }
      if (list->GetSelectedItem() != control.selection) list->SelectItem(control.selection);
      break;
    }
    case ControlKind::Tree: {
      auto* tree = static_cast<CCheckTree*>(window);
      tree->SetLines(control.lines);
      if (tree->GetSelectedLine() != control.selection) tree->SelectLine(control.selection);
      break;
    }
    case ControlKind::Date:
    case ControlKind::Time:
      if (PickerValue(window) != control.text) PickValue(window, control.text);
      break;
    case ControlKind::Button:
    case ControlKind::MenuButton:
      break;
  }
}

std::string PickerValue(const wxWindow* window) {
  char text[32] = "";
  if (const auto* date = dynamic_cast<const wxDatePickerCtrl*>(window)) {
    // The calendar fields as the picker shows them; no zone conversion takes part.
    const wxDateTime value = date->GetValue();
    if (value.IsValid()) {
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", value.GetYear(),
                    static_cast<int>(value.GetMonth()) + 1, static_cast<int>(value.GetDay()));
    }
  } else if (const auto* time = dynamic_cast<const wxTimePickerCtrl*>(window)) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (time->GetTime(&hour, &minute, &second)) {
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    }
  }
  return text;
}

bool PickValue(wxWindow* window, const std::string& value) {
  int a = 0;
  int b = 0;
  int c = 0;
  char end = 0;
  if (auto* date = dynamic_cast<wxDatePickerCtrl*>(window)) {
    if (std::sscanf(value.c_str(), "%4d-%2d-%2d%c", &a, &b, &c, &end) != 3 || b < 1 || b > 12 ||
        c < 1 || c > wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(b - 1), a)) {
      return false;
    }
    // Noon, so that no daylight-saving change at midnight can move the day.
    date->SetValue(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(c),
                              static_cast<wxDateTime::Month>(b - 1), a, 12));
    return true;
  }
  if (auto* time = dynamic_cast<wxTimePickerCtrl*>(window)) {
    if (std::sscanf(value.c_str(), "%2d:%2d:%2d%c", &a, &b, &c, &end) != 3) return false;
    return time->SetTime(a, b, c);
  }
  return false;
}

}  // namespace qvx
