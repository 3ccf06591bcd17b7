/*
 * Presents a flat list of lines with levels as a tree with optional check boxes. The model works
 * out parents and children from the order and levels of the lines, and the renderer asks it
 * whether the line being drawn has a box. A click or Space changes no check here: it ends in
 * ToggleLine, which sends an event, and the owner answers by calling SetLines with the new checks.
 * Items hold line numbers, so they are valid only for the lines now shown.
 */
#include "settingsui/CheckTree.h"

#include <wx/renderer.h>

#include <cstdint>

#include "settingsui/WxText.h"

namespace qvx {

namespace {

wxDataViewItem ItemOf(std::size_t line) {
  return wxDataViewItem(reinterpret_cast<void*>(static_cast<std::uintptr_t>(line + 1)));
}

int LineOf(const wxDataViewItem& item) {
  return item.IsOk() ? static_cast<int>(reinterpret_cast<std::uintptr_t>(item.GetID()) - 1) : -1;
}

}  // namespace

class CCheckTree::Model : public wxDataViewModel {
 public:
  std::vector<ControlLine> lines;
  // The line whose value was asked for last: the renderer draws it next.
  mutable int lastLine = -1;

  bool Has(int line) const { return line >= 0 && line < static_cast<int>(lines.size()); }
  bool HasCheck(int line) const {
    return Has(line) && lines[static_cast<std::size_t>(line)].check != ControlLine::kNoCheck;
  }

  unsigned int GetColumnCount() const override { return 1; }
  wxString GetColumnType(unsigned int) const override { return "wxDataViewCheckIconText"; }
  void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int) const override {
    const int line = LineOf(item);
    lastLine = line;
    if (!Has(line)) return;
    const ControlLine& l = lines[static_cast<std::size_t>(line)];
    const wxCheckBoxState state = l.check == 1                             ? wxCHK_CHECKED
                                  : l.check == ControlLine::kPartlyChecked ? wxCHK_UNDETERMINED
                                                                           : wxCHK_UNCHECKED;
    // A line with kNoCheck also arrives here as unchecked; the renderer's HasCheck test is what
    // keeps its box from being drawn.
    value << wxDataViewCheckIconText(ToWx(l.text), wxBitmapBundle(), state);
  }
  // The owner changes checks; the renderer only reports the click.
  bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned int) override { return false; }

  wxDataViewItem GetParent(const wxDataViewItem& item) const override {
    const int line = LineOf(item);
    if (!Has(line)) return wxDataViewItem();
    const int level = lines[static_cast<std::size_t>(line)].level;
    for (int j = line - 1; j >= 0; --j) {
      if (lines[static_cast<std::size_t>(j)].level < level)
        return ItemOf(static_cast<std::size_t>(j));
    }
    return wxDataViewItem();
  }
  bool IsContainer(const wxDataViewItem& item) const override {
    const int line = LineOf(item);
    // The root counts as a container, and returning here keeps its line of -1 from being used as
    // an index below.
    if (!item.IsOk()) return true;
    // Lines are in depth-first order, so a line has children exactly when the next one is deeper.
    return Has(line + 1) && lines[static_cast<std::size_t>(line) + 1].level >
                                lines[static_cast<std::size_t>(line)].level;
  }
  unsigned int GetChildren(const wxDataViewItem& parent,
                           wxDataViewItemArray& children) const override {
    const int line = LineOf(parent);
    const int level = Has(line) ? lines[static_cast<std::size_t>(line)].level : -1;
    for (std::size_t j = static_cast<std::size_t>(line + 1); j < lines.size(); ++j) {
      // A line at the parent's level or above ends its branch; deeper descendants are passed over,
      // as their own parents list them.
      if (lines[j].level <= level) break;
      if (lines[j].level == level + 1) children.Add(ItemOf(j));
    }
    return static_cast<unsigned int>(children.size());
  }
};

// The toolkit's check-icon-text cell; a line without a check box draws its text alone, and only
// a click on the box toggles (Enter activates the line instead).
class CCheckTree::Renderer : public wxDataViewCheckIconTextRenderer {
 public:
  Renderer(CCheckTree& owner, const Model& model) : m_owner(owner), m_model(model) {}

