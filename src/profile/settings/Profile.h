// CProfile: one analysis profile: which logs to read, over which period, what counts and which
// reports go where, with its .pfl file, paths, time range, date macros and the snapshot an
// analysis stores beside its data. One thread at a time (the UI thread edits it; an analysis
// reads its own copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profile/filters/Filter.h"
#include "profile/reports/ReportContents.h"
#include "profile/reports/ReportDest.h"
#include "profile/settings/AnalysisSettings.h"
#include "profile/settings/ConversionGoal.h"
#include "profile/settings/LandingPage.h"
#include "profile/settings/TimeRange.h"
#include "profile/settings/TrackedFile.h"
#include "profile/sources/LogSource.h"

namespace qvx {

class CIniFile;
class COptions;

// The program options that the analysis settings fall back on, taken from the options.
AnalysisOptionValues AnalysisOptionValuesOf(const COptions& options);

// Size of the path buffers the index-file rules change in place (with the terminating NUL).
inline constexpr std::size_t kIndexPathBufferSize = 2048;

// The .pfl file, an INI text written whole in this order (passwords scrambled with the
// Profiles key of Common.cfg [PasswordKeys]; file mode 0600):
//   [Profile]        Name=Shop
//   [General]        IndexFile=index.htm  Domain=www.shop.example  DNSLookup=0 ...
//                    PaidSearchAndGoals=0  CustomAnalysisSettings=0  AnalysisSettings-...
//   [Logs]           Source=0  FilePath=/var/log/apache2/access.log*  LogFormat-Format=0
//                    UseTrackingCode=0
//   [LandingPages]   Count=0        [ConversionGoals] Count=0
//   [TimeRange]      Type=7  PeriodCount=7  StartTime=0  EndTime=0
//                    bMultipleTimeRangeHTMLReports=0
//   [Tracking]       Count=0        [Filters] Count=0
//   [Report]         Dest=0  DirPath=/home/u/.local/share/quorvex/Report/  DeleteOldReport=1
//                    CustomCommonReportFormat=0  ReportFormat=0  CustomHTMLReportFormat=0
//                    CreateSiteOverlay=0  CustomReportContents=0  ReplaceDailyChart=0
//                    ShowReport=1
//   [ReportContents] (only with CustomReportContents=1)
class CProfile : public IFilterProfile {
 public:
  // A new profile with the defaults; its report contents default from tables (may be null) and
  // take their row limits from options. options and tables must outlive the profile.
  CProfile(const COptions& options, const IReportTableDefaults* tables);
  virtual ~CProfile();
  CProfile(const CProfile& other) = default;
  CProfile& operator=(const CProfile& other) = default;

  const COptions& options() const { return *m_options; }

  // Reads the file; a missing, unreadable or damaged file leaves every field it lacks at its
  // reading default (a missing file: name "Profile"). Remembers the path and the file's stamp.
  // countryCodes (may be null) normalises Country filter masks. Never fails.
  void LoadFromFile(const std::string& path, const CountryCodeLookup* countryCodes = nullptr);
  // Writes the full form through the safe write (temporary file, rename; mode 0600 for a new
  // file, since it holds passwords). On success remembers the path and the new stamp and
  // returns true; on failure returns false, fills error (when given) with the reason, remembers
  // nothing and leaves the old file as it was.
  bool SaveToFile(const std::string& path, std::string* error = nullptr);
  // Reads every setting from ini (reading defaults for what it lacks).
  void ReadFromIni(const CIniFile& ini, const CountryCodeLookup* countryCodes);
  // full: the .pfl form. Otherwise the analysis snapshot: no name, passwords, destinations or
  // display settings; effective analysis settings; the worked-out time range; only enabled
  // list members. Equal settings give byte-identical text.
  void WriteToIni(CIniFile& ini, bool full) const;

  const std::string& GetFilePath() const { return m_filePath; }
  const std::string& GetFileStamp() const { return m_fileStamp; }

  // --- Paths ---
  // The file name without its final ".pfl" ("Shop.old.pfl" gives "Shop.old"), so two profile
  // files never share an analysis database; empty without a file path.
  std::string GetId() const;
  // LogCacheDir + "AnalysisCache/" + id + ".db"; empty without a file path.
  std::string GetAnalysisCachePath() const;
  // Index-file rules on a NUL-terminated buffer of kIndexPathBufferSize characters, changed in
  // place without allocating. Append: "/dir/?a=1" -> "/dir/index.htm?a=1". Strip:
  // "/dir/index.htm?x" -> "/dir/?x", "/dir/sub" -> "/dir/sub/"; "/dir/page.html" stays.
  void AppendIndexFile(char* path) const override;
  void StripIndexFile(char* path) const;
  // Domain without a leading "https://" or "http://", trimmed, in lower case.
  std::string GetDomainHost() const;
  // The absolute URL of a site path; a path with its own scheme is returned unchanged and sets
  // *isAbsolute (when given).
  std::string MakeFullURL(std::string_view path, bool* isAbsolute = nullptr) const;
  // Date text of a hit-time value for reports (its UTC fields), by the profile's own date
  // format when set, else the program's.
  std::string FormatDate(int32_t time, bool withTime) const;
  // One line describing the profile's logs.
  std::string GetLogSourcesDescription() const;
  // Copies every stored setting (not the file path and stamp) into other.
  void CopySettingsTo(CProfile& other) const;

