/*
 * Fills the pages from a table list they hold by reference and keeps the dashboard's ids in step
 * with the lines on screen. On the settings page, line n of the list belongs to
 * dashboard.items[n], so every insertion, deletion or swap must be made in both. Add runs the item
 * page as a sub page and takes its chosenId once that returns true. Item changes reach dashboard
 * at once, while the show check is copied only by Save.
 */
#include "settingsui/model/DashboardPages.h"

#include <algorithm>

#include "foundation/text/TextUtils.h"

namespace qvx {

// The first table with the id decides: when it isn't eligible the search ends with null. The
// result points into tables, so it is good only while that list is unchanged.
const CCustomReportTable* FindDashboardTable(const TableDefinitionList& tables,
                                             const std::string& id) {
  for (const CCustomReportTable& table : tables) {
    if (table.Id == id) return IsDashboardEligible(table) ? &table : nullptr;
  }
  return nullptr;
}

// Report Item

CDashboardItemPage::CDashboardItemPage(IPageHost& host, const TableDefinitionList& tables)
    : CPageModel(host, kDashboardHelpTopic), m_tables(tables) {
  AddControl(-1, ControlKind::Label).text =
      "Select a report item to be added to the dashboard. Note: some items cannot be shown in "
      "the dashboard and aren't included in the list below.";
  AddControl(kIdTree, ControlKind::Tree);
}

// Works in two passes because tables of one category need not be neighbours. Tables A in "Pages",
// B in "Visitors" and C in "pages" give the lines Pages, A, C, Visitors, B.
void CDashboardItemPage::Load() {
  struct Category {
    std::string title;
    std::vector<const CCustomReportTable*> tables;
  };
  std::vector<Category> categories;
  for (const CCustomReportTable& table : m_tables) {
    if (!IsDashboardEligible(table)) continue;
    const std::string title = table.GetCategory();
    auto it = std::find_if(categories.begin(), categories.end(), [&](const Category& c) {
      return StrICmpAscii(c.title, title) == 0;
    });
    // The iterator insert returns is used from here on, as growing the vector may invalidate the
    // old one.
    if (it == categories.end()) it = categories.insert(categories.end(), Category{title, {}});
    it->tables.push_back(&table);
  }
  ControlState& tree = Control(kIdTree);
  tree.lines.clear();
  m_lineIds.clear();
  for (const Category& category : categories) {
    tree.lines.push_back(ControlLine{category.title, ControlLine::kNoCheck, 0});
    // The empty id marks a category line and keeps m_lineIds index for index with the tree's
    // lines.
    m_lineIds.emplace_back();
    for (const CCustomReportTable* table : category.tables) {
      tree.lines.push_back(ControlLine{table->Title, ControlLine::kNoCheck, 1});
      m_lineIds.push_back(table->Id);
    }
  }
  tree.selection = -1;
}

std::optional<PageRefusal> CDashboardItemPage::Save(bool) {
  const int line = Control(kIdTree).selection;
  // The test for -1 must come first, as it guards the index.
  if (line < 0 || m_lineIds[static_cast<std::size_t>(line)].empty()) {
    return Refuse("Please select an item", kIdTree);
  }
  chosenId = m_lineIds[static_cast<std::size_t>(line)];
  return std::nullopt;
}

void CDashboardItemPage::OnLineDoubleClicked(int id, int line) {
  if (id == kIdTree && !m_lineIds[static_cast<std::size_t>(line)].empty()) Host().RequestOk(*this);
}

// Dashboard Settings

CDashboardSettingsPage::CDashboardSettingsPage(IPageHost& host, const TableDefinitionList& tables)
    : CPageModel(host, kDashboardHelpTopic), m_tables(tables) {
  AddControl(kIdShow, ControlKind::Check, "&Show dashboard");
  AddControl(-1, ControlKind::Label).text =
      "You can specify report items to be included in the dashboard. Items are shown if they "
      "are also selected in the report contents.";
  AddControl(kIdList, ControlKind::List);
  AddControl(kIdAdd, ControlKind::Button, "&Add...");
  AddControl(kIdDelete, ControlKind::Button, "&Delete");
  AddControl(kIdMoveUp, ControlKind::Button, "Move &Up");
  AddControl(kIdMoveDown, ControlKind::Button, "Move Do&wn");
}

void CDashboardSettingsPage::Load() {
  SetChecked(kIdShow, dashboard.enabled);
  ControlState& list = Control(kIdList);
  list.lines.clear();
  std::vector<std::string> kept;
  // Lines and ids are rebuilt together. If b of the items a, b, c isn't found, both end up holding
  // a and c, so their indexes still match.
  for (const std::string& id : dashboard.items) {
    const CCustomReportTable* table = FindDashboardTable(m_tables, id);
    if (table == nullptr) continue;
    list.lines.push_back(ControlLine{table->Title});
    kept.push_back(id);
  }
  dashboard.items = std::move(kept);
  list.selection = dashboard.items.empty() ? -1 : 0;
  UpdateButtons();
}

std::optional<PageRefusal> CDashboardSettingsPage::Save(bool) {
  dashboard.enabled = Checked(kIdShow);
  return std::nullopt;
}

void CDashboardSettingsPage::OnCommand(int id) {
  ControlState& list = Control(kIdList);
  switch (id) {
    case kIdAdd: {
      CDashboardItemPage page(Host(), m_tables);
      if (!Host().RunSubPage(page, kReportItemCaption)) break;
      const auto& items = dashboard.items;
      // An id already listed is not added again, and the selection stays where it was.
      if (std::find(items.begin(), items.end(), page.chosenId) != items.end()) break;
      const CCustomReportTable* table = FindDashboardTable(m_tables, page.chosenId);
      if (table == nullptr) break;
      list.lines.push_back(ControlLine{table->Title});
      dashboard.items.push_back(page.chosenId);
      list.selection = static_cast<int>(list.lines.size()) - 1;
      break;
    }
    case kIdDelete:
      if (list.selection >= 0 && Host().AskYesNo("Dashboard", "Delete the item?", false)) {
        // Both erasures use the selection as index, so it may change only after them.
        list.lines.erase(list.lines.begin() + list.selection);
        dashboard.items.erase(dashboard.items.begin() + list.selection);
        list.selection = list.lines.empty() ? -1 : 0;
      }
      break;
    case kIdMoveUp:
      Move(-1);
      break;
    case kIdMoveDown:
      Move(1);
      break;
    default:
      break;
  }
  UpdateButtons();
}

void CDashboardSettingsPage::OnLineSelected(int id) {
  if (id == kIdList) UpdateButtons();
}

void CDashboardSettingsPage::Move(int step) {
  ControlState& list = Control(kIdList);
  const int from = list.selection;
  const int to = from + step;
  if (from < 0 || to < 0 || to >= static_cast<int>(list.lines.size())) return;
  std::swap(list.lines[static_cast<std::size_t>(from)], list.lines[static_cast<std::size_t>(to)]);
  std::swap(dashboard.items[static_cast<std::size_t>(from)],
            dashboard.items[static_cast<std::size_t>(to)]);
  // The selection follows the item, so repeated moves carry the same one along.
  list.selection = to;
}

void CDashboardSettingsPage::UpdateButtons() {
  const bool selected = Control(kIdList).selection >= 0;
  for (int id : {kIdDelete, kIdMoveUp, kIdMoveDown}) Enable(id, selected);
}

}  // namespace qvx
