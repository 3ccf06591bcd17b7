#include "foundation/options/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <random>
#include <span>
#include <variant>

#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/SettingValues.h"
#include "foundation/options/SystemServices.h"
#include "foundation/text/TextUtils.h"
#include "platform/FileFacts.h"
#include "platform/Processors.h"

namespace qvx {

namespace {

using BoolMember = bool COptions::*;
using IntMember = int32_t COptions::*;
using TextMember = std::string COptions::*;
using RealMember = double COptions::*;

// How a text value is kept in the file.
enum class Form {
  Plain,
  Scrambled,  // a password, scrambled with the program-options key
  Encoded,    // a multi-line text: "%NL%" for line breaks, between "%$%" markers
};

// One key of Main.cfg. shaping marks the keys that change analysis results: only those go into
// the settings text that tells whether stored analysis data is still valid.
struct KeyRow {
  const char* section;
  const char* key;
  std::variant<BoolMember, IntMember, TextMember, RealMember> member;
  const char* defaultValue;
  bool shaping = false;
  Form form = Form::Plain;
};

constexpr char kGeneral[] = "General";
constexpr char kGeoEntries[] = "CustomGeoIPEntries";
constexpr char kReportFormat[] = "ReportFormat";

// Written before [CustomGeoIPEntries].
const KeyRow kRowsBeforeGeoEntries[] = {
    {kGeneral, "MultithreadedAnalysis", &COptions::MultithreadedAnalysis, "1"},
    {kGeneral, "TruncateFileAfterQuestion", &COptions::TruncateFileAfterQuestion, "1"},
    {kGeneral, "TruncateReferrerAfterQuestion", &COptions::TruncateReferrerAfterQuestion, "0",
     true},
    {kGeneral, "TruncateReferrerAfterSharp", &COptions::TruncateReferrerAfterSharp, "1", true},
    {kGeneral, "ShowInternalReferrers", &COptions::ShowInternalReferrers, "0", true},
    {kGeneral, "IISLowerCaseUrls", &COptions::IISLowerCaseUrls, "0"},
    {kGeneral, "IISLowerCaseUserNames", &COptions::IISLowerCaseUserNames, "0", true},
    {kGeneral, "3DCharts", &COptions::Use3DCharts, "1"},
    {kGeneral, "SmoothHTMLCharts", &COptions::SmoothHTMLCharts, "1"},
    {kGeneral, "ShowSearchEnginesInReferrers", &COptions::ShowSearchEnginesInReferrers, "0", true},
    {kGeneral, "FirstDayOfWeek", &COptions::FirstDayOfWeek, "0"},
    {kGeneral, "UserExpireMinutes", &COptions::UserExpireMinutes, "30", true},
    {kGeneral, "AdaptiveSessionTimeout", &COptions::AdaptiveSessionTimeout, "0", true},
    {kGeneral, "DisableHostsReport", &COptions::DisableHostsReport, "0"},
    {kGeneral, "CountSpidersAsVisitors", &COptions::CountSpidersAsVisitors, "0"},
    {kGeneral, "MaxReportItems", &COptions::MaxReportItems, "50"},
    {kGeneral, "MaxDailyItems", &COptions::MaxDailyItems, "50"},
    {kGeneral, "MaxHorizBarCount", &COptions::MaxHorizBarCount, "10"},
    {kGeneral, "MaxLinesCount", &COptions::MaxLinesCount, "6"},
    {kGeneral, "MaxPieSectorsCount", &COptions::MaxPieSectorsCount, "6"},
    {kGeneral, "SystemTimeZone", &COptions::SystemTimeZone, "1"},
    {kGeneral, "TimeOffset", &COptions::TimeOffset, "0"},
    {kGeneral, "SystemDateFormat", &COptions::SystemDateFormat, "1"},
    {kGeneral, "DateFormat", &COptions::DateFormat, "mm/dd/yyyy"},
    {kGeneral, "UpdateCheckPage", &COptions::UpdateCheckPage, ""},
    {"Files", "DownloadExts", &COptions::DownloadExts,
     "arc arj bin com dll exe gz pdf rar tar txt zip", true},
    {"Files", "ImageExts", &COptions::ImageExts, "gif jpg jpeg png", true},
    {"Files", "PageExts", &COptions::PageExts, "asp aspx cfm htm html jsp php shtm shtml", true},
    {"IgnoreLists", "UseHostIgnoreList", &COptions::UseHostIgnoreList, "0"},
    {"IgnoreLists", "UseReferrerIgnoreList", &COptions::UseReferrerIgnoreList, "0"},
};

// Written between [CustomGeoIPEntries] and [DynamicReportDashboard].
const KeyRow kRowsBeforeDashboard[] = {
    {"GeoIPDatabases", "GeoIPCityDatabasePath", &COptions::GeoIPCityDatabasePath, "%Default%"},
    {"GeoIPDatabases", "GeoIPOrgDatabasePath", &COptions::GeoIPOrgDatabasePath, "%Default%"},
    {"LogCache", "LogCacheDir", &COptions::LogCacheDir, ""},
    {"LogCache", "UseTimeRangeCache", &COptions::UseTimeRangeCache, "1"},
    {"LogCache", "TimeRangeCacheMaxItemCount", &COptions::TimeRangeCacheMaxItemCount, "25000"},
    {"PageTitleCache", "PageTitleCacheMaxItemCount", &COptions::PageTitleCacheMaxItemCount,
     "10000"},
    {"PageTitleCache", "PageTitleCacheDays", &COptions::PageTitleCacheDays, "30"},
    {"PageTitleCache", "bPageTitleCacheExpires", &COptions::bPageTitleCacheExpires, "1"},
    {kReportFormat, "ReportLanguage", &COptions::ReportLanguage, "English"},
    {kReportFormat, "CustomReportTitle", &COptions::CustomReportTitle, "0"},
    {kReportFormat, "ReportTitle", &COptions::ReportTitle, "Report for %ProfileName%"},
    {kReportFormat, "HTMLReportStyle", &COptions::HTMLReportStyle, "0"},
    {kReportFormat, "HTMLReportLayout", &COptions::HTMLReportLayout, "-2"},
    {kReportFormat, "HTMLReportCategoryLayout", &COptions::HTMLReportCategoryLayout, "1"},
    {kReportFormat, "HTMLReportPagesExt", &COptions::HTMLReportPagesExt, ""},
    {kReportFormat, "HTMLReportIndexPageName", &COptions::HTMLReportIndexPageName, ""},
    {kReportFormat, "PDFPageSize", &COptions::PDFPageSize, "0"},
    {kReportFormat, "PDFEmbedFonts", &COptions::PDFEmbedFonts, "0"},
    {kReportFormat, "PDFShowContents", &COptions::PDFShowContents, "1"},
    {kReportFormat, "ReportContentsNum", &COptions::ReportContentsNum, "-1"},
    {"Browser", "CustomReportBrowser", &COptions::CustomReportBrowser, "0"},
    {"Browser", "OpenReportInNewWindow", &COptions::OpenReportInNewWindow, "1"},
    {"Browser", "ReportBrowserPath", &COptions::ReportBrowserPath, ""},
    // The mark-of-the-web line only matters to one browser's zone rules; it is on by default
    // everywhere but on the server systems of that browser's platform.
    {"Browser", "ShowReportInIEInternetZone", &COptions::ShowReportInIEInternetZone, "1"},
    {"Browser", "ReportViewerPage", &COptions::ReportViewerPage, ""},
    {"WebServer", "DynamicReportChartMode", &COptions::DynamicReportChartMode, "2"},
    {"WebServer", "DynamicReportViewStyle", &COptions::DynamicReportViewStyle, "1"},
    {"WebServer", "DynamicReportDefaultDateRange", &COptions::DynamicReportDefaultDateRange, "1"},
    {"WebServer", "DynamicReportLanguage", &COptions::DynamicReportLanguage, ""},
};

// Written between [DynamicReportDashboard] and [ReportContents].
const KeyRow kRowsAfterDashboard[] = {
    {"DNS", "DNSCacheExpires", &COptions::DNSCacheExpires, "1"},
    {"DNS", "DNSCacheDays", &COptions::DNSCacheDays, "7"},
    {"DNS", "DNSThreads", &COptions::DNSThreads, "50"},
    {"DNS", "AskBeforeDNSLookup", &COptions::AskBeforeDNSLookup, "1"},
    {"Proxy", "UseProxy", &COptions::UseProxy, "0"},
    {"Proxy", "ProxyAddress", &COptions::ProxyAddress, ""},
    {"Proxy", "ProxyPort", &COptions::ProxyPort, "80"},
    {"Proxy", "ProxyUserName", &COptions::ProxyUserName, ""},
    {"Proxy", "ProxyPassword", &COptions::ProxyPassword, "", false, Form::Scrambled},
    {"Email", "EmailProtocol", &COptions::EmailProtocol, "0"},
    {"Email", "SMTPServer", &COptions::SMTPServer, ""},
    {"Email", "SMTPSenderName", &COptions::SMTPSenderName, ""},
    {"Email", "SMTPSenderEmail", &COptions::SMTPSenderEmail, ""},
    {"Email", "SMTPReplyTo", &COptions::SMTPReplyTo, ""},
    {"Email", "SMTPUserName", &COptions::SMTPUserName, ""},
    {"Email", "SMTPPassword", &COptions::SMTPPassword, "", false, Form::Scrambled},
    {"Email", "SMTPPort", &COptions::SMTPPort, "25"},
    {"Email", "MAPIProfile", &COptions::MAPIProfile, ""},
    {"Email", "MAPIPassword", &COptions::MAPIPassword, "", false, Form::Scrambled},
    {"Email", "ReportEmailSubject", &COptions::ReportEmailSubject, "Quorvex Report"},
    {"Email", "ReportEmailBody", &COptions::ReportEmailBody,
     "The report for %ProfileName% is attached.", false, Form::Encoded},
    {"Email", "ReportEmailArchiveName", &COptions::ReportEmailArchiveName, "Report"},
};

uint32_t ReverseBytes(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// A dotted address, or a decimal number as older files stored it.
uint32_t ReadAddress(const std::string& text) {
  if (text.find('.') != std::string::npos) return ReverseBytes(ParseIPv4(text, false));
  return static_cast<uint32_t>(FastAtoi64(text));
}

std::string WriteAddress(uint32_t value) { return IPv4ToText(ReverseBytes(value)); }

void ReadRows(std::span<const KeyRow> rows, const CIniFile& ini, COptions& options) {
  for (const KeyRow& row : rows) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(options.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            options.*member = ini.GetValueI(row.section, row.key, FastAtoi(row.defaultValue)) > 0;
          } else if constexpr (std::is_same_v<T, int32_t>) {
            options.*member = ini.GetValueI(row.section, row.key, FastAtoi(row.defaultValue));
          } else if constexpr (std::is_same_v<T, double>) {
            options.*member = ParseHours(ini.GetValue(row.section, row.key, row.defaultValue));
          } else {
            std::string value = ini.GetValue(row.section, row.key, row.defaultValue);
            if (row.form == Form::Scrambled) {
              value = UnscrambleConfigPassword(value, options.passwordKeys.options);
            } else if (row.form == Form::Encoded) {
              value = DecodeMultiLine(std::move(value));
            }
            options.*member = std::move(value);
          }
        },
        row.member);
  }
}

