// CItemKeyBuilder: the item keys of a report table's main and group data, from a hit or a visit,
// with the memos that keep the per-hit work small (the last user agent with its four names, the
// last client address with its geolocation, the last period). One builder serves one table
// processor and is used by one thread at a time; the option tables it reads lock themselves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/options/GeoIPLookup.h"
#include "records/StoredRecords.h"
#include "tableengine/ItemKey.h"

namespace qvx {

class CAgentTable;
class COptions;
class CProfile;
class CCustomReportTable;
struct PackedHit;
struct VisitRecord;

class CSearchEngineNode;

// The agent-table answers for one user agent, asked on first use. A group of tables counting
// the same visit shares one per run of hits with the same agent, so each name is looked up
// once for all of them.
struct KeyAgentMemo {
  uint64_t serial = 0;  // tells memos apart (a memo may be reused for a later visit)
  bool spiderAsked = false;
  bool browserAsked = false;
  bool osAsked = false;
  bool deviceAsked = false;
  const char* spider = nullptr;
  const char* browser = nullptr;
  const char* os = nullptr;
  const char* device = nullptr;
  // The group's number of the agent text (0: not numbered yet).
  uint32_t textNumber = 0;
};

// The search detection of a visit's referrer, made on first use and shared the same way.
struct KeySearchMemo {
  bool done = false;
  bool found = false;    // an engine matched
  bool decoded = false;  // and its phrase decoded
  const CSearchEngineNode* engine = nullptr;
  int32_t position = 0;
  std::string phrase;
};

// The texts of a hit that a group of tables numbers, each distinct text once (KeyHit::textIds),
// so that a table can keep the key it made from a text under that number.
enum KeyText : int32_t { kTextPath, kTextHost, kTextUser, kTextQuery, kTextReferrer, kTextAgent };
inline constexpr int32_t kKeyTextCount = 6;
// Beside the KeyText bits: the visit's referrer numbered too (KeyVisit::referrerId).
inline constexpr uint32_t kVisitReferrerText = 1u << kKeyTextCount;

// The values of one hit that keys are made from. Texts are NUL-terminated and never null
// (empty for none). A stored hit carries the names found when it was stored (stored set) and
// the builder uses those instead of its own lookups.
struct KeyHit {
  int32_t time = 0;
  const char* host = "";
  const char* path = "";
  const char* user = "";
  const char* referrer = "";
  const char* agent = "";
  const char* virtualHost = "";
  const char* query = "";
  const char* server = "";
  int32_t status = 0;
  int32_t fileKind = 0;  // 1 page
  int32_t windowsStatus = 0;
  int32_t port = 0;
  uint32_t address = 0;
  bool spider = false;
  bool robotByTracking = false;
  int64_t bytes = 0;
  int64_t timeTaken = 0;  // milliseconds
  int32_t viewDuration = 0;
  // Set on a stored hit that lies on another day than the stored visit copy holding it.
  bool otherDay = false;
  // The record the values come from (one of the two), for the filter matchers.
  const PackedHit* packed = nullptr;
  const StoredHitRecord* storedHit = nullptr;
  // Shared agent names of a live hit (null: the builder asks itself).
  KeyAgentMemo* agentMemo = nullptr;
  // The group's numbers of the hit's texts (by KeyText; 0: not numbered), valid with the
  // visit's textNumbering.
  uint32_t textIds[kKeyTextCount] = {};

  bool stored = false;
  const char* country = "";
  const char* region = "";
  const char* city = "";
  const char* organization = "";
  const char* browser = "";
  const char* os = "";
  const char* spiderName = "";
  const char* deviceType = "";
};

// The key values of a packed hit.
KeyHit KeyHitOf(const PackedHit& hit) noexcept;
// The same written into a new (default) KeyHit.
void FillKeyHit(KeyHit& k, const PackedHit& hit) noexcept;

// The values of one visit that keys and visit columns are made from, with its hits in order.
// A stored visit (stored set) carries its search engine text (beginning with its landing-page
// byte) and decoded phrase instead of a search detection, and may be a continuation: the copy
// of a visit made for a later day, whose hits of other days carry otherDay.
struct KeyVisit {
  int32_t firstTime = 0;
  int32_t lastTime = 0;
  const char* referrer = "";
  const char* host = "";  // the visitor's client host text
  uint32_t address = 0;
  bool spiderVisit = false;
  std::span<const KeyHit> hits;
  const VisitRecord* live = nullptr;
  const StoredVisitRecord* storedVisit = nullptr;
  StoredHitList storedHits;  // the stored hits the key hits were made of
  // Shared search detection of a live visit (null: the builder detects itself).
  KeySearchMemo* searchMemo = nullptr;
  // Who numbered the hits' texts (null: nobody); numbers of different numberings differ.
  const void* textNumbering = nullptr;
  // The number of referrer among the hits' referrers of that numbering (0: not numbered).
  uint32_t referrerId = 0;

