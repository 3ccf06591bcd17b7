/*
 * Merges report table definitions from INI sections into an ordered list keyed by Id, writes such
 * lists back, and derives default contents and dashboard slots from them. Every load ends in
 * ReadTableDefinitions, which decides per section whether to skip, replace or add. LoadTableFiles
 * runs several files through it into one list, so entries of an earlier file are what a later one
 * is matched against, and the order of the calls decides which definition wins. The hardcoded
 * tables go in last and override file content except for Enabled.
 */
#include "tables/TableDefinitions.h"

#include <filesystem>
#include <system_error>

#include "foundation/files/IniFile.h"
#include "foundation/text/TextUtils.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

// The largest size_t cannot be a real position in the list, so it can stand for "not found".
constexpr size_t kNone = static_cast<size_t>(-1);

size_t FindById(const TableDefinitionList& list, std::string_view id) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Id == id) return i;
  }
  return kNone;
}

}  // namespace

bool ReadTableDefinitions(const CIniFile& ini, TableDefinitionList& list,
                          const CountryCodeLookup* countryCodes, bool newlyAddedValue,
                          bool replaceExisting, bool insertAfterPrevious) {
  // Position in the list of the definition that the last section stands for; a new one can be
  // inserted behind it.
  size_t previous = kNone;
  const int32_t count = ini.GetSectionCount();
  for (int32_t s = 0; s < count; ++s) {
    const std::string sectionName = ini.GetSectionName(s);
    CCustomReportTable table;
    // The trimmed name is the key in the list, while Read still gets the raw name under which ini
    // knows the section.
    table.Id = TrimCopy(sectionName);
    table.Read(ini, sectionName, countryCodes);

    const size_t found = FindById(list, table.Id);
    if (found != kNone && (!replaceExisting || list[found].BlockUpdates)) {
      // A skipped section still marks the place for the next new one, so the file's order carries
      // over to the list.
      previous = found;
      continue;
    }
    if (!table.IsValid()) {
      // For an unlisted Id this is kNone, so a new definition in the next section goes to the end
      // of the list.
      previous = found;
      continue;
    }
    if (found != kNone) {
      // Must come before the move below, which overwrites the listed value.
      table.Enabled = list[found].Enabled;
      list[found] = std::move(table);
      previous = found;
      continue;
    }
    if (table.Enabled) table.NewlyAdded = newlyAddedValue;
    if (insertAfterPrevious && previous != kNone) {
      // Example: with A, B, C listed and sections A, X, Y, section A sets previous to 0, X goes in
      // at 1 and Y at 2, giving A, X, Y, B, C.
      ++previous;
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(previous), std::move(table));
    } else {
      list.push_back(std::move(table));
      previous = list.size() - 1;
    }
  }
  return true;
}

bool WriteTableDefinitions(CIniFile& ini, const TableDefinitionList& list) {
  for (const CCustomReportTable& table : list) table.Write(ini, table.Id);
  return true;
}

bool LoadTableDefinitionsFromFile(const std::string& path, TableDefinitionList& list,
                                  const CountryCodeLookup* countryCodes, bool newlyAddedValue,
                                  bool replaceExisting, bool insertAfterPrevious) {
  CIniFile ini(path);
  if (!ini.ReadFile()) return false;
  return ReadTableDefinitions(ini, list, countryCodes, newlyAddedValue, replaceExisting,
                              insertAfterPrevious);
}

bool SaveTableDefinitionsToFile(const std::string& path, const TableDefinitionList& list,
                                std::string* error) {
  CIniFile ini(path);
  WriteTableDefinitions(ini, list);
  if (ini.WriteFile()) return true;
  if (error != nullptr) *error = ini.GetLastError();
  return false;
}

bool LoadBuiltinTableDefinitions(TableDefinitionList& list, const CountryCodeLookup* countryCodes) {
  CIniFile ini;
  if (!ini.LoadBuiltinTables()) return false;
  return ReadTableDefinitions(ini, list, countryCodes, false, true, false);
}

void EnsureHardcodedTables(TableDefinitionList& list) {
  for (const HardcodedTableRow& row : kHardcodedTableList) {
    CCustomReportTable table;
    table.Hardcoded = true;
    table.Translate = true;
    table.Id = row.Id;
    table.Title = row.Title;
    table.Category = row.Category;
    table.Section = row.Section;
    table.iTableType = row.iTableType;
    table.IndexInDashboardByDefault = row.IndexInDashboardByDefault;
    const size_t found = FindById(list, table.Id);
    if (found == kNone) {
      list.push_back(std::move(table));
    } else {
      table.Enabled = list[found].Enabled;
      list[found] = std::move(table);
    }
  }
}

