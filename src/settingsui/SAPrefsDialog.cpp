/*
 * Collects the entries in a list first and turns them into tree nodes once, when the dialog opens.
 * Entry numbers follow the order of adding, while book indexes follow the tree depth first;
 * m_byBookIndex leads from the second to the first and Entry::bookIndex leads back. A selection
 * goes through EntryShownAt, which finds the entry with a page, to PageShown, which makes and
 * fills that page on first sight. Ok later visits just the pages that were made.
 */
#include "settingsui/SAPrefsDialog.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/treebook.h>
#include <wx/treectrl.h>

#include <algorithm>

#include "settingsui/HelpKey.h"
#include "settingsui/PageSheet.h"

namespace qvx {

CSAPrefsDialog::CSAPrefsDialog(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  m_book = new wxTreebook(this, wxID_ANY);
  m_book->GetTreeCtrl()->SetName("Options tree");
  // A click in the tree shows the entry's page; nothing is checked on the way. (A book inside a
  // page sends its own changes up through this one.)
  m_book->Bind(wxEVT_TREEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
    if (event.GetEventObject() == m_book) PageShown();
  });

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
  add(wxID_OK, "OK")->SetDefault();
  add(wxID_CANCEL, "Cancel");
  add(wxID_HELP, "Help");
  sizer->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, border));
  SetSizer(sizer);

  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Ok(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { ShowHelp(); }, wxID_HELP);
  // The window manager's close button and Escape cancel too.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
  BindHelpKey(*this, [this] { return ShownPage() != nullptr ? ShownPage()->HelpTopic() : ""; });
}

int CSAPrefsDialog::AddPage(const wxString& title, PageMaker makePage, int parent, bool select) {
  const int entry = static_cast<int>(m_entries.size());
  Entry added;
  added.title = title;
  added.makePage = std::move(makePage);
  // A parent has to be an earlier entry; any other number makes the entry top-level. So links
  // cannot form a loop and the recursion in InsertEntry ends.
  added.parent = parent >= 0 && parent < entry ? parent : kNoEntry;
  // Done before push_back, which may move the entries in memory, so no reference into the list is
  // held while it grows.
  if (added.parent != kNoEntry) At(added.parent).children.push_back(entry);
  m_entries.push_back(std::move(added));
  // The first entry is the default, and the last one added with select wins.
  if (select || m_selected == kNoEntry) m_selected = entry;
  return entry;
}

// Adds an entry and then everything below it. With entries 0 and 1 at top level and 2 below 0, the
// book indexes become 0, 2 and 1, and m_byBookIndex holds {0, 2, 1}.
void CSAPrefsDialog::InsertEntry(int entry, int& bookIndex) {
  Entry& e = At(entry);
  if (e.makePage) {
    // The holder is an empty panel that stands in the book until PageShown puts the real page into
    // it. A group hands the book a null window instead.
    e.holder = new wxPanel(m_book, wxID_ANY);
    e.holder->SetSizer(new wxBoxSizer(wxVERTICAL));
  }
  // Depth first, each entry after its parent's earlier children: its place is the next one.
  if (e.parent == kNoEntry) {
    m_book->AddPage(e.holder, e.title);
  } else {
    m_book->InsertSubPage(static_cast<std::size_t>(At(e.parent).bookIndex), e.holder, e.title);
  }
  // Set before the children are added, since each child looks up its parent's index to find its
  // place.
  e.bookIndex = bookIndex++;
  m_byBookIndex.push_back(entry);
  for (int child : e.children) InsertEntry(child, bookIndex);
}

void CSAPrefsDialog::BuildTree() {
  // A second ShowModal must not add the nodes again.
  if (m_built) return;
  m_built = true;
  int bookIndex = 0;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].parent == kNoEntry) InsertEntry(static_cast<int>(i), bookIndex);
  }
  for (const Entry& e : m_entries) {
    if (!e.children.empty()) m_book->ExpandNode(static_cast<std::size_t>(e.bookIndex));
  }
}