  bool stored = false;
  const char* searchEngine = "";
  const char* searchPhrase = "";
  int32_t searchRanking = 0;
  bool continuation = false;
};

// The key values of a visit; hits receives the values of its hits (the visit's hits point into
// it, so it must outlive the result).
KeyVisit KeyVisitOf(const VisitRecord& visit, std::vector<KeyHit>& hits);
// The same with the values of its hits made already (which must outlive the result).
KeyVisit KeyVisitOf(const VisitRecord& visit, std::span<const KeyHit> hits);
// The same for a stored visit and its stored hits (which must outlive the result).
KeyVisit KeyVisitOf(const StoredVisitRecord& visit, StoredHitList storedHits,
                    std::vector<KeyHit>& hits);

// Chart and activity periods.
inline constexpr int32_t kPeriodDay = 1;
inline constexpr int32_t kPeriodWeek = 2;
inline constexpr int32_t kPeriodMonth = 3;
inline constexpr int32_t kPeriodYear = 4;

// The landing-page answer for a search visit: 0 no landing-page engine, 1 its engine matched,
// 2 a paid landing page matched.
using LandingPageMatcher =
    std::function<int32_t(const VisitRecord& visit, std::string_view engine)>;

class CItemKeyBuilder {
 public:
  explicit CItemKeyBuilder(COptions& options);
  ~CItemKeyBuilder();
  CItemKeyBuilder(const CItemKeyBuilder&) = delete;
  CItemKeyBuilder& operator=(const CItemKeyBuilder&) = delete;

  // Takes the table (which must outlive the builder's use) and the profile (may be null): the
  // domain host, the week start, the modification rules of both sides, the goal list and the
  // multi-value flags. Forgets every memo.
  void Configure(const CCustomReportTable& table, const CProfile* profile);
  void SetLandingPageMatcher(LandingPageMatcher matcher) { m_landingPages = std::move(matcher); }
  // The period kind that kind 0 stands for (day unless the chart shows weeks, months or years).
  void SetPeriodKind(int32_t kind) { m_periodKind = kind; }
  int32_t GetPeriodKind() const { return m_periodKind; }

  // True when a key of that side may hold several values separated by byte 2.
  bool IsMultiValue(bool main) const { return main ? m_mainMulti : m_groupMulti; }
  bool HasMultiKeys() const { return m_mainMulti || m_groupMulti; }
  bool IsWeekStartingMonday() const { return m_firstDayOfWeek == 1; }
  // The enabled conversion goals' names, each once, separated by byte 2.
  const std::string& GetGoals() const { return m_goals; }

  // The key of the data type for a hit; out is empty when the hit has none.
  void GetHitKey(bool main, const KeyHit& hit, uint64_t dataType, CItemKey& out);
  void GetHitKey(bool main, const PackedHit& hit, uint64_t dataType, CItemKey& out);
  // The visit-level key (activity of the first hit, goals, visitor referrer, search and page
  // types); out is empty for every other type.
  void GetVisitKey(const VisitRecord& visit, uint64_t dataType, CItemKey& out, bool main);
  void GetVisitKey(const KeyVisit& visit, uint64_t dataType, CItemKey& out, bool main);

  // Whether the visit key of the data type is made from the visit's first time alone (the
  // activity types): it is then the same for every visit that begins in one hour.
  static bool IsVisitKeyByHour(uint64_t dataType);

  // The parts, callable alone. Each writes (or appends, for MakeActivityKey) into out.
  void MakeActivityKey(int64_t time, uint64_t dataType, CItemKey& out);
  void MakeReferrerKey(bool main, const char* referrer, uint64_t dataType, CItemKey& out);
  void GetVisitReferrerKey(bool main, const KeyVisit& visit, uint64_t dataType, CItemKey& out);
  void GetVisitPageKey(bool main, const KeyVisit& visit, uint64_t dataType, CItemKey& out);
  // The side's rule result for the text (may hold several names joined by byte 2 for a
  // collect-all table), the text itself when the side has no rules, null when no rule matches
  // and the original is not kept.
  const char* ApplyModificationRules(const char* text, bool main);

  // Period number of a time and the first second of a period (kind 0: the period kind).
  int32_t GetPeriodIndex(int64_t time, int32_t kind);
  int64_t GetPeriodStart(int32_t index, int32_t kind) const;

