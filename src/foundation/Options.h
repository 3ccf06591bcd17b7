// COptions: the one program-wide options object with every value of Main.cfg. Built once by
// main (or a library's first call) and passed down by reference. Changed only on the UI thread
// while no analysis runs; analysis threads read it without a lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/OptionsPreparer.h"
#include "foundation/PasswordScrambler.h"

namespace qvx {

class CIniFile;

inline constexpr char kMainCfgName[] = "Main.cfg";

// One user-defined geolocation range. Addresses hold the first number of the dotted text in the
// most significant byte, so ranges compare as numbers.
struct CustomGeoIPEntry {
  bool Enabled = true;
  uint32_t StartIP = 0;
  uint32_t EndIP = 0;
  std::string Country;
  std::string State;
  std::string City;
  std::string Org;
};

// The parts of the program options whose types live in higher modules (table definitions,
// report contents, dashboard list, caches, rule tables). The object that owns the COptions
// implements it; COptions calls it at those parts' places in the load and in Main.cfg. Called on
// the thread that loads and saves the options.
class IOptionsOwner {
 public:
  virtual ~IOptionsOwner() = default;
  // Loads every part that follows Main.cfg, in start-up order. mainCfg is the Main.cfg content
  // LoadAll has just read (empty when the file is missing or unreadable). Never reports failure.
  virtual void LoadAfterMainCfg(const CIniFile& mainCfg) = 0;
  // Write [DynamicReportDashboard] and [ReportContents] into ini. Called by WriteMainCfg in the
  // full form only, after [WebServer] and after [Email].
  virtual void WriteDashboardSection(CIniFile& ini) const = 0;
  virtual void WriteReportContentsSection(CIniFile& ini) const = 0;
};

// Program options. Option values are public members named after their Main.cfg keys (the key
// 3DCharts is the member Use3DCharts); there are no accessors. The constructor prepares the
// data root (base class) and gives every option its default; LoadAll then reads the files.
//
// Main.cfg, in the Config folder of the data root, written whole in this section order:
//   [General]            MultithreadedAnalysis=1 ... DateFormat=mm/dd/yyyy
//   [Files]              DownloadExts=arc arj bin ...
//   [IgnoreLists]        UseHostIgnoreList=0
//   [CustomGeoIPEntries] Count=1, Enabled0=1, StartIP0=10.0.0.0, EndIP0=10.255.255.255, ...
//   [GeoIPDatabases] [LogCache] [PageTitleCache] [ReportFormat] [Browser] [WebServer]
//   [DynamicReportDashboard] [DNS] [Proxy] [Email] [ReportContents]
// Passwords are stored scrambled (ProxyPassword=...), ReportEmailBody between "%$%" markers
// with "%NL%" for each line break.
class COptions : public COptionsPreparer {
 public:
  // Prepares the data root from the default program folder.
  COptions();
  // Prepares the data root from the given program folder (tests use a fixture folder).
  explicit COptions(const std::string& programFolder);
  virtual ~COptions();
  COptions(const COptions&) = delete;
  COptions& operator=(const COptions&) = delete;

  // Reads every option file in start-up order. Missing or unreadable files leave their part at
  // its defaults; nothing is reported. Called once, before the profiles are listed. owner (may
  // be null; must outlive the call) loads its parts from the same Main.cfg content.
  void LoadAll(IOptionsOwner* owner = nullptr);
  // Writes Main.cfg, with owner's sections when given. False when the file cannot be written;
  // the option files that follow it are then left unwritten by the caller.
  static bool SaveAll(COptions& options, const IOptionsOwner* owner = nullptr);

  // Assigns every option from the already read Main.cfg content (possibly empty): a missing key
  // gives its default, damaged values never fail (non-numbers read as 0, a password that fails
  // its check reads as empty).
  void ReadMainCfg(const CIniFile& ini);
  // Writes the options into ini, replacing existing values. full: every key (Main.cfg itself and
  // the snapshot of an analysis database); otherwise only the keys that shape analysis results,
  // with the enabled geolocation entries (numbered by their index, no Count).
  // withDatabaseData: the copy stored in an analysis database: no passwords (that file is read by
  // other programs and users), and [DatabaseData] GeoIPOrgInfoAvailable last. owner (may be null)
  // writes its sections at their place in the full form.
  static void WriteMainCfg(CIniFile& ini, const COptions& options, bool full, bool withDatabaseData,
                           const IOptionsOwner* owner = nullptr);

  // Keys of the three password families, from Common.cfg [PasswordKeys] (defaults when unset).
  PasswordKeys passwordKeys;

