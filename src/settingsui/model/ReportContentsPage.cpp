/*
 * Lets the user choose which charts and tables a report shows and adjust each one. The page turns
 * the enabled tables into a tree of categories, sections and items, and keeps m_nodes in step with
 * the tree's lines, one node per line. Ticks live in the lines and item settings in the nodes;
 * WriteTree moves both into the working copy m_contents, and Save assigns that to the target. One
 * dialog edits the settings of a single item, the other applies one change to all items.
 */
#include "settingsui/model/ReportContentsPage.h"

#include <algorithm>

#include "foundation/text/TextUtils.h"
#include "report/api/TableTitles.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

constexpr char kContentsHelp[] = "options_report_contents.htm";
constexpr uint64_t kLastChangeableColumn = 0x200000;  // the change dialog offers bits 1 to 21

bool SameText(const std::string& a, const std::string& b) { return StrICmpAscii(a, b) == 0; }

}  // namespace

// Item properties

std::string CReportItemDlg::CaptionOf(int32_t kind) {
  return kind > 5 ? "Chart Properties" : "Table Properties";
}

CReportItemDlg::CReportItemDlg(IPageHost& host, std::string name, ReportItemSettings settings,
                               ReportRowLimits limits)
    : CPageModel(host, kContentsHelp), item(settings), m_limits(limits) {
  // Every control is created whatever the kind, and those that do not apply are hidden below, so
  // Load and Save can address each id without asking whether it exists.
  const int32_t kind = item.kind;
  ControlState& nameEdit = AddEdit(kIdName, kind > 5 ? "Chart name:" : "Table name:");
  nameEdit.text = std::move(name);
  nameEdit.readOnly = true;
  AddControl(kIdCustomNumber, ControlKind::Check, "Custom Number of Items");
  AddControl(kIdRowLabel, ControlKind::Label).text =
      kind == 1 || kind == 2 ? "Show last" : "Show top";
  AddEdit(kIdCount, "", true);
  AddControl(kIdRowUnit, ControlKind::Label).text = kind == 4    ? "search engines"
                                                    : kind >= 11 ? "groups"
                                                                 : "items";
  AddControl(kIdRow2Label, ControlKind::Label).text = "Show top";
  AddEdit(kIdCount2, "", true);
  AddControl(kIdRow2Unit, ControlKind::Label).text =
      kind == 4 ? "phrases per search engine" : "items per group";
  AddControl(kIdCustomColumns, ControlKind::Check, "Custom Columns to Show");
  AddControl(kIdCustomData, ControlKind::Check, "Custom Data to Show");
  AddControl(kIdColumns, ControlKind::List);
  AddControl(kIdBaseColumn, ControlKind::DropList, "Base column:");
  AddControl(kIdBaseNote, ControlKind::Label);
  AddControl(kIdNoProperties, ControlKind::Label);

  // Save repeats this list of kinds without a number of items. The two must agree, or Save would
  // check a field the user cannot see.
  const bool noNumber = kind == 3 || kind == 5 || kind == 6 || kind == 7;
  // Kind 4 and kinds from 11 up have two numbers, for example "Show top 10 search engines" and
  // "Show top 5 phrases per search engine".
  const bool secondRow = kind == 4 || kind >= 11;
  for (int id : {kIdCustomNumber, kIdRowLabel, kIdCount, kIdRowUnit}) Show(id, !noNumber);
  for (int id : {kIdRow2Label, kIdCount2, kIdRow2Unit}) Show(id, !noNumber && secondRow);
  // At most one of these two boxes is visible: kind 5 speaks of data, the others of columns. An
  // item with no columns gets neither box nor list.
  Show(kIdCustomColumns, item.columns != 0 && kind != 5);
  Show(kIdCustomData, item.columns != 0 && kind == 5);
  Show(kIdColumns, item.columns != 0);
  Show(kIdBaseColumn, item.sortable != 0);
  Show(kIdBaseNote, item.sortable != 0);
  const bool nothing = noNumber && item.columns == 0 && item.sortable == 0;
  Show(kIdNoProperties, nothing);
  SetText(kIdNoProperties, kind > 5 ? "There are no properties available for this chart."
                                    : "There are no properties available for this table.");
  // The lowest bit of sortable is tested first, so it decides the text even for kinds from 11 up.
  SetText(kIdBaseNote,
          (item.sortable & 1) != 0 ? "Data from the base column is used in the associated charts."
          : kind >= 11             ? "Data from the base column is used to sort the table."
                       : "Data from the base column is used to sort the table and is also shown "
                         "in the associated charts.");
}