  // The geolocation of an address through the options' locator, remembered for the last
  // address; all texts empty without a locator.
  const IPGeoInfo& Locate(uint32_t address);
  // The country code of a visitor (geolocation of its address, else its host's domain) as the
  // Country column stores it: two characters in 16 bits, the first in the low byte; 1 when
  // there is none.
  int64_t GetCountryValue(uint32_t address, const char* host);

  // The search-result position in a live visit's referrer (0 for none).
  int32_t GetSearchPosition(const KeyVisit& visit);

  // How often the spider table was asked (each new user agent asks once).
  uint64_t GetAgentLookupCount() const { return m_agentLookups; }

 private:
  // The names of the hit's agent: its shared memo, or the builder's own for the last agent.
  KeyAgentMemo& AgentNamesOf(const KeyHit& hit);
  const KeySearchMemo& SearchOf(const KeyVisit& visit, KeySearchMemo& own);
  void AgentKey(bool main, const KeyHit& hit, uint64_t dataType, CItemKey& out);
  void RequestKey(bool main, const KeyHit& hit, uint64_t dataType, CItemKey& out);
  void PutRules(const char* text, bool main, CItemKey& out);
  // The site (the lower-cased host, in m_scratch2) or the cut URL of a referrer, through the
  // side's rules.
  void PutReferrer(bool main, std::string_view referrer, bool site, CItemKey& out);
  std::unique_ptr<CAgentTable> MakeRules(uint64_t dataType, bool useRules, bool keepOriginal,
                                         bool matchAll, const std::string& rules, bool& multi);
  void BuildGoalList();
  bool ShowMissing(bool main) const;
  bool InternalAllowed(bool main) const;

  COptions& m_options;
  const CCustomReportTable* m_table = nullptr;
  const CProfile* m_profile = nullptr;
  LandingPageMatcher m_landingPages;
  std::string m_domainHost;
  std::string m_indexFileType;
  int32_t m_firstDayOfWeek = 0;
  int32_t m_periodKind = kPeriodDay;
  std::unique_ptr<CAgentTable> m_mainRules;
  std::unique_ptr<CAgentTable> m_groupRules;
  bool m_mainMulti = false;
  bool m_groupMulti = false;
  std::string m_goals;

  // Last user agent and its names (null: none, or not asked yet).
  std::string m_lastAgent;
  bool m_agentValid = false;
  KeyAgentMemo m_ownAgent;
  uint64_t m_agentLookups = 0;
  // The key last made from a live hit's browser or operating-system name, its version marker
  // resolved (names are the agent table's own texts, so the pointer identifies the name).
  struct VersionedNameKey {
    const char* name = nullptr;
    bool versions = false;
    std::string key;
    const std::string& Of(const char* text, bool showVersions);
  };
  VersionedNameKey m_lastBrowser;
  VersionedNameKey m_lastOs;
  // The activity key last made: its hour, data type and bytes.
  void MakeActivityKeyOnce(int64_t time, uint64_t dataType, CItemKey& out);
  bool m_activityValid = false;
  int64_t m_activityHour = 0;
  uint64_t m_activityType = 0;
  char m_activityKey[8] = {};
  std::size_t m_activityKeySize = 0;

  // Last located address and its texts.
  uint32_t m_lastGeoIP = 0;
  IPGeoInfo m_geo{};
  // GetCountryCode through a memo of the two-character geolocated countries (their code
  // follows from the text alone, through the domain aliases).
  bool CountryCode(const char* geoCountry, const char* host, char* out);
  struct CountryMemo {
    uint16_t country = 0;  // the two characters (0: empty)
    char code[3] = {};     // and GetCountryCode's code and answer
    bool found = false;
  };
  std::array<CountryMemo, 64> m_countries{};

  // Last period: result, day and kind.
  int32_t m_periodIndex = 0;
  int64_t m_periodDay = 0;
  int32_t m_periodCacheKind = 0;

  std::string m_scratch;
  std::string m_scratch2;
  std::vector<KeyHit> m_visitHits;
};

// The value of a query parameter (name compared ignoring ASCII case, value as written, up to the
// next '&', '#' or '?'); false when the name is empty or longer than 2,040 bytes, the query longer
// than 2,048 bytes, or the parameter is absent.
bool GetQueryParameterValue(std::string& out, std::string_view query, std::string_view name);
// The URL up to and including its last '/' before any '#' or '?', at most 2,047 bytes; "" when
// it has none.
std::string_view GetUrlDirectory(std::string_view url) noexcept;

}  // namespace qvx
