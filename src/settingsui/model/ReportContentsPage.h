// The model of the Report Contents page (the Options dialog's "Contents", and the profile's
// "Report Contents" dialog): every item of every enabled table as a three-level tree (category,
// section, item) with three-state checks, Select All and Clear All, the per-item "Table
// Properties"/"Chart Properties" dialog and "Change Report Items". UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile/reports/ReportContents.h"
#include "settingsui/model/PageModel.h"
#include "tables/TableDefinitions.h"

namespace qvx {

inline constexpr char kChangeReportItemsCaption[] = "Change Report Items";

// One report item's settings as the properties dialog edits them.
struct ReportItemSettings {
  int32_t kind = 0;
  int32_t count = -1;
  int32_t count2 = -1;
  uint64_t columns = 0;
  uint64_t sortable = 0;
  uint64_t hidden = kMaskNotSet;
  uint64_t sort = kMaskNotSet;
};

// "Table Properties" (kinds 0 to 5) or "Chart Properties" (6 to 13) of one report item.
class CReportItemDlg : public CPageModel {
 public:
  static constexpr int kIdName = 1186;
  static constexpr int kIdCustomNumber = 1185;
  static constexpr int kIdRowLabel = 1190;
  static constexpr int kIdCount = 1187;
  static constexpr int kIdRowUnit = 1191;
  static constexpr int kIdRow2Label = 1192;
  static constexpr int kIdCount2 = 1188;
  static constexpr int kIdRow2Unit = 1193;
  static constexpr int kIdCustomColumns = 1189;
  static constexpr int kIdCustomData = 1195;
  static constexpr int kIdColumns = 1271;
  static constexpr int kIdBaseColumn = 1274;
  static constexpr int kIdBaseNote = 1275;
  static constexpr int kIdNoProperties = 1194;

  // The dialog's caption for an item kind.
  static std::string CaptionOf(int32_t kind);

  // limits: the row limits the item's defaults come from.
  CReportItemDlg(IPageHost& host, std::string name, ReportItemSettings item,
                 ReportRowLimits limits);
  void Load() override;
  // With a custom number the counts are read in the kind's range (1 to 10000; 2 to 10 for
  // kind 8; 1 to 10 for kinds 9 and 10), else stored as -1.
  std::optional<PageRefusal> Save(bool goingBack) override;

  ReportItemSettings item;

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
  int ColumnsCheckId() const { return item.kind == 5 ? kIdCustomData : kIdCustomColumns; }

  ReportRowLimits m_limits;
  std::vector<uint64_t> m_columnCodes;
  std::vector<uint64_t> m_baseCodes;  // entry 0 is "Default"
};

// "Change Report Items": one action for every item of the tree.
class CChangeReportItemsDlg : public CPageModel {
 public:
  static constexpr int kIdResetNumbers = 1277;
  static constexpr int kIdResetBase = 1069;
  static constexpr int kIdResetShown = 1070;
  static constexpr int kIdShowColumns = 1071;
  static constexpr int kIdHideColumns = 1072;
  static constexpr int kIdColumnsLabel = 1278;
  static constexpr int kIdColumns = 1271;

  explicit CChangeReportItemsDlg(IPageHost& host);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;
  // The chosen action applied to one item.
  void Apply(ReportItemSettings& item) const;

  int action = 0;     // 0 to 4, the radios in order
  uint64_t mask = 0;  // the checked columns

 protected:
  void OnCommand(int id) override;

 private:
  void ApplyEnabling();
  std::vector<uint64_t> m_columnCodes;
};

class CReportContentsPage : public CPageModel {
 public:
  static constexpr int kIdTree = 1094;
  static constexpr int kIdSelectAll = 1095;
  static constexpr int kIdClearAll = 1096;
  static constexpr int kIdProperties = 1097;
  static constexpr int kIdChangeAll = 1098;

  // contents: what the page edits (written back on Save); tables: the list in force;
  // tablesChanged: the Tables page's flag, or null. All must outlive the page.
  CReportContentsPage(IPageHost& host, CReportContents& contents, const TableDefinitionList& tables,
                      bool* tablesChanged);
  // The tree from the enabled tables; the contents reset to their defaults with the user's
  // choices merged on for items that remain; the checks and settings from them.
  void Load() override;
  // Rebuilds the tree when the table list changed since it was built.
  void Shown() override;
  // Writes the tree into the contents.
  std::optional<PageRefusal> Save(bool goingBack) override;

 protected:
  void OnCommand(int id) override;
  void OnLineSelected(int id) override;
  void OnLineToggled(int id, int line) override;
  void OnLineDoubleClicked(int id, int line) override;

 private:
  struct Node {
    bool isItem = false;
    std::string guid;
    std::string item;  // "Daily Chart", "Chart" or "Table"
    ReportItemSettings settings;
  };

  void BuildTree();
  void LoadTree();
  void WriteTree();
  // Each folder's check from its direct children, deepest first.
  void RecomputeFolders();
  void SetAll(int check);
  void Properties();
  void ChangeAll();

  CReportContents& m_target;
  const TableDefinitionList& m_tables;
  bool* m_tablesChanged;
  CTableListDefaults m_defaults;
  CReportContents m_contents;
  std::vector<Node> m_nodes;  // one per line of the tree
};

}  // namespace qvx
