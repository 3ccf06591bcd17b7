#include "app/core/ProgramOptions.h"

#include "foundation/IniFile.h"
#include "foundation/OptionsPreparer.h"

namespace qvx {

CProgramOptions::CProgramOptions() : reportContents(&tableDefinitions, RowLimitsOf(options)) {}

CProgramOptions::CProgramOptions(const std::string& programFolder)
    : options(programFolder), reportContents(&tableDefinitions, RowLimitsOf(options)) {}

// Later: the time-range cache (when UseTimeRangeCache is on) and the page-title cache are
// saved here when they hold unsaved changes, before the options are destroyed.
CProgramOptions::~CProgramOptions() = default;

void CProgramOptions::LoadAll() { options.LoadAll(this); }

void CProgramOptions::LoadAfterMainCfg(const CIniFile& mainCfg) {
  const std::string configFolder = GetDataPath("Config");

  // Later: the state table, then Domains.cfg; the table definitions then normalise Country
  // filter masks with CountryCodesOf(domainTable) instead of leaving them as stored.
  const CountryCodeLookup* countryCodes = nullptr;

  // The report contents and the dashboard take their defaults from the definitions, so the
  // definitions come first. Cleared so that a second load gives what a first one does.
  tableDefinitions.tables.clear();
  LoadTableFiles(configFolder, tableDefinitions.tables, countryCodes);

  reportContents.Read(mainCfg, kReportContentsSection);
  dashboardItems.Read(mainCfg, kDashboardSection, &tableDefinitions);

  // Later, in this order: the DNS cache (Config folder); the download cache in
  // options.LogCacheDir (moving an older cache layout into it first); the folders and limits
  // of the time-range and page-title caches (loaded by the analysis when it needs them);
  // IgnoreLists.cfg; OperatingSystems.cfg, DeviceTypes.cfg, Browsers.cfg, Spiders.cfg;
  // SearchEngines.cfg.
}

bool CProgramOptions::SaveAll() {
  if (!COptions::SaveAll(options, this)) return false;
  // Later: IgnoreLists.cfg, returning false when it cannot be written.
  return SaveTableFiles(GetDataPath("Config"), tableDefinitions.tables);
}

void CProgramOptions::WriteDashboardSection(CIniFile& ini) const {
  dashboardItems.Write(ini, kDashboardSection);
}

void CProgramOptions::WriteReportContentsSection(CIniFile& ini) const {
  reportContents.Write(ini, kReportContentsSection, /*full=*/true);
}

}  // namespace qvx