void LoadTableFiles(const std::string& configFolder, TableDefinitionList& list,
                    const CountryCodeLookup* countryCodes) {
  const std::string tables = configFolder + kTablesFile;
  const std::string installed = configFolder + kInstalledTablesFile;
  std::error_code ec;
  if (std::filesystem::is_regular_file(tables, ec)) {
    LoadTableDefinitionsFromFile(tables, list, countryCodes, false, true, false);
    // Runs second so that installed definitions replace those from Tables.cfg unless BlockUpdates
    // is set; new ones land beside their neighbours in the file.
    LoadTableDefinitionsFromFile(installed, list, countryCodes, false, true, true);
  } else {
    LoadTableDefinitionsFromFile(installed, list, countryCodes, false, true, false);
    // With replaceExisting false this file can add Ids but not change a definition the installed
    // file has just supplied.
    LoadTableDefinitionsFromFile(configFolder + kCustomTablesFile, list, countryCodes, false, false,
                                 false);
  }
  EnsureHardcodedTables(list);
}

bool SaveTableFiles(const std::string& configFolder, const TableDefinitionList& list,
                    std::string* error) {
  if (!SaveTableDefinitionsToFile(configFolder + kTablesFile, list, error)) return false;
  // Its definitions are now part of Tables.cfg; keeping it would re-apply them at every start
  // over the user's later edits.
  std::error_code ec;
  // With the error_code overload a missing file or a failed removal throws nothing and does not
  // change the result.
  std::filesystem::remove(configFolder + kInstalledTablesFile, ec);
  return true;
}

bool IsDashboardEligible(const CCustomReportTable& t) {
  if (!t.Enabled || t.iTableType != kTableOrdinary || t.GroupData != 0) return false;
  // Follows the dashboard branch of CCustomReportTable::GetReportItems, leaving out the checks
  // that need a profile; the two conditions have to change together.
  return !t.HideTable || (t.Chart && (IsActivityDataType(t.MainData) || t.ChartType == 1));
}

std::vector<std::string> GetDefaultDashboardItems(const TableDefinitionList& list) {
  std::vector<std::string> slots;
  for (const CCustomReportTable& t : list) {
    // The range check has to precede the conversion below: an index of 0 would become -1 and then
    // a huge size_t.
    if (t.IndexInDashboardByDefault < 1 || t.IndexInDashboardByDefault > 99) continue;
    if (!IsDashboardEligible(t)) continue;
    const size_t pos = static_cast<size_t>(t.IndexInDashboardByDefault - 1);
    // Indexes 1 and 3 alone give three slots with an empty one in the middle; erase_if below
    // closes that gap.
    if (slots.size() <= pos) slots.resize(pos + 1);
    slots[pos] = t.Id;
  }
  std::erase_if(slots, [](const std::string& id) { return id.empty(); });
  return slots;
}

void CTableListDefaults::AddDefaultContentsItems(CReportContents& contents) const {
  for (const CCustomReportTable& t : m_tables) {
    if (t.Enabled) t.GetDefaultContentsItems(contents);
  }
}

std::vector<std::string> CTableListDefaults::GetDefaultDashboardItems() const {
  // The qvx:: prefix is needed because the member of the same name hides the free function inside
  // this class.
  return qvx::GetDefaultDashboardItems(m_tables);
}

void CTableDefinitionList::AddDefaultContentsItems(CReportContents& contents) const {
  CTableListDefaults(tables).AddDefaultContentsItems(contents);
}

std::vector<std::string> CTableDefinitionList::GetDefaultDashboardItems() const {
  return qvx::GetDefaultDashboardItems(tables);
}

void CopyTableList(const TableDefinitionList& from, TableDefinitionList& to) {
  // The two lists must be different objects, since clearing to would otherwise empty the source.
  to.clear();
  to.reserve(from.size());
  for (const CCustomReportTable& table : from) {
    to.push_back(table);
    // The mark is set after the copy because push_back has dropped it; the cast passes on a plain
    // bool value.
    to.back().NewlyAdded = static_cast<bool>(table.NewlyAdded);
  }
}

}  // namespace qvx
