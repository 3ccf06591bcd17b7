/*
 * Supplies the filter-specific parts of the generic element list page: its texts, the line shown
 * for a filter and the wizard that edits one. CopyIn and CopyOut move the whole filter list
 * between a profile and the page's elements, so changes reach the profile only through CopyOut.
 */
#include "settingsui/model/FiltersPage.h"

#include "profile/settings/Profile.h"
#include "settingsui/model/FilterWizard.h"

namespace qvx {

namespace {

constexpr char kDefaultIncluded[] =
    "By default (if no include filters are specified) all data is included.";

CElementListPage<CFilter>::Texts PageTexts(bool tableMode) {
  // Both texts are static so that the c_str() pointers handed to Texts stay valid after the
  // return.
  static const std::string profileText =
      std::string("You can specify which information from log files to analyze. ") +
      kDefaultIncluded;
  static const std::string tableText =
      std::string("You can specify which information to show in the table. ") + kDefaultIncluded;
  return {tableMode ? "custom_tables_and_charts.htm#filters" : "profileproperties_filters.htm",
          tableMode ? tableText.c_str() : profileText.c_str(),
          "Filters:",
          "Delete the filter?",
          "Filters",
          CFiltersProfilePage::kIdText};
}

}  // namespace

CFiltersProfilePage::CFiltersProfilePage(IPageHost& host, const COptions& options, bool tableMode)
    : CElementListPage(host, kIdList, PageTexts(tableMode)),
      m_tableMode(tableMode),
      m_lists(MakeFilterValueLists(options)) {}

void CFiltersProfilePage::CopyIn(const CProfile& profile) { elements = profile.filters; }

void CFiltersProfilePage::CopyOut(CProfile& profile) const { profile.filters = elements; }

std::string CFiltersProfilePage::Describe(const CFilter& filter) const {
  return filter.GetDescription(true);
}

bool CFiltersProfilePage::Edit(CFilter& filter, bool adding) {
  CFilterWizard wizard(Host(), m_lists, adding ? kNewFilterCaption : kEditFilterCaption);
  if (!adding) wizard.FillFrom(filter);
  // The filter is written only after this succeeds, so a cancelled wizard leaves it unchanged.
  if (!Host().RunSheet(wizard.Sheet())) return false;
  filter = wizard.Build();
  return true;
}

}  // namespace qvx
