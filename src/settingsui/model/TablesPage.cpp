/*
 * Edits report table definitions through a private tree, m_tree, that groups copies of the working
 * list by category. Commands change the tree and the selection pair m_category and m_table, then
 * call Changed, which sets the flag and lets Refresh rebuild the lines, the enabled states and the
 * working list from the tree. The tree is therefore the master copy between loads: a change made
 * to m_working alone is lost at the next Refresh unless BuildTree runs first.
 */
#include "settingsui/model/TablesPage.h"

#include <type_traits>
#include <utility>

#include "foundation/options/SystemServices.h"
#include "foundation/text/TextUtils.h"
#include "settingsui/model/CustomTablePages.h"

namespace qvx {

// The tree's vectors shift definitions by moving them, which keeps their NewlyAdded mark.
static_assert(std::is_nothrow_move_constructible_v<CCustomReportTable>);

namespace {

// A copy of a definition with its NewlyAdded mark, which a plain copy drops.
CCustomReportTable CopyOf(const CCustomReportTable& table) {
  CCustomReportTable copy = table;
  copy.NewlyAdded = static_cast<bool>(table.NewlyAdded);
  return copy;
}

// A file name without an extension gets the table files' one.
std::string WithDefaultExtension(std::string path) {
  // Looks for a dot only after the last slash, so a dot in a folder name does not count:
  // "/a.d/list" becomes "/a.d/list.cfg", while "/a.d/list.txt" stays as it is.
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.find('.') == std::string::npos) path += ".cfg";
  return path;
}

}  // namespace

CCustomTablesOptionsPage::CCustomTablesOptionsPage(IPageHost& host, TableDefinitionList& working,
                                                   const COptions& options,
                                                   const CountryCodeLookup* countryCodes)
    : CPageModel(host, "options_report_tables.htm"),
      m_working(working),
      m_options(options),
      m_countryCodes(countryCodes),
      m_newId(NewGuidText) {
  AddControl(kIdTree, ControlKind::Tree, "Tables:");
  AddControl(kIdCreate, ControlKind::Button, "Create...");
  AddControl(kIdEdit, ControlKind::Button, "Edit...");
  AddControl(kIdDelete, ControlKind::Button, "Delete");
  AddControl(kIdMore, ControlKind::MenuButton, "More").menu = {
      {kCmdMoveUp, "Move Up\tCtrl+Up"},
      {kCmdMoveDown, "Move Down\tCtrl+Down"},
      {0, ""},
      {kCmdCheckAll, "Check All"},
      {kCmdUncheckAll, "Uncheck All"},
      {kCmdInvertChecks, "Invert All Checks"},
      {0, ""},
      {kCmdCopyTable, "Copy Table..."},
      {0, ""},
      {kCmdLoadTables, "Load Tables..."},
      {kCmdSaveTables, "Save Tables..."}};
}

// Groups tables under the first spelling of their category, in order of first appearance and
// ignoring ASCII case: tables filed under Mail, Web and mail give Mail with the first and third,
// then Web. The following Refresh writes this grouped order back to the working list.
void CCustomTablesOptionsPage::BuildTree() {
  m_tree.clear();
  for (const CCustomReportTable& table : m_working) {
    const std::string title = table.GetCategory();
    Category* category = nullptr;
    for (Category& existing : m_tree) {
      if (StrICmpAscii(existing.title, title) == 0) {
        category = &existing;
        break;
      }
    }
    if (category == nullptr) category = &m_tree.emplace_back(Category{title, {}});
    category->tables.push_back(CopyOf(table));
  }
  // The old indexes may point past the end of the new tree or at another table, so the selection
  // is dropped.
  m_category = m_table = -1;
}

void CCustomTablesOptionsPage::Load() {
  BuildTree();
  // Load calls Refresh and not Changed, as Changed would set this flag again.
  m_changed = false;
  Refresh();
}

std::optional<PageRefusal> CCustomTablesOptionsPage::Save(bool) { return std::nullopt; }

