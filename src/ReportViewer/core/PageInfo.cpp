/*
 * Turns the pooled statistics of one page into the texts of the information bar. The tree and the
 * list both start from the same figures lookup, so a key without a page shows zeros in either. The
 * tree gives each figure as a share of the page's views; the list picks one of the page's node
 * lists by kind, sorts it by count and writes it as rows. Tree texts are also input: an engine's
 * name is recovered from its item text to find the item again, so how an item is written and how
 * it is cut must stay in step.
 */
#include "ReportViewer/core/PageInfo.h"

#include <algorithm>

#include "foundation/text/TextUtils.h"

namespace qvx::viewer {
namespace {

struct PageFigures {
  const CPageNode* page = nullptr;  // null: a page with every count 0
  int64_t views = 0;
  int64_t direct = 0;
  int64_t internal = 0;
  int64_t external = 0;
  int64_t search = 0;
};

// Gathers the figures shown for key. Direct visits are the count of the referrer node with the
// empty text and stay 0 when there is no such node. The external figure is what remains of the
// referrer total: with a total of 10 and 4 direct, it is 6.
PageFigures FiguresOf(const CReportData& report, std::string_view key) {
  PageFigures f;
  f.page = report.FindPage(key);
  if (f.page == nullptr) return f;
  f.views = f.page->pageViews;
  if (const CReportStrNode* none = FindReportNode(f.page->referrers, "")) f.direct = none->count;
  f.internal = f.page->prevTotal;
  // Negating INT64_MIN would overflow, so that one value is replaced by INT64_MAX before the
  // addition.
  f.external = AddSaturated(f.page->referrerTotal, f.direct == INT64_MIN ? INT64_MAX : -f.direct);
  f.search = f.page->searchTotal;
  return f;
}

// The address put before page keys. One trailing '/' is dropped so that a key such as "/a.html"
// does not follow a second slash.
std::string SiteBase(const CReportData& report) {
  std::string base = report.siteUrl;
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::vector<PageInfoTreeItem> PageInfoTree(const CReportData& report, std::string_view key) {
  std::vector<PageInfoTreeItem> items;
  if (key.empty()) return items;
  const PageFigures f = FiguresOf(report, key);
  // Each share is taken of the page's views, not of the sum of the items, so the shares need not
  // add up to 100%. With 8 views a count of 1 gives " (12.50%)"; with no views it gives "
  // (0.00%)".
  const auto share = [&](int64_t count) { return " (" + PercentText(count, f.views) + ")"; };
  items.push_back({0, kInfoSummary, "Summary"});
  items.push_back({0, kInfoReferrers, "Referrers"});
  items.push_back({1, kInfoDirect, "Direct" + share(f.direct)});
  items.push_back({1, kInfoInternal, "Internal" + share(f.internal)});
  items.push_back({1, kInfoExternal, "External" + share(f.external)});
  items.push_back({1, kInfoSearchEngines, "Search Engines" + share(f.search)});
  if (f.page != nullptr) {
    const CReportStrListSorter engines(f.page->searchEngines);
    // Engines come largest count first, so the cap drops those with the smallest counts; the
    // "Search Engines" figure above still includes them.
    for (std::size_t i = 0; i < engines.GetSize() && i < kMaxInfoEngines; ++i) {
      const CReportStrNode* engine = engines.GetAt(i);
      // The share holds a single blank, its first character, and EngineNameOfItem depends on that
      // to cut it off again.
      items.push_back({2, kInfoEngine, std::string(engine->text) + share(engine->count)});
    }
  }
  items.push_back({0, kInfoNextPages, "Next Pages"});
  return items;
}

PageInfoListContents PageInfoList(const CReportData& report, std::string_view key, int32_t kind,
                                  std::string_view engine) {
  PageInfoListContents list;
  if (key.empty()) return list;
  const char* textTitle = nullptr;
  switch (kind) {
    case kInfoSummary:
      textTitle = "Metric";
      break;
    case kInfoReferrers:
      textTitle = "Referrers";
      break;
    case kInfoDirect:
    case kInfoInternal:
    case kInfoExternal:
      textTitle = "Referrer";
      break;
    case kInfoSearchEngines:
      textTitle = "Search Engine";
      break;
    case kInfoEngine:
      textTitle = "Search Phrase";
      break;
    case kInfoNextPages:
      textTitle = "Page";
      break;
    default:
      // An unknown kind returns before any column is set, which is how the caller can tell it from
      // a known kind without rows.
      return list;
  }
  const bool textFirst = kind == kInfoSummary || kind == kInfoReferrers;
  list.layout = textFirst ? 1 : 0;
  list.textColumn = textFirst ? 0 : 1;
  const PageInfoColumn text{textTitle, 150};
  const PageInfoColumn number{kind == kInfoSummary ? "Value" : "Views", 70};
  list.columns = textFirst ? std::vector{text, number} : std::vector{number, text};
  const auto addRow = [&](std::string label, int64_t count) {
    if (textFirst) {
      list.rows.push_back({std::move(label), CountText(count)});
    } else {
      list.rows.push_back({CountText(count), std::move(label)});
    }
  };

  const PageFigures f = FiguresOf(report, key);
  if (kind == kInfoSummary) {
    addRow("Page views", f.views);
    addRow("Visitors", f.page != nullptr ? f.page->visitors : 0);
    return list;
  }
  if (kind == kInfoReferrers) {
    addRow("Direct", f.direct);
    addRow("Internal", f.internal);
    addRow("External", f.external);
    addRow("Search Engines", f.search);
    return list;
  }
  if (kind == kInfoDirect) {
    addRow("Direct (no referrer)", f.direct);
    return list;
  }
  // The remaining kinds read lists of the page node. Without a page the columns stay and the rows
  // are empty.
  if (f.page == nullptr) return list;
  const CReportStrList* source = nullptr;
  switch (kind) {
    case kInfoInternal:
      source = &f.page->prevPages;
      break;
    case kInfoExternal:
      source = &f.page->referrers;
      break;
    case kInfoSearchEngines:
      source = &f.page->searchEngines;
      break;
    case kInfoEngine: {
      const auto* found =
          static_cast<const CSENode*>(FindReportNode(f.page->searchEngines, engine));
      if (found != nullptr) source = &found->phrases;
      break;
    }
    // Just kInfoNextPages gets here: the other kinds have a case above or have already returned.
    default:
      source = &f.page->nextPages;
      break;
  }
  if (source == nullptr) return list;
  const std::string site = SiteBase(report);
  const CReportStrListSorter sorted(*source);
  int64_t others = 0;
  for (std::size_t i = 0; i < sorted.GetSize(); ++i) {
    const CReportStrNode* node = sorted.GetAt(i);
    // Nodes after the first 50 are only summed. With 53 nodes whose last three counts are 3, 2 and
    // 1, "Others" shows 6.
    if (i >= kMaxInfoRows) {
      others = AddSaturated(others, node->count);
      continue;
    }
    const std::string_view name = node->text;
    switch (kind) {
      case kInfoInternal:
        addRow(site + std::string(name), node->count);
        break;
      case kInfoNextPages:
        addRow(name.empty() ? "None (exit page)" : site + std::string(name), node->count);
        break;
      case kInfoEngine:
        addRow(name.empty() ? "Phrase Not Provided" : std::string(name), node->count);
        break;
      case kInfoExternal:
        // The empty referrer (direct visits) has its own item; it keeps its place here.
        if (!name.empty()) addRow(std::string(name), node->count);
        break;
      default:
        addRow(std::string(name), node->count);
        break;
    }
  }
  if (others != 0) addRow("Others", others);
  return list;
}

std::vector<int32_t> DefaultListColumnWidths(int32_t layout, int32_t listClientWidth) {
  // Layout 1 ignores the client width. For layout 0 a width of 400 gives 70 and 290, while 140
  // would leave 30 and is raised to 50.
  if (layout == 1) return {120, 70};
  return {70, std::max(listClientWidth - 110, 50)};
}

// Cuts at the last blank because a name may hold blanks itself: "Foo Bar (12.50%)" gives "Foo
// Bar". A text without a blank is returned whole.
std::string EngineNameOfItem(std::string_view itemText) {
  const std::size_t blank = itemText.rfind(' ');
  return std::string(blank == std::string_view::npos ? itemText : itemText.substr(0, blank));
}

// The engine argument matters for kInfoEngine only. An engine that the tree's cap left out is not
// found and gives -1.
std::ptrdiff_t FindPageInfoItem(const std::vector<PageInfoTreeItem>& items, int32_t kind,
                                std::string_view engine) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != kind) continue;
    if (kind == kInfoEngine && EngineNameOfItem(items[i].text) != engine) continue;
    return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

}  // namespace qvx::viewer