  // --- Destinations ---
  bool HasSiteOverlayReport() const;
  // Adds publishing on the built-in web server; false when already published.
  bool EnableServerPublishing();
  // Removes it; false when not published.
  bool DisableServerPublishing();
  // The web-server destination in use, or null. Points into this profile.
  const CReportDest* GetServerDest() const;
  CReportDest* GetServerDest();
  bool HasNonServerDest() const;
  bool IsServerUserAllowed(std::string_view user) const;
  bool AddServerUser(std::string_view user);
  bool RemoveServerUser(std::string_view user);

  // --- Analysis settings, time range, date macros ---
  EffectiveAnalysisSettings GetEffectiveAnalysisSettings() const;
  // Time-zone correction in seconds (UTC minus the profile's time, positive west of UTC); on
  // the machine's zone its standard time's.
  int32_t GetTimeZoneCorrection() const;
  // The clock of hit times: the machine's zone with its summer time, or a fixed correction.
  CHitTimeZone GetHitTimeZone() const;
  bool IsWeekStartingMonday() const;
  // The current time in the time base of hit times: the profile's wall-clock time now, with
  // the summer time in force now on the machine's zone.
  int64_t GetHitTimeNow() const;
  // First and last second of the time range, in the time base of hit times, now. Writes
  // nothing for type 10 and unknown types.
  void GetTimeRange(int32_t& first, int32_t& last) const;
  // The clock that date macros expand at, now: the machine's local time when the profile
  // follows the system zone, else now minus the fixed correction broken down as UTC.
  DateMacroClock GetDateMacroClock() const;
  std::string ExpandDateMacros(std::string_view text) const;
  // A path list as the snapshot keeps it: the list as written when it holds date macros (so a
  // day-dependent path does not change the snapshot every day); otherwise the list as written,
  // the character of code 1 and its enabled entries expanded, joined by ";".
  std::string ExpandPathListDateMacros(std::string_view list) const;

  // --- Hit and visit acceptance (ProfileAcceptance.cpp); analysis thread only ---
  // What the filters consult: this profile and the options' rule tables, search engines, domains,
  // geolocation lookup and referrer truncation.
  FilterMatchContext GetFilterMatchContext() const;
  // True when the options' host or referrer ignore list names the hit (writes the host list's
  // result cache).
  bool IsHitIgnored(const HitRecord& hit) const;
  bool IsPackedHitIgnored(const PackedHit& hit) const;
  // False when the hit is ignored or the enabled hit-level filters reject it: a matching exclude
  // filter, or include filters none of which matches. Renews the filters' match caches.
  bool IsHitAccepted(const HitRecord& hit);
  bool IsPackedHitAccepted(const PackedHit& hit);
  // False when the enabled visit-level filters reject the visit.
  bool IsVisitAccepted(const VisitRecord& visit) const;
  // Clears the match caches of every filter (before an analysis).
  void ResetFilterCaches();
  bool IsTrackedFile(std::string_view file) const override;
  // True when the profile uses the tracking code and the file, without its query or fragment,
  // ends with the tracking image path.
  bool IsTrackingImage(std::string_view file) const override;
  // With PaidSearchAndGoals: 2 when an enabled landing page matches the visit's entry page (its
  // first page, else its first hit) and engine fully, 1 when one matched the engine only, else 0.
  int32_t MatchLandingPages(const VisitRecord& visit, std::string_view engine) const override;
  bool SpidersCountAsVisitors() const override;
  // True when an enabled goal (of that name, letter case ignored; any goal for an empty name)
  // is reached by a hit of the visit.
  bool IsGoalReached(const VisitRecord& visit, std::string_view goalName) const;
  bool IsGoalReachedStored(StoredHitList hits, std::string_view goalName) const;

  // --- Settings, in file order ---
  int32_t StartTime = 0;
  int32_t EndTime = 0;
  int32_t TimeRangeType = kRangeAll;
  int32_t PeriodCount = 0;
  bool bMultipleTimeRangeHTMLReports = false;
  bool bUseAnalysisCache = true;
  bool bRetrievePageTitles = false;
  bool CustomAnalysisSettings = false;
  AnalysisSettings analysisSettings;
  bool PaidSearchAndGoals = false;
  std::vector<CLandingPage> landingPages;
  std::vector<CConversionGoal> conversionGoals;
  bool UseTrackingCode = false;
  std::string trackingImage = "/qvx_tracker.gif";  // not stored
  CLogSource mainLogSource;
  std::vector<CLogSource> logSources;  // when mainLogSource.Source is kSeveral
  bool LoadBalancedLogs = false;
  CReportDest mainReportDest;
  std::vector<CReportDest> reportDests;  // when mainReportDest.Dest is kSeveral
  bool CustomReportContents = false;
  bool ShowReport = true;
  bool ReplaceDailyChart = false;
  int32_t DailyChartReplacementType = 2;
  CReportContents reportContents;
  // When not empty, the analysis database to use instead of GetAnalysisCachePath (set by
  // callers in memory, never stored).
  std::string analysisDatabasePath;
  std::string Name;
  std::string IndexFile;
  std::string Domain;
  std::vector<CTrackedFile> trackedFiles;
  std::vector<CFilter> filters;
  bool DNSLookup = false;

  const IReportTableDefaults* tableDefaults() const { return m_tables; }

 private:
  void WriteAnalysisSettings(CIniFile& ini, bool full) const;

  const COptions* m_options;
  const IReportTableDefaults* m_tables;
  std::string m_filePath;
  std::string m_fileStamp;
};

// The placeholder domain of a profile that names none.
inline constexpr char kDefaultProfileDomain[] = "www.example.com";

}  // namespace qvx
