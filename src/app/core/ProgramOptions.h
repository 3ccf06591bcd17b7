// CProgramOptions: the program's one options object together with the parts of the options
// whose types live above foundation. Loaded and saved on the UI thread while no analysis runs;
// analysis threads only read it.
#pragma once

#include <string>

#include "foundation/Options.h"
#include "profile/ReportContents.h"
#include "tables/TableDefinitions.h"

namespace qvx {

inline constexpr char kReportContentsSection[] = "ReportContents";
inline constexpr char kDashboardSection[] = "DynamicReportDashboard";

// Owns the one COptions (plain Main.cfg values) and the objects of higher modules that belong
// to the program options: the report table definitions, the program's default report contents
// and the dynamic report's dashboard list. Built once by main and passed down by reference.
//
// Main.cfg keeps the two sections of this object at their place among the options' sections:
//   ... [WebServer]
//   [DynamicReportDashboard] Enabled=1, ItemCount=2, Item0=<table GUID>, Item1=<table GUID>
//   [DNS] [Proxy] [Email]
//   [ReportContents] Count=1, Name0=<table GUID>_Table, Show0=1, Count0=20, HideData0=6
class CProgramOptions : public IOptionsOwner {
 public:
  // Prepares the data root from the default program folder.
  CProgramOptions();
  // Prepares the data root from the given program folder (tests use a fixture folder).
  explicit CProgramOptions(const std::string& programFolder);
  ~CProgramOptions() override;
  // Not copied or moved: the report contents point at this object's members.
  CProgramOptions(const CProgramOptions&) = delete;
  CProgramOptions& operator=(const CProgramOptions&) = delete;

  // Reads Main.cfg once, then the table definition files, then the report contents and the
  // dashboard list from the same Main.cfg content. Missing, unreadable or damaged files leave
  // their part at its defaults; nothing is reported.
  void LoadAll();
  // Writes Main.cfg (with the dashboard and report-contents sections), then Tables.cfg, and
  // removes InstalledTables.cfg once Tables.cfg is written. Returns false at the first file
  // that cannot be written, leaving the later ones unwritten; each file is replaced whole or
  // left as it was.
  bool SaveAll();

  // IOptionsOwner: called by options.LoadAll and COptions::WriteMainCfg.
  void LoadAfterMainCfg(const CIniFile& mainCfg) override;
  void WriteDashboardSection(CIniFile& ini) const override;
  void WriteReportContentsSection(CIniFile& ini) const override;

  // Declared first: built first (it prepares the data root) and destroyed last, since the
  // members below read it.
  COptions options;

  // --- Parts owned by later work, in their construction order: ---
  // The download, time-range, page-title and DNS caches and the geolocation lookup (log
  // input); the destructor saves the time-range and page-title caches when they changed.
  // The agent rule tables (osTable, browserTable, deviceTable, spiderTable), each locked with
  // options.lock; searchEngines; the domain and state tables (domainTable, stateTable).

  // Every report table definition: the table files merged by GUID, then the fixed tables.
  CTableDefinitionList tableDefinitions;
  // The program's default report contents ([ReportContents]), defaulting from
  // tableDefinitions, with row limits from options.
  CReportContents reportContents;
  // Tables of the dynamic report's dashboard ([DynamicReportDashboard]).
  DashboardItemList dashboardItems;

  // The ignore lists (IgnoreLists.cfg) are added here by their owner.
};

}  // namespace qvx
