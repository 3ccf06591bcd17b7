/*
 * Moves a set of pages through one cycle: the active page is asked to store its values, then the
 * next one is made active, filled, given the focus and told so. Tab clicks, Next, Back, OK and
 * Finish all go through LeaveActivePage, and a false result stops the move. m_active is the page
 * the sheet regards as current and can differ for a moment from the book's selection, while
 * m_changing makes the notebook handlers ignore changes the sheet makes itself. Pages are added
 * before ShowModal, which activates page 0.
 */
#include "settingsui/PageSheet.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/control.h>
#include <wx/notebook.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>

#include "settingsui/HelpKey.h"

namespace qvx {

CSheetPage::CSheetPage(CPageSheet& sheet, const wxString& title)
    : wxPanel(sheet.PageParent(), wxID_ANY), m_sheet(&sheet), m_title(title) {}

// Such a page has no sheet unless AddPage sets one, so SetWizardButtons does nothing until then.
CSheetPage::CSheetPage(wxWindow* parent, const wxString& title)
    : wxPanel(parent, wxID_ANY), m_title(title) {}

void CSheetPage::SetWizardButtons(int buttons) {
  if (m_sheet != nullptr) m_sheet->SetWizardButtons(buttons);
}

CPageSheet::CPageSheet(wxWindow* parent, const wxString& title, Mode mode)
    : wxDialog(parent, wxID_ANY, title), m_mode(mode) {
  if (mode == Mode::Tabs) {
    auto* notebook = new wxNotebook(this, wxID_ANY);
    // A click on a tab leaves the active page first; a failed check keeps it.
    notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& event) {
      // m_active stays -1 until ShowModal, so a selection the notebook makes while pages are added
      // asks no page to store.
      if (m_changing || m_active < 0) return;
      if (LeaveActivePage(PageLeave::Forward)) return;
      event.Veto();
      // GTK's notebook may switch its page all the same: the page that refused is shown again,
      // with the focus where its refusal put it.
      wxWindow* focus = wxWindow::FindFocus();
      // Put off until the current event is done, because the notebook can still switch after this
      // handler returns. If it obeyed the veto, nothing is left to do.
      CallAfter([this, focus] {
        if (m_book->GetSelection() == m_active) return;
        m_changing = true;
        m_book->ChangeSelection(static_cast<std::size_t>(m_active));
        m_changing = false;
        if (focus != nullptr && ActivePage()->IsDescendant(focus)) focus->SetFocus();
      });
    });
    notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
      if (m_changing || m_active < 0) return;
      // The page being left has already stored its values in the changing handler, so only the new
      // one needs work.
      ActivatePage(event.GetSelection());
    });
    m_book = notebook;
  } else {
    m_book = new wxSimplebook(this, wxID_ANY);
  }
  const int border = FromDIP(8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_book, wxSizerFlags(1).Expand().Border(wxALL, border));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  const auto add = [&](wxWindowID id, const wxString& label) {
    auto* button = new wxButton(this, id, label);
    buttons->Add(button, wxSizerFlags().Border(wxLEFT, border));
    return button;
  };
  if (mode != Mode::Wizard) {
    add(wxID_OK, "OK")->SetDefault();
    add(wxID_CANCEL, "Cancel");
    add(wxID_HELP, "Help");
  } else {
    m_back = add(wxID_BACKWARD, "< &Back");
    m_next = add(wxID_FORWARD, "&Next >");
    m_finish = add(wxID_APPLY, "&Finish");
    add(wxID_CANCEL, "Cancel");
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { GoBack(); }, wxID_BACKWARD);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { GoNext(); }, wxID_FORWARD);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(); }, wxID_APPLY);
  }
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { ShowHelp(); }, wxID_HELP);
  // The window manager's close button and Escape cancel too.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
  BindHelpKey(*this, [this] { return ActivePage() != nullptr ? ActivePage()->HelpTopic() : ""; });
  sizer->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, border));
  SetSizer(sizer);
}

// Index i must mean the same page in m_pages and in the book, since ActivatePage and the tab
// handlers use one number for both.
void CPageSheet::AddPage(CSheetPage* page) {
  m_changing = true;
  // A tab shows its title as written ("Date & Time"), not as a mnemonic.
  m_book->AddPage(page, wxControl::EscapeMnemonics(page->GetPageTitle()), false);
  m_changing = false;
  m_pages.push_back(page);
  page->m_sheet = this;
}

