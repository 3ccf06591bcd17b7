/*
 * Rebuilds a report's view state from INI text in one pass over its sections, sending "Filters" to
 * the filter list and other named sections to the per-table map. Earlier contents of the state are
 * dropped first, and missing values fall back to defaults without an error.
 */
#include "WebReporting/ViewState.h"

#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

constexpr char kFiltersSection[] = "Filters";
// The count comes from the request's text, so it is bounded before the filter list is allocated.
constexpr int32_t kMaxViewFilters = 10000;

// Matching is exact, so "Weekly" gives 1, not 2.
int32_t ActivityChartModeOf(const std::string& text) {
  if (text == "weekly") return 2;
  if (text == "monthly") return 3;
  if (text == "yearly") return 4;
  return 1;
}

}  // namespace

void LoadReportViewState(CReportViewState& state, std::string_view text, const COptions& options) {
  state.tables.clear();
  state.filters.clear();
  state.matchAll = true;
  if (text.empty()) return;
  CIniFile ini;
  ini.ParseText(text);
  const CountryCodeLookup countryCodes = CountryCodesOf(options.domains);
  for (int32_t i = 0; i < ini.GetSectionCount(); ++i) {
    const std::string section = ini.GetSectionName(i);
    // The trimmed name serves only as map key; lookups keep the name as the INI object reports it.
    const std::string name = TrimCopy(section);
    if (name.empty()) continue;
    if (section == kFiltersSection) {
      state.matchAll = ini.GetValueI(section, "MatchAll", 1) > 0;
      int32_t count = ini.GetValueI(section, "Count", 0);
      if (count < 0 || count > kMaxViewFilters) count = 0;
      state.filters.assign(static_cast<std::size_t>(count), CFilter());
      for (int32_t f = 0; f < count; ++f) {
        state.filters[static_cast<std::size_t>(f)].Load(ini, section, "", std::to_string(f),
                                                        &countryCodes);
      }
      continue;
    }
    TableViewSettings entry;
    entry.Page = ini.GetValueI(section, "TablePage", 0);
    entry.ItemsPerPage = ini.GetValueI(section, "TableItemsPerPage", 0);
    entry.SortColumn = ini.GetValueI(section, "TableSortColumn", 0);
    entry.ShowMap = ini.GetValueI(section, "ChartShowMap", 1) > 0 ? 1 : 0;
    entry.ActivityChartMode = ActivityChartModeOf(ini.GetValue(section, "ActivityChartMode", ""));
    // When two names trim to the same id, the later section replaces the earlier.
    state.tables[name] = entry;
  }
}

}  // namespace qvx