void CCustomTablesOptionsPage::Refresh() {
  ControlState& tree = Control(kIdTree);
  tree.lines.clear();
  tree.selection = -1;
  for (std::size_t c = 0; c < m_tree.size(); ++c) {
    if (static_cast<int>(c) == m_category && m_table < 0) {
      // Taken before the line is added, so the current size is the index that line is about to
      // get.
      tree.selection = static_cast<int>(tree.lines.size());
    }
    tree.lines.push_back(ControlLine{m_tree[c].title, ControlLine::kNoCheck, 0});
    for (std::size_t t = 0; t < m_tree[c].tables.size(); ++t) {
      if (static_cast<int>(c) == m_category && static_cast<int>(t) == m_table) {
        tree.selection = static_cast<int>(tree.lines.size());
      }
      const CCustomReportTable& table = m_tree[c].tables[t];
      tree.lines.push_back(ControlLine{table.Title, table.Enabled ? 1 : 0, 1});
    }
  }
  const bool tableSelected = m_table >= 0;
  Enable(kIdEdit, tableSelected);
  Enable(kIdDelete, tableSelected);
  for (MenuEntry& entry : Control(kIdMore).menu) {
    switch (entry.command) {
      case kCmdCheckAll:
      case kCmdUncheckAll:
      case kCmdInvertChecks:
      case kCmdSaveTables:
        // An empty tree means no tables at all, because a category is removed together with its
        // last table.
        entry.enabled = !m_tree.empty();
        break;
      case kCmdMoveUp:
      case kCmdMoveDown:
        entry.enabled = m_category >= 0;
        break;
      case kCmdCopyTable:
        entry.enabled = tableSelected;
        break;
      default:
        break;
    }
  }
  // Runs on selection changes too, so a pointer or reference to an element of m_working does not
  // survive a Refresh. CopyOf is needed here to carry the NewlyAdded mark across.
  m_working.clear();
  for (const Category& category : m_tree) {
    for (const CCustomReportTable& table : category.tables) m_working.push_back(CopyOf(table));
  }
}

void CCustomTablesOptionsPage::Changed() {
  m_changed = true;
  Refresh();
}

// The pointer leads into m_tree and holds only until the tree's vectors are changed or rebuilt.
CCustomReportTable* CCustomTablesOptionsPage::SelectedTable() {
  if (m_category < 0 || m_table < 0) return nullptr;
  return &m_tree[static_cast<std::size_t>(m_category)].tables[static_cast<std::size_t>(m_table)];
}

std::string CCustomTablesOptionsPage::UniqueId() const {
  const std::string guid = m_newId();
  auto known = [this](const std::string& id) {
    for (const Category& category : m_tree) {
      for (const CCustomReportTable& table : category.tables) {
        if (table.Id == id) return true;
      }
    }
    return false;
  };
  // If the new id G is already in the tree, G0 is tried next, then G1, until one is free.
  std::string id = guid;
  for (int64_t n = 0; known(id); ++n) id = guid + Int64ToText(n);
  return id;
}

void CCustomTablesOptionsPage::Insert(CCustomReportTable table) {
  // Read before table is moved from below. Insert changes only the tree and the selection; the
  // caller has to call Changed afterwards.
  const std::string title = table.GetCategory();
  std::size_t c = 0;
  while (c < m_tree.size() && StrICmpAscii(m_tree[c].title, title) != 0) ++c;
  if (c == m_tree.size()) m_tree.push_back(Category{title, {}});
  m_tree[c].tables.push_back(std::move(table));
  m_category = static_cast<int>(c);
  m_table = static_cast<int>(m_tree[c].tables.size()) - 1;
}

// Needs a selected table, as both indexes are used unchecked. Erasing an emptied category shifts
// the ones after it, so indexes and references into the tree taken earlier must not be used
// afterwards.
void CCustomTablesOptionsPage::RemoveSelectedTable() {
  auto& tables = m_tree[static_cast<std::size_t>(m_category)].tables;
  tables.erase(tables.begin() + m_table);
  if (tables.empty()) m_tree.erase(m_tree.begin() + m_category);
  m_category = m_table = -1;
}