void CReportItemDlg::Load() {
  // The limit function takes a ReportItem, so one is filled with just the kind and count. The
  // field shows the computed limit, while the check box tells whether the item has a count of its
  // own; -1 means it has none.
  ReportItem limitsOf;
  limitsOf.kind = item.kind;
  limitsOf.Count = item.count;
  SetChecked(kIdCustomNumber, item.count != -1);
  SetText(kIdCount, Int64ToText(GetReportItemRowLimit(limitsOf, m_limits)));
  // A second count that is not above 0 shows the general limit instead: with count2 at -1, kind 13
  // shows MaxDailyItems and other kinds show MaxReportItems.
  SetText(kIdCount2, Int64ToText(item.count2 > 0   ? item.count2
                                 : item.kind == 13 ? m_limits.MaxDailyItems
                                                   : m_limits.MaxReportItems));
  // kMaskNotSet marks an item without a hidden set of its own; its box is clear and all its
  // columns are ticked.
  const bool hiddenSet = item.hidden != kMaskNotSet;
  SetChecked(ColumnsCheckId(), hiddenSet);
  ControlState& list = Control(kIdColumns);
  list.lines.clear();
  m_columnCodes.clear();
  ControlState& base = Control(kIdBaseColumn);
  base.entries = {"Default"};
  base.selection = 0;
  // Runs parallel to the entries of the drop list: index 0 is "Default" and pairs with
  // kMaskNotSet. Save turns the selection back into a code by index, so both must grow together.
  m_baseCodes = {kMaskNotSet};
  for (const ColumnRow& row : ColumnTable()) {
    if ((row.code & item.columns) != 0) {
      // A tick means shown while the mask holds hidden columns, so the bit is inverted. With
      // columns 0x6 and hidden 0x4, the line for 0x2 is ticked and the one for 0x4 is clear.
      list.lines.push_back(
          ControlLine{row.title, hiddenSet && (item.hidden & row.code) != 0 ? 0 : 1});
      m_columnCodes.push_back(row.code);
    }
    if ((row.code & item.sortable) != 0) {
      // Taken before the entry is added, so the current size is the index it is about to get. If
      // no sortable column matches item.sort, "Default" stays selected.
      if (row.code == item.sort) base.selection = static_cast<int>(base.entries.size());
      base.entries.push_back(row.title);
      m_baseCodes.push_back(row.code);
    }
  }
  ApplyEnabling();
}

void CReportItemDlg::ApplyEnabling() {
  const bool custom = Checked(kIdCustomNumber);
  for (int id : {kIdRowLabel, kIdCount, kIdRowUnit, kIdRow2Label, kIdCount2, kIdRow2Unit}) {
    Enable(id, custom);
  }
  Enable(kIdColumns, Checked(ColumnsCheckId()));
}

void CReportItemDlg::OnCommand(int) { ApplyEnabling(); }

