/*
 * Shows a list of checkable texts whose whole state is the item vector in Model; the toolkit's
 * control asks the model for cells by row number. Changes made by the program go through
 * CCheckList, which alters the vector first and then tells the toolkit which rows changed. A click
 * takes the other way: the renderer hands the new check to Model::SetValueByRow, which stores it
 * and queues Notify. Space goes through ToggleItem, which stores the next check and calls Notify
 * directly. An item is known by its position alone, so deleting one renumbers those after it.
 */
#include "settingsui/CheckList.h"

#include <wx/renderer.h>
#include <wx/settings.h>

#include <vector>

namespace qvx {

namespace {

// Longer texts are cut when shown, so a hand-edited name of any length keeps the list usable.
constexpr std::size_t kShownTextLength = 1000;
// These numbers are the model's columns and also the order in which the constructor appends them;
// ShowChecks relies on both being the same, as it fetches the column by position.
constexpr unsigned kCheckColumn = 0;
constexpr unsigned kTextColumn = 1;

}  // namespace

// Holds the items and answers the toolkit's queries by row. The base class keeps its own row
// count, so a change in the size of items must be followed by the matching RowAppended, RowDeleted
// or Reset.
class CCheckList::Model : public wxDataViewVirtualListModel {
 public:
  struct Item {
    wxString text;
    wxCheckBoxState check = wxCHK_UNCHECKED;
    bool enabled = true;
    std::uintptr_t data = 0;
  };

  Model(CCheckList& owner, Style style) : m_owner(owner), m_style(style) {}

  std::vector<Item> items;

  // The variant's type has to match the column's renderer: bool for the toolkit's toggle, long for
  // ThreeStateRenderer, string for the text. A row past the end leaves value untouched.
  void GetValueByRow(wxVariant& value, unsigned int row, unsigned int column) const override {
    if (row >= items.size()) return;
    const Item& item = items[row];
    if (column == kTextColumn) {
      value = item.text.length() > kShownTextLength ? item.text.Left(kShownTextLength) : item.text;
    } else if (m_style == Style::TwoState) {
      value = item.check == wxCHK_CHECKED;
    } else {
      value = static_cast<long>(item.check);
    }
  }
  // The user's click on a check box: the toolkit's toggle hands the new tick, the three-state
  // box its next state.
  bool SetValueByRow(const wxVariant& value, unsigned int row, unsigned int column) override {
    // Returning false tells the toolkit that nothing changed. A disabled item is refused here as
    // well, whatever the renderer let through.
    if (row >= items.size() || column != kCheckColumn || !items[row].enabled) return false;
    wxCheckBoxState next = wxCHK_UNCHECKED;
    if (value.GetType() == "bool") {
      next = value.GetBool() ? wxCHK_CHECKED : wxCHK_UNCHECKED;
    } else {
      next = static_cast<wxCheckBoxState>(value.GetLong());
    }
    // Storing the same check again sends no event to the owner.
    if (next == items[row].check) return false;
    items[row].check = next;
    // Told after the list has finished its own change.
    const int item = static_cast<int>(row);
    // Queued on the control itself, whose pending calls wxWidgets discards when it is destroyed,
    // so owner is still valid when the call runs.
    m_owner.CallAfter([owner = &m_owner, item] { owner->Notify(item); });
    return true;
  }
  bool IsEnabledByRow(unsigned int row, unsigned int) const override {
    return row < items.size() && items[row].enabled;
  }
  // A disabled item's text is greyed, as the toolkit greys a disabled control.
  bool GetAttrByRow(unsigned int row, unsigned int column,
                    wxDataViewItemAttr& attr) const override {
    // False means the default look; the check box is left out because its renderer draws the
    // disabled state itself.
    if (row >= items.size() || items[row].enabled || column != kTextColumn) return false;
    attr.SetColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    return true;
  }

  // Three-state order is unticked, ticked, indeterminate and back to unticked. In the two-state
  // style a ticked item goes straight back to unticked, as does one that was set to indeterminate.
  wxCheckBoxState NextCheck(wxCheckBoxState check) const {
    if (check == wxCHK_UNCHECKED) return wxCHK_CHECKED;
    if (check == wxCHK_CHECKED && m_style == Style::ThreeState) return wxCHK_UNDETERMINED;
    return wxCHK_UNCHECKED;
  }

