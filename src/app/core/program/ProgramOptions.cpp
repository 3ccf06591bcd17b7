#include "app/core/program/ProgramOptions.h"

#include "engine/analyzer/Analyzer.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionsPreparer.h"
#include "profile/filters/Filter.h"

namespace qvx {

CProgramOptions::CProgramOptions()
    : dnsCache(GetDataPath("Config") + kDNSCacheFileName),
      reportContents(&tableDefinitions, RowLimitsOf(options)) {
  geoIPLocator.SetDomains(&options.domains);
  options.geoIPLookup = &geoIPLocator;
}

CProgramOptions::CProgramOptions(const std::string& programFolder)
    : options(programFolder),
      dnsCache(GetDataPath("Config") + kDNSCacheFileName),
      reportContents(&tableDefinitions, RowLimitsOf(options)) {
  geoIPLocator.SetDomains(&options.domains);
  options.geoIPLookup = &geoIPLocator;
}

CProgramOptions::CProgramOptions(NoDataRootPreparation tag)
    : options(tag),
      dnsCache(GetDataPath("Config") + kDNSCacheFileName),
      reportContents(&tableDefinitions, RowLimitsOf(options)) {
  geoIPLocator.SetDomains(&options.domains);
  options.geoIPLookup = &geoIPLocator;
}

CProgramOptions::~CProgramOptions() {
  options.geoIPLookup = nullptr;  // the locator goes before the options
  // A failed save only loses what this run added; the program is ending either way.
  try {
    if (options.UseTimeRangeCache && timeRangeCache.IsChanged()) timeRangeCache.Save();
    if (pageTitleCache.IsChanged()) pageTitleCache.Save();
  } catch (...) {
  }
}

void CProgramOptions::LoadAll() { options.LoadAll(this); }

void CProgramOptions::LoadAfterMainCfg(const CIniFile& mainCfg) {
  const std::string configFolder = GetDataPath("Config");

  // Country filter masks keep only known codes, aliases turned into their primary code ("gb"
  // is stored as "UK"). Cleared first so that a second load gives what a first one does. The
  // report contents and the dashboard take their defaults from the definitions, so the
  // definitions come first.
  const CountryCodeLookup countryCodes = CountryCodesOf(options.domains);
  tableDefinitions.tables.clear();
  LoadTableFiles(configFolder, tableDefinitions.tables, &countryCodes);

  reportContents.Read(mainCfg, kReportContentsSection);
  dashboardItems.Read(mainCfg, kDashboardSection, &tableDefinitions);

  dnsCache.Load(options.DNSCacheExpires, options.DNSCacheDays);

  downloadCache.SetFolder(options.LogCacheDir);
  downloadCache.MigrateOldCache();
  downloadCache.Load();

  timeRangeCache.SetFolder(options.LogCacheDir);
  timeRangeCache.SetMaxItemCount(options.TimeRangeCacheMaxItemCount);
  pageTitleCache.SetFolder(options.LogCacheDir);
  pageTitleCache.SetMaxItemCount(options.PageTitleCacheMaxItemCount);
  pageTitleCache.SetExpiryDays(options.bPageTitleCacheExpires ? options.PageTitleCacheDays : 0);
}

bool CProgramOptions::SaveAll() {
  m_lastError.clear();
  if (!COptions::SaveAll(options, this, &m_lastError)) return false;
  return SaveTableFiles(GetDataPath("Config"), tableDefinitions.tables, &m_lastError);
}

void CProgramOptions::WriteDashboardSection(CIniFile& ini) const {
  dashboardItems.Write(ini, kDashboardSection);
}

void CProgramOptions::WriteReportContentsSection(CIniFile& ini) const {
  reportContents.Write(ini, kReportContentsSection, /*full=*/true);
}

AnalysisServices CProgramOptions::GetAnalysisServices() {
  AnalysisServices services;
  services.timeRangeCache = &timeRangeCache;
  services.downloadCache = &downloadCache;
  services.geoLocator = &geoIPLocator;
  services.dnsCache = &dnsCache;
  services.tables = &tableDefinitions.tables;
  services.defaultContents = &reportContents;
  return services;
}

}  // namespace qvx