// withPasswords false leaves the (scrambled) passwords out, for copies of the options that are
// stored outside Main.cfg.
void WriteRows(std::span<const KeyRow> rows, CIniFile& ini, const COptions& options, bool full,
               bool withPasswords) {
  for (const KeyRow& row : rows) {
    if (!full && !row.shaping) continue;
    if (!withPasswords && row.form == Form::Scrambled) continue;
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(options.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            ini.SetValueI(row.section, row.key, options.*member ? 1 : 0);
          } else if constexpr (std::is_same_v<T, int32_t>) {
            ini.SetValueI(row.section, row.key, options.*member);
          } else if constexpr (std::is_same_v<T, double>) {
            ini.SetValue(row.section, row.key, FormatHours(options.*member));
          } else if (row.form == Form::Scrambled) {
            ini.SetValue(row.section, row.key,
                         ScrambleConfigPassword(options.*member, options.passwordKeys.options));
          } else if (row.form == Form::Encoded) {
            ini.SetValue(row.section, row.key, EncodeMultiLine(options.*member));
          } else {
            ini.SetValue(row.section, row.key, options.*member);
          }
        },
        row.member);
  }
}

void ReadGeoEntries(const CIniFile& ini, std::vector<CustomGeoIPEntry>& entries) {
  int32_t count = ini.GetValueI(kGeoEntries, "Count", 0);
  if (count < 0 || count > 10000) count = 0;
  entries.assign(static_cast<std::size_t>(count), CustomGeoIPEntry{});
  for (int32_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    CustomGeoIPEntry& entry = entries[static_cast<std::size_t>(i)];
    entry.Enabled = ini.GetValueI(kGeoEntries, "Enabled" + n, 1) > 0;
    entry.StartIP = ReadAddress(ini.GetValue(kGeoEntries, "StartIP" + n, ""));
    entry.EndIP = ReadAddress(ini.GetValue(kGeoEntries, "EndIP" + n, ""));
    entry.Country = ini.GetValue(kGeoEntries, "Country" + n, "");
    entry.State = ini.GetValue(kGeoEntries, "State" + n, "");
    entry.City = ini.GetValue(kGeoEntries, "City" + n, "");
    entry.Org = ini.GetValue(kGeoEntries, "Org" + n, "");
  }
}

