// The page framework of the settings sheets and wizards: CSheetPage, one page that fills its
// controls from its own values and checks and stores them, and CPageSheet, the dialog that shows
// the same pages as tabs (OK, Cancel, Help), as a wizard (Back, Next, Finish, Cancel) or, for
// one page, without tabs (OK, Cancel, Help; CPageDlg).
// UI thread only.
//
// The page being left is checked and stored on a tab change, Next, OK and Finish; a failed
// check keeps it (the page shows its message and puts the focus on the control at fault). Back
// stores it in going-back mode, and the page decides whether to check then. Cancel stores
// nothing. A page is filled from its values each time it is shown, so a page shown again shows
// what was stored when it was left. F1 and Help open the active page's help topic.
#pragma once

#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/panel.h>

#include <string>
#include <vector>

class wxButton;

namespace qvx {

class CPageSheet;

// Why the page is being left.
enum class PageLeave {
  Forward,  // a tab change, Next, OK or Finish
  Back,     // the wizard's Back
};

// The wizard's buttons a page asks for when it becomes active (CPageSheet::SetWizardButtons).
enum WizardButtons : int {
  kWizardBack = 1,
  kWizardNext = 2,
  kWizardFinish = 4,
};

class CSheetPage : public wxPanel {
 public:
  // A page of sheet: made as a child of sheet.PageParent(), then handed to sheet.AddPage.
  CSheetPage(CPageSheet& sheet, const wxString& title);
  // A page of another host (the Options tree): made as a child of the window that host gives.
  CSheetPage(wxWindow* parent, const wxString& title);

  const wxString& GetPageTitle() const { return m_title; }
  // Fills the controls from the page's values.
  virtual void FillControls() = 0;
  // Checks the controls (as the page decides for leave) and stores them into the page's values;
  // false keeps the page, after the page has shown its message and set the focus.
  virtual bool StoreValues(PageLeave leave) = 0;
  // The help topic of the page, a page of the help folder with an anchor or without.
  virtual std::string HelpTopic() const = 0;
  // Called each time the page becomes active (in a sheet after FillControls, with the focus on
  // the page's first control); wizard pages set the buttons here, and a page may move the focus.
  virtual void OnSetActive() {}

 protected:
  // In a wizard sheet: the buttons the page allows (CPageSheet::SetWizardButtons); nothing in
  // other hosts.
  void SetWizardButtons(int buttons);

 private:
  friend class CPageSheet;
  CPageSheet* m_sheet = nullptr;  // the sheet holding the page, or none
  wxString m_title;
};

class CPageSheet : public wxDialog {
 public:
  enum class Mode { Tabs, Wizard, Single };

  CPageSheet(wxWindow* parent, const wxString& title, Mode mode);

  Mode GetMode() const { return m_mode; }
  // The parent of the pages.
  wxWindow* PageParent() { return m_book; }
  // Adds a page made with PageParent() as its parent; the sheet owns it and takes its wizard
  // buttons.
  void AddPage(CSheetPage* page);
  // Shows the first page; wxID_OK when the sheet ended with OK or Finish, else wxID_CANCEL.
  int ShowModal() override;
  // Wizard mode: the buttons the active page allows (kWizardBack | kWizardNext, ...). Next and
  // Finish share one place: Finish shows in place of Next when asked for.
  void SetWizardButtons(int buttons);

  // The buttons' actions, as a click runs them (tests reach them here too).
  void GoNext();
  void GoBack();
  void Finish();  // OK in tab mode
  void Cancel();
  void ShowHelp();

  int ActivePageIndex() const { return m_active; }
  // The index of the page titled title, or -1.
  int FindPage(const wxString& title) const;
  CSheetPage* ActivePage() const;
  // Tab mode: selects another page as a click on its tab does (the page left is checked).
  void SelectTab(int index);

 private:
  bool LeaveActivePage(PageLeave leave);
  void ActivatePage(int index);

  Mode m_mode;
  wxBookCtrlBase* m_book = nullptr;
  std::vector<CSheetPage*> m_pages;
  int m_active = -1;
  bool m_changing = false;  // a page change that the sheet itself makes
  wxButton* m_back = nullptr;
  wxButton* m_next = nullptr;
  wxButton* m_finish = nullptr;
};

}  // namespace qvx