// Both numbers are read into locals first, so a refusal of either leaves item unchanged. With the
// box clear, or for a kind without numbers, both counts go back to -1.
std::optional<PageRefusal> CReportItemDlg::Save(bool) {
  const int32_t kind = item.kind;
  int32_t count = -1;
  int32_t count2 = -1;
  const bool noNumber = kind == 3 || kind == 5 || kind == 6 || kind == 7;
  if (!noNumber && Checked(kIdCustomNumber)) {
    // Kind 8 accepts 2 to 10, kinds 9 and 10 accept 1 to 10, and the rest 1 to 10000.
    const int32_t low = kind == 8 ? 2 : 1;
    const int32_t high = kind == 8 || kind == 9 || kind == 10 ? 10 : 10000;
    if (auto refusal = ReadInteger(Text(kIdCount), low, high, kIdCount, count)) return refusal;
    if (kind == 4 || kind >= 11) {
      if (auto refusal = ReadInteger(Text(kIdCount2), 1, 10000, kIdCount2, count2)) return refusal;
    }
  }
  item.count = count;
  item.count2 = count2;
  if (item.columns != 0) {
    if (Checked(ColumnsCheckId())) {
      uint64_t hidden = 0;
      const ControlState& list = *Find(kIdColumns);
      for (std::size_t i = 0; i < list.lines.size(); ++i) {
        if (list.lines[i].check != 1) hidden |= m_columnCodes[i];
      }
      item.hidden = hidden;
    } else {
      item.hidden = kMaskNotSet;
    }
  }
  if (item.sortable != 0) {
    // Covers both no selection (-1) and "Default" (0), neither of which names a column.
    const int at = Find(kIdBaseColumn)->selection;
    item.sort = at <= 0 ? kMaskNotSet : m_baseCodes[static_cast<std::size_t>(at)];
  }
  return std::nullopt;
}

// Change Report Items

CChangeReportItemsDlg::CChangeReportItemsDlg(IPageHost& host) : CPageModel(host, kContentsHelp) {
  AddRadio(kIdResetNumbers, "Reset numbers of items to the default values", 1);
  AddRadio(kIdResetBase, "Reset base columns to the default values", 1);
  AddRadio(kIdResetShown, "Reset shown columns to the default values", 1);
  AddRadio(kIdShowColumns, "Show the specified columns", 1);
  AddRadio(kIdHideColumns, "Hide the specified columns", 1);
  AddControl(kIdColumnsLabel, ControlKind::Label);
  ControlState& list = AddControl(kIdColumns, ControlKind::List);
  for (const ColumnRow& row : ColumnTable()) {
    // Rows are skipped before either push, so that line i and m_columnCodes[i] stay a pair. A code
    // of 0x400000, for instance, is above the limit and gets no line.
    if (row.code == 0 || row.code > kLastChangeableColumn || row.name[0] == '\0') continue;
    list.lines.push_back(ControlLine{row.name, 0});
    m_columnCodes.push_back(row.code);
  }
}

void CChangeReportItemsDlg::Load() {
  const int ids[] = {kIdResetNumbers, kIdResetBase, kIdResetShown, kIdShowColumns, kIdHideColumns};
  // action is the index of the chosen radio in this array. Save uses the same order and Apply
  // switches on the same numbers, so a change of order must be made in all three.
  for (int i = 0; i < 5; ++i) SetChecked(ids[i], i == action);
  ApplyEnabling();
}

void CChangeReportItemsDlg::ApplyEnabling() {
  const bool show = Checked(kIdShowColumns);
  const bool hide = Checked(kIdHideColumns);
  SetText(kIdColumnsLabel, show   ? "Columns to Show"
                           : hide ? "Columns to Hide"
                                  : "Columns to Show/Hide");
  Enable(kIdColumnsLabel, show || hide);
  Enable(kIdColumns, show || hide);
}

void CChangeReportItemsDlg::OnCommand(int) { ApplyEnabling(); }

std::optional<PageRefusal> CChangeReportItemsDlg::Save(bool) {
  const int ids[] = {kIdResetNumbers, kIdResetBase, kIdResetShown, kIdShowColumns, kIdHideColumns};
  for (int i = 0; i < 5; ++i) {
    if (Checked(ids[i])) action = i;
  }
  // Rebuilt from zero so that ticks from an earlier Save do not linger. Apply uses the mask for
  // actions 3 and 4 only.
  mask = 0;
  const ControlState& list = *Find(kIdColumns);
  for (std::size_t i = 0; i < list.lines.size(); ++i) {
    if (list.lines[i].check == 1) mask |= m_columnCodes[i];
  }
  return std::nullopt;
}