void WriteGeoEntries(CIniFile& ini, const std::vector<CustomGeoIPEntry>& entries, bool full) {
  if (full) ini.SetValueI(kGeoEntries, "Count", static_cast<int32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CustomGeoIPEntry& entry = entries[i];
    // The analysis-shaping form keeps each entry's own index, so disabling one entry does not
    // renumber (and so change) the others.
    if (!full && !entry.Enabled) continue;
    const std::string n = std::to_string(i);
    ini.SetValueI(kGeoEntries, "Enabled" + n, entry.Enabled ? 1 : 0);
    ini.SetValue(kGeoEntries, "StartIP" + n, WriteAddress(entry.StartIP));
    ini.SetValue(kGeoEntries, "EndIP" + n, WriteAddress(entry.EndIP));
    ini.SetValue(kGeoEntries, "Country" + n, entry.Country);
    ini.SetValue(kGeoEntries, "State" + n, entry.State);
    ini.SetValue(kGeoEntries, "City" + n, entry.City);
    ini.SetValue(kGeoEntries, "Org" + n, entry.Org);
  }
}

}  // namespace

int32_t GetDefaultReportContentsNum() {
  const int32_t writeTime = GetFileWriteTimeT(GetDataPath("Config") + kMainCfgName);
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
      static_cast<uint32_t>(writeTime) + 879u));
  return static_cast<int32_t>(generator() % 22);
}

