/*
 * Keeps a tree of topics and a list of figures in step for one page of a report. UpdatePageInfo
 * stores the wanted page and, if the panes no longer match it, has FillPageInfoTree rebuild the
 * tree, which restores expansion and selection and ends in FillPageInfoList. A selection by the
 * user goes straight to FillPageInfoList, which remembers the chosen kind and engine so that the
 * choice carries over to the next page. m_entries maps tree items to kinds and must be emptied and
 * refilled together with the tree. Column widths are remembered per list layout and pass through
 * LoadLayout and SaveLayout.
 */
#include "ReportViewer/gui/PageInfoBar.h"

#include <wx/config.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

#include <algorithm>

#include "ReportViewer/core/PageInfo.h"
#include "ReportViewer/core/ReportData.h"
#include "ReportViewer/core/ViewerRules.h"

namespace qvx::viewer {

namespace {
// Saved column widths per layout, at most this many.
constexpr int kMaxSavedColumns = 10;

// The tree's items in the order they were added: wx's own store sorts containers first, which
// would put "Referrers" above "Summary".
class CInsertionOrderStore : public wxDataViewTreeStore {
 public:
  bool HasDefaultCompare() const override { return false; }
};

}  // namespace

CPageInfoBar::CPageInfoBar(wxWindow* parent)
    : wxPanel(parent, wxID_ANY), m_treeWidth(kDefaultContentsTreeWidth) {
  SetName("Page Information");
  m_splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxSP_LIVE_UPDATE | wxSP_3DSASH);
  m_splitter->SetMinimumPaneSize(FromDIP(40));
  m_tree = new wxDataViewTreeCtrl(m_splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxDV_SINGLE | wxDV_NO_HEADER);
  m_tree->SetName("Contents");
  // The control takes its own reference to the store, so DecRef gives up the one from new; without
  // it the store would leak. The store has to be in place before items are added, because they
  // live in it.
  auto* store = new CInsertionOrderStore;
  m_tree->AssociateModel(store);
  store->DecRef();
  m_list = new wxDataViewListCtrl(m_splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxDV_SINGLE | wxDV_ROW_LINES);
  m_list->SetName("Figures");
  m_splitter->SplitVertically(m_tree, m_list, FromDIP(m_treeWidth));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_splitter, wxSizerFlags(1).Expand());
  SetSizer(sizer);

  // m_suppress keeps the handler out while FillPageInfoTree deletes or selects items, when
  // m_entries may not match the tree. The stale test skips a refill when the selection is what the
  // list already shows.
  m_tree->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) {
    if (!m_suppress && IsPageInfoStale()) FillPageInfoList();
  });
  m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& event) {
    const int row = m_list->ItemToRow(event.GetItem());
    if (row != wxNOT_FOUND) ActivateRow(row);
  });
}

CPageInfoBar::~CPageInfoBar() = default;

// Reports are compared by address and the pointer is kept without ownership: later selections read
// through it, so the report must live until another call replaces it. Without a report the key is
// dropped, which leads to an empty tree.
void CPageInfoBar::UpdatePageInfo(const CReportData* report, const std::string& key) {
  const bool otherReport = report != m_report;
  m_report = report;
  m_currentKey = report != nullptr ? key : std::string();
  if (otherReport || IsPageInfoStale()) FillPageInfoTree();
}

const CPageInfoBar::TreeEntry* CPageInfoBar::SelectedEntry() const {
  const wxDataViewItem selected = m_tree->GetSelection();
  if (!selected.IsOk()) return nullptr;
  for (const TreeEntry& entry : m_entries) {
    if (entry.item == selected) return &entry;
  }
  return nullptr;
}

// Compares what is wanted and selected now with what the list was last filled for. With nothing
// selected, a remembered kind still counts as stale, so the next update tries to select it again.
// Engine items share one kind, so only their names tell them apart.
bool CPageInfoBar::IsPageInfoStale() const {
  if (m_currentKey != m_pageKey) return true;
  const TreeEntry* selected = SelectedEntry();
  if (selected == nullptr) return m_selectedKind != kInfoNone;
  if (selected->kind != m_selectedKind) return true;
  return selected->kind == kInfoEngine && EngineNameOfItem(selected->text) != m_engineName;
}