// Called once for each report item after the dialog closes with OK; it reads only action and mask,
// which Save has set.
void CChangeReportItemsDlg::Apply(ReportItemSettings& item) const {
  switch (action) {
    case 0:
      item.count = item.count2 = -1;
      break;
    case 1:
      item.sort = kMaskNotSet;
      break;
    case 2:
      item.hidden = kMaskNotSet;
      break;
    case 3:
      // An item without a hidden set of its own is left that way. Otherwise the chosen bits are
      // cleared: hidden 0x6 with mask 0x2 becomes 0x4.
      if (item.hidden != kMaskNotSet) item.hidden &= ~mask;
      break;
    case 4: {
      // The mask can name columns this item lacks, so it is cut down to the item's own: columns
      // 0x6 with mask 0xC give 0x4. If nothing is left, an unset item stays unset rather than
      // receiving an empty custom set.
      const uint64_t chosen = item.columns & mask;
      if (item.hidden == kMaskNotSet) {
        if (chosen != 0) item.hidden = chosen;
      } else {
        item.hidden |= chosen;
      }
      break;
    }
    default:
      break;
  }
}

// The page

CReportContentsPage::CReportContentsPage(IPageHost& host, CReportContents& contents,
                                         const TableDefinitionList& tables, bool* tablesChanged)
    : CPageModel(host, kContentsHelp),
      m_target(contents),
      m_tables(tables),
      m_tablesChanged(tablesChanged),
      m_defaults(tables),
      m_contents(contents) {
  m_contents.SetTableDefaults(&m_defaults);
  AddControl(kIdTree, ControlKind::Tree, "Report contents:");
  AddControl(kIdSelectAll, ControlKind::Button, "Select All");
  AddControl(kIdClearAll, ControlKind::Button, "Clear All");
  AddControl(kIdProperties, ControlKind::Button, "Properties...");
  AddControl(kIdChangeAll, ControlKind::Button, "Change All...");
}

// Collects the tables in nested lists first, because a later table can join a category or section
// begun earlier, and then flattens them into lines. New item nodes have only their identity, and
// all lines start ticked, so LoadTree must follow.
void CReportContentsPage::BuildTree() {
  struct Section {
    std::string text;
    std::vector<Node> items;
    std::vector<std::string> titles;
  };
  struct Category {
    std::string text;
    std::vector<Section> sections;
  };
  std::vector<Category> categories;
  for (const CCustomReportTable& table : m_tables) {
    if (!table.Enabled) continue;
    const std::string word = table.iTableType == kTablePerTrackedFile ? "File"
                             : table.iTableType == kTablePerGoal      ? "Goal"
                                                                      : "";
    const std::string categoryText = table.GetCategory();
    const std::string sectionText = FormatTitle(table, nullptr, word, false, false, false);
    // Puts sections of ordinary tables ahead of the "File" or "Goal" section in these two
    // categories. With "Downloads" and "File" present, a new "Images" goes in just before "File",
    // so ordinary sections keep the order of their tables.
    std::string placeBefore;
    if (table.iTableType == kTableOrdinary) {
      if (SameText(categoryText, "Tracked Files")) placeBefore = "File";
      if (SameText(categoryText, "Goals")) placeBefore = "Goal";
    }
    auto category = std::find_if(categories.begin(), categories.end(),
                                 [&](const Category& c) { return SameText(c.text, categoryText); });
    Section* section = nullptr;
    if (category == categories.end()) {
      categories.push_back(Category{categoryText, {Section{sectionText, {}, {}}}});
      section = &categories.back().sections.back();
    } else {
      auto& sections = category->sections;
      auto at = sections.begin();
      for (; at != sections.end(); ++at) {
        if (SameText(at->text, sectionText)) break;
        if (!placeBefore.empty() && SameText(at->text, placeBefore)) {
          at = sections.insert(at, Section{sectionText, {}, {}});
          break;
        }
      }
      if (at == sections.end()) at = sections.insert(at, Section{sectionText, {}, {}});
      // Taken after any insertion and used only for this table, since a later insertion may move
      // the sections in memory.
      section = &*at;
    }
    auto addItem = [&](const char* name, std::string title) {
      Node node;
      node.isItem = true;
      node.guid = table.Id;
      // This fixed name and the table's id together form the key for every m_contents call; the
      // title is only for display.
      node.item = name;
      section->items.push_back(std::move(node));
      section->titles.push_back(std::move(title));
    };
    // An ungrouped table can yield a daily chart, a chart and a table. A grouped one yields just
    // the table, even when HideTable is set.
    const bool ungrouped = table.GroupData == 0;
    if (ungrouped && table.DailyChart) {
      addItem("Daily Chart", GetDailyChartTitle(table, 0, word, nullptr, false));
    }
    if (ungrouped && table.Chart) addItem("Chart", GetChartTitle(table, word, nullptr, false));
    if (!ungrouped || !table.HideTable) {
      addItem("Table", GetTableTitle(table, word, nullptr, false));
    }
  }
  ControlState& tree = Control(kIdTree);
  tree.lines.clear();
  // Line numbers from before the rebuild no longer mean anything, so the selection is dropped;
  // Properties is disabled below for the same reason.
  tree.selection = -1;
  m_nodes.clear();
  for (Category& category : categories) {
    tree.lines.push_back(ControlLine{category.text, 1, 0});
    // Folder lines get an empty node too, which keeps m_nodes[i] describing line i. The rest of
    // the page indexes one by the other without a check.
    m_nodes.emplace_back();
    for (Section& section : category.sections) {
      tree.lines.push_back(ControlLine{section.text, 1, 1});
      m_nodes.emplace_back();
      for (std::size_t i = 0; i < section.items.size(); ++i) {
        tree.lines.push_back(ControlLine{section.titles[i], 1, 2});
        m_nodes.push_back(std::move(section.items[i]));
      }
    }
  }
  Enable(kIdProperties, false);
}

