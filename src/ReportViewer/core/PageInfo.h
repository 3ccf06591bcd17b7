// The contents of the page information bar without a window: the tree items and the list
// columns and rows for a page of the report, the kind chosen in the tree and (for an engine) the
// engine's name. Plain functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ReportViewer/core/ReportData.h"

namespace qvx::viewer {

// The kind of a tree item, also its item data.
enum PageInfoKind : int32_t {
  kInfoNone = 0,
  kInfoSummary = 1,
  kInfoReferrers = 2,
  kInfoDirect = 3,
  kInfoInternal = 4,
  kInfoExternal = 5,
  kInfoSearchEngines = 6,
  kInfoEngine = 7,
  kInfoNextPages = 8,
};

// At most this many engines in the tree and this many rows before "Others" in the list.
inline constexpr std::size_t kMaxInfoEngines = 100;
inline constexpr std::size_t kMaxInfoRows = 50;

// One tree item, in depth-first order: depth 0 for the root items.
struct PageInfoTreeItem {
  int32_t depth = 0;
  int32_t kind = kInfoNone;
  std::string text;
};

struct PageInfoColumn {
  std::string title;
  int32_t width = 0;  // pixels
};

// The list of one kind: layout 1 (Summary, Referrers) has the text column first, layout 0 the
// count first. Every row has one cell per column.
struct PageInfoListContents {
  int32_t layout = 0;
  std::vector<PageInfoColumn> columns;
  std::vector<std::vector<std::string>> rows;
  // Which column holds the text (the address a double click acts on).
  std::size_t textColumn = 1;
};

// The tree for the page with key; empty when key is empty. A key the report has no page for
// gives the same items with every figure 0.
std::vector<PageInfoTreeItem> PageInfoTree(const CReportData& report, std::string_view key);

// The list of kind for the page with key; engine names the engine of kind 7. An empty key or a
// kind outside 1 to 8 gives no columns.
PageInfoListContents PageInfoList(const CReportData& report, std::string_view key, int32_t kind,
                                  std::string_view engine);

// The column widths a layout starts with when fewer than two were saved: layout 0 70 and the
// list's client width - 110 (at least 50), layout 1 120 and 70.
std::vector<int32_t> DefaultListColumnWidths(int32_t layout, int32_t listClientWidth);
// The width of the tree pane: the saved one, or 190 when none (below 1) was saved.
inline constexpr int32_t kDefaultContentsTreeWidth = 190;

// The engine name of an engine item: its text up to its last blank.
std::string EngineNameOfItem(std::string_view itemText);

// The index of the first item of kind (for kind 7, whose engine name is engine) in depth-first
// order, or -1.
std::ptrdiff_t FindPageInfoItem(const std::vector<PageInfoTreeItem>& items, int32_t kind,
                                std::string_view engine);

}  // namespace qvx::viewer
