// The models of the "Table Properties" sheet of a report table: the General page with its
// "Analysis Settings" dialog, the Data page (which opens "Field Settings"), the Charts page with
// its "Chart Names" dialog, and the sheet that copies a definition into them and back. The pages
// work on their own members; only the sheet touches the definition. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settingsui/model/FieldSettingsPage.h"
#include "settingsui/model/FiltersPage.h"
#include "settingsui/model/PageModel.h"
#include "settingsui/model/SheetModel.h"
#include "tables/TableDefinitions.h"

namespace qvx {

inline constexpr char kTablePropertiesCaption[] = "Table Properties";

// What the Charts page may offer, from the Data page's choices.
struct ChartFlags {
  bool allowed = true;       // no group data
  bool activity = false;     // activity main data, no group
  bool replacement = false;  // Activity by date, no group, weekly/monthly/yearly replacement
};
ChartFlags ChartFlagsOf(uint64_t mainData, uint64_t groupData, const FieldOptions& mainField);

class CGeneralCustomTablePage : public CPageModel {
 public:
  static constexpr int kIdTitle = 1240;
  static constexpr int kIdCategory = 1293;
  static constexpr int kIdSection = 1291;
  static constexpr int kIdNote = 1320;
  static constexpr int kIdSpecialType = 1296;
  static constexpr int kIdTypeList = 1297;
  static constexpr int kIdCustomAnalysis = 1022;
  static constexpr int kIdCustomize = 1321;
  static constexpr int kIdTranslate = 1292;
  static constexpr int kIdBlockUpdates = 1295;
  static constexpr int kIdVisibleByDefault = 1294;

  // tables: the Tables page's working list, for the category choices; must outlive the page.
  CGeneralCustomTablePage(IPageHost& host, const TableDefinitionList& tables);
  void Load() override;
  // "Please enter table title"; for ordinary tables "Please enter table category" and
  // "Please enter table section". Texts are kept trimmed.
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string Title;
  std::string Category;
  std::string Section;
  int32_t iTableType = kTableOrdinary;
  bool bCustomAnalysisSettings = false;
  bool bExcludeFailedRequests = false;
  bool bExcludeRequestsFromSpiders = false;
  bool Translate = false;
  bool BlockUpdates = false;

 protected:
  void OnCommand(int id) override;
  void OnEntryChosen(int id) override;

 private:
  void ApplyEnabling();
};

// "Analysis Settings" of a table, opened from the General page.
class CAnalysisCustomTablePage : public CPageModel {
 public:
  static constexpr int kIdExcludeFailed = 1328;
  static constexpr int kIdExcludeSpiders = 1329;

  explicit CAnalysisCustomTablePage(IPageHost& host);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  bool bExcludeFailedRequests = false;
  bool bExcludeRequestsFromSpiders = false;
};

class CDataCustomTablePage : public CPageModel {
 public:
  static constexpr int kIdMainData = 1064;
  static constexpr int kIdMainCustom = 1308;
  static constexpr int kIdGroupData = 1065;
  static constexpr int kIdGroupCustom = 1309;
  static constexpr int kIdColumns = 1271;
  static constexpr int kIdBaseColumn = 1274;
  static constexpr int kIdSortOrder = 1277;

  explicit CDataCustomTablePage(IPageHost& host);
  // Fills the lists from the members (once; later showings keep the choices).
  void Load() override;
  // "Please choose table data", "Please select at least one column", "Please choose base
  // column"; then the members and the chart flags.
  std::optional<PageRefusal> Save(bool goingBack) override;

  uint64_t MainData = 0;
  uint64_t GroupData = 0;
  uint64_t Columns = 0;
  uint64_t DefaultSort = 0;
  int32_t SortOrder = 0;
  FieldOptions mainOptions;
  FieldOptions groupOptions;
  // Handed to the Charts page: set by the sheet from the definition, then by each Save.
  ChartFlags chartFlags;

 protected:
  void OnCommand(int id) override;
  void OnEntryChosen(int id) override;
  void OnLineToggled(int id, int line) override;

 private:
  uint64_t ChosenMain() const;
  uint64_t ChosenGroup() const;
  uint64_t CheckedColumns() const;
  void FillGroups(uint64_t keep);
  void FillColumns(uint64_t checked);
  void FillBaseColumns(uint64_t keep);
  void GroupChanged();
  void ApplyEnabling();
  void EditField(bool groupField);

  std::vector<uint64_t> m_mainCodes;
  std::vector<uint64_t> m_groupCodes;
  std::vector<uint64_t> m_columnCodes;
  std::vector<uint64_t> m_baseCodes;
  uint64_t m_offered = 0;
};

// "Chart Names": the weekly, monthly and yearly titles of the daily chart.
class CChartTitlesCustomTablePage : public CPageModel {
 public:
  static constexpr int kIdWeekly = 1354;
  static constexpr int kIdMonthly = 1356;
  static constexpr int kIdYearly = 1355;

  explicit CChartTitlesCustomTablePage(IPageHost& host);
  void Load() override;
  // "Please enter weekly table name", "... monthly ...", "... yearly ..."; kept trimmed.
  std::optional<PageRefusal> Save(bool goingBack) override;

  std::string WeeklyChartTitle;
  std::string MonthlyChartTitle;
  std::string YearlyChartTitle;
};

class CChartsCustomTablePage : public CPageModel {
 public:
  static constexpr int kIdNote = 1294;
  static constexpr int kIdChart = 1295;
  static constexpr int kIdChartName = 1297;
  static constexpr int kIdChartType = 1300;
  static constexpr int kIdDailyChart = 1296;
  static constexpr int kIdDailyChartName = 1298;
  static constexpr int kIdMore = 1355;
  static constexpr int kIdHideTable = 1349;

  // flags: what the Data page allows; must outlive the page.
  CChartsCustomTablePage(IPageHost& host, const ChartFlags& flags);
  // Loads each time the page is shown, as the Data page may have changed what it allows.
  void Load() override;
  void Shown() override { Load(); }
  std::optional<PageRefusal> Save(bool goingBack) override;

  bool Chart = false;
  std::string ChartTitle = "%TableName%";
  int32_t ChartType = 0;
  bool DailyChart = false;
  std::string DailyChartTitle = "Daily %TableName%";
  std::string WeeklyChartTitle = "Weekly %TableName%";
  std::string MonthlyChartTitle = "Monthly %TableName%";
  std::string YearlyChartTitle = "Yearly %TableName%";
  bool HideTable = false;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();

  const ChartFlags& m_flags;
};

// The "Table Properties" sheet on a copy of one definition: General, Data, Filters (the profile
// Filters page in table mode), Charts; a wizard for a new table, tabs otherwise.
class CTablePropertiesSheet {
 public:
  // Copies table into the pages; tables is the working list (category choices); options give
  // the filter wizard its value lists. All must outlive the sheet.
  CTablePropertiesSheet(IPageHost& host, const CCustomReportTable& table,
                        const TableDefinitionList& tables, const COptions& options,
                        CSheetModel::Mode mode);
  ~CTablePropertiesSheet();
  CSheetModel& Sheet() { return m_sheet; }
  // After OK or Finish: the pages' members into table, the eight titles trimmed, the field
  // options stored only where the chosen data types use them.
  void CopyOut(CCustomReportTable& table) const;

 private:
  CGeneralCustomTablePage m_general;
  CDataCustomTablePage m_data;
  CFiltersProfilePage m_filters;
  CChartsCustomTablePage m_charts;
  CSheetModel m_sheet;
};

}  // namespace qvx