int CPageSheet::ShowModal() {
  if (m_mode == Mode::Tabs) {
    // Wide enough for every tab's title, so the tab strip does not scroll.
    int tabs = 0;
    // Each tab counts its text width plus 48 DIP for the space around it: three titles of 60
    // pixels at 100% scale need 3 * (60 + 48) = 324 pixels.
    for (const CSheetPage* page : m_pages) {
      tabs += m_book->GetTextExtent(page->GetPageTitle()).x + FromDIP(48);
    }
    m_book->SetMinSize(wxSize(std::max(tabs, m_book->GetMinSize().x), m_book->GetMinSize().y));
  }
  // The size hints come after the minimum width above, which they take in, and centring comes last
  // because it needs the final size.
  GetSizer()->SetSizeHints(this);
  CentreOnParent();
  if (!m_pages.empty()) ActivatePage(0);
  return wxDialog::ShowModal();
}

CSheetPage* CPageSheet::ActivePage() const {
  return m_active >= 0 ? m_pages[static_cast<std::size_t>(m_active)] : nullptr;
}

// The buttons are a bit mask: kWizardBack | kWizardFinish is 5, which enables Back, hides Next and
// makes a visible Finish the default. The new layout is needed because Finish takes the place of
// Next.
void CPageSheet::SetWizardButtons(int buttons) {
  if (m_mode != Mode::Wizard) return;
  const bool finish = (buttons & kWizardFinish) != 0;
  m_back->Enable((buttons & kWizardBack) != 0);
  m_next->Enable((buttons & kWizardNext) != 0);
  m_next->Show(!finish);
  m_finish->Show(finish);
  (finish ? m_finish : m_next)->SetDefault();
  Layout();
}

// With no active page there is nothing to store, so leaving succeeds.
bool CPageSheet::LeaveActivePage(PageLeave leave) {
  CSheetPage* page = ActivePage();
  return page == nullptr || page->StoreValues(leave);
}

void CPageSheet::ActivatePage(int index) {
  // Set before the book moves, so the deferred step after a refused tab change compares with the
  // new page. After a tab click the book already shows this page and the change below is skipped.
  m_active = index;
  if (m_book->GetSelection() != index) {
    m_changing = true;
    m_book->ChangeSelection(static_cast<std::size_t>(index));
    m_changing = false;
  }
  CSheetPage* page = ActivePage();
  page->FillControls();
  // A page without a help topic offers no Help.
  if (wxWindow* help = FindWindow(wxID_HELP)) {
    help->Show(!page->HelpTopic().empty());
    Layout();
  }
  // Keys go to the page's first control, unless the page puts the focus elsewhere.
  page->SetFocus();
  page->OnSetActive();
}

void CPageSheet::GoNext() {
  // The button's state is tested here as well, because a direct call does not pass through the
  // button and could otherwise skip a page that does not allow Next.
  if (m_mode != Mode::Wizard || !m_next->IsShown() || !m_next->IsEnabled()) return;
  if (m_active + 1 >= static_cast<int>(m_pages.size())) return;
  if (!LeaveActivePage(PageLeave::Forward)) return;
  ActivatePage(m_active + 1);
}

void CPageSheet::GoBack() {
  if (m_mode != Mode::Wizard || !m_back->IsEnabled() || m_active <= 0) return;
  if (!LeaveActivePage(PageLeave::Back)) return;
  ActivatePage(m_active - 1);
}

void CPageSheet::Finish() {
  if (m_mode == Mode::Wizard && (!m_finish->IsShown() || !m_finish->IsEnabled())) return;
  // Storing the active page is enough: the others stored their values when they were left, or were
  // never shown.
  if (!LeaveActivePage(PageLeave::Forward)) return;
  if (IsModal()) EndModal(wxID_OK);
}

void CPageSheet::Cancel() {
  if (IsModal()) EndModal(wxID_CANCEL);
}

void CPageSheet::ShowHelp() {
  CSheetPage* page = ActivePage();
  if (page != nullptr && !page->HelpTopic().empty()) ShowHelpTopic(page->HelpTopic());
}

int CPageSheet::FindPage(const wxString& title) const {
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    if (m_pages[i]->GetPageTitle() == title) return static_cast<int>(i);
  }
  return -1;
}

void CPageSheet::SelectTab(int index) {
  if (m_mode != Mode::Tabs) return;
  // SetSelection sends the page-changing events, which ChangeSelection would not, so the active
  // page can refuse here too.
  m_book->SetSelection(static_cast<std::size_t>(index));
}

}  // namespace qvx
