// CPageInfoBar: the page information bar: a contents tree (summary, referrer kinds, search
// engines, next pages) beside a list with the figures of the chosen item, for the page shown in
// the overlay view. Its contents come from the PageInfo functions; the bar keeps what it was
// built for (page key, chosen kind and engine, which kinds are expanded) and rebuilds only when
// that no longer fits. UI thread only.
#pragma once

#include <wx/dataview.h>
#include <wx/panel.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class wxConfigBase;
class wxSplitterWindow;

namespace qvx::viewer {

class CReportData;

class CPageInfoBar : public wxPanel {
 public:
  explicit CPageInfoBar(wxWindow* parent);
  ~CPageInfoBar() override;

  // The show preference (saved as "Show").
  bool ShowPreference() const { return m_show; }
  void SetShowPreference(bool show) { m_show = show; }

  // Rebuilds the tree (and list) for the page with key of report when they no longer fit it.
  // report may be null (no report: an empty tree).
  void UpdatePageInfo(const CReportData* report, const std::string& key);
  bool IsPageInfoStale() const;
  void FillPageInfoTree();
  void FillPageInfoList();

  // A double click on a row with a full http or https address of kind 4, 5 or 8: the kind and
  // the address.
  using RowAction = std::function<void(int32_t kind, const std::string& address)>;
  void SetRowAction(RowAction action) { m_rowAction = std::move(action); }

  // The tree's items as (depth, text) and the list's cells, as a screen reader reads them.
  std::vector<std::pair<int, std::string>> TreeTexts() const;
  std::vector<std::string> ColumnTitles() const;
  std::vector<std::vector<std::string>> Rows() const;
  // Selects the first tree item of kind (tests and the keyboard path alike).
  bool SelectKind(int32_t kind);
  int32_t SelectedKind() const { return m_selectedKind; }
  // Whether the first tree item of kind is expanded, and expanding or collapsing it, as its
  // expander does.
  bool IsKindExpanded(int32_t kind) const;
  void SetKindExpanded(int32_t kind, bool expanded);
  // Runs the double-click action of a list row.
  void ActivateRow(int row);

  // The tree width, column widths and show preference in config's current group.
  void LoadLayout(wxConfigBase& config);
  void SaveLayout(wxConfigBase& config);

 private:
  struct TreeEntry {
    wxDataViewItem item;
    int32_t kind = 0;
    std::string text;
  };
  const TreeEntry* SelectedEntry() const;
  const TreeEntry* FindEntry(int32_t kind) const;
  void TakeColumnWidths();

  wxSplitterWindow* m_splitter = nullptr;
  wxDataViewTreeCtrl* m_tree = nullptr;
  wxDataViewListCtrl* m_list = nullptr;
  std::vector<TreeEntry> m_entries;
  const CReportData* m_report = nullptr;
  std::string m_currentKey;  // the page shown
  // What the tree and list were built for.
  std::string m_pageKey;
  std::string m_engineName;
  int32_t m_selectedKind = 1;
  bool m_suppress = false;
  std::map<int32_t, bool> m_expandedKinds{{2, true}};
  bool m_show = true;
  int m_treeWidth;
  int32_t m_listLayout = -1;  // the layout the list shows; -1: none
  std::size_t m_textColumn = 1;
  std::vector<int> m_widths[2];
  RowAction m_rowAction;
};

}  // namespace qvx::viewer
