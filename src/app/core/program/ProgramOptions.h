// CProgramOptions: the program's one options object together with the parts of the options
// whose types live above foundation. Loaded and saved on the UI thread while no analysis runs;
// analysis threads only read it.
#pragma once

#include <string>

#include "foundation/options/Options.h"
#include "loginput/DNSCache.h"
#include "loginput/GeoIPLocator.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/PageTitleCache.h"
#include "loginput/TimeRangeCache.h"
#include "profile/reports/ReportContents.h"
#include "tables/TableDefinitions.h"

namespace qvx {

struct AnalysisServices;

inline constexpr char kReportContentsSection[] = "ReportContents";
inline constexpr char kDashboardSection[] = "DynamicReportDashboard";
inline constexpr char kDNSCacheFileName[] = "DNSCache.dat";

// Owns the one COptions (Main.cfg values, rule tables, domains, ignore lists) and the objects of
// higher modules that belong to the program options: the caches of log input, the geolocation
// locator (reached through options.geoIPLookup), the report table definitions, the program's
// default report contents and the dynamic report's dashboard list. Built once by main and passed
// down by reference.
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
  // Leaves the data root as it is (see NoDataRootPreparation).
  explicit CProgramOptions(NoDataRootPreparation tag);
  // Saves the time-range cache (when UseTimeRangeCache is on) and the page-title cache when they
  // hold unsaved changes; a failed save is ignored.
  ~CProgramOptions() override;
  // Not copied or moved: the report contents and the options point at this object's members.
  CProgramOptions(const CProgramOptions&) = delete;
  CProgramOptions& operator=(const CProgramOptions&) = delete;

  // Loads every option, definition, rule and cache file once, in start-up order: Main.cfg; the
  // state table and Domains.cfg; the table files (Country filters normalised with the domain
  // table) and the fixed tables; the report contents and the dashboard list from the same
  // Main.cfg content; the DNS cache (Config folder); the download cache in LogCacheDir (an older
  // layout moved first); the folders and limits of the time-range and page-title caches, which
  // the analysis loads when it needs them; IgnoreLists.cfg; the four agent rule files;
  // SearchEngines.cfg. Missing, unreadable or damaged files leave their part empty or at its
  // defaults; nothing is reported. A second call gives what the first gave.
  void LoadAll();
  // Writes Main.cfg (with the dashboard and report-contents sections), IgnoreLists.cfg, then
  // Tables.cfg, and removes InstalledTables.cfg once Tables.cfg is written. Returns false at the
  // first file that cannot be written, leaving the later ones unwritten, and keeps the reason
  // for GetLastError; each file is replaced whole or left as it was. The caches are not saved.
  bool SaveAll();
  // "Cannot write file <path>: <reason>" after a failed SaveAll.
  const std::string& GetLastError() const { return m_lastError; }

  // The caches, the locator and the definitions an analysis with these options uses.
  AnalysisServices GetAnalysisServices();

  // IOptionsOwner: called by options.LoadAll and COptions::WriteMainCfg.
  void LoadAfterMainCfg(const CIniFile& mainCfg) override;
  void WriteDashboardSection(CIniFile& ini) const override;
  void WriteReportContentsSection(CIniFile& ini) const override;

  // Declared first: built first (it prepares the data root) and destroyed last, since the
  // members below read it.
  COptions options;

  // Remote logs' local copies (index in LogCacheDir).
  CLogDownloadCache downloadCache;
  // First and last hit times of log files (LogCacheDir); loaded by the analysis.
  CTimeRangeCache timeRangeCache;
  // Titles of the analysed site's pages (LogCacheDir); loaded by the analysis.
  CPageTitleCache pageTitleCache;
  // Host names of client addresses (Config folder).
  CDNSCache dnsCache;
  // Answers options.geoIPLookup; its databases are opened by the analysis.
  CGeoIPLocator geoIPLocator;

  // Every report table definition: the table files merged by GUID, then the fixed tables.
  CTableDefinitionList tableDefinitions;
  // The program's default report contents ([ReportContents]), defaulting from
  // tableDefinitions, with row limits from options.
  CReportContents reportContents;
  // Tables of the dynamic report's dashboard ([DynamicReportDashboard]).
  DashboardItemList dashboardItems;

 private:
  std::string m_lastError;
};

}  // namespace qvx