  // --- Members owned by the object that owns this one (an IOptionsOwner, where their types
  // are visible), in the place their construction order needs. ---
  // The download, time-range, page-title and DNS caches and the geolocation lookup (log
  // input); the time-range and page-title caches are saved there when the program ends.
  // Agent rule tables (osTable, browserTable, deviceTable, spiderTable): each gets
  // SetLock(&lock) at construction.
  // searchEngines, the default report contents, domainTable, stateTable, tableDefinitions.

  // Charts drawn by the chart component; cleared by the legacy key ShowClassicHTMLCharts.
  bool chartFXCharts = true;

  // [General], [DNS], [LogCache]
  int32_t UserExpireMinutes = 0;
  bool AdaptiveSessionTimeout = false;
  int32_t DNSCacheDays = 0;
  int32_t DNSThreads = 0;
  int32_t MaxReportItems = 0;
  int32_t MaxDailyItems = 0;
  int32_t MaxHorizBarCount = 0;
  int32_t MaxLinesCount = 0;
  int32_t MaxPieSectorsCount = 0;
  bool TruncateFileAfterQuestion = false;
  bool TruncateReferrerAfterQuestion = false;
  bool TruncateReferrerAfterSharp = false;
  bool ShowInternalReferrers = false;
  bool ShowSearchEnginesInReferrers = false;
  bool MultithreadedAnalysis = false;
  bool Use3DCharts = false;
  bool SystemTimeZone = false;
  bool SystemDateFormat = false;
  bool DNSCacheExpires = false;
  bool IISLowerCaseUrls = false;
  bool IISLowerCaseUserNames = false;
  bool SmoothHTMLCharts = false;
  bool DisableHostsReport = false;
  bool CountSpidersAsVisitors = false;
  std::string DateFormat;
  std::string LogCacheDir;  // never empty after ReadMainCfg: GetDataPath("LogCache") by default

  // The ignore lists of IgnoreLists.cfg are added here by their owner.
  bool UseHostIgnoreList = false;
  bool UseReferrerIgnoreList = false;

  std::vector<CustomGeoIPEntry> customGeoIPEntries;

  std::string GeoIPCityDatabasePath;
  std::string GeoIPOrgDatabasePath;
  bool UseTimeRangeCache = false;
  int32_t TimeRangeCacheMaxItemCount = 0;
  int32_t PageTitleCacheMaxItemCount = 0;
  int32_t PageTitleCacheDays = 0;
  bool bPageTitleCacheExpires = false;
  bool CustomReportBrowser = false;
  bool OpenReportInNewWindow = false;
  std::string ReportBrowserPath;
  bool ShowReportInIEInternetZone = false;
  bool CustomReportTitle = false;
  std::string ReportLanguage;
  std::string ReportTitle;
  int32_t HTMLReportStyle = 0;
  int32_t HTMLReportLayout = 0;
  int32_t HTMLReportCategoryLayout = 0;
  std::string HTMLReportPagesExt;
  std::string HTMLReportIndexPageName;
  int32_t PDFPageSize = 0;
  bool PDFEmbedFonts = false;
  bool PDFShowContents = false;
  int32_t DynamicReportViewStyle = 0;
  int32_t DynamicReportChartMode = 0;
  int32_t DynamicReportDefaultDateRange = 0;
  std::string DynamicReportLanguage;

  // The dashboard item list ([DynamicReportDashboard]) is held by the owner of this object.

  bool UseProxy = false;
  std::string ProxyAddress;
  std::string ProxyUserName;
  std::string ProxyPassword;  // plain in memory; scrambled in the file
  int32_t ProxyPort = 0;
  int32_t EmailProtocol = 0;
  std::string SMTPServer;
  std::string SMTPSenderName;
  std::string SMTPSenderEmail;
  std::string SMTPReplyTo;
  std::string SMTPUserName;
  std::string SMTPPassword;  // plain in memory; scrambled in the file
  int32_t SMTPPort = 0;
  std::string MAPIProfile;
  std::string MAPIPassword;  // plain in memory; scrambled in the file
  std::string ReportEmailSubject;
  std::string ReportEmailBody;
  std::string ReportEmailArchiveName;
  bool AskBeforeDNSLookup = false;
  bool FirstDayOfWeek = false;  // 0 Sunday, 1 Monday
  double TimeOffset = 0;        // hours, used when SystemTimeZone is off

  // Whether the geolocation lookup has organisation data: false after ReadMainCfg, set by the
  // analysis before its processors start; stored only in the analysis snapshot.
  bool GeoIPOrgInfoAvailable = false;

  std::string ImageExts;
  std::string DownloadExts;
  std::string PageExts;

  // The domain table's aliases and country codes are added here by their owner.

  // Serialises the agent-table lookups; taken only when MultithreadedAnalysis is on and
  // processorCount is above 1.
  std::mutex lock;
  // Number of processors of the machine, counted at construction.
  int32_t processorCount = 1;

 private:
  void ReadCommonCfg();
};

}  // namespace qvx