COptions::COptions() : COptions(GetProgramSubfolder("")) {}

COptions::COptions(const std::string& programFolder) : COptionsPreparer(programFolder) {
  SetUpDefaults();
}

COptions::COptions(NoDataRootPreparation tag) : COptionsPreparer(tag) { SetUpDefaults(); }

void COptions::SetUpDefaults() {
  processorCount = platform::UsableProcessorCount();
  // Every option has its default from the start, so code that never loads Main.cfg (tests,
  // tools) sees the same values as a first start.
  ReadMainCfg(CIniFile());
  chartFXCharts = true;
  osTable.SetLock(&agentTableLocks[0]);
  browserTable.SetLock(&agentTableLocks[1]);
  deviceTable.SetLock(&agentTableLocks[2]);
  spiderTable.SetLock(&agentTableLocks[3]);
}

// The caches that must be saved at exit belong to the object that owns them, which is
// destroyed before this one.
COptions::~COptions() = default;

void COptions::ReadCommonCfg() { passwordKeys = LoadPasswordKeys(); }

namespace {

// A rule table can be neither emptied nor assigned, so a reload builds it anew in place; code
// holding its address keeps a valid table. noexcept: should the new table fail to allocate,
// the program stops rather than keep a destroyed member.
void RebuildTable(CAgentTable& table) noexcept {
  std::mutex* lock = table.GetLock();
  std::destroy_at(&table);
  std::construct_at(&table);
  table.SetLock(lock);
}

}  // namespace

void COptions::LoadAgentTables(const std::string& configFolder) {
  const std::pair<CAgentTable*, const char*> files[] = {{&osTable, kOperatingSystemsFileName},
                                                        {&deviceTable, kDeviceTypesFileName},
                                                        {&browserTable, kBrowsersFileName},
                                                        {&spiderTable, kSpidersFileName}};
  for (const auto& [table, name] : files) {
    if (table->GetRuleCount() > 0) RebuildTable(*table);
    table->Load(configFolder + name);  // a missing file leaves the table without rules
  }
}