// Fills the ticks and settings of the item lines from m_contents; folder ticks are not stored
// anywhere and are worked out at the end from the items.
void CReportContentsPage::LoadTree() {
  ControlState& tree = Control(kIdTree);
  for (std::size_t i = 0; i < m_nodes.size(); ++i) {
    Node& node = m_nodes[i];
    if (!node.isItem) continue;
    const std::string& g = node.guid;
    const std::string& n = node.item;
    tree.lines[i].check = m_contents.IsItemShown(g, n) ? 1 : 0;
    ReportItemSettings& s = node.settings;
    s.kind = m_contents.GetItemKind(g, n);
    s.count = m_contents.GetItemCount(g, n);
    s.count2 = m_contents.GetItemCount2(g, n);
    s.columns = m_contents.GetItemColumns(g, n);
    s.sortable = m_contents.GetItemSortableColumns(g, n);
    s.hidden = m_contents.GetItemHideData(g, n);
    s.sort = m_contents.GetItemSortData(g, n);
  }
  RecomputeFolders();
}

// Starts from the defaults and then sets every item in the tree. Kind, columns and sortable are
// not written back, because they describe the item and neither dialog changes them.
void CReportContentsPage::WriteTree() {
  m_contents.SetDefaults();
  const ControlState& tree = *Find(kIdTree);
  for (std::size_t i = 0; i < m_nodes.size(); ++i) {
    const Node& node = m_nodes[i];
    if (!node.isItem) continue;
    m_contents.SetItemShown(node.guid, node.item, tree.lines[i].check == 1);
    m_contents.SetItemCount(node.guid, node.item, node.settings.count);
    m_contents.SetItemCount2(node.guid, node.item, node.settings.count2);
    m_contents.SetHideData(node.guid, node.item, node.settings.hidden);
    m_contents.SetSortData(node.guid, node.item, node.settings.sort);
  }
}

void CReportContentsPage::RecomputeFolders() {
  std::vector<ControlLine>& lines = Control(kIdTree).lines;
  // Goes from the bottom up, so a section's state is final before its category reads it.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (m_nodes[i].isItem) continue;
    bool any = false;
    bool allChecked = true;
    bool allUnchecked = true;
    for (std::size_t j = i + 1; j < lines.size() && lines[j].level > lines[i].level; ++j) {
      // Only direct children count, as each already sums up its own. One ticked and one clear
      // section make the category partly checked, and so does a single partly checked section.
      if (lines[j].level != lines[i].level + 1) continue;
      any = true;
      allChecked = allChecked && lines[j].check == 1;
      allUnchecked = allUnchecked && lines[j].check == 0;
    }
    lines[i].check = !any || allUnchecked ? 0 : allChecked ? 1 : ControlLine::kPartlyChecked;
  }
}

