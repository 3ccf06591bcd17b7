// The view state of one web report run: how the page shows each table (page, rows per page,
// sort column, map, activity chart period) and its ad-hoc filters, read from the view-state
// INI text the web server passes with the request.
#pragma once

#include <string_view>
#include <vector>

#include "foundation/lists/AnalysisUtils.h"
#include "profile/filters/Filter.h"

namespace qvx {

class COptions;

struct CReportViewState {
  // Per-table entries by table id; "*" holds the activity chart period of the writer.
  TableViewSettingsMap tables;
  // Whether every filter group must pass (else one is enough).
  bool matchAll = true;
  std::vector<CFilter> filters;
};

// Section "Filters": "MatchAll" (above 0 is true; default 1), "Count" (0 to 10,000, else 0) and
// the filters, filter i with the decimal digits of i as key prefix. Any other section: the entry
// of the table id named by the section (trimmed; an empty name is skipped) with "TablePage",
// "TableItemsPerPage", "TableSortColumn", "ChartShowMap" (default 1) and "ActivityChartMode"
// ("weekly" 2, "monthly" 3, "yearly" 4, anything else 1). Empty text: no entries, no filters.
void LoadReportViewState(CReportViewState& state, std::string_view text, const COptions& options);

}  // namespace qvx