int CSAPrefsDialog::ShowModal() {
  BuildTree();
  GetSizer()->SetSizeHints(this);
  const wxSize least = FromDIP(wxSize(640, 460));
  SetSize(wxSize(std::max(GetSize().x, least.x), std::max(GetSize().y, least.y)));
  // Selected before centring, because making the first page can still enlarge the dialog.
  if (m_selected != kNoEntry) SelectEntry(m_selected);
  CentreOnParent();
  return wxDialog::ShowModal();
}

// Walks forward from the selected node to the first one with a holder. Children directly follow
// their parent in this order, so a group at place 0 with a page at place 1 gives the entry at
// place 1.
int CSAPrefsDialog::EntryShownAt(int bookIndex) const {
  if (bookIndex < 0) return kNoEntry;
  for (std::size_t i = static_cast<std::size_t>(bookIndex); i < m_byBookIndex.size(); ++i) {
    if (At(m_byBookIndex[i]).holder != nullptr) return m_byBookIndex[i];
  }
  return kNoEntry;
}

int CSAPrefsDialog::ShownEntry() const {
  return m_built ? EntryShownAt(m_book->GetSelection()) : kNoEntry;
}

CSheetPage* CSAPrefsDialog::ShownPage() const {
  const int entry = ShownEntry();
  return entry == kNoEntry ? nullptr : At(entry).page;
}

CSheetPage* CSAPrefsDialog::CreatedPage(int entry) const {
  return IsEntry(entry) ? At(entry).page : nullptr;
}

void CSAPrefsDialog::PageShown() {
  const int entry = ShownEntry();
  if (entry == kNoEntry) return;
  Entry& e = At(entry);
  if (e.page == nullptr) {
    e.page = e.makePage(e.holder);
    e.holder->GetSizer()->Add(e.page, wxSizerFlags(1).Expand().Border(wxLEFT, FromDIP(8)));
    // Runs once for each page, unlike in CPageSheet, so coming back to an entry does not overwrite
    // what was typed.
    e.page->FillControls();
    // A page larger than the room it has grows the dialog.
    m_book->InvalidateBestSize();
    const wxSize fit = GetSizer()->ComputeFittingWindowSize(this);
    if (fit.x > GetSize().x || fit.y > GetSize().y) {
      SetSize(wxSize(std::max(fit.x, GetSize().x), std::max(fit.y, GetSize().y)));
    }
    // Needed when the dialog did not grow, as then no size event would place the new page in its
    // holder.
    e.holder->Layout();
  }
  e.page->OnSetActive();
}

void CSAPrefsDialog::SelectEntry(int entry) {
  if (!m_built || !IsEntry(entry)) return;
  // ChangeSelection sends no event, so PageShown has to be called by hand.
  m_book->ChangeSelection(static_cast<std::size_t>(At(entry).bookIndex));
  PageShown();
}

void CSAPrefsDialog::Ok() {
  for (int entry : m_byBookIndex) {
    const Entry& e = At(entry);
    if (e.page == nullptr) continue;
    // The page is shown while it checks, so its message stands over it and the focus it sets
    // lands on a visible control; pages that pass are never drawn in between.
    if (ShownEntry() != entry) m_book->ChangeSelection(static_cast<std::size_t>(e.bookIndex));
    // Pages earlier in the tree have already stored their values when a later one refuses; they
    // store again at the next OK.
    if (!e.page->StoreValues(PageLeave::Forward)) return;
  }
  if (IsModal()) EndModal(wxID_OK);
}

void CSAPrefsDialog::Cancel() {
  if (IsModal()) EndModal(wxID_CANCEL);
}

void CSAPrefsDialog::ShowHelp() {
  if (CSheetPage* page = ShownPage()) ShowHelpTopic(page->HelpTopic());
}

}  // namespace qvx