void CReportContentsPage::Load() {
  BuildTree();
  // The copy is needed because SetDefaults resets m_contents; the choices held in the copy are
  // then merged over the defaults.
  const CReportContents chosen = m_contents;
  m_contents.SetDefaults();
  m_contents.Merge(chosen);
  LoadTree();
}

void CReportContentsPage::Shown() {
  if (m_tablesChanged == nullptr || !*m_tablesChanged) return;
  // Must come before BuildTree, which clears the lines and nodes holding the user's edits. Once in
  // m_contents, they are read back by LoadTree into the new tree.
  WriteTree();
  BuildTree();
  LoadTree();
  *m_tablesChanged = false;
}

// The target receives the edits only here; until then they stay in the page.
std::optional<PageRefusal> CReportContentsPage::Save(bool) {
  WriteTree();
  m_target.Assign(m_contents);
  return std::nullopt;
}

void CReportContentsPage::OnLineSelected(int id) {
  if (id != kIdTree) return;
  const int line = Find(kIdTree)->selection;
  Enable(kIdProperties, line >= 0 && m_nodes[static_cast<std::size_t>(line)].isItem);
}

void CReportContentsPage::OnLineToggled(int id, int line) {
  if (id != kIdTree) return;
  // The line's own check has advanced; its descendants take the new state.
  std::vector<ControlLine>& lines = Control(kIdTree).lines;
  const auto at = static_cast<std::size_t>(line);
  // Descendants are the following lines with a deeper level, so the loop ends at the next line of
  // the same or a higher rank. For a category at level 0 it covers its sections and their items.
  for (std::size_t j = at + 1; j < lines.size() && lines[j].level > lines[at].level; ++j) {
    lines[j].check = lines[at].check;
  }
  RecomputeFolders();
}

void CReportContentsPage::OnLineDoubleClicked(int id, int) {
  // Relies on the state OnLineSelected gave the button, so a double click on a folder opens
  // nothing.
  if (id == kIdTree && Find(kIdProperties)->enabled) Properties();
}

void CReportContentsPage::SetAll(int check) {
  for (ControlLine& line : Control(kIdTree).lines) line.check = check;
  // Needed even though every line was just set alike: a section whose table is hidden and has no
  // charts contains no items, and goes back to unticked after Select All.
  RecomputeFolders();
}

void CReportContentsPage::OnCommand(int id) {
  switch (id) {
    case kIdSelectAll:
      SetAll(1);
      break;
    case kIdClearAll:
      SetAll(0);
      break;
    case kIdProperties:
      Properties();
      break;
    case kIdChangeAll:
      ChangeAll();
      break;
    default:
      break;
  }
}

void CReportContentsPage::Properties() {
  const int line = Find(kIdTree)->selection;
  // Repeats the test behind the button's enabled state, since the command is passed on without
  // checking it, and the index below must be valid.
  if (line < 0 || !m_nodes[static_cast<std::size_t>(line)].isItem) return;
  Node& node = m_nodes[static_cast<std::size_t>(line)];
  CReportItemDlg dialog(Host(), Find(kIdTree)->lines[static_cast<std::size_t>(line)].text,
                        node.settings, m_contents.GetRowLimits());
  // The dialog edits its own copy of the settings, so cancelling leaves the node as it was.
  if (Host().RunSubPage(dialog, CReportItemDlg::CaptionOf(node.settings.kind))) {
    node.settings = dialog.item;
  }
}

void CReportContentsPage::ChangeAll() {
  CChangeReportItemsDlg dialog(Host());
  if (!Host().RunSubPage(dialog, kChangeReportItemsCaption)) return;
  // Reaches unticked items as well and leaves the ticks alone. The changes stay in the nodes until
  // WriteTree runs.
  for (Node& node : m_nodes) {
    if (node.isItem) dialog.Apply(node.settings);
  }
  Host().ShowMessage(kProgramCaption, "Properties of the report items have been changed",
                     MessageIcon::Information);
}

}  // namespace qvx