 private:
  CCheckList& m_owner;
  Style m_style;
};

// The three-state box, drawn by the theme's renderer; a click advances it.
class CCheckList::ThreeStateRenderer : public wxDataViewCustomRenderer {
 public:
  // One renderer draws the boxes of all rows: the toolkit loads a row's check with SetValue, then
  // calls Render. The type "long" must agree with what GetValueByRow supplies.
  explicit ThreeStateRenderer(const Model& model)
      : wxDataViewCustomRenderer("long", wxDATAVIEW_CELL_ACTIVATABLE), m_model(model) {}

  bool SetValue(const wxVariant& value) override {
    m_check = static_cast<wxCheckBoxState>(value.GetLong());
    return true;
  }
  bool GetValue(wxVariant& value) const override {
    value = static_cast<long>(m_check);
    return true;
  }
  wxSize GetSize() const override {
    // The 4 extra pixels leave 2 on each side of the centred box.
    return wxRendererNative::Get().GetCheckBoxSize(GetView()) + wxSize(4, 4);
  }
  bool Render(wxRect cell, wxDC* dc, int state) override {
    const wxSize box = wxRendererNative::Get().GetCheckBoxSize(GetView());
    // Centres the box in the cell: a box 16 wide in a cell 28 wide starts 6 pixels in.
    const wxRect rect(cell.x + (cell.width - box.x) / 2, cell.y + (cell.height - box.y) / 2, box.x,
                      box.y);
    int flags = 0;
    if (m_check == wxCHK_CHECKED) flags |= wxCONTROL_CHECKED;
    if (m_check == wxCHK_UNDETERMINED) flags |= wxCONTROL_UNDETERMINED;
    if ((state & wxDATAVIEW_CELL_INSENSITIVE) != 0) flags |= wxCONTROL_DISABLED;
    wxRendererNative::Get().DrawCheckBox(GetView(), *dc, rect, flags);
    return true;
  }
  bool ActivateCell(const wxRect&, wxDataViewModel* model, const wxDataViewItem& item,
                    unsigned int column, const wxMouseEvent*) override {
    const unsigned int row = m_model.GetRow(item);
    if (row >= m_model.items.size()) return false;
    // Reads the check from the model and not from m_check, which holds whichever row was loaded
    // last.
    const long next = static_cast<long>(m_model.NextCheck(m_model.items[row].check));
    // ChangeValue calls the model's SetValueByRow and, if that returns true, has the cell redrawn.
    model->ChangeValue(wxVariant(next), item, column);
    return true;
  }

 private:
  const Model& m_model;
  wxCheckBoxState m_check = wxCHK_UNCHECKED;
};

// Builds the model, then the two columns, then the key handler. The style picks the check renderer
// here and the variant type in the model, so both must be given the same one.
CCheckList::CCheckList(wxWindow* parent, const wxString& name, Style style)
    : wxDataViewCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxDV_SINGLE | wxDV_NO_HEADER),
      m_model(new Model(*this, style)) {
  SetName(name);
  AssociateModel(m_model);
  // The new model starts with one reference and AssociateModel adds the control's. Dropping the
  // first leaves the control as owner; doing so before associating would delete the model.
  m_model->DecRef();
  wxDataViewRenderer* check = nullptr;
  if (style == Style::TwoState) {
    check = new wxDataViewToggleRenderer("bool", wxDATAVIEW_CELL_ACTIVATABLE);
  } else {
    check = new ThreeStateRenderer(*m_model);
  }
  AppendColumn(new wxDataViewColumn("", check, kCheckColumn, FromDIP(28), wxALIGN_CENTER, 0));
  AppendColumn(new wxDataViewColumn(name, new wxDataViewTextRenderer("string"), kTextColumn,
                                    wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, 0));
  // Space advances the selected item's check; Enter stays the list's activation.
  GetMainWindow()->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE && event.GetModifiers() == wxMOD_NONE &&
        GetSelectedItem() != wxNOT_FOUND) {
      ToggleItem(GetSelectedItem());
      // Returning without Skip keeps the toolkit from acting on Space too. The key is consumed
      // even when the selected item is disabled and ToggleItem does nothing.
      return;
    }
    event.Skip();
  });
}