// Runs in a fixed order: save expansion, delete, add, restore expansion, restore selection, fill
// the list. Both ways out must thaw the tree and end in FillPageInfoList, or the list would keep
// figures of the previous page.
void CPageInfoBar::FillPageInfoTree() {
  m_pageKey.clear();
  m_tree->Freeze();
  if (!m_entries.empty()) {
    // Expansion is read from the tree itself, before the items go, so changes by the user and by
    // SetKindExpanded are both caught. It is stored by kind because the items do not survive the
    // rebuild.
    for (const TreeEntry& entry : m_entries) {
      if (m_tree->IsContainer(entry.item))
        m_expandedKinds[entry.kind] = m_tree->IsExpanded(entry.item);
    }
    m_suppress = true;
    m_tree->DeleteAllItems();
    m_entries.clear();
    m_suppress = false;
  }
  if (m_currentKey.empty() || m_report == nullptr) {
    m_tree->Thaw();
    FillPageInfoList();
    return;
  }
  m_pageKey = m_currentKey;
  const std::vector<PageInfoTreeItem> items = PageInfoTree(*m_report, m_pageKey);
  std::vector<wxDataViewItem> parents;  // the last item of each depth
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PageInfoTreeItem& item = items[i];
    // Cutting the path to the item's depth leaves its parent last. For depths 0, 1, 1, 0 the
    // second and third items both find the first as parent, and the fourth finds an empty path and
    // goes to the root. Depths must not be negative, and a child must directly follow its parent's
    // subtree.
    parents.resize(static_cast<std::size_t>(item.depth));
    const wxDataViewItem parent = parents.empty() ? wxDataViewItem() : parents.back();
    // Referrers and Search Engines hold items; the others are leaves.
    const bool container = item.kind == kInfoReferrers || item.kind == kInfoSearchEngines;
    const wxString text = wxString::FromUTF8(item.text);
    const wxDataViewItem added =
        container ? m_tree->AppendContainer(parent, text) : m_tree->AppendItem(parent, text);
    m_entries.push_back({added, item.kind, item.text});
    parents.push_back(added);
  }
  for (const TreeEntry& entry : m_entries) {
    // Kinds with no remembered state stay as the control created them.
    const auto expanded = m_expandedKinds.find(entry.kind);
    if (expanded == m_expandedKinds.end() || !m_tree->IsContainer(entry.item)) continue;
    if (expanded->second) {
      m_tree->Expand(entry.item);
    } else {
      m_tree->Collapse(entry.item);
    }
  }
  m_tree->Thaw();
  if (m_selectedKind != kInfoNone) {
    // The copy has the order of m_entries, so the index found is valid for both. If the new page
    // lacks the remembered item, nothing is selected, but m_selectedKind stays for a later page.
    std::vector<PageInfoTreeItem> kinds;
    for (const TreeEntry& entry : m_entries) kinds.push_back({0, entry.kind, entry.text});
    const std::ptrdiff_t found = FindPageInfoItem(kinds, m_selectedKind, m_engineName);
    if (found >= 0) {
      m_suppress = true;
      m_tree->Select(m_entries[static_cast<std::size_t>(found)].item);
      m_suppress = false;
    }
  }
  FillPageInfoList();
}

// Must run before the columns are cleared, or widths dragged by the user are lost. A layout of -1
// means there are no columns to read.
void CPageInfoBar::TakeColumnWidths() {
  if (m_listLayout < 0) return;
  std::vector<int>& widths = m_widths[m_listLayout];
  widths.clear();
  for (unsigned i = 0; i < m_list->GetColumnCount(); ++i) {
    widths.push_back(m_list->GetColumn(i)->GetWidth());
  }
}

