/*
 * Holds a profile's settings, moves them between memory and an ini file, and answers questions
 * that depend on them together with the program options. ReadFromIni rebuilds the whole object,
 * filling in defaults and translating old keys. WriteToIni writes either everything or, with full
 * clear, a snapshot of enabled list members and effective values. The destination methods treat
 * reportDests as valid only while mainReportDest is kSeveral and keep the two in step. Time
 * ranges, date macros and the snapshot take the week start and the zone from the same effective
 * settings, so they agree with each other.
 */
#include "profile/settings/Profile.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/options/Options.h"
#include "foundation/options/SettingValues.h"
#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "platform/Clock.h"
#include "profile/sources/SampleDomains.h"

namespace qvx {
namespace {

constexpr int32_t kMaxListCount = 10000;

std::string Indexed(std::string_view name, std::size_t index) {
  return std::string(name) + std::to_string(index);
}

// A stored list length; a damaged count outside 0..10000 reads as 0, so it never makes a huge
// list.
int32_t ReadCount(const CIniFile& ini, std::string_view section, std::string_view key) {
  const int32_t count = ini.GetValueI(section, key, 0);
  // A count of 10000 is still accepted; 10001 gives an empty list, not one cut to the limit.
  return count < 0 || count > kMaxListCount ? 0 : count;
}

bool ReadFlag(const CIniFile& ini, std::string_view section, std::string_view key, bool d) {
  // Only numbers above 0 count as set, so a negative value reads as false whatever the default is.
  return ini.GetValueI(section, key, d ? 1 : 0) > 0;
}

void WriteFlag(CIniFile& ini, std::string_view section, std::string_view key, bool value) {
  ini.SetValueI(section, key, value ? 1 : 0);
}

// Every "http://" removed, blanks trimmed, trailing '/' removed.
std::string CleanDomain(std::string domain) {
  ReplaceAll(domain, "http://", "");
  domain = TrimCopy(domain);
  while (!domain.empty() && domain.back() == '/') domain.pop_back();
  return domain;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr shortens itself at the end of text, so a text shorter than the prefix simply compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}

void ClearSiteOverlay(CReportDest& dest) { dest.CreateSiteOverlay = false; }

}  // namespace

// The values are copied anew at each call, so a changed program option counts the next time a
// profile works out its effective settings.
AnalysisOptionValues AnalysisOptionValuesOf(const COptions& options) {
  AnalysisOptionValues v;
  v.TruncateFileAfterQuestion = options.TruncateFileAfterQuestion;
  v.IISLowerCaseUrls = options.IISLowerCaseUrls;
  v.DisableHostsReport = options.DisableHostsReport;
  v.CountSpidersAsVisitors = options.CountSpidersAsVisitors;
  v.SystemTimeZone = options.SystemTimeZone;
  v.TimeOffset = options.TimeOffset;
  v.FirstDayOfWeek = options.FirstDayOfWeek;
  return v;
}

// The profile keeps a pointer to the options and not a copy, so the options must outlive it. Later
// changes to them show through in every effective value.
CProfile::CProfile(const COptions& options, const IReportTableDefaults* tables)
    : reportContents(tables, RowLimitsOf(options)), m_options(&options), m_tables(tables) {
  reportContents.SetDefaults();
  mainReportDest.DirPath = GetDataPath("Report");
}

CProfile::~CProfile() = default;

// ---------------------------------------------------------------------------------------------
// File

void CProfile::LoadFromFile(const std::string& path, const CountryCodeLookup* countryCodes) {
  CIniFile ini(path);
  ini.ReadFile();  // an unreadable file gives an empty content: every reading default
  ReadFromIni(ini, countryCodes);
  // The path is set only after reading, because ReadFromIni carries the old path and stamp over
  // its reset; until this line GetId still answers for the previous file.
  m_filePath = path;
  m_fileStamp = FileStampText(path);
}

bool CProfile::SaveToFile(const std::string& path, std::string* error) {
  CIniFile ini(path);
  WriteToIni(ini, true);
  // A failed write returns before the path and stamp change, so the profile stays tied to the file
  // it had. The caller may pass a null error when it does not need the text.
  if (!ini.WriteFile(CIniFile::NewFileMode::OwnerOnly)) {
    if (error != nullptr) *error = ini.GetLastError();
    return false;
  }
  m_filePath = path;
  m_fileStamp = FileStampText(path);
  return true;
}

void CProfile::ReadFromIni(const CIniFile& ini, const CountryCodeLookup* countryCodes) {
  // Nothing below reads these two values from the file, so they are put aside before the reset and
  // restored after it.
  const std::string trackingImageKept = trackingImage;
  const std::string databasePathKept = analysisDatabasePath;
  {
    // Moving a new profile over this one brings every other field back to its constructed state.
    // Without that, a list that the new file does not mention, such as logSources when the main
    // source is not kSeveral, would survive from an earlier load.
    CProfile fresh(*m_options, m_tables);
    fresh.m_filePath = m_filePath;
    fresh.m_fileStamp = m_fileStamp;
    *this = std::move(fresh);
  }
  trackingImage = trackingImageKept;
  analysisDatabasePath = databasePathKept;

  // 1. Names.
  Name = ini.GetValue("Profile", "Name", "Profile");
  IndexFile = ini.GetValue("General", "IndexFile", "index.htm");
  Domain = CleanDomain(ini.GetValue("General", "Domain", kDefaultProfileDomain));

  // 2. Log sources. The main source is read before "LoadBalancedLogs", so only list members
  // read a server name.
  mainLogSource.ReadFromIni(*this, ini, "Logs", "");
  // For a single source the list keys are not read at all, and the list stays empty from the
  // reset.
  if (mainLogSource.Source == CLogSource::kSeveral) {
    LoadBalancedLogs = ReadFlag(ini, "Logs", "LoadBalancedLogs", false);
    logSources.resize(static_cast<std::size_t>(ReadCount(ini, "Logs", "LogSourceCount")));
    for (std::size_t i = 0; i < logSources.size(); ++i) {
      logSources[i].ReadFromIni(*this, ini, "Logs", std::to_string(i));
    }
  }

  // 3.
  UseTrackingCode = (ini.GetValueI("Logs", "UseTrackingCode", 0) & 0xFF) != 0;
  PaidSearchAndGoals = ReadFlag(ini, "General", "PaidSearchAndGoals", false);

  // 4. Landing pages and goals.
  landingPages.resize(static_cast<std::size_t>(ReadCount(ini, "LandingPages", "Count")));
  for (std::size_t i = 0; i < landingPages.size(); ++i) {
    CLandingPage& p = landingPages[i];
    const char* s = "LandingPages";
    p.Enabled = ReadFlag(ini, s, Indexed("Enabled", i), true);
    p.FileName = ini.GetValue(s, Indexed("FileName", i), "");
    // The fallback differs from a newly made CLandingPage: a missing key reads as case-sensitive,
    // while the class itself starts with the flag clear.
    p.FileNameCaseSensitive = ReadFlag(ini, s, Indexed("FileNameCaseSensitive", i), true);
    p.QueryParameterName = ini.GetValue(s, Indexed("QueryParameterName", i), "");
    p.QueryParameterValue = ini.GetValue(s, Indexed("QueryParameterValue", i), "");
    p.QueryParameterCaseSensitive =
        ReadFlag(ini, s, Indexed("QueryParameterCaseSensitive", i), true);
    p.SearchEngine = ini.GetValue(s, Indexed("SearchEngine", i), "");
  }
  conversionGoals.resize(static_cast<std::size_t>(ReadCount(ini, "ConversionGoals", "Count")));
  for (std::size_t i = 0; i < conversionGoals.size(); ++i) {
    CConversionGoal& g = conversionGoals[i];
    const char* s = "ConversionGoals";
    g.Enabled = ReadFlag(ini, s, Indexed("Enabled", i), true);
    g.Name = ini.GetValue(s, Indexed("Name", i), "");
    g.FileMask = ini.GetValue(s, Indexed("FileMask", i), "");
    // As with the landing pages, a missing key gives true here although a new CConversionGoal
    // starts with false.
    g.IncludeQuery = ReadFlag(ini, s, Indexed("IncludeQuery", i), true);
    g.CaseSensitive = ReadFlag(ini, s, Indexed("CaseSensitive", i), true);
  }

  // 5. Analysis settings.
  CustomAnalysisSettings = ReadFlag(ini, "General", "CustomAnalysisSettings", false);
  AnalysisSettings& a = analysisSettings;
  const char* g = "General";
  a.iShowFileQueryParameters = ini.GetValueI(g, "AnalysisSettings-iShowFileQueryParameters", 0);
  a.stFileQueryParameters = ini.GetValue(g, "AnalysisSettings-stFileQueryParameters", "");
  a.iFileNamesCase = ini.GetValueI(g, "AnalysisSettings-iFileNamesCase", 0);
  a.bConvertFileQueriesToLowerCase =
      ReadFlag(ini, g, "AnalysisSettings-bConvertFileQueriesToLowerCase", false);
  // The hours travel as text because they may have a fraction, such as 5.5, which the integer
  // reader cannot return; WriteAnalysisSettings writes them with FormatHours.
  a.fTimeOffset = ParseHours(ini.GetValue(g, "AnalysisSettings-fTimeOffset", "0"));
  a.iTimeZone = ini.GetValueI(g, "AnalysisSettings-iTimeZone", 0);
  a.iDateFormat = ini.GetValueI(g, "AnalysisSettings-iDateFormat", 0);
  a.iFirstDayOfWeek = ini.GetValueI(g, "AnalysisSettings-iFirstDayOfWeek", 0);
  a.stDateFormat = ini.GetValue(g, "AnalysisSettings-stDateFormat", "mm/dd/yyyy");
  a.iHostsReport = ini.GetValueI(g, "AnalysisSettings-iHostsReport", 0);
  if (a.iHostsReport < 0 || a.iHostsReport > 2) a.iHostsReport = 0;
  a.iCountSpidersAsVisitors = ini.GetValueI(g, "AnalysisSettings-iCountSpidersAsVisitors", 0);

  // 6. Time range. Older files had only "IncludeAll" (0: the custom range) and a type 10 for
  // the last 30 days.
  TimeRangeType = ini.GetValueI("TimeRange", "Type", -1);
  // -1 stands for a missing key. When IncludeAll is missing too, the range is kRangeAll.
  if (TimeRangeType == -1) {
    TimeRangeType = ReadFlag(ini, "TimeRange", "IncludeAll", true) ? kRangeAll : kRangeCustom;
  }
  PeriodCount = ini.GetValueI("TimeRange", "PeriodCount", 0);
  // This has to follow the reading of PeriodCount, so that 30 replaces whatever count stands
  // beside the old type.
  if (TimeRangeType == kRangeOldLast30Days) {
    TimeRangeType = kRangeLastDays;
    PeriodCount = 30;
  }
  // A count of 0 is treated as not given. The default depends on the type, so the type must be
  // settled before this line.
  if (PeriodCount == 0) PeriodCount = GetDefaultPeriodCount(TimeRangeType);
  StartTime = ini.GetValueI("TimeRange", "StartTime", 0);
  EndTime = ini.GetValueI("TimeRange", "EndTime", 0);
  bMultipleTimeRangeHTMLReports =
      ReadFlag(ini, "TimeRange", "bMultipleTimeRangeHTMLReports", false);

  // 7. Tracked files.
  trackedFiles.resize(static_cast<std::size_t>(ReadCount(ini, "Tracking", "Count")));
  for (std::size_t i = 0; i < trackedFiles.size(); ++i) {
    trackedFiles[i].FileMask = ini.GetValue("Tracking", Indexed("File", i), "");
    trackedFiles[i].Enabled = ReadFlag(ini, "Tracking", Indexed("Enabled", i), true);
  }

  // 8. Filters.
  filters.resize(static_cast<std::size_t>(ReadCount(ini, "Filters", "Count")));
  for (std::size_t i = 0; i < filters.size(); ++i) {
    filters[i].Load(ini, "Filters", std::to_string(i), "", countryCodes);
  }

  // 9.
  DNSLookup = ReadFlag(ini, "General", "DNSLookup", false);
  bRetrievePageTitles = ReadFlag(ini, "General", "bRetrievePageTitles", false);
  bUseAnalysisCache = ReadFlag(ini, "General", "bUseAnalysisCache", true);

  // 10. Older files kept one report format for all destinations in [Report]; its keys are the
  // defaults of every destination's format keys.
  CReportFormat d;
  const char* r = "Report";
  d.CustomCommonReportFormat = ReadFlag(ini, r, "CustomReportFormat", false);
  // The old section had one switch for everything, so it stands for both the common and the HTML
  // flag. No PDF key is read here, so the PDF members of d keep their class defaults.
  d.CustomHTMLReportFormat = d.CustomCommonReportFormat;
  d.ReportLanguage = ini.GetValue(r, "ReportLanguage", "");
  d.CustomReportTitle = ReadFlag(ini, r, "CustomReportTitle", false);
  d.ReportTitle = ini.GetValue(r, "ReportTitle", "Report for %ProfileName%");
  d.HTMLReportStyle = ini.GetValueI(r, "ReportStyle", -1);
  d.HTMLReportLayout = ini.GetValueI(r, "ReportLayout", -1);
  d.HTMLReportCategoryLayout = ini.GetValueI(r, "ReportCategoryLayout", -1);
  d.HTMLCustomReportPagesExt = ReadFlag(ini, r, "CustomReportPagesExt", false);
  d.HTMLReportPagesExt = ini.GetValue(r, "ReportPagesExt", "htm");
  d.HTMLCustomReportIndexPageName = ReadFlag(ini, r, "CustomReportIndexPageName", false);
  d.HTMLReportIndexPageName = ini.GetValue(r, "ReportIndexPageName", "index");

  // 11. Destinations; a loaded profile has at most one web-server destination.
  mainReportDest = CReportDest();
  // The assignment above drops the DirPath that the constructor filled in, so reading starts from
  // a blank destination.
  mainReportDest.ReadFromIni(*this, ini, r, "", d);
  if (mainReportDest.Dest == CReportDest::kSeveral) {
    reportDests.resize(static_cast<std::size_t>(ReadCount(ini, r, "ReportDestCount")));
    for (std::size_t i = 0; i < reportDests.size(); ++i) {
      reportDests[i].ReadFromIni(*this, ini, r, std::to_string(i), d);
    }
    bool seenServer = false;
    std::erase_if(reportDests, [&](const CReportDest& dest) {
      if (dest.Dest != CReportDest::kWebServer) return false;
      // The assignment yields true and the negation turns it into false, so the first web-server
      // destination is kept and marks the flag; each later one is erased, whether enabled or not.
      // The flag lives outside the lambda and is captured by reference because the algorithm may
      // copy the lambda.
      if (!seenServer) return !(seenServer = true);
      return true;
    });
  }

  // 12. The sample site has no pages to lay an overlay over.
  if (IsSampleDomain(Domain)) {
    ClearSiteOverlay(mainReportDest);
    if (mainReportDest.Dest == CReportDest::kSeveral) {
      for (CReportDest& dest : reportDests) ClearSiteOverlay(dest);
    }
  }

  // 13.
  CustomReportContents = ReadFlag(ini, r, "CustomReportContents", false);
  // Without the flag the section is ignored and the contents stay as SetDefaults left them in the
  // constructor.
  if (CustomReportContents) reportContents.Read(ini, "ReportContents");

  // 14.
  ReplaceDailyChart = ReadFlag(ini, r, "ReplaceDailyChart", false);
  DailyChartReplacementType = ini.GetValueI(r, "DailyChartReplacementType", 2);
  // A value out of range becomes 2, the same as a missing key, and not the nearest bound: 9 gives
  // 2, not 4.
  if (DailyChartReplacementType < 2 || DailyChartReplacementType > 4) {
    DailyChartReplacementType = 2;
  }
  ShowReport = ReadFlag(ini, r, "ShowReport", true);

  // 15. Folder placeholders of the main source and destination.
  const std::string appPath = RemoveBackslash(GetProgramSubfolder(""));
  const std::string appDataPath = RemoveBackslash(GetDataPath(""));
  // Only these two members are expanded here; the entries of logSources and reportDests are not
  // touched by this loop.
  for (std::string* text : {&mainLogSource.FilePath, &mainReportDest.DirPath}) {
    ReplaceAll(*text, "%AppPath%", appPath);
    ReplaceAll(*text, "%AppDataPath%", appDataPath);
  }
}

// The full form stores the profile's overrides as they are, so ReadFromIni gives them back. The
// other form stores what applies after the program options are taken in, so an override and an
// option with the same effect write the same value.
void CProfile::WriteAnalysisSettings(CIniFile& ini, bool full) const {
  const char* g = "General";
  const AnalysisSettings& a = analysisSettings;
  if (full) {
    WriteFlag(ini, g, "CustomAnalysisSettings", CustomAnalysisSettings);
    ini.SetValueI(g, "AnalysisSettings-iShowFileQueryParameters", a.iShowFileQueryParameters);
    ini.SetValue(g, "AnalysisSettings-stFileQueryParameters", a.stFileQueryParameters);
    ini.SetValueI(g, "AnalysisSettings-iFileNamesCase", a.iFileNamesCase);
    WriteFlag(ini, g, "AnalysisSettings-bConvertFileQueriesToLowerCase",
              a.bConvertFileQueriesToLowerCase);
    ini.SetValue(g, "AnalysisSettings-fTimeOffset", FormatHours(a.fTimeOffset));
    ini.SetValueI(g, "AnalysisSettings-iTimeZone", a.iTimeZone);
    ini.SetValueI(g, "AnalysisSettings-iDateFormat", a.iDateFormat);
    ini.SetValueI(g, "AnalysisSettings-iFirstDayOfWeek", a.iFirstDayOfWeek);
    ini.SetValue(g, "AnalysisSettings-stDateFormat", a.stDateFormat);
    ini.SetValueI(g, "AnalysisSettings-iHostsReport", a.iHostsReport);
    ini.SetValueI(g, "AnalysisSettings-iCountSpidersAsVisitors", a.iCountSpidersAsVisitors);
    return;
  }
  // CustomAnalysisSettings and the date format keys are not written in this form.
  const EffectiveAnalysisSettings e = GetEffectiveAnalysisSettings();
  ini.SetValueI(g, "AnalysisSettings-iShowFileQueryParameters", e.queryParameterMode);
  // In modes 1 and 3 the names have no effect, and writing a leftover list would make two
  // snapshots differ although their effective settings are equal.
  if (e.queryParameterMode == 2 || e.queryParameterMode == 4) {
    ini.SetValue(g, "AnalysisSettings-stFileQueryParameters", a.stFileQueryParameters);
  }
  // The key is the one of the full form but the values are not: here 1 means lower-case, which the
  // stored mode expresses as 2. For this reason a snapshot cannot be read back as a profile.
  WriteFlag(ini, g, "AnalysisSettings-iFileNamesCase", e.lowerCaseFileNames);
  WriteFlag(ini, g, "AnalysisSettings-bConvertFileQueriesToLowerCase", e.lowerCaseQueries);
  // One number of seconds stands for both the mode and the hours: a fixed offset of 5.5 hours
  // appears as -19800.
  ini.SetValueI(g, "AnalysisSettings-nTimeZone", e.timeZoneOffset);
  // On the machine's zone the hit times follow its rules, not only its standard offset: the
  // zone's name and offsets, so moving the machine to another zone starts the counts over while
  // a change between summer and standard time does not.
  if (UsesSystemTimeZone(CustomAnalysisSettings, a, AnalysisOptionValuesOf(*m_options))) {
    ini.SetValue(g, "AnalysisSettings-stSystemTimeZone",
                 platform::GetLocalZoneIdentity(static_cast<int64_t>(std::time(nullptr))));
  }
  WriteFlag(ini, g, "AnalysisSettings-iFirstDayOfWeek", e.weekStartsOnMonday);
  WriteFlag(ini, g, "AnalysisSettings-iHostsReport", e.hostsReportOff);
  WriteFlag(ini, g, "AnalysisSettings-iCountSpidersAsVisitors", e.spidersAreVisitors);
}

// Sections, keys and number suffixes of the full form must match those ReadFromIni looks up. A new
// setting therefore needs a line in both methods, and a decision whether it belongs in the
// snapshot.
void CProfile::WriteToIni(CIniFile& ini, bool full) const {
  // 1.
  if (full) ini.SetValue("Profile", "Name", Name);
  ini.SetValue("General", "IndexFile", IndexFile);
  ini.SetValue("General", "Domain", Domain);

  // 2. Log sources; the snapshot keeps only enabled members, numbered without gaps.
  mainLogSource.WriteToIni(*this, ini, "Logs", "", full);
  if (mainLogSource.Source == CLogSource::kSeveral) {
    if (full) ini.SetValueI("Logs", "LogSourceCount", static_cast<int32_t>(logSources.size()));
    std::size_t n = 0;
    for (const CLogSource& source : logSources) {
      if (!full && !source.SourceEnabled) continue;
      // The suffix counts written members, not list positions: with the first and third of three
      // enabled, the snapshot holds suffixes 0 and 1. In the full form nothing is skipped, so the
      // suffixes run up to LogSourceCount - 1 as the reader expects.
      source.WriteToIni(*this, ini, "Logs", std::to_string(n++), full);
    }
    WriteFlag(ini, "Logs", "LoadBalancedLogs", LoadBalancedLogs);
  }

  // 3.
  WriteFlag(ini, "General", "DNSLookup", DNSLookup);
  if (full) {
    WriteFlag(ini, "General", "bRetrievePageTitles", bRetrievePageTitles);
    WriteFlag(ini, "General", "bUseAnalysisCache", bUseAnalysisCache);
  }
  // The snapshot names this key only when it is set, so a profile without tracking code writes
  // nothing about it.
  if (full || UseTrackingCode) WriteFlag(ini, "Logs", "UseTrackingCode", UseTrackingCode);
  if (full) WriteFlag(ini, "General", "PaidSearchAndGoals", PaidSearchAndGoals);

  // 4. Landing pages and goals.
  if (full || PaidSearchAndGoals) {
    // A snapshot gets pages and goals only while PaidSearchAndGoals is set, so editing them with
    // the feature switched off leaves it unchanged.
    const char* s = "LandingPages";
    if (full) ini.SetValueI(s, "Count", static_cast<int32_t>(landingPages.size()));
    std::size_t n = 0;
    for (const CLandingPage& p : landingPages) {
      if (!full && !p.Enabled) continue;
      WriteFlag(ini, s, Indexed("Enabled", n), p.Enabled);
      ini.SetValue(s, Indexed("FileName", n), p.FileName);
      WriteFlag(ini, s, Indexed("FileNameCaseSensitive", n), p.FileNameCaseSensitive);
      ini.SetValue(s, Indexed("QueryParameterName", n), p.QueryParameterName);
      ini.SetValue(s, Indexed("QueryParameterValue", n), p.QueryParameterValue);
      WriteFlag(ini, s, Indexed("QueryParameterCaseSensitive", n), p.QueryParameterCaseSensitive);
      ini.SetValue(s, Indexed("SearchEngine", n), p.SearchEngine);
      ++n;
    }
    s = "ConversionGoals";
    if (full) ini.SetValueI(s, "Count", static_cast<int32_t>(conversionGoals.size()));
    n = 0;
    for (const CConversionGoal& goal : conversionGoals) {
      if (!full && !goal.Enabled) continue;
      WriteFlag(ini, s, Indexed("Enabled", n), goal.Enabled);
      ini.SetValue(s, Indexed("Name", n), goal.Name);
      ini.SetValue(s, Indexed("FileMask", n), goal.FileMask);
      WriteFlag(ini, s, Indexed("IncludeQuery", n), goal.IncludeQuery);
      WriteFlag(ini, s, Indexed("CaseSensitive", n), goal.CaseSensitive);
      ++n;
    }
  }

  // 5.
  WriteAnalysisSettings(ini, full);

  // 6. The snapshot holds the worked-out range, not its definition.
  if (full) {
    ini.SetValueI("TimeRange", "Type", TimeRangeType);
    ini.SetValueI("TimeRange", "PeriodCount", PeriodCount);
    ini.SetValueI("TimeRange", "StartTime", StartTime);
    ini.SetValueI("TimeRange", "EndTime", EndTime);
    WriteFlag(ini, "TimeRange", "bMultipleTimeRangeHTMLReports", bMultipleTimeRangeHTMLReports);
  } else {
    int32_t first = 0;
    int32_t last = 0;
    // The range is worked out from the present time, so for a range relative to today two
    // snapshots of an unchanged profile can differ.
    GetTimeRange(first, last);
    ini.SetValueI("TimeRange", "StartTime", first);
    ini.SetValueI("TimeRange", "EndTime", last);
  }

  // 7. Tracked files.
  if (full) ini.SetValueI("Tracking", "Count", static_cast<int32_t>(trackedFiles.size()));
  std::size_t n = 0;
  for (const CTrackedFile& file : trackedFiles) {
    if (!full && !file.Enabled) continue;
    ini.SetValue("Tracking", Indexed("File", n), file.FileMask);
    WriteFlag(ini, "Tracking", Indexed("Enabled", n), file.Enabled);
    ++n;
  }

  // 8. Filters.
  if (full) ini.SetValueI("Filters", "Count", static_cast<int32_t>(filters.size()));
  n = 0;
  for (const CFilter& filter : filters) {
    if (!full && !filter.Enabled) continue;
    filter.Save(ini, "Filters", std::to_string(n++), "", full);
  }

  // 9. to 11.
  const char* r = "Report";
  if (full) {
    const std::string& key = m_options->passwordKeys.profiles;
    mainReportDest.WriteToIni(ini, r, "", key);
    // The list is written under the same condition as it is read; members left over beside a
    // single destination do not reach the file.
    if (mainReportDest.Dest == CReportDest::kSeveral) {
      ini.SetValueI(r, "ReportDestCount", static_cast<int32_t>(reportDests.size()));
      for (std::size_t i = 0; i < reportDests.size(); ++i) {
        reportDests[i].WriteToIni(ini, r, std::to_string(i), key);
      }
    }
    WriteFlag(ini, r, "CustomReportContents", CustomReportContents);
    if (CustomReportContents) reportContents.Write(ini, "ReportContents", true);
    WriteFlag(ini, r, "ReplaceDailyChart", ReplaceDailyChart);
    // With the flag clear the type is not written, so a type of 3 comes back as the default 2
    // after saving and loading.
    if (ReplaceDailyChart) ini.SetValueI(r, "DailyChartReplacementType", DailyChartReplacementType);
    WriteFlag(ini, r, "ShowReport", ShowReport);
  } else {
    reportContents.Write(ini, "ReportContents", false);
    // The destinations themselves stay out of the snapshot. Of them only two facts are recorded
    // here: whether a site overlay is made, and whether the server destination saves raw data.
    WriteFlag(ini, r, "CreateVisualReports", HasSiteOverlayReport());
    const CReportDest* server = GetServerDest();
    WriteFlag(ini, r, "SaveRawDataToDatabase", server != nullptr && server->SaveRawData);
  }
}

// ---------------------------------------------------------------------------------------------
// Paths

std::string CProfile::GetId() const {
  if (m_filePath.empty()) return {};
  std::string name = GetFileNamePart(m_filePath);
  constexpr std::string_view kExtension = ".pfl";
  // The name must be longer than the extension, so a file called just ".pfl" keeps its name and
  // does not give an empty id. "shop.pfl" gives "shop".
  if (name.size() > kExtension.size() &&
      std::string_view(name).substr(name.size() - kExtension.size()) == kExtension) {
    name.resize(name.size() - kExtension.size());
  }
  return name;
}

std::string CProfile::GetAnalysisCachePath() const {
  // A profile without a file has an empty id; returning early keeps all such profiles from sharing
  // one path that ends in ".db".
  if (m_filePath.empty()) return {};
  return GetAnalysisCacheFolder(m_options->LogCacheDir) + GetId() + ".db";
}

// Edits the text in place, so path must be zero-terminated and lie in a buffer of
// kIndexPathBufferSize bytes. With the index file "index.htm", "/docs/?a=1" becomes
// "/docs/index.htm?a=1".
void CProfile::AppendIndexFile(char* path) const {
  const std::size_t length = std::strlen(path);
  // Only the part before the query or fragment is examined, so a '/' or '.' behind '?' or '#' has
  // no influence.
  const std::size_t examined = std::strcspn(path, "?#");
  if (examined == 0) return;
  for (std::size_t i = examined; i-- > 0 && path[i] != '/';) {
    if (path[i] == '.') return;
  }
  const std::size_t add = IndexFile.size();
  // The + 1 accounts for the terminator. A result that would not fit leaves the path as it was
  // instead of cutting it, and so does a part that does not end with '/'.
  if (length + add + 1 >= kIndexPathBufferSize || path[examined - 1] != '/') return;
  // The ranges overlap, which rules out memcpy. The count includes the terminator: in "/docs/?a=1"
  // the length is 10 and the examined part 6, so 5 bytes move.
  std::memmove(path + examined + add, path + examined, length - examined + 1);
  std::memcpy(path + examined, IndexFile.data(), add);
}

// Brings the spellings of a folder's address to one form: "/docs/index.htm?a=1" and "/docs?a=1"
// both become "/docs/?a=1". A last segment with a dot that is not the index file stays unchanged.
// The buffer must meet the same terms as for AppendIndexFile.
void CProfile::StripIndexFile(char* path) const {
  const std::size_t examined = std::strcspn(path, "?#");
  std::size_t slash = examined;
  while (slash > 0 && path[slash - 1] != '/') --slash;
  if (slash == 0 || slash == examined) return;  // no '/', or the part ends with '/'
  const std::string_view segment(path + slash, examined - slash);
  // The rest of the path is measured only when the path changes (most hits leave it as it is).
  if (segment == IndexFile) {
    // Moves the query or fragment, terminator included, down over the file name; with neither
    // present, only the terminator moves.
    std::memmove(path + slash, path + examined, std::strlen(path + examined) + 1);
    return;
  }
  if (segment.find('.') != std::string_view::npos) return;
  const std::size_t length = examined + std::strlen(path + examined);
  // Insert '/' after the segment; the result is cut to the buffer.
  const std::size_t newLength = std::min(length + 1, kIndexPathBufferSize - 1);
  // There is no room for the slash when the segment itself reaches the cut. Returning here also
  // keeps the unsigned count in the next line from wrapping below zero.
  if (examined >= newLength) return;
  // The terminator is not moved but written last, because a path that fills the buffer loses its
  // final character. For "/docs?a=1" the new length is 10 and 10 - 1 - 5 = 4 bytes move.
  std::memmove(path + examined + 1, path + examined, newLength - 1 - examined);
  path[examined] = '/';
  path[newLength] = '\0';
}

std::string CProfile::GetDomainHost() const {
  std::string_view host = Domain;
  // Only the scheme is taken off; a port or folder in Domain stays in the result.
  if (StartsWith(host, "https://")) {
    host.remove_prefix(8);
  } else if (StartsWith(host, "http://")) {
    host.remove_prefix(7);
  }
  std::string text = TrimCopy(host);
  for (char& c : text) c = ToLowerAscii(c);
  return text;
}

std::string CProfile::MakeFullURL(std::string_view path, bool* isAbsolute) const {
  // A path that brings its own scheme is returned unchanged and Domain plays no part. The caller
  // may pass a null isAbsolute.
  if (StartsWith(path, "http://") || StartsWith(path, "https://") || StartsWith(path, "ftp://")) {
    if (isAbsolute != nullptr) *isAbsolute = true;
    return std::string(path);
  }
  if (isAbsolute != nullptr) *isAbsolute = false;
  std::string url;
  if (!StartsWith(Domain, "https://") && !StartsWith(Domain, "http://")) url = "http://";
  url += Domain;
  // An empty path gets the slash as well, so the result is then the root of the site.
  if (!StartsWith(path, "/")) url += '/';
  url += path;
  return url;
}

std::string CProfile::FormatDate(int32_t time, bool withTime) const {
  // The format has three sources: the program options for mode 0 or without custom settings, the
  // system's format for mode 1, and the profile's own text for every other value.
  if (!CustomAnalysisSettings || analysisSettings.iDateFormat == 0) {
    return FormatDateTimeText(m_options->SystemDateFormat, m_options->DateFormat, time, withTime);
  }
  if (analysisSettings.iDateFormat == 1) return FormatDateTimeText(true, "", time, withTime);
  // Hit times already hold the profile's wall-clock time: their UTC fields are shown.
  const std::time_t t = time;
  std::tm fields{};
  if (gmtime_r(&t, &fields) == nullptr) return {};
  std::string format = DateFormatToStrftime(analysisSettings.stDateFormat);
  if (withTime) format += " %H:%M:%S";
  return FormatTm(fields, format);
}

std::string CProfile::GetLogSourcesDescription() const {
  if (mainLogSource.Source != CLogSource::kSeveral) return mainLogSource.GetDescription();
  std::string text;
  for (const CLogSource& source : logSources) {
    // When every member is disabled the description is empty.
    if (!source.SourceEnabled) continue;
    if (!text.empty()) text += "; ";
    text += source.GetDescription();
  }
  return text;
}

void CProfile::CopySettingsTo(CProfile& other) const {
  // Copying onto itself must stop here, since the moves below would empty the very members that
  // are copied.
  if (&other == this) return;
  // These three tie the target to its own file and database, so they are put aside and restored
  // after the assignment. Everything else, trackingImage included, is taken from this profile.
  std::string path = std::move(other.m_filePath);
  std::string stamp = std::move(other.m_fileStamp);
  std::string databasePath = std::move(other.analysisDatabasePath);
  other = *this;
  other.m_filePath = std::move(path);
  other.m_fileStamp = std::move(stamp);
  other.analysisDatabasePath = std::move(databasePath);
}

// ---------------------------------------------------------------------------------------------
// Destinations

bool CProfile::HasSiteOverlayReport() const {
  auto overlay = [](const CReportDest& d) {
    // The kind is tested too, because CreateSiteOverlay can remain set on a destination that now
    // makes PDF or CSV.
    return d.ReportFormat == CReportFormat::kHTML && d.CreateSiteOverlay;
  };
  if (mainReportDest.Dest == CReportDest::kSeveral) {
    for (const CReportDest& dest : reportDests) {
      if (dest.DestEnabled && overlay(dest)) return true;
    }
    return false;
  }
  // A single destination counts whatever its DestEnabled says; the flag is consulted only for
  // members of the list.
  return overlay(mainReportDest);
}

// Returns true when the profile changed. An existing web-server destination in the list is enabled
// or, if there is none, one is added; a single destination is either turned into the web-server
// one or moved into the list beside a new one.
bool CProfile::EnableServerPublishing() {
  CReportDest& main = mainReportDest;
  if (main.Dest == CReportDest::kSeveral) {
    for (CReportDest& dest : reportDests) {
      if (dest.Dest != CReportDest::kWebServer) continue;
      // The first web-server member settles the result; ReadFromIni leaves at most one in a loaded
      // profile.
      if (dest.DestEnabled) return false;
      dest.DestEnabled = true;
      return true;
    }
    reportDests.emplace_back().Dest = CReportDest::kWebServer;
    return true;
  }
  if (main.Dest == CReportDest::kWebServer) return false;
  // A destination that is still the default local report is turned into the server one and is not
  // kept beside it.
  if (main.Dest == CReportDest::kFolder && main.IsDefaultLocalReport()) {
    main.Dest = CReportDest::kWebServer;
    main.Normalize();
    return true;
  }
  // The copy has to be taken before Dest becomes kSeveral. Otherwise the list would receive a
  // member of that kind and the real destination would be lost.
  reportDests.push_back(main);
  main.Dest = CReportDest::kSeveral;
  main.Normalize();
  reportDests.emplace_back().Dest = CReportDest::kWebServer;
  return true;
}

bool CProfile::DisableServerPublishing() {
  CReportDest& main = mainReportDest;
  if (main.Dest == CReportDest::kSeveral) {
    // The member is found whether it is enabled or not, so a switched-off server destination is
    // removed too.
    auto it = std::find_if(reportDests.begin(), reportDests.end(),
                           [](const CReportDest& d) { return d.Dest == CReportDest::kWebServer; });
    if (it == reportDests.end()) return false;
    reportDests.erase(it);
    // An empty list cannot stand behind kSeveral, so the main destination returns to the state the
    // constructor gives it.
    if (reportDests.empty()) {
      main = CReportDest();
      main.DirPath = GetDataPath("Report");
      return true;
    }
    // If the erased member was the only enabled one, the first remaining one is switched on, so
    // the profile still has a destination that takes part.
    if (std::none_of(reportDests.begin(), reportDests.end(),
                     [](const CReportDest& d) { return d.DestEnabled; })) {
      reportDests.front().DestEnabled = true;
    }
    // A single member needs no list and moves back into the main destination, the reverse of what
    // EnableServerPublishing does. It must be copied before clear destroys it.
    if (reportDests.size() == 1) {
      main = reportDests.front();
      main.Normalize();
      reportDests.clear();
    }
    return true;
  }
  if (main.Dest == CReportDest::kWebServer) {
    main = CReportDest();
    main.DirPath = GetDataPath("Report");
    return true;
  }
  return false;
}

// The result points into this profile, so adding or removing destinations or reading the profile
// again can leave it dangling. It is null when no enabled list member, or not the single
// destination, is a web server.
const CReportDest* CProfile::GetServerDest() const {
  if (mainReportDest.Dest == CReportDest::kSeveral) {
    for (const CReportDest& dest : reportDests) {
      if (dest.DestEnabled && dest.Dest == CReportDest::kWebServer) return &dest;
    }
    return nullptr;
  }
  return mainReportDest.Dest == CReportDest::kWebServer ? &mainReportDest : nullptr;
}

CReportDest* CProfile::GetServerDest() {
  // as_const selects the const overload; without it this method would call itself without end.
  // Casting the const away is allowed because the object is not const here.
  return const_cast<CReportDest*>(std::as_const(*this).GetServerDest());
}

// A list whose members are all disabled gives false here and null from GetServerDest.
bool CProfile::HasNonServerDest() const {
  if (mainReportDest.Dest == CReportDest::kSeveral) {
    return std::any_of(reportDests.begin(), reportDests.end(), [](const CReportDest& d) {
      return d.DestEnabled && d.Dest != CReportDest::kWebServer;
    });
  }
  return mainReportDest.Dest != CReportDest::kWebServer;
}

namespace {

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

// The padded lower-case user list and the padded lower-case name; false without a name.
bool PrepareUserSearch(const CReportDest* dest, std::string_view user, std::string& list,
                       std::string& name) {
  const std::string trimmed = TrimCopy(user);
  if (trimmed.empty() || dest == nullptr) return false;
  // The added blanks make the search match whole names, also at both ends of the list: " ann " is
  // not found in " joanna bob ".
  list = " " + LowerCopy(dest->ServerUsers) + " ";
  name = " " + LowerCopy(trimmed) + " ";
  return true;
}

}  // namespace

bool CProfile::IsServerUserAllowed(std::string_view user) const {
  std::string list, name;
  // The search runs only after a successful preparation; otherwise list and name would still be
  // empty, and an empty name is found in any text.
  return PrepareUserSearch(GetServerDest(), user, list, name) &&
         list.find(name) != std::string::npos;
}

bool CProfile::AddServerUser(std::string_view user) {
  std::string list, name;
  CReportDest* dest = GetServerDest();
  if (!PrepareUserSearch(dest, user, list, name) || list.find(name) != std::string::npos) {
    return false;
  }
  // The list already ends with a blank, so the name goes in without its leading one: " bob " and "
  // ann " give "bob ann". The whole list is stored in lower case from then on.
  dest->ServerUsers = TrimCopy(list + name.substr(1));
  return true;
}

bool CProfile::RemoveServerUser(std::string_view user) {
  std::string list, name;
  CReportDest* dest = GetServerDest();
  if (!PrepareUserSearch(dest, user, list, name) || list.find(name) == std::string::npos) {
    return false;
  }
  // Every occurrence goes, also one that overlaps the blank of a previous one.
  std::size_t pos;
  while ((pos = list.find(name)) != std::string::npos) list.replace(pos, name.size(), " ");
  // The single blank left for each match keeps the neighbours apart: " ann ann bob " becomes " ann
  // bob ", then " bob ", and is stored as "bob".
  dest->ServerUsers = TrimCopy(list);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Analysis settings, time range, date macros

EffectiveAnalysisSettings CProfile::GetEffectiveAnalysisSettings() const {
  // The qualifier is needed because the plain name finds this member first, which takes no
  // arguments.
  return qvx::GetEffectiveAnalysisSettings(CustomAnalysisSettings, analysisSettings,
                                           AnalysisOptionValuesOf(*m_options));
}

// On the machine's zone this is the standard offset without summer time; hits are dated through
// GetHitTimeZone instead.
int32_t CProfile::GetTimeZoneCorrection() const {
  return GetTimeZoneOffset(CustomAnalysisSettings, analysisSettings,
                           AnalysisOptionValuesOf(*m_options));
}

bool CProfile::IsWeekStartingMonday() const {
  return GetEffectiveAnalysisSettings().weekStartsOnMonday;
}

CHitTimeZone CProfile::GetHitTimeZone() const {
  return qvx::GetHitTimeZone(CustomAnalysisSettings, analysisSettings,
                             AnalysisOptionValuesOf(*m_options));
}

int64_t CProfile::GetHitTimeNow() const {
  // Each call builds its own clock, so the hour cache that ToHitTime fills is not shared between
  // threads calling this method.
  return GetHitTimeZone().ToHitTime(static_cast<int64_t>(std::time(nullptr)));
}

void CProfile::GetTimeRange(int32_t& first, int32_t& last) const {
  // The present moment is passed as a hit time, so days and weeks begin by the profile's clock and
  // compare directly with the times of hits.
  ComputeTimeRange(TimeRangeType, PeriodCount, StartTime, EndTime, IsWeekStartingMonday(),
                   GetHitTimeNow(), first, last);
}

DateMacroClock CProfile::GetDateMacroClock() const {
  DateMacroClock clock;
  clock.weekStartsOnMonday = IsWeekStartingMonday();
  const bool systemZone = UsesSystemTimeZone(CustomAnalysisSettings, analysisSettings,
                                             AnalysisOptionValuesOf(*m_options));
  // These two settings belong together. A real clock time needs the zone's own rules to become a
  // date, while a hit time already contains the fixed correction and must be read through its UTC
  // fields. With a correction of -19800, 06:30 UTC becomes a base time whose UTC fields say 12:00;
  // reading it as local time would shift it twice.
  clock.utcFields = !systemZone;
  clock.baseTime = systemZone ? static_cast<int64_t>(std::time(nullptr)) : GetHitTimeNow();
  return clock;
}

std::string CProfile::ExpandDateMacros(std::string_view text) const {
  return qvx::ExpandDateMacros(text, GetDateMacroClock());
}

std::string CProfile::ExpandPathListDateMacros(std::string_view list) const {
  // One clock serves the whole list, so entries cannot fall on different days when midnight passes
  // during the loop.
  const DateMacroClock clock = GetDateMacroClock();
  bool hasMacros = false;
  std::string joined;
  for (const std::string& entry : SplitPathList(list)) {
    // An entry marked with '#' is left out of the joined text, though it remains in the copy of
    // list that is returned. Entries "a", "#b" and "c" join to "a;c".
    if (!entry.empty() && entry.front() == '#') continue;
    const std::string expanded = qvx::ExpandDateMacros(entry, clock);
    // A macro is recognised by its effect: an entry that expansion leaves as it was counts as
    // having none.
    if (expanded != entry) hasMacros = true;
    if (expanded.empty()) continue;
    if (!joined.empty()) joined += ';';
    joined += expanded;
  }
  std::string text(list);
  // With a macro in the list the text is returned unexpanded, so the result does not follow the
  // date. Otherwise the list, the byte 1 and the joined entries are returned together.
  if (hasMacros) return text;
  text += '\x01';
  return text + joined;
}

}  // namespace qvx
