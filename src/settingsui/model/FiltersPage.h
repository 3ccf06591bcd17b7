// The Filters page of the Profile Properties sheet (and, in table mode, of a report table's
// editor): the include and exclude filters as a sorted check list, each built and changed in the
// filter wizard. UI thread only.
#pragma once

#include "profile/filters/Filter.h"
#include "settingsui/model/ElementListPage.h"
#include "settingsui/model/FilterValuePage.h"

namespace qvx {

class CProfile;

class CFiltersProfilePage : public CElementListPage<CFilter> {
 public:
  static constexpr int kIdText = 1294;
  static constexpr int kIdList = 1067;

  // tableMode: the page edits a report table's filters (its explanation and help topic say so).
  CFiltersProfilePage(IPageHost& host, const COptions& options, bool tableMode = false);
  void CopyIn(const CProfile& profile);
  void CopyOut(CProfile& profile) const;

  bool TableMode() const { return m_tableMode; }
  const FilterValueLists& Lists() const { return m_lists; }

 protected:
  // The filter's line: its description with the include or exclude prefix.
  std::string Describe(const CFilter& filter) const override;
  // Runs the filter wizard, "New Filter" starting from a File include filter, "Edit Filter"
  // from filter; after Finish filter is rebuilt from the wizard's fields.
  bool Edit(CFilter& filter, bool adding) override;

 private:
  bool m_tableMode;
  FilterValueLists m_lists;
};

}  // namespace qvx