void CCustomTablesOptionsPage::OnLineSelected(int id) {
  if (id != kIdTree) return;
  const int line = Find(kIdTree)->selection;
  m_category = m_table = -1;
  int at = 0;
  for (std::size_t c = 0; c < m_tree.size() && line >= 0; ++c) {
    if (at == line) {
      m_category = static_cast<int>(c);
      break;
    }
    const int count = static_cast<int>(m_tree[c].tables.size());
    if (line <= at + count) {
      m_category = static_cast<int>(c);
      m_table = line - at - 1;
      break;
    }
    at += count + 1;
  }
  Refresh();
}

void CCustomTablesOptionsPage::OnLineToggled(int id, int line) {
  if (id != kIdTree) return;
  // The toggled line is selected first, as a click on it does.
  SelectLine(kIdTree, line);
  CCustomReportTable* table = SelectedTable();
  // A category line has no check of its own, so toggling it ends here with no change recorded.
  if (table == nullptr) return;
  table->Enabled = !table->Enabled;
  if (table->Enabled) table->NewlyAdded = true;
  Changed();
}

void CCustomTablesOptionsPage::OnLineDoubleClicked(int id, int) {
  // Edit is enabled only while a table is selected, so a double click on a category line does
  // nothing here.
  if (id == kIdTree && Find(kIdEdit)->enabled) Edit();
}

void CCustomTablesOptionsPage::OnCommand(int id) {
  // Buttons and menu commands share this handler; a greyed command is dropped before it can act.
  if (IsMenuCommandGreyed(*this, id)) return;
  switch (id) {
    case kIdCreate:
      Create();
      break;
    case kIdEdit:
      Edit();
      break;
    case kIdDelete:
      Delete();
      break;
    case kCmdCopyTable:
      CopyTable();
      break;
    case kCmdMoveUp:
      Move(-1);
      break;
    case kCmdMoveDown:
      Move(1);
      break;
    case kCmdCheckAll:
      CheckAll(1);
      break;
    case kCmdUncheckAll:
      CheckAll(0);
      break;
    case kCmdInvertChecks:
      CheckAll(-1);
      break;
    case kCmdSaveTables:
      SaveTables();
      break;
    case kCmdLoadTables:
      LoadTables();
      break;
    default:
      break;
  }
}

CCustomReportTable* CCustomTablesOptionsPage::UserTable(const char* predefinedMessage) {
  CCustomReportTable* selected = SelectedTable();
  if (selected != nullptr && selected->Hardcoded) {
    Host().ShowMessage(kTablesCaption, predefinedMessage, MessageIcon::Information);
    return nullptr;
  }
  return selected;
}

// The pages' values reach table only through CopyOut, after the sheet has been accepted.
bool CCustomTablesOptionsPage::RunProperties(CCustomReportTable& table, CSheetModel::Mode mode) {
  CTablePropertiesSheet sheet(Host(), table, m_working, m_options, mode);
  if (!Host().RunSheet(sheet.Sheet())) return false;
  sheet.CopyOut(table);
  return true;
}

void CCustomTablesOptionsPage::InsertNew(CCustomReportTable table) {
  table.NewlyAdded = true;
  Insert(std::move(table));
  Changed();
}

void CCustomTablesOptionsPage::Create() {
  CCustomReportTable table;
  // The id is set before the sheet runs; if the sheet is cancelled, the table and its id are
  // simply dropped.
  table.Id = UniqueId();
  table.Category = "Custom";
  if (RunProperties(table, CSheetModel::Mode::Wizard)) InsertNew(std::move(table));
}

void CCustomTablesOptionsPage::Edit() {
  CCustomReportTable* selected = UserTable("This table doesn't have properties to edit");
  if (selected == nullptr) return;
  // The sheet gets a copy, so cancelling leaves the table in the tree as it was.
  CCustomReportTable table = CopyOf(*selected);
  if (!RunProperties(table, CSheetModel::Mode::Tabs)) return;
  if (table.Enabled) table.NewlyAdded = true;
  const std::string& oldTitle = m_tree[static_cast<std::size_t>(m_category)].title;
  // A new category moves the table to the end of that category, which may be created or already
  // exist. A change of letter case alone, such as Mail to mail, keeps the table in place under the
  // old heading. Both selected and oldTitle refer into the tree, so neither may be used once
  // RemoveSelectedTable has run.
  if (StrICmpAscii(table.GetCategory(), oldTitle) != 0) {
    RemoveSelectedTable();
    Insert(std::move(table));
  } else {
    *selected = std::move(table);
  }
  Changed();
}

