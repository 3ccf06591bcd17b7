// CCheckTree: the tree of the settings pages whose lines may carry check boxes (unticked, ticked
// or partly ticked), drawn by the toolkit's check-icon-text renderer; a line without a check
// shows its text only. It shows a model's tree lines (text, check, level) as they are; the
// owner decides what a toggle does. A click on a check box and Space on the selected line send
// wxEVT_CHECKLISTBOX (the event's int is the line); Ctrl+Up and Ctrl+Down send wxEVT_MENU with
// the "Move Up" and "Move Down" commands; a double click or Enter sends
// wxEVT_DATAVIEW_ITEM_ACTIVATED and a new selection wxEVT_DATAVIEW_SELECTION_CHANGED, as the
// toolkit's tree does. UI thread only.
#pragma once

#include <wx/dataview.h>

#include <vector>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CCheckTree : public wxDataViewCtrl {
 public:
  // name is what screen readers call the tree (its label's text without the colon).
  CCheckTree(wxWindow* parent, const wxString& name);
  ~CCheckTree() override;

  // Shows the lines: only the changed checks are redrawn when the texts and levels stay, else
  // the tree is rebuilt and every branch expanded.
  void SetLines(const std::vector<ControlLine>& lines);
  int GetCount() const;
  // The lines as last shown.
  const std::vector<ControlLine>& GetLines() const;
  // The selected line, or wxNOT_FOUND.
  int GetSelectedLine() const;
  void SelectLine(int line);
  // Toggles a line that has a check box, as a click on the box does.
  void ToggleLine(int line);

 private:
  class Model;
  class Renderer;

  Model* m_model;  // owned through the control's reference
};

}  // namespace qvx
