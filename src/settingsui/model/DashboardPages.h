// The models of the "Dashboard Settings" page, which edits a dashboard (whether it is shown and
// which report tables it lists, in order), and of the "Report Item" page its "Add..." opens,
// which offers the tables a dashboard can show by category. Both read a table list that the
// caller keeps (the Options dialog's working list or the program's). UI thread only.
#pragma once

#include <string>
#include <vector>

#include "profile/reports/ReportContents.h"
#include "settingsui/model/PageModel.h"
#include "tables/TableDefinitions.h"

namespace qvx {

inline constexpr char kReportItemCaption[] = "Report Item";
inline constexpr char kDashboardHelpTopic[] = "options_report_webserver.htm";

// The table with that id in the list when a dashboard can show it, else null.
const CCustomReportTable* FindDashboardTable(const TableDefinitionList& tables,
                                             const std::string& id);

class CDashboardItemPage : public CPageModel {
 public:
  static constexpr int kIdTree = 1348;

  // tables must outlive the page.
  CDashboardItemPage(IPageHost& host, const TableDefinitionList& tables);
  // The tree: each category of an eligible table (the first of equal titles, ASCII case
  // ignored) with its eligible tables in list order.
  void Load() override;
  // The selected table's id; a category or nothing selected: "Please select an item".
  std::optional<PageRefusal> Save(bool goingBack) override;
  // A double click on a table is OK (RequestOk of the host); on a category it does nothing.

  std::string chosenId;

 protected:
  void OnLineDoubleClicked(int id, int line) override;

 private:
  const TableDefinitionList& m_tables;
  std::vector<std::string> m_lineIds;  // per tree line: the table id, empty for a category
};

class CDashboardSettingsPage : public CPageModel {
 public:
  static constexpr int kIdShow = 1405;
  static constexpr int kIdList = 1408;
  static constexpr int kIdAdd = 1029;
  static constexpr int kIdDelete = 1031;
  static constexpr int kIdMoveUp = 1406;
  static constexpr int kIdMoveDown = 1407;

  // tables must outlive the page.
  CDashboardSettingsPage(IPageHost& host, const TableDefinitionList& tables);
  // Ids whose table is gone or can no longer be shown on a dashboard are dropped silently.
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  DashboardItemList dashboard;

 protected:
  void OnCommand(int id) override;
  void OnLineSelected(int id) override;

 private:
  void UpdateButtons();
  void Move(int step);

  const TableDefinitionList& m_tables;
};

}  // namespace qvx