void CCustomTablesOptionsPage::Delete() {
  // Null covers both no selection and a predefined table, so the question is asked only for a
  // table that may go.
  if (UserTable("This table is predefined and cannot be deleted") == nullptr) return;
  if (!Host().AskYesNo(kTablesCaption, "Delete the table?", false)) return;
  RemoveSelectedTable();
  Changed();
}

void CCustomTablesOptionsPage::CopyTable() {
  const CCustomReportTable* selected = UserTable("This table is predefined and cannot be copied");
  if (selected == nullptr) return;
  CCustomReportTable table = CopyOf(*selected);
  // CopyOf brings the original's Id along, and two tables must not share one.
  table.Id = UniqueId();
  table.Title = "Copy of " + selected->Title;
  if (RunProperties(table, CSheetModel::Mode::Tabs)) InsertNew(std::move(table));
}

// Swaps the selected item with its neighbour and lets the selection follow it. A category moves
// with all its tables, and a table stays within its category. At either end, such as table 0 with
// step -1, nothing happens and the changed flag is not set.
void CCustomTablesOptionsPage::Move(int step) {
  if (m_category < 0) return;
  if (m_table < 0) {
    const int to = m_category + step;
    if (to < 0 || to >= static_cast<int>(m_tree.size())) return;
    std::swap(m_tree[static_cast<std::size_t>(m_category)], m_tree[static_cast<std::size_t>(to)]);
    m_category = to;
  } else {
    auto& tables = m_tree[static_cast<std::size_t>(m_category)].tables;
    const int to = m_table + step;
    if (to < 0 || to >= static_cast<int>(tables.size())) return;
    std::swap(tables[static_cast<std::size_t>(m_table)], tables[static_cast<std::size_t>(to)]);
    m_table = to;
  }
  Changed();
}

// check is 1 to check all, 0 to uncheck all and -1 to invert. Only tables going from unchecked to
// checked get the NewlyAdded mark, so the old Enabled value has to be tested before it is
// overwritten.
void CCustomTablesOptionsPage::CheckAll(int check) {
  for (Category& category : m_tree) {
    for (CCustomReportTable& table : category.tables) {
      const bool enabled = check < 0 ? !table.Enabled : check == 1;
      if (enabled && !table.Enabled) table.NewlyAdded = true;
      table.Enabled = enabled;
    }
  }
  Changed();
}

void CCustomTablesOptionsPage::SaveTables() {
  TableDefinitionList checked;
  // The working list mirrors the tree after each Refresh, so it can be read here directly.
  for (const CCustomReportTable& table : m_working) {
    if (table.Enabled) checked.push_back(table);
  }
  if (checked.empty()) {
    Host().ShowMessage(kProgramCaption, "There are no checked tables", MessageIcon::Warning);
    return;
  }
  const std::optional<std::string> path =
      Host().Choose(ChooserKind::Save, "Save Tables", "", kTableFileFilter);
  if (!path) return;
  if (!SaveTableDefinitionsToFile(WithDefaultExtension(*path), checked)) {
    Host().ShowMessage(kProgramCaption, "Cannot save the table file", MessageIcon::Error);
  }
}

void CCustomTablesOptionsPage::LoadTables() {
  const std::optional<std::string> path =
      Host().Choose(ChooserKind::Open, "Load Tables", "", kTableFileFilter);
  if (!path) return;
  TableDefinitionList list;
  // The file is read into a copy of the current tables, so a failed read leaves the page and the
  // working list untouched.
  CopyTableList(m_working, list);
  if (!LoadTableDefinitionsFromFile(*path, list, m_countryCodes, true, true, false)) {
    Host().ShowMessage(kProgramCaption, "Cannot read the table file", MessageIcon::Error);
    return;
  }
  m_working = std::move(list);
  // Must come before Changed: its Refresh fills the working list from the tree, and a tree not yet
  // rebuilt would overwrite the tables just loaded.
  BuildTree();
  Changed();
}

}  // namespace qvx