  // The value carries no line number, so the line comes from the model's lastLine, set by the
  // GetValue call just before. The flag and text are kept for Render.
  bool SetValue(const wxVariant& value) override {
    m_hasCheck = m_model.HasCheck(m_model.lastLine);
    wxDataViewCheckIconText text;
    text << value;
    m_text = text.GetText();
    return wxDataViewCheckIconTextRenderer::SetValue(value);
  }
  bool Render(wxRect cell, wxDC* dc, int state) override {
    if (m_hasCheck) return wxDataViewCheckIconTextRenderer::Render(cell, dc, state);
    RenderText(m_text, 0, cell, dc, state);
    return true;
  }
  bool ActivateCell(const wxRect&, wxDataViewModel*, const wxDataViewItem& item, unsigned int,
                    const wxMouseEvent* mouse) override {
    const int line = LineOf(item);
    // A null mouse means the keyboard activated the cell; refusing it leaves Enter to the
    // control's own activation event.
    if (mouse == nullptr || !m_model.HasCheck(line)) return false;
    const wxSize box = wxRendererNative::Get().GetCheckBoxSize(GetView());
    // The position is relative to the cell, so only its left end counts: a box 20 pixels wide at
    // normal scale takes clicks up to x = 24.
    if (mouse->GetX() > box.x + GetView()->FromDIP(4)) return false;
    // Deferred until the toolkit has finished with this click, because the owner's answer may
    // rebuild the lines.
    m_owner.CallAfter([owner = &m_owner, line] { owner->ToggleLine(line); });
    return true;
  }

 private:
  CCheckTree& m_owner;
  const Model& m_model;
  bool m_hasCheck = false;
  wxString m_text;
};

CCheckTree::CCheckTree(wxWindow* parent, const wxString& name)
    : wxDataViewCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxDV_SINGLE | wxDV_NO_HEADER),
      m_model(new Model) {
  SetName(name);
  AssociateModel(m_model);
  // A new model starts with one reference and AssociateModel adds the control's; dropping the
  // first leaves the control as sole owner.
  m_model->DecRef();
  AppendColumn(new wxDataViewColumn(name, new Renderer(*this, *m_model), 0, wxCOL_WIDTH_AUTOSIZE,
                                    wxALIGN_LEFT, 0));
  GetMainWindow()->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_SPACE && event.GetModifiers() == wxMOD_NONE &&
        GetSelectedLine() != wxNOT_FOUND) {
      ToggleLine(GetSelectedLine());
      // Returning without Skip keeps the toolkit from handling the key as well.
      return;
    }
    if ((key == WXK_UP || key == WXK_DOWN) && event.GetModifiers() == wxMOD_CONTROL) {
      wxCommandEvent move(wxEVT_MENU, key == WXK_UP ? kCmdMoveUp : kCmdMoveDown);
      move.SetEventObject(this);
      ProcessWindowEvent(move);
      return;
    }
    event.Skip();
  });
}

CCheckTree::~CCheckTree() = default;

void CCheckTree::SetLines(const std::vector<ControlLine>& lines) {
  bool same = lines.size() == m_model->lines.size();
  for (std::size_t i = 0; same && i < lines.size(); ++i) {
    same = lines[i].text == m_model->lines[i].text && lines[i].level == m_model->lines[i].level;
  }
  if (same) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].check == m_model->lines[i].check) continue;
      m_model->lines[i].check = lines[i].check;
      m_model->ItemChanged(ItemOf(i));
    }
    return;
  }
  m_model->lines = lines;
  // Must follow the assignment, since the control reads the model afresh from here on.
  m_model->Cleared();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (m_model->IsContainer(ItemOf(i))) Expand(ItemOf(i));
  }
}

const std::vector<ControlLine>& CCheckTree::GetLines() const { return m_model->lines; }

int CCheckTree::GetCount() const { return static_cast<int>(m_model->lines.size()); }

int CCheckTree::GetSelectedLine() const {
  const int line = LineOf(GetSelection());
  return m_model->Has(line) ? line : wxNOT_FOUND;
}

// A line out of range, wxNOT_FOUND included, clears the selection.
void CCheckTree::SelectLine(int line) {
  if (!m_model->Has(line)) {
    UnselectAll();
    return;
  }
  const wxDataViewItem item = ItemOf(static_cast<std::size_t>(line));
  Select(item);
  SetCurrentItem(item);
  EnsureVisible(item);
}

// Checks the line again because a deferred click may arrive after the lines have changed. The
// stored check stays as it is until the owner calls SetLines.
void CCheckTree::ToggleLine(int line) {
  if (!m_model->HasCheck(line)) return;
  wxCommandEvent event(wxEVT_CHECKLISTBOX, GetId());
  event.SetEventObject(this);
  event.SetInt(line);
  ProcessWindowEvent(event);
}

}  // namespace qvx
