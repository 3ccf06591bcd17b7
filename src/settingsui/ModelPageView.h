// CModelPageView: the thin window of a settings page model. It makes one widget per control of
// the model, in the model's row order and in sizers, hands every input to the model and then
// redraws every widget from the model's state; the page's rules all live in the model. Shown in
// the hosts of the settings pages (the Options tree, CPageDlg) through the CSheetPage interface.
// UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "settingsui/PageSheet.h"
#include "settingsui/model/PageModel.h"

class wxBoxSizer;
class wxStaticText;

namespace qvx {

// The value of a date or time picker as the models hold it ("YYYY-MM-DD", "HH:MM:SS"); empty
// for other windows.
std::string PickerValue(const wxWindow* window);
// Puts a model's value into a date or time picker, without its change event; false for other
// windows and for a value the picker cannot hold.
bool PickValue(wxWindow* window, const std::string& value);

class CModelPageView : public CSheetPage {
 public:
  // model and host must outlive the view; host shows the page's refusals.
  CModelPageView(wxWindow* parent, const wxString& title, CPageModel& model, IPageHost& host);

  // In a sheet that follows the profile pages' rules: the page loads from its members each time
  // it is shown (and is loaded at once). In a wizard, wizardButtons gives the buttons the page
  // asks for (CSheetModel's), set when it becomes active and again after each input, as some
  // pages' buttons follow their entries; null outside a wizard.
  void FollowSheet(bool reloadOnShow, std::function<int()> wizardButtons);

  // Loads the model (once, unless the sheet reloads it: a page keeps what was typed while the
  // dialog is open) and draws it.
  void FillControls() override;
  // Saves the model; a refusal is shown with a warning icon, and its control gets the focus with
  // its text selected.
  bool StoreValues(PageLeave leave) override;
  std::string HelpTopic() const override { return m_model.HelpTopic(); }
  // Each showing: the wizard buttons, and the model brings lines that depend on other pages up
  // to date.
  void OnSetActive() override;

  CPageModel& Model() { return m_model; }
  // The widget of the model's control id, or null.
  wxWindow* Widget(int id) const;
  // Draws every widget from the model's state.
  void Redraw();

 private:
  struct Widgets {
    wxWindow* window = nullptr;
    wxStaticText* label = nullptr;  // the text before an edit, list or drop list
    std::string text;               // a text control's text as last drawn
    std::string caption;            // the control's label as last drawn
  };

  void Build();
  wxWindow* MakeWidget(const ControlState& control);
  void BindInput(const ControlState& control, wxWindow* window);
  void PopUpMenu(int id);
  // Runs one input on the model and redraws.
  template <class Input>
  void Act(Input input);
  void RedrawControl(const ControlState& control, Widgets& widgets);
  // Lays the rows out again after some were shown, hidden or re-worded.
  void FitRows();

  CPageModel& m_model;
  IPageHost& m_host;
  std::map<int, Widgets> m_widgets;
  std::vector<wxBoxSizer*> m_rows;  // the rows of controls side by side, owned by the sizers
  bool m_loaded = false;
  bool m_reloadOnShow = false;
  std::function<int()> m_wizardButtons;
  int m_lastRadioGroup = -1;  // while building: the group of the radio made last
  bool m_redrawing = false;  // the view's own widget changes tell the model nothing
};

}  // namespace qvx
