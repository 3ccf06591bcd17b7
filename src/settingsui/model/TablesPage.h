// The model of the Options dialog's Tables page: every report table definition as a tree of
// categories and tables with a check per table (its Enabled flag), the "Table Properties" sheet
// for Create, Edit and Copy Table, moves of tables and categories, bulk checks, and table files.
// The page works on the working list it is given and writes its tree back into it after every
// change, so the Contents page and the dashboard chooser see the tables as they are now. UI
// thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "settingsui/model/PageModel.h"
#include "settingsui/model/SheetModel.h"
#include "tables/TableDefinitions.h"

namespace qvx {
class COptions;
}

namespace qvx {

inline constexpr char kTablesCaption[] = "Tables";
inline constexpr char kTableFileFilter[] = "Table Files (*.cfg)|*.cfg|All Files (*)|*";

// The "More" menu's commands beyond the check-list ones.
inline constexpr int kCmdCopyTable = 32788;
inline constexpr int kCmdSaveTables = 32790;
inline constexpr int kCmdLoadTables = 32792;

class CCustomTablesOptionsPage : public CPageModel {
 public:
  static constexpr int kIdCreate = 1029;
  static constexpr int kIdEdit = 1030;
  static constexpr int kIdDelete = 1031;
  static constexpr int kIdMore = 1032;
  static constexpr int kIdTree = 1348;

  // working: the list the page edits; options give the tables' filter wizard its value lists;
  // countryCodes normalises Country filters of loaded table files (may be null). All must
  // outlive the page.
  CCustomTablesOptionsPage(IPageHost& host, TableDefinitionList& working, const COptions& options,
                           const CountryCodeLookup* countryCodes);

  // The tree from the working list; clears the tables-changed flag.
  void Load() override;
  // Nothing to check: the working list already follows the tree.
  std::optional<PageRefusal> Save(bool goingBack) override;

  // Set by every change of the list, a table or a check; the Contents page rebuilds its tree
  // when it is shown while the flag is set, and clears it.
  bool& TablesChanged() { return m_changed; }
  // Where new table ids come from (NewGuidText unless a test replaces it).
  void SetIdSource(std::function<std::string()> source) { m_newId = std::move(source); }

 protected:
  void OnCommand(int id) override;
  void OnLineSelected(int id) override;
  void OnLineToggled(int id, int line) override;
  void OnLineDoubleClicked(int id, int line) override;

 private:
  struct Category {
    std::string title;
    std::vector<CCustomReportTable> tables;
  };

  void BuildTree();
  // Lines, selection, enabling and menu from the tree; the working list from the tree.
  void Refresh();
  void Changed();
  CCustomReportTable* SelectedTable();
  std::string UniqueId() const;
  // Puts a table at the end of its category (appended when new) and selects it.
  void Insert(CCustomReportTable table);
  void RemoveSelectedTable();
  // The selected table, or null when none is selected or it is predefined (after the
  // information box with predefinedMessage).
  CCustomReportTable* UserTable(const char* predefinedMessage);
  // The "Table Properties" sheet on table; true after OK, with the pages' values in table.
  bool RunProperties(CCustomReportTable& table, CSheetModel::Mode mode);
  // A created or copied table: made visible, put in the tree and selected.
  void InsertNew(CCustomReportTable table);
  void Create();
  void Edit();
  void Delete();
  void CopyTable();
  void Move(int step);
  void CheckAll(int check);
  void SaveTables();
  void LoadTables();

  TableDefinitionList& m_working;
  const COptions& m_options;
  const CountryCodeLookup* m_countryCodes;
  std::function<std::string()> m_newId;
  std::vector<Category> m_tree;
  int m_category = -1;  // the selected line's category, -1 when none
  int m_table = -1;     // the selected table in it, -1 when the category line is selected
  bool m_changed = false;
};

}  // namespace qvx