void CPageInfoBar::FillPageInfoList() {
  TakeColumnWidths();
  m_list->Freeze();
  m_list->DeleteAllItems();
  const TreeEntry* selected = SelectedEntry();
  // m_selectedKind and m_engineName are left alone here, so an empty page does not forget the
  // user's choice.
  if (selected == nullptr || m_report == nullptr) {
    m_list->ClearColumns();
    m_listLayout = -1;
    m_list->Thaw();
    return;
  }
  m_selectedKind = selected->kind;
  if (m_selectedKind == kInfoEngine) m_engineName = EngineNameOfItem(selected->text);
  const PageInfoListContents contents =
      PageInfoList(*m_report, m_pageKey, m_selectedKind, m_engineName);
  m_list->ClearColumns();
  m_listLayout = contents.layout;
  m_textColumn = contents.textColumn;
  // The layout indexes a two-element array, so it must be 0 or 1.
  std::vector<int>& widths = m_widths[m_listLayout];
  // Fewer than two remembered widths count as none and are replaced by defaults computed from the
  // list's present width.
  if (widths.size() < 2) {
    widths.clear();
    const int client = m_list->GetClientSize().GetWidth();
    for (int32_t width : DefaultListColumnWidths(m_listLayout, client > 0 ? client : 0)) {
      widths.push_back(width);
    }
  }
  // Columns beyond the remembered widths fall back to the width that comes with the contents.
  for (std::size_t i = 0; i < contents.columns.size(); ++i) {
    const int width = i < widths.size() ? widths[i] : FromDIP(contents.columns[i].width);
    m_list->AppendTextColumn(wxString::FromUTF8(contents.columns[i].title), wxDATAVIEW_CELL_INERT,
                             width, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
  }
  // A row needs exactly one cell per column, so the columns are appended first.
  for (const std::vector<std::string>& row : contents.rows) {
    wxVector<wxVariant> cells;
    for (const std::string& cell : row) cells.push_back(wxVariant(wxString::FromUTF8(cell)));
    m_list->AppendItem(cells);
  }
  m_list->Thaw();
}

// The address is read from the displayed cell, in the column named by the last fill. Kinds other
// than the three tested have no action, and neither does text that is not a web address.
void CPageInfoBar::ActivateRow(int row) {
  if (row < 0 || row >= m_list->GetItemCount() || m_textColumn >= m_list->GetColumnCount()) {
    return;
  }
  if (m_selectedKind != kInfoInternal && m_selectedKind != kInfoExternal &&
      m_selectedKind != kInfoNextPages) {
    return;
  }
  const std::string text =
      m_list->GetTextValue(static_cast<unsigned>(row), static_cast<unsigned>(m_textColumn))
          .utf8_string();
  if (IsWebAddress(text) && m_rowAction) m_rowAction(m_selectedKind, text);
}

std::vector<std::pair<int, std::string>> CPageInfoBar::TreeTexts() const {
  std::vector<std::pair<int, std::string>> texts;
  for (const TreeEntry& entry : m_entries) {
    int depth = 0;
    // Counts valid ancestors: a top-level item's parent is the invalid root, giving 0, and an item
    // inside a top-level container gives 1.
    for (wxDataViewItem parent = m_tree->GetStore()->GetParent(entry.item); parent.IsOk();
         parent = m_tree->GetStore()->GetParent(parent)) {
      ++depth;
    }
    texts.emplace_back(depth, m_tree->GetItemText(entry.item).utf8_string());
  }
  return texts;
}

std::vector<std::string> CPageInfoBar::ColumnTitles() const {
  std::vector<std::string> titles;
  for (unsigned i = 0; i < m_list->GetColumnCount(); ++i) {
    titles.push_back(m_list->GetColumn(i)->GetTitle().utf8_string());
  }
  return titles;
}

std::vector<std::vector<std::string>> CPageInfoBar::Rows() const {
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < m_list->GetItemCount(); ++row) {
    std::vector<std::string> cells;
    for (unsigned column = 0; column < m_list->GetColumnCount(); ++column) {
      cells.push_back(m_list->GetTextValue(static_cast<unsigned>(row), column).utf8_string());
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// Returns the first match in display order. The pointer is good only until FillPageInfoTree next
// clears m_entries.
const CPageInfoBar::TreeEntry* CPageInfoBar::FindEntry(int32_t kind) const {
  for (const TreeEntry& entry : m_entries) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

bool CPageInfoBar::SelectKind(int32_t kind) {
  const TreeEntry* entry = FindEntry(kind);
  if (entry == nullptr) return false;
  m_tree->Select(entry->item);
  // A selection made by the program sends no event.
  if (IsPageInfoStale()) FillPageInfoList();
  return true;
}

bool CPageInfoBar::IsKindExpanded(int32_t kind) const {
  const TreeEntry* entry = FindEntry(kind);
  return entry != nullptr && m_tree->IsExpanded(entry->item);
}

// Nothing is written to m_expandedKinds here; the next rebuild reads the state from the tree.
void CPageInfoBar::SetKindExpanded(int32_t kind, bool expanded) {
  const TreeEntry* entry = FindEntry(kind);
  if (entry == nullptr) return;
  if (expanded) {
    m_tree->Expand(entry->item);
  } else {
    m_tree->Collapse(entry->item);
  }
}

// Call it before the list is first filled: once a layout is shown, the next fill overwrites that
// layout's loaded widths with those on screen.
void CPageInfoBar::LoadLayout(wxConfigBase& config) {
  long width = config.ReadLong("ContentsTreeWidth", kDefaultContentsTreeWidth);
  // A width below 1 gives the default, and 9000 becomes 4000.
  m_treeWidth = width < 1 ? kDefaultContentsTreeWidth : static_cast<int>(std::min(width, 4000L));
  m_splitter->SetSashPosition(FromDIP(m_treeWidth));
  for (int layout = 0; layout < 2; ++layout) {
    m_widths[layout].clear();
    for (int column = 0; column < kMaxSavedColumns; ++column) {
      long value = 0;
      // The first missing key ends the layout, so with columns 0, 1 and 3 stored only two widths
      // are read.
      if (!config.Read(wxString::Format("ListColumnWidth%d_%d", layout, column), &value)) break;
      m_widths[layout].push_back(static_cast<int>(std::clamp(value, 0L, 4000L)));
    }
  }
  m_show = config.ReadBool("Show", true);
}

// The shown layout's widths are read from the list, while the other keeps its remembered ones. A
// layout without widths writes no keys. The tree width is stored in DIP, as LoadLayout expects.
void CPageInfoBar::SaveLayout(wxConfigBase& config) {
  TakeColumnWidths();
  m_treeWidth = ToDIP(m_splitter->GetSashPosition());
  config.Write("ContentsTreeWidth", static_cast<long>(m_treeWidth));
  for (int layout = 0; layout < 2; ++layout) {
    const std::vector<int>& widths = m_widths[layout];
    for (std::size_t column = 0; column < widths.size() && column < kMaxSavedColumns; ++column) {
      config.Write(wxString::Format("ListColumnWidth%d_%d", layout, static_cast<int>(column)),
                   static_cast<long>(widths[column]));
    }
  }
  config.Write("Show", m_show);
}

}  // namespace qvx::viewer