CCheckList::~CCheckList() = default;

int CCheckList::Append(const wxString& text, wxCheckBoxState check, bool enabled,
                       std::uintptr_t data) {
  m_model->items.push_back({text, check, enabled, data});
  // The item is stored before the toolkit hears of the row, because it may ask for the row's
  // values at once.
  m_model->RowAppended();
  return GetCount() - 1;
}

// A position out of range is ignored. Later items move up by one: after Delete(1), the former item
// 2 is item 1, so positions held by the caller must be adjusted.
void CCheckList::Delete(int item) {
  if (item < 0 || item >= GetCount()) return;
  m_model->items.erase(m_model->items.begin() + item);
  m_model->RowDeleted(static_cast<unsigned int>(item));
}

void CCheckList::Clear() {
  m_model->items.clear();
  m_model->Reset(0);
}

int CCheckList::GetCount() const { return static_cast<int>(m_model->items.size()); }

wxString CCheckList::GetItemText(int item) const {
  // at() throws std::out_of_range for a bad position. That includes wxNOT_FOUND, since -1 becomes
  // a huge unsigned number; check GetSelectedItem before passing its result to this or the other
  // accessors.
  return m_model->items.at(static_cast<std::size_t>(item)).text;
}

std::uintptr_t CCheckList::GetItemData(int item) const {
  return m_model->items.at(static_cast<std::size_t>(item)).data;
}

void CCheckList::SetItemData(int item, std::uintptr_t data) {
  // The value is never displayed, so no row needs redrawing.
  m_model->items.at(static_cast<std::size_t>(item)).data = data;
}

wxCheckBoxState CCheckList::GetCheck(int item) const {
  return m_model->items.at(static_cast<std::size_t>(item)).check;
}

// Works on disabled items too, as being disabled bars only changes by the user and ToggleItem.
void CCheckList::SetCheck(int item, wxCheckBoxState check) {
  m_model->items.at(static_cast<std::size_t>(item)).check = check;
  m_model->RowValueChanged(static_cast<unsigned int>(item), kCheckColumn);
}

void CCheckList::EnableItem(int item, bool enable) {
  m_model->items.at(static_cast<std::size_t>(item)).enabled = enable;
  // The whole row is refreshed, since both the box and the colour of the text depend on this flag.
  m_model->RowChanged(static_cast<unsigned int>(item));
}

bool CCheckList::IsItemEnabled(int item) const {
  return m_model->items.at(static_cast<std::size_t>(item)).enabled;
}

int CCheckList::GetSelectedItem() const {
  const wxDataViewItem item = GetSelection();
  if (!item.IsOk()) return wxNOT_FOUND;
  return static_cast<int>(m_model->GetRow(item));
}

// A position out of range, wxNOT_FOUND among them, clears the selection. Otherwise the row is also
// made current, so that the keyboard continues from it, and scrolled into view.
void CCheckList::SelectItem(int item) {
  if (item < 0 || item >= GetCount()) {
    UnselectAll();
    return;
  }
  const wxDataViewItem row = m_model->GetItem(static_cast<unsigned int>(item));
  Select(row);
  SetCurrentItem(row);
  EnsureVisible(row);
}

void CCheckList::ToggleItem(int item) {
  if (item < 0 || item >= GetCount() || !IsItemEnabled(item)) return;
  SetCheck(item, m_model->NextCheck(GetCheck(item)));
  // Unlike after a click, the owner's handler has already run when this returns.
  Notify(item);
}

void CCheckList::ShowChecks(bool show) {
  wxDataViewColumn* column = GetColumn(kCheckColumn);
  // Equal values mean the column is in the wrong state: hidden while show is true, or visible
  // while it is false. The checks themselves stay in the items.
  if (column->IsHidden() == show) column->SetHidden(!show);
}

// Command events travel up through the parent windows, so a page or dialog can handle this one
// without binding to the list itself.
void CCheckList::Notify(int item) {
  wxCommandEvent event(wxEVT_CHECKLISTBOX, GetId());
  event.SetEventObject(this);
  event.SetInt(item);
  ProcessWindowEvent(event);
}

}  // namespace qvx
