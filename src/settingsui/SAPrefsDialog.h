// CSAPrefsDialog: the Options dialog's host: a tree of entries beside the page of the selected
// entry, with OK, Cancel and Help. An entry either has a page, made when the entry is first
// shown, or is a group entry that shows its first child's page. UI thread only.
//
// Switching entries checks nothing: every page keeps what was typed into it. OK checks and
// stores every page made so far, in tree order; the first that refuses is shown (with its
// message and the focus on its control) and the dialog stays open, otherwise it ends with OK.
// A page never shown was never filled, so its values stay as its owner put them in. Cancel
// stores nothing. Help and F1 open the shown page's help topic.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <vector>

class wxPanel;
class wxTreebook;

namespace qvx {

class CSheetPage;

class CSAPrefsDialog : public wxDialog {
 public:
  // Makes an entry's page as a child of parent (the dialog owns it).
  using PageMaker = std::function<CSheetPage*(wxWindow* parent)>;
  // The parent of a top-level entry.
  static constexpr int kNoEntry = -1;

  CSAPrefsDialog(wxWindow* parent, const wxString& title);

  // Adds an entry titled title below parent (an entry returned before, or kNoEntry) and returns
  // it. makePage makes its page; none makes a group entry. select: the entry shown when the
  // dialog opens (else the first entry). Entries are added before ShowModal.
  int AddPage(const wxString& title, PageMaker makePage, int parent = kNoEntry,
              bool select = false);
  // wxID_OK after OK, else wxID_CANCEL.
  int ShowModal() override;

  // The buttons' actions, as a click runs them (tests reach them here too).
  void Ok();
  void Cancel();
  void ShowHelp();
  // Shows an entry as a click on it in the tree does (a group entry shows its first child).
  void SelectEntry(int entry);
  // The entry whose page is shown (a group's first child when the group is selected), or
  // kNoEntry; its page, or none.
  int ShownEntry() const;
  CSheetPage* ShownPage() const;
  // The entry's page once it was made, else none.
  CSheetPage* CreatedPage(int entry) const;

 private:
  struct Entry {
    wxString title;
    PageMaker makePage;
    int parent = kNoEntry;
    std::vector<int> children;
    int bookIndex = -1;          // its place in the tree, depth first
    wxPanel* holder = nullptr;   // where its page goes; none for a group
    CSheetPage* page = nullptr;  // made on first show
  };

  bool IsEntry(int entry) const { return entry >= 0 && entry < static_cast<int>(m_entries.size()); }
  Entry& At(int entry) { return m_entries[static_cast<std::size_t>(entry)]; }
  const Entry& At(int entry) const { return m_entries[static_cast<std::size_t>(entry)]; }
  void BuildTree();
  void InsertEntry(int entry, int& bookIndex);
  // The entry with a page that shows for the tree's selection at bookIndex.
  int EntryShownAt(int bookIndex) const;
  // Makes the shown entry's page when it is shown for the first time.
  void PageShown();

  wxTreebook* m_book = nullptr;
  std::vector<Entry> m_entries;
  std::vector<int> m_byBookIndex;  // entry of each tree position
  int m_selected = kNoEntry;
  bool m_built = false;
};

}  // namespace qvx
