// Lists of report table definitions: merging INI sections into a list by table GUID, the
// table files of the Config folder, the built-in set, and the defaults that report contents
// and the dashboard take from a list. Not thread-safe; the list's owner serialises access.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "profile/reports/ReportContents.h"
#include "tables/CustomReportTable.h"

namespace qvx {

class CIniFile;
class CProfile;

using TableDefinitionList = std::vector<CCustomReportTable>;

// Replaces to with copies of from's definitions, each with its NewlyAdded mark (which a plain
// copy of a definition drops).
void CopyTableList(const TableDefinitionList& from, TableDefinitionList& to);

// File names of the table files in the Config folder.
inline constexpr char kTablesFile[] = "Tables.cfg";
inline constexpr char kInstalledTablesFile[] = "InstalledTables.cfg";
inline constexpr char kCustomTablesFile[] = "CustomTables.cfg";

// Writes each definition of which the profile's report shows an item (GetReportItems without
// dashboard mode) into the section named by its Id, in list order: the definitions an analysis
// used, stored with its data.
void WriteUsedTableDefinitions(CIniFile& ini, const TableDefinitionList& list,
                               const CProfile& profile);

// Merges every section of ini, in file order, into the list by Id. A known Id is replaced in
// place (keeping the listed Enabled value) only when replaceExisting is set and the listed one
// does not BlockUpdates; a new Id is appended, or inserted right after the previous section's
// definition when insertAfterPrevious is set; invalid definitions are dropped. Newly added
// enabled definitions get NewlyAdded = newlyAddedValue. Always returns true.
bool ReadTableDefinitions(const CIniFile& ini, TableDefinitionList& list,
                          const CountryCodeLookup* countryCodes, bool newlyAddedValue,
                          bool replaceExisting, bool insertAfterPrevious);
// Writes each definition into the section named by its Id, in list order. Returns true.
bool WriteTableDefinitions(CIniFile& ini, const TableDefinitionList& list);
// ReadTableDefinitions on the file at path; false, with the list untouched, when the file
// cannot be read.
bool LoadTableDefinitionsFromFile(const std::string& path, TableDefinitionList& list,
                                  const CountryCodeLookup* countryCodes, bool newlyAddedValue,
                                  bool replaceExisting, bool insertAfterPrevious);
// Replaces the file at path with the list (safe write: the old file stays whole on failure).
// Returns false and fills error (when given) when the file cannot be written.
bool SaveTableDefinitionsToFile(const std::string& path, const TableDefinitionList& list,
                                std::string* error = nullptr);
// Merges the built-in definitions (replacing listed ones). False when the program holds none.
bool LoadBuiltinTableDefinitions(TableDefinitionList& list, const CountryCodeLookup* countryCodes);
// Puts the three hardcoded definitions into the list: a listed one of the same Id is replaced
// in place (keeping its Enabled value), a missing one appended.
void EnsureHardcodedTables(TableDefinitionList& list);

// The program's start-up load of the table files in configFolder (ending with '/'): the user's
// Tables.cfg with InstalledTables.cfg merged in, or, before the first save, InstalledTables.cfg
// and CustomTables.cfg; then the hardcoded tables. Missing files add nothing.
void LoadTableFiles(const std::string& configFolder, TableDefinitionList& list,
                    const CountryCodeLookup* countryCodes);
// Saves the whole list as Tables.cfg; on success InstalledTables.cfg, now merged, is removed.
// False (and InstalledTables.cfg kept) when Tables.cfg cannot be written.
bool SaveTableFiles(const std::string& configFolder, const TableDefinitionList& list,
                    std::string* error = nullptr);

// Whether a dashboard can show the table: enabled, ordinary, ungrouped, and either its table is
// shown or its chart is on with activity data or as a pie.
bool IsDashboardEligible(const CCustomReportTable& table);

// Table GUIDs of the default dashboard: enabled ordinary ungrouped tables by their
// IndexInDashboardByDefault (1 to 99; a chart-only table only with an activity or pie chart),
// a later definition replacing an earlier one of the same index, gaps removed.
std::vector<std::string> GetDefaultDashboardItems(const TableDefinitionList& list);

// The defaults of a definition list owned elsewhere (a settings page's working list), which
// must outlive this object.
class CTableListDefaults : public IReportTableDefaults {
 public:
  explicit CTableListDefaults(const TableDefinitionList& tables) : m_tables(tables) {}
  void AddDefaultContentsItems(CReportContents& contents) const override;
  std::vector<std::string> GetDefaultDashboardItems() const override;

 private:
  const TableDefinitionList& m_tables;
};

// A definition list that report contents and dashboard lists take their defaults from.
class CTableDefinitionList : public IReportTableDefaults {
 public:
  void AddDefaultContentsItems(CReportContents& contents) const override;
  std::vector<std::string> GetDefaultDashboardItems() const override;

  TableDefinitionList tables;
};

}  // namespace qvx
