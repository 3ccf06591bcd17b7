// CCheckList: the check list of the settings pages and the web-user dialogs, a list of texts
// each with a check box: ticked, unticked or, in the three-state style, indeterminate; items
// disabled one by one; texts shown up to their first 1,000 characters. The toolkit's own list
// (GTK's tree view), so screen readers read the texts and, for two states, the ticks. A click on
// a check box and Space on the selected item advance its check (unticked, ticked, and then
// indeterminate in the three-state style) and tell the owner with wxEVT_CHECKLISTBOX (the
// event's int is the item). A double click or Enter sends wxEVT_DATAVIEW_ITEM_ACTIVATED, a new
// selection wxEVT_DATAVIEW_SELECTION_CHANGED, as the toolkit's list does. UI thread only.
#pragma once

#include <wx/checkbox.h>
#include <wx/dataview.h>

#include <cstdint>
#include <string>

namespace qvx {

class CCheckList : public wxDataViewCtrl {
 public:
  enum class Style { TwoState, ThreeState };

  // name is what screen readers call the list (its label's text without the colon).
  CCheckList(wxWindow* parent, const wxString& name, Style style = Style::TwoState);
  ~CCheckList() override;

  // Adds an item at the end; its position.
  int Append(const wxString& text, wxCheckBoxState check = wxCHK_UNCHECKED, bool enabled = true,
             std::uintptr_t data = 0);
  void Delete(int item);
  void Clear();
  int GetCount() const;

  // The full text, as appended.
  wxString GetItemText(int item) const;
  std::uintptr_t GetItemData(int item) const;
  void SetItemData(int item, std::uintptr_t data);
  wxCheckBoxState GetCheck(int item) const;
  bool IsChecked(int item) const { return GetCheck(item) == wxCHK_CHECKED; }
  // Sets the check without telling the owner (the owner's own change).
  void SetCheck(int item, wxCheckBoxState check);
  void EnableItem(int item, bool enable);
  bool IsItemEnabled(int item) const;

  // The selected item, or wxNOT_FOUND.
  int GetSelectedItem() const;
  void SelectItem(int item);

  // Advances an enabled item's check and tells the owner, as a click on its box does.
  void ToggleItem(int item);

  // Whether the check boxes are drawn: a list whose items have no checks (a plain choice of
  // texts) hides them.
  void ShowChecks(bool show);

 private:
  class Model;
  class ThreeStateRenderer;

  void Notify(int item);

  Model* m_model;  // owned through the control's reference
};

}  // namespace qvx