void COptions::LoadAll(IOptionsOwner* owner) {
  // The password keys come first: Main.cfg's passwords are unscrambled with them.
  ReadCommonCfg();

  const std::string configFolder = GetDataPath("Config");
  CIniFile mainCfg(configFolder + kMainCfgName);
  mainCfg.ReadFile();  // a missing or unreadable file leaves it empty: every option's default
  ReadMainCfg(mainCfg);

  // The table definitions (the owner's) normalise Country filters with the domain table.
  domains.Clear();
  domains.LoadStateCodes();
  domains.LoadDomainDefinitions(configFolder + kDomainsFileName);

  // The owner's steps, from the same Main.cfg content, in this order: the table definitions,
  // the report contents and the dashboard items (both defaulting from the definitions), the
  // DNS cache, the download cache in LogCacheDir, the folders and limits of the time-range and
  // page-title caches.
  if (owner != nullptr) owner->LoadAfterMainCfg(mainCfg);

  LoadIgnoreLists(ignoreLists);
  LoadAgentTables(configFolder);
  searchEngines.Clear();
  searchEngines.Load(configFolder + kSearchEnginesFileName);
}

bool COptions::SaveAll(COptions& options, const IOptionsOwner* owner, std::string* error) {
  // Rewritten whole from a fresh object: keys no longer written (legacy ones) disappear.
  const std::string configFolder = GetDataPath("Config");
  CIniFile mainCfg(configFolder + kMainCfgName);
  WriteMainCfg(mainCfg, options, /*full=*/true, /*withDatabaseData=*/false, owner);
  if (!CreateFolderPath(configFolder)) {
    if (error != nullptr) *error = "Cannot create folder " + configFolder;
    return false;
  }
  // The file holds (scrambled) passwords: only its owner may read it, also when an older copy
  // was created readable by others (the writer keeps an existing file's mode).
  std::error_code ignored;
  platform::RestrictToOwner(mainCfg.GetPath(), ignored);
  if (!mainCfg.WriteFile(CIniFile::NewFileMode::OwnerOnly)) {
    if (error != nullptr) *error = mainCfg.GetLastError();
    return false;
  }
  // The owner then writes Tables.cfg and deletes InstalledTables.cfg.
  return SaveIgnoreLists(options.ignoreLists, error);
}

void COptions::ReadMainCfg(const CIniFile& ini) {
  ReadRows(kRowsBeforeGeoEntries, ini, *this);
  // Read only: charts from before the chart library replaced the chart component.
  if (ini.GetValueI(kGeneral, "ShowClassicHTMLCharts", 0) > 0) chartFXCharts = false;

  ReadGeoEntries(ini, customGeoIPEntries);
  ReadRows(kRowsBeforeDashboard, ini, *this);
  ReadRows(kRowsAfterDashboard, ini, *this);
  // Minutes and days are multiplied into seconds: a hand-edited value is held to the range the
  // settings dialogs allow, so the product always fits.
  UserExpireMinutes = std::clamp(UserExpireMinutes, 1, 100000);
  DNSCacheDays = std::clamp(DNSCacheDays, 1, 1000);
  PageTitleCacheDays = std::clamp(PageTitleCacheDays, 1, 1000);

  if (LogCacheDir.empty()) LogCacheDir = GetDataPath("LogCache");
  if (ReportContentsNum < 0) ReportContentsNum = GetDefaultReportContentsNum();
  // Older files named the report layout keys without the HTML prefix; they are read only
  // while the newer key is missing and never written back.
  if (HTMLReportLayout == -2) HTMLReportLayout = ini.GetValueI(kReportFormat, "ReportLayout", 0);
  if (HTMLReportPagesExt.empty()) {
    HTMLReportPagesExt = ini.GetValue(kReportFormat, "ReportPagesExt", "htm");
  }
  if (HTMLReportIndexPageName.empty()) {
    HTMLReportIndexPageName = ini.GetValue(kReportFormat, "ReportIndexPageName", "index");
  }
  if (ReportBrowserPath.empty()) ReportBrowserPath = GetDefaultBrowserPath();
  GeoIPOrgInfoAvailable = false;
}

void COptions::WriteMainCfg(CIniFile& ini, const COptions& options, bool full,
                            bool withDatabaseData, const IOptionsOwner* owner) {
  WriteRows(kRowsBeforeGeoEntries, ini, options, full, !withDatabaseData);
  WriteGeoEntries(ini, options.customGeoIPEntries, full);
  WriteRows(kRowsBeforeDashboard, ini, options, full, !withDatabaseData);
  if (full && owner != nullptr) owner->WriteDashboardSection(ini);
  WriteRows(kRowsAfterDashboard, ini, options, full, !withDatabaseData);
  if (full && owner != nullptr) owner->WriteReportContentsSection(ini);
  if (withDatabaseData) {
    ini.SetValueI("DatabaseData", "GeoIPOrgInfoAvailable", options.GeoIPOrgInfoAvailable ? 1 : 0);
  }
}

}  // namespace qvx
