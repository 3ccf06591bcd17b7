// COptions: the one program-wide options object with every value of Main.cfg. Built once by
// main (or a library's first call) and passed down by reference. Changed only on the UI thread
// while no analysis runs; analysis threads read it without a lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/options/GeoIPLookup.h"
#include "foundation/options/IgnoreLists.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/options/PasswordScrambler.h"
#include "foundation/rules/AgentTable.h"
#include "foundation/rules/Domains.h"
#include "foundation/rules/SearchEngines.h"

namespace qvx {

class CIniFile;

inline constexpr char kMainCfgName[] = "Main.cfg";

// The value ReportContentsNum takes when Main.cfg has none (or a negative one): a fixed
// pseudo-random generator seeded with Main.cfg's last-write time (seconds, 0 for a missing
// file) + 879, its first value modulo 22. The same Main.cfg always gives the same number; it is
// stored in Main.cfg once the options are saved.
int32_t GetDefaultReportContentsNum();
inline constexpr char kDomainsFileName[] = "Domains.cfg";
inline constexpr char kSearchEnginesFileName[] = "SearchEngines.cfg";
// The agent rule files of the Config folder, in load order.
inline constexpr char kOperatingSystemsFileName[] = "OperatingSystems.cfg";
inline constexpr char kDeviceTypesFileName[] = "DeviceTypes.cfg";
inline constexpr char kBrowsersFileName[] = "Browsers.cfg";
inline constexpr char kSpidersFileName[] = "Spiders.cfg";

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
// report contents, dashboard list, caches, the geolocation locator). The object that owns the
// COptions implements it; COptions calls it at those parts' places in the load and in Main.cfg.
// Called on the thread that loads and saves the options.
class IOptionsOwner {
 public:
  virtual ~IOptionsOwner() = default;
  // Loads the owner's parts, in start-up order, after Main.cfg and the domain tables and before
  // the ignore lists. mainCfg is the Main.cfg content LoadAll has just read (empty when the file
  // is missing or unreadable). Never reports failure.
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
  // Leaves the data root as it is (see NoDataRootPreparation).
  explicit COptions(NoDataRootPreparation tag);
  virtual ~COptions();
  COptions(const COptions&) = delete;
  COptions& operator=(const COptions&) = delete;

  // Reads every option file of the Config folder in start-up order: Main.cfg; the state table
  // and Domains.cfg; owner's parts (may be null; must outlive the call), from the same Main.cfg
  // content; IgnoreLists.cfg; OperatingSystems.cfg, DeviceTypes.cfg, Browsers.cfg, Spiders.cfg;
  // SearchEngines.cfg. Missing, unreadable or damaged files leave their part empty or at its
  // defaults; nothing is reported. A second call gives what the first gave. Called before the
  // profiles are listed, while no analysis runs.
  void LoadAll(IOptionsOwner* owner = nullptr);
  // Writes Main.cfg (with owner's sections when given), then IgnoreLists.cfg, stopping at the
  // first file that cannot be written: false, with error (when given) set to "Cannot write file
  // <path>: <reason>". Each file is replaced whole or left as it was. The table files that
  // follow are then left unwritten by the caller.
  static bool SaveAll(COptions& options, const IOptionsOwner* owner = nullptr,
                      std::string* error = nullptr);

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

  // The caches, the geolocation locator, the table definitions and the default report contents
  // are held by the object that owns this one (an IOptionsOwner, where their types are visible).

  // The agent rule tables, each serialising its lookups on `lock`. Their result caches are
  // emptied between analyses (ClearCache); the rules change only in LoadAll.
  CAgentTable osTable;
  CAgentTable browserTable;
  CAgentTable deviceTable;
  CAgentTable spiderTable;
  CSearchEngines searchEngines;
  // The domain table with its aliases and country codes (Domains.cfg) and the US state table.
  CDomains domains;
  // The program's geolocation lookup: set by the owner of the locator, which must outlive its
  // use (null when there is none).
  IGeoIPLookup* geoIPLookup = nullptr;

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
  // The page the window's "Check for Updates" opens; empty (the default) leaves the command off.
  std::string UpdateCheckPage;
  std::string LogCacheDir;  // never empty after ReadMainCfg: GetDataPath("LogCache") by default

  // The host and referrer ignore lists of IgnoreLists.cfg.
  IgnoreLists ignoreLists;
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
  // Address of the web page about the report viewer, linked from the Click Overlay page of
  // HTML reports; empty: the viewer's name stands as plain text.
  std::string ReportViewerPage;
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
  // Which of the HTML report's alternative credit texts is shown (0 to 21).
  int32_t ReportContentsNum = 0;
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

  // Serialise the lookups of the four rule tables, one lock per table (os, browser, device,
  // spider), which hold it from construction: the analysis thread looks up spiders while the
  // workers look up browsers and systems, and neither waits for the other's rule matching. A
  // lock no other thread holds costs little, so single-threaded analyses keep them too.
  std::mutex agentTableLocks[4];
  // Number of processors the process may run on, counted at construction.
  int32_t processorCount = 1;

 private:
  // The defaults every constructor sets.
  void SetUpDefaults();
  void ReadCommonCfg();
  // Empties the rule tables (keeping their lock) and loads the four rule files.
  void LoadAgentTables(const std::string& configFolder);
};

}  // namespace qvx
