/*
 * Builds the key under which a hit or a visit is counted in a report table. Configure comes first:
 * it keeps pointers to the table and profile, which must outlive their use here, and prepares the
 * rules, the goal list and the caches. GetHitKey and GetVisitKey then clear the output, fill it by
 * data type and finish with the byte rules; an output left empty means the record is not counted.
 * Live and stored records are first brought to the common KeyHit and KeyVisit forms. Names,
 * locations and periods are remembered between calls, so two threads must not share a builder.
 */
#include "tableengine/ItemKeyBuilder.h"

#include <cstring>
#include <ctime>

#include "foundation/options/OptionFunctions.h"
#include "foundation/options/Options.h"
#include "foundation/rules/AgentTable.h"
#include "foundation/rules/CountryCodes.h"
#include "foundation/rules/SearchEngines.h"
#include "foundation/rules/StatusTexts.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "profile/settings/Profile.h"
#include "profile/settings/WeekStart.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Data types are single bits, so GetVisitKey can test for a whole group with one AND.
constexpr uint64_t kActivityTypes = kDataActivityByDate | kDataActivityByHour |
                                    kDataActivityByDayOfWeek | kDataActivityByMonth |
                                    kDataActivityByWeek | kDataActivityByYear;
constexpr uint64_t kVisitorReferrerTypes = kDataVisitorReferringUrl | kDataVisitorReferringSite |
                                           kDataVisitorSearchEngine | kDataVisitorSearchPhrase |
                                           kDataVisitorSearchKeyword;
constexpr uint64_t kVisitPageTypes =
    kDataVisitorEntryPage | kDataVisitorExitPage | kDataPageViewsPerVisitor | kDataVisitorPath;
// A part of kVisitorReferrerTypes: these three need the search engine or phrase and follow other
// rules for internal and missing referrers.
constexpr uint64_t kSearchTypes =
    kDataVisitorSearchEngine | kDataVisitorSearchPhrase | kDataVisitorSearchKeyword;
// A visitor path holds at most this many pages.
constexpr int32_t kMaxPathPages = 500;

int64_t FloorDay(int64_t time) {
  // Rounds down for times before 1970 too: -1 gives day -1, where a plain division would give 0
  // and merge two days.
  return time >= 0 ? time / kSecondsPerDay : -((-time + kSecondsPerDay - 1) / kSecondsPerDay);
}

void LowerInPlace(std::string& text) {
  for (char& c : text) c = ToLowerAscii(c);
}

void AppendDecimal(int64_t value, CItemKey& out) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  // Negating as an unsigned number also works for the smallest int64, whose positive value does
  // not fit in int64.
  uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The loop runs at least once so that 0 gives "0". Digits come out last first and are turned
  // round below; 19 digits and a sign fit in 24 bytes.
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (negative) digits[n++] = '-';
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  out.Append(std::string_view(text, static_cast<std::size_t>(n)));
}

}  // namespace

KeyHit KeyHitOf(const PackedHit& hit) noexcept {
  KeyHit k;
  FillKeyHit(k, hit);
  return k;
}

// Copies what the packed hit holds. Country, region, agent names and the like are not set, because
// for a live hit they are looked up when a key needs them (Locate, AgentNamesOf).
void FillKeyHit(KeyHit& k, const PackedHit& hit) noexcept {
  k.time = hit.Time();
  k.host = hit.ClientHost();
  k.path = hit.Path();
  k.user = hit.User();
  k.referrer = hit.Referrer();
  k.agent = hit.UserAgent();
  k.virtualHost = hit.VirtualHost();
  k.query = hit.Query();
  k.server = hit.Server();
  k.status = hit.Status();
  k.fileKind = hit.FileKind();
  k.windowsStatus = hit.WindowsStatus();
  k.port = hit.Port();
  k.address = hit.NumericAddress();
  k.spider = hit.IsSpider();
  k.robotByTracking = hit.IsRobotByTracking();
  k.bytes = hit.Bytes();
  k.timeTaken = hit.TimeTaken();
  k.viewDuration = hit.ViewDuration();
  // The KeyHit refers back to the packed hit, so it must not be used after that hit is gone.
  k.packed = &hit;
}

// The caller owns the vector and the returned visit just views it. Changing or reusing the vector
// ends the life of that view.
KeyVisit KeyVisitOf(const VisitRecord& visit, std::vector<KeyHit>& hits) {
  hits.clear();
  hits.reserve(static_cast<std::size_t>(visit.hitCount));
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    FillKeyHit(hits.emplace_back(), *hit);
  }
  return KeyVisitOf(visit, std::span<const KeyHit>(hits));
}

KeyVisit KeyVisitOf(const VisitRecord& visit, std::span<const KeyHit> hits) {
  KeyVisit v;
  v.firstTime = visit.firstTime;
  v.lastTime = visit.lastTime;
  v.referrer = visit.visitReferrer;
  // A visit without hits gets an empty host instead of a null pointer.
  v.host = visit.hitList.head != nullptr ? visit.hitList.head->ClientHost() : "";
  v.address = visit.numericAddress;
  v.spiderVisit = visit.spiderVisit;
  v.hits = hits;
  v.live = &visit;
  return v;
}

// Finds the first parameter of that name, ignoring ASCII case, and returns its value undecoded.
// For "a=1&id=7" and "ID", start 0 does not match, the '&' at 3 moves start to 4, and the value
// begins at 4 + 2 + 1 = 7: "7". A parameter with an empty value still returns true.
bool GetQueryParameterValue(std::string& out, std::string_view query, std::string_view name) {
  out.clear();
  // An empty or overlong name and an overlong query count as not found, with out left empty.
  if (name.empty() || name.size() > 2040 || query.size() > 2048) return false;
  // "&" + name + "=" searched in "&" + query, both without case.
  const std::size_t need = name.size() + 2;
  for (std::size_t start = 0; start < query.size() + 1;) {
    // start: position in "&" + query of a candidate '&' (0 is the added one).
    const bool ampersand = start == 0 || query[start - 1] == '&';
    // The length test must come before the others: it guarantees that the byte behind the name
    // exists before it is compared with '='.
    if (ampersand && query.size() + 1 - start >= need &&
        StrNICmpAscii(query.substr(start), name, name.size()) == 0 &&
        query[start + name.size()] == '=') {
      const std::size_t from = start + name.size() + 1;
      std::size_t end = query.find_first_of("&#?", from);
      if (end == std::string_view::npos) end = query.size();
      out.assign(query.substr(from, end - from));
      return true;
    }
    // The search starts at the candidate itself, and moving one past the '&' found makes every
    // round go forward.
    const std::size_t next = query.find('&', start);
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  return false;
}

// Returns the part up to and including the last slash in front of a query or fragment:
// "/a/b.html?x=/c" gives "/a/". The result is a view into url, empty without a slash, and at most
// 2047 bytes, which is what a key holds without leaving its buffer.
std::string_view GetUrlDirectory(std::string_view url) noexcept {
  std::size_t stop = 0;
  while (stop < url.size() && url[stop] != '#' && url[stop] != '?') ++stop;
  const std::string_view head = url.substr(0, stop);
  const std::size_t slash = head.rfind('/');
  if (slash == std::string_view::npos) return {};
  return head.substr(0, slash + 1 > 2047 ? 2047 : slash + 1);
}

KeyVisit KeyVisitOf(const StoredVisitRecord& visit, StoredHitList storedHits,
                    std::vector<KeyHit>& hits) {
  // Stored records may hold null texts. They become empty strings here because the key code reads
  // the first character without a null test.
  auto text = [](const char* t) { return t != nullptr ? t : ""; };
  hits.clear();
  for (const StoredHitRecord& h : storedHits) {
    KeyHit k;
    k.time = h.time;
    k.host = text(visit.visitorKey);
    k.path = text(h.path);
    k.user = text(h.user);
    k.referrer = text(h.referrer);
    k.agent = text(h.userAgent);
    k.virtualHost = text(h.virtualHost);
    k.query = text(h.query);
    k.server = text(h.server);
    k.status = h.status;
    k.fileKind = h.fileKind;
    k.windowsStatus = h.windowsStatus;
    k.port = h.port;
    // Address, location and visitor key belong to the visit and are copied to each hit, since
    // GetHitKey sees the hit alone.
    k.address = visit.clientAddress;
    k.spider = h.spiderHit != 0;
    k.bytes = h.bytes;
    k.timeTaken = h.timeTaken;
    k.viewDuration = h.viewDuration;
    k.otherDay = h.otherDay != 0;
    k.storedHit = &h;
    k.stored = true;
    k.country = text(visit.country);
    k.region = text(visit.region);
    k.city = text(visit.city);
    k.organization = text(visit.organization);
    k.browser = text(h.browser);
    k.os = text(h.os);
    k.spiderName = text(h.spider);
    k.deviceType = text(h.deviceType);
    hits.push_back(k);
  }
  KeyVisit v;
  v.firstTime = visit.firstTime;
  v.lastTime = visit.lastTime;
  v.referrer = text(visit.referrer);
  v.host = text(visit.visitorKey);
  v.address = visit.clientAddress;
  v.spiderVisit = visit.spiderVisit != 0;
  // Taken after the loop, as push_back may move the elements while the vector grows.
  v.hits = hits;
  v.storedVisit = &visit;
  v.storedHits = storedHits;
  v.stored = true;
  v.searchEngine = text(visit.searchEngine);
  v.searchPhrase = text(visit.searchPhrase);
  v.searchRanking = visit.searchRanking;
  v.continuation = visit.continuation != 0;
  return v;
}

CItemKeyBuilder::CItemKeyBuilder(COptions& options) : m_options(options) {
  m_firstDayOfWeek = options.FirstDayOfWeek ? 1 : 0;
}

CItemKeyBuilder::~CItemKeyBuilder() = default;

std::unique_ptr<CAgentTable> CItemKeyBuilder::MakeRules(uint64_t dataType, bool useRules,
                                                        bool keepOriginal, bool matchAll,
                                                        const std::string& rules, bool& multi) {
  // A null result means that the text is used unchanged; ApplyModificationRules relies on that.
  if ((dataType & kRuleDataTypes) == 0 || !useRules) return nullptr;
  auto table = std::make_unique<CAgentTable>();
  table->ParseText(rules);
  table->keepUnmatched = keepOriginal;
  // Collecting all matches is limited to these two types, so other types get a single value even
  // when the table asks for all.
  table->collectAll =
      matchAll && (dataType == kDataUserAgent || dataType == kDataQueryParameterValue);
  table->separator = kKeyValueSeparator;
  // The flag is set here but not cleared, so the caller has to reset it first.
  if (table->collectAll) multi = true;
  return table;
}

// Prepares the builder for one table. It must run before keys are asked for, and again when the
// table, the profile or their settings change, as rules and caches are derived from them here.
void CItemKeyBuilder::Configure(const CCustomReportTable& table, const CProfile* profile) {
  m_table = &table;
  m_profile = profile;
  // Compared later with the lower-cased referrer host to recognize internal referrers; empty
  // without a profile.
  m_domainHost = profile != nullptr ? profile->GetDomainHost() : std::string();
  m_indexFileType.clear();
  if (profile != nullptr) {
    // Paths that end in a slash are counted under this file type, the type of the page served for
    // them.
    m_indexFileType = std::string(GetUrlFileType(profile->IndexFile));
    LowerInPlace(m_indexFileType);
  }
  // 1 stands for weeks starting on Monday, 0 for Sunday. The options give the value for a builder
  // without a profile; a profile decides for itself below.
  m_firstDayOfWeek = m_options.FirstDayOfWeek ? 1 : 0;
  if (profile != nullptr) {
    m_firstDayOfWeek = qvx::IsWeekStartingMonday(profile->CustomAnalysisSettings,
                                                 profile->analysisSettings, m_options)
                           ? 1
                           : 0;
  }
  // Must come before both MakeRules calls, which can only switch the flags on.
  m_mainMulti = m_groupMulti = false;
  m_mainRules = MakeRules(table.MainData, table.MainRules.UseRules,
                          table.MainRules.KeepOriginalIfNoMatchingRules,
                          table.MainRules.MatchAllRules, table.MainRules.Rules, m_mainMulti);
  m_groupRules = MakeRules(table.GroupData, table.GroupRules.UseRules,
                           table.GroupRules.KeepOriginalIfNoMatchingRules,
                           table.GroupRules.MatchAllRules, table.GroupRules.Rules, m_groupMulti);
  // One phrase gives several keywords, so these keys hold several values even without rules.
  if (table.MainData == kDataVisitorSearchKeyword) m_mainMulti = true;
  if (table.GroupData == kDataVisitorSearchKeyword) m_groupMulti = true;
  m_goals.clear();
  if (table.MainData == kDataGoal) {
    // The list is made once here and appended whole for each visit.
    BuildGoalList();
    m_mainMulti = true;
  }
  // Forgets all remembered answers, since the new table or profile may give others for the same
  // input. A null name cannot equal a looked-up one, so the next name is cut afresh.
  m_agentValid = false;
  m_lastBrowser.name = nullptr;
  m_lastOs.name = nullptr;
  m_activityValid = false;
  // Address and location are cleared together: address 0 then matches and is answered with the
  // empty location.
  m_lastGeoIP = 0;
  std::memset(&m_geo, 0, sizeof m_geo);
  m_countries.fill(CountryMemo{});
  // 0 means that no period is remembered; a week index made with another first day must not come
  // back.
  m_periodDay = 0;
}

// Joins the names of the enabled goals with byte 2, leaving out repeats that differ only in case.
// "Buy", "buy" and "Sign" give "Buy", byte 2, "Sign". Without a profile, or with
// PaidSearchAndGoals off, the list is empty and goal keys are empty too.
void CItemKeyBuilder::BuildGoalList() {
  m_goals.clear();
  if (m_profile == nullptr || !m_profile->PaidSearchAndGoals) return;
  std::string lowered = "\x02";
  for (const CConversionGoal& goal : m_profile->conversionGoals) {
    if (!goal.Enabled) continue;
    std::string name = goal.Name;
    for (char& c : name) {
      // A byte 2 inside a name would otherwise split it into two goals.
      if (c == kKeyValueSeparator) c = kKeyReplacement;
    }
    // The separators on both sides make the search match whole names, so "Buy" is not found inside
    // "Buyer".
    std::string probe = "\x02" + name + "\x02";
    LowerInPlace(probe);
    if (lowered.find(probe) != std::string::npos) continue;
    // Position 0 is skipped because lowered already ends with the separator that opens this name.
    lowered.append(probe, 1, std::string::npos);
    m_goals.append(name);
    m_goals.push_back(kKeyValueSeparator);
  }
  while (!m_goals.empty() && m_goals.back() == kKeyValueSeparator) m_goals.pop_back();
  // A goal with an empty name adds a separator without text; those at either end are removed.
  std::size_t lead = 0;
  while (lead < m_goals.size() && m_goals[lead] == kKeyValueSeparator) ++lead;
  m_goals.erase(0, lead);
}

const char* CItemKeyBuilder::ApplyModificationRules(const char* text, bool main) {
  CAgentTable* rules = main ? m_mainRules.get() : m_groupRules.get();
  if (rules == nullptr) return text;
  return rules->Lookup(text);
}

void CItemKeyBuilder::PutRules(const char* text, bool main, CItemKey& out) {
  // Rules may answer null for a text. Nothing is appended then, and a key that stays empty drops
  // the record from the table.
  const char* result = ApplyModificationRules(text, main);
  if (result != nullptr) out.Append(result);
}

bool CItemKeyBuilder::ShowMissing(bool main) const {
  return main ? m_table->MainShowMissingReferrers : m_table->GroupShowMissingReferrers;
}

bool CItemKeyBuilder::InternalAllowed(bool main) const {
  // The option allows internal referrers for both sides; otherwise each side of the table has its
  // own switch.
  return m_options.ShowInternalReferrers || (main ? m_table->MainAlwaysShowInternalReferrers
                                                  : m_table->GroupAlwaysShowInternalReferrers);
}

// Remembers the last address, as hits in a row often share one. The result refers to m_geo, so it
// is overwritten by the next call with a different address; use or copy it before that.
const IPGeoInfo& CItemKeyBuilder::Locate(uint32_t address) {
  if (address != m_lastGeoIP) {
    m_lastGeoIP = address;
    if (m_options.geoIPLookup != nullptr) {
      m_options.geoIPLookup->Lookup(address, m_geo);
    } else {
      // Without a lookup service the location is all empty, so the data of the address before must
      // not stay.
      std::memset(&m_geo, 0, sizeof m_geo);
    }
  }
  return m_geo;
}

bool CItemKeyBuilder::CountryCode(const char* geoCountry, const char* host, char* out) {
  // Only a country of exactly two characters goes through the memo. For others the answer may
  // depend on the host, which the memo does not keep.
  if (geoCountry == nullptr || geoCountry[0] == '\0' || geoCountry[1] == '\0' ||
      geoCountry[2] != '\0') {
    return GetCountryCode(geoCountry, host, out, m_options.domains);
  }
  // Both characters are non-zero here, so a packed country is never 0.
  const auto country = static_cast<uint16_t>(static_cast<unsigned char>(geoCountry[0]) << 8 |
                                             static_cast<unsigned char>(geoCountry[1]));
  // Different countries can fall into the same slot. The full value is therefore compared, and the
  // later one replaces the earlier.
  CountryMemo& memo = m_countries[(country ^ country >> 6) % m_countries.size()];
  if (memo.country != country) {
    char code[kCountryCodeBufferSize];
    memo.found = GetCountryCode(geoCountry, host, code, m_options.domains);
    // A two-character country gives at most two characters (an alias longer than two is
    // not taken).
    std::memcpy(memo.code, code, sizeof memo.code - 1);
    memo.code[sizeof memo.code - 1] = '\0';
    memo.country = country;
  }
  // The buffer of the caller must hold at least as many bytes as a memo entry; a failed lookup is
  // remembered as well and returned as found = false.
  std::memcpy(out, memo.code, sizeof memo.code);
  return memo.found;
}

// Packs the two letters into a number for a cell, first letter lowest: "fr" is 102 + 114 * 256 =
// 29286. No code, or one of a single letter, gives 1, which two letters cannot produce;
// FormatCellValue reads this form back.
int64_t CItemKeyBuilder::GetCountryValue(uint32_t address, const char* host) {
  char code[kCountryCodeBufferSize];
  if (!CountryCode(Locate(address).Country, host, code) || code[1] == '\0') {
    return 1;
  }
  return static_cast<int64_t>(static_cast<unsigned char>(code[0])) |
         (static_cast<int64_t>(static_cast<unsigned char>(code[1])) << 8);
}

// Uses the memo attached to the hit when there is one, else the builder's own memo of the last
// agent. The spider name is looked up at once because it decides whether AgentKey needs the
// others, which are filled in there on demand.
KeyAgentMemo& CItemKeyBuilder::AgentNamesOf(const KeyHit& hit) {
  if (hit.agentMemo != nullptr) {
    KeyAgentMemo& memo = *hit.agentMemo;
    if (!memo.spiderAsked) {
      memo.spider = m_options.spiderTable.Lookup(hit.agent);
      memo.spiderAsked = true;
    }
    return memo;
  }
  // The agent text is copied and compared by content, so the memo still works after the earlier
  // hit is gone.
  if (!m_agentValid || m_lastAgent != hit.agent) {
    m_lastAgent.assign(hit.agent);
    m_agentValid = true;
    ++m_agentLookups;
    // Starts from a blank memo, so that names found for the previous agent are not taken for this
    // one.
    m_ownAgent = KeyAgentMemo{};
    m_ownAgent.spider = m_options.spiderTable.Lookup(hit.agent);
    m_ownAgent.spiderAsked = true;
  }
  return m_ownAgent;
}

int32_t CItemKeyBuilder::GetSearchPosition(const KeyVisit& visit) {
  KeySearchMemo own;
  return SearchOf(visit, own).position;
}

// Extracts the search phrase once per memo. The result is either the memo of the visit or own, so
// own has to live as long as the reference is used.
const KeySearchMemo& CItemKeyBuilder::SearchOf(const KeyVisit& visit, KeySearchMemo& own) {
  KeySearchMemo& memo = visit.searchMemo != nullptr ? *visit.searchMemo : own;
  if (!memo.done) {
    std::string raw;
    memo.found = ExtractSearchPhrase(m_options.searchEngines, visit.referrer, &memo.engine,
                                     &memo.position, raw);
    // The engine pointer is followed only after a successful extraction; the test on the left must
    // stay first.
    memo.decoded = memo.found && DecodeSearchPhrase(raw, *memo.engine, memo.phrase);
    // Set for a failure too, so a referrer without a phrase is not parsed again.
    memo.done = true;
  }
  return memo;
}

const std::string& CItemKeyBuilder::VersionedNameKey::Of(const char* text, bool showVersions) {
  // Compares the pointer and not the characters. That holds for names from the rule tables, which
  // keep their place, and Configure clears it.
  if (text != name || showVersions != versions) {
    key.assign(text);
    FindVersionSeparator(key, showVersions);
    name = text;
    versions = showVersions;
  }
  return key;
}

// Chooses among spider, browser, system and device name. A stored hit brings its names along; a
// live one looks them up by agent, and just the name this data type needs. A hit that does not
// belong in the table leaves out empty.
void CItemKeyBuilder::AgentKey(bool main, const KeyHit& hit, uint64_t dataType, CItemKey& out) {
  // Browser and operating-system names carry their version after the marker "%VersionSep%":
  // shown as a blank with versions, cut off without.
  const bool showVersions =
      main ? m_table->MainShowBrowserVersions : m_table->GroupShowBrowserVersions;
  const char* spiderName = nullptr;
  const char* browser = nullptr;
  const char* os = nullptr;
  const char* device = nullptr;
  if (hit.stored) {
    // Empty stored names become null, so that the switch below treats stored and live hits alike.
    spiderName = hit.spiderName[0] != '\0' ? hit.spiderName : nullptr;
    browser = hit.browser[0] != '\0' ? hit.browser : nullptr;
    os = hit.os[0] != '\0' ? hit.os : nullptr;
    device = hit.deviceType[0] != '\0' ? hit.deviceType : nullptr;
    if (dataType == kDataSpider) {
      if (spiderName != nullptr) out.Append(spiderName);
      return;
    }
  } else {
    KeyAgentMemo& names = AgentNamesOf(hit);
    spiderName = names.spider;
    // A live hit with a spider name counts in spider tables alone; for browsers, systems and
    // devices the key stays empty.
    if (spiderName != nullptr) {
      if (dataType == kDataSpider) out.Append(spiderName);
      return;
    }
    COptions& options = m_options;
    // The flag is needed beside the name because null is a valid answer that should not be looked
    // up again.
    if (dataType == kDataOperatingSystem && !names.osAsked) {
      names.os = options.osTable.Lookup(hit.agent);
      names.osAsked = true;
    }
    if (dataType == kDataDeviceType && !names.deviceAsked) {
      names.device = options.deviceTable.Lookup(hit.agent);
      names.deviceAsked = true;
    }
    // The browser is asked for spider keys as well, since the prefetcher name is made from it.
    if ((dataType == kDataBrowser || dataType == kDataSpider) && !names.browserAsked) {
      names.browser = options.browserTable.Lookup(hit.agent);
      names.browserAsked = true;
    }
    browser = names.browser;
    os = names.os;
    device = names.device;
  }
  // A live hit's name comes from the rule tables and repeats, so its key is remembered; a stored
  // hit's name is cut afresh.
  const auto versionedName = [&](const char* name, VersionedNameKey& memo) {
    if (!hit.stored) {
      out.Append(memo.Of(name, showVersions));
    } else {
      m_scratch.assign(name);
      FindVersionSeparator(m_scratch, showVersions);
      out.Append(m_scratch);
    }
  };
  switch (dataType) {
    case kDataOperatingSystem:
      // Here and in the next two cases, hits flagged as spiders without a live spider name are
      // left out.
      if (hit.spider) return;
      if (os != nullptr) {
        versionedName(os, m_lastOs);
      } else {
        out.Append(kMissingKey);
      }
      return;
    case kDataDeviceType:
      if (hit.spider) return;
      out.Append(device != nullptr ? std::string_view(device) : kMissingKey);
      return;
    case kDataBrowser:
      if (hit.spider) return;
      if (browser != nullptr) {
        versionedName(browser, m_lastBrowser);
      } else {
        // An unknown browser is shown by its full agent text; just an empty agent counts as
        // missing.
        out.Append(hit.agent[0] != '\0' ? std::string_view(hit.agent) : kMissingKey);
      }
      return;
    case kDataSpider:
      // A live hit gets here with no spider name: a robot the tracking code showed.
      if (!hit.stored && hit.spider && hit.robotByTracking) {
        out.Append(MakePrefetcherName(browser));
      }
      return;
    default:
      return;
  }
}

// Writes the packed key that CodeText takes apart: the code, the path, a line feed and the
// referrer. Each different combination becomes its own item.
void CItemKeyBuilder::RequestKey(bool main, const KeyHit& hit, uint64_t dataType, CItemKey& out) {
  // With the main column hidden the code is left out, so requests that differ in nothing but their
  // code fall into one item.
  if (!m_table->HideMainColumn) {
    if (dataType == kDataStatusCode) {
      // Adding 1 keeps index 0 from becoming a NUL byte. One byte needs no separator, unlike the
      // decimal Windows code below.
      out.Append(static_cast<char>(StatusCodeToIndex(hit.status) + 1));
    } else {
      AppendDecimal(hit.windowsStatus, out);
      out.Append('\n');
    }
  }
  (void)main;
  out.Append(hit.path);
  out.Append('\n');
  m_scratch.assign(hit.referrer);
  // Cutting the referrer as the options say lets addresses that differ only in query or fragment
  // share an item.
  TruncateUrl(m_scratch, m_options.TruncateReferrerAfterQuestion,
              m_options.TruncateReferrerAfterSharp);
  out.Append(m_scratch);
}

void CItemKeyBuilder::MakeReferrerKey(bool main, const char* referrer, uint64_t dataType,
                                      CItemKey& out) {
  out.Clear();
  const bool showMissing = ShowMissing(main);
  // PutReferrer reads the lower-cased host from this member when a site key is wanted, so it must
  // not be overwritten in between.
  m_scratch2.assign(GetUrlHost(referrer));
  LowerInPlace(m_scratch2);
  if (m_scratch2.empty()) {
    if (showMissing) out.Append(kMissingKey);
    return;
  }
  // An internal referrer is handled like a missing one: the missing item when the table shows it,
  // else no key.
  if (!InternalAllowed(main) && m_scratch2 == m_domainHost) {
    if (showMissing) out.Append(kMissingKey);
    return;
  }
  PutReferrer(main, referrer, dataType == kDataReferringSite, out);
}

// For a site the key is the host that the caller has left in m_scratch2, and referrer is not used.
// For a URL it is the referrer, cut as the options say. Both go through the rules of this side.
void CItemKeyBuilder::PutReferrer(bool main, std::string_view referrer, bool site, CItemKey& out) {
  if (site) {
    PutRules(m_scratch2.c_str(), main, out);
    return;
  }
  m_scratch.assign(referrer);
  TruncateUrl(m_scratch, m_options.TruncateReferrerAfterQuestion,
              m_options.TruncateReferrerAfterSharp);
  PutRules(m_scratch.c_str(), main, out);
}

void CItemKeyBuilder::GetHitKey(bool main, const PackedHit& hit, uint64_t dataType, CItemKey& out) {
  GetHitKey(main, KeyHitOf(hit), dataType, out);
}

// Makes the key of one hit. Data types that describe a whole visit end in the default case with an
// empty key; GetVisitKey serves those.
void CItemKeyBuilder::GetHitKey(bool main, const KeyHit& hit, uint64_t dataType, CItemKey& out) {
  out.Clear();
  bool multi = false;
  switch (dataType) {
    case kDataHost:
      PutRules(hit.host, main, out);
      break;
    case kDataCountry: {
      char code[kCountryCodeBufferSize];
      // The location service is asked for live hits alone; a stored hit keeps its country, which
      // is used as it is.
      const char* geo = hit.stored ? hit.country : Locate(hit.address).Country;
      if (hit.stored) {
        if (geo[0] != '\0') {
          out.Append(geo);
        } else {
          out.Append(kMissingKey);
        }
      } else if (CountryCode(geo, hit.host, code)) {
        out.Append(code);
      } else {
        out.Append(kMissingKey);
      }
      break;
    }
    case kDataState:
      out.Append(hit.stored ? hit.region : Locate(hit.address).State);
      break;
    case kDataCity:
    case kDataOrganization: {
      const char* country = hit.country;
      const char* region = hit.region;
      const char* city = hit.city;
      const char* org = hit.organization;
      if (!hit.stored) {
        const IPGeoInfo& geo = Locate(hit.address);
        country = geo.Country;
        region = geo.State;
        city = geo.City;
        org = geo.Org;
      }
      char code[kCountryCodeBufferSize];
      code[0] = '\0';
      // A city always wants its country. An organization wants it just on the main side with the
      // country column shown, and then the same name in two countries makes two items.
      const bool wantCode = dataType == kDataCity || (main && (m_table->Columns & kColCountry));
      bool hasCode = false;
      if (wantCode) {
        if (hit.stored) {
          std::strncpy(code, country, sizeof code - 1);
          // strncpy writes no terminator when the text fills the buffer.
          code[sizeof code - 1] = '\0';
          hasCode = code[0] != '\0';
        } else {
          hasCode = CountryCode(country, hit.host, code);
        }
      }
      if (dataType == kDataCity) {
        // An unknown city leaves the key empty, so the hit is not counted. The parts that follow
        // form "city, region, country", which CityText splits from the right.
        if (city[0] == '\0') break;
        out.Append(city);
        if (hasCode) {
          out.Append(", ");
          if (region[0] != '\0') {
            out.Append(region);
            out.Append(", ");
          }
          out.Append(code);
        }
      } else {
        if (org[0] == '\0') break;
        out.Append(org);
        // Written even without a code, so that a reader can cut at the last comma without losing a
        // part of the name.
        out.Append(", ");
        if (hasCode) out.Append(code);
      }
      break;
    }
    case kDataFileName:
      PutRules(hit.path, main, out);
      break;
    case kDataFileNameWithQuery:
      if (hit.query[0] == '\0') {
        PutRules(hit.path, main, out);
      } else {
        const std::string_view path(hit.path);
        // A path that already holds a '?' is cut there first, so the query does not appear twice:
        // "/a?x" with query "y=1" gives "/a?y=1".
        m_scratch.assign(path.substr(0, path.find('?')));
        m_scratch.push_back('?');
        m_scratch.append(hit.query);
        PutRules(m_scratch.c_str(), main, out);
      }
      break;
    case kDataQuery:
      PutRules(hit.query, main, out);
      break;
    case kDataUserName:
      PutRules(hit.user, main, out);
      break;
    case kDataBrowser:
    case kDataOperatingSystem:
    case kDataSpider:
    case kDataDeviceType:
      AgentKey(main, hit, dataType, out);
      break;
    case kDataUserAgent:
      PutRules(hit.agent, main, out);
      multi = IsMultiValue(main);
      break;
    case kDataVirtualDomain:
      if (hit.virtualHost[0] != '\0') {
        // Lower case makes spellings of the same domain one item.
        m_scratch.assign(hit.virtualHost);
        LowerInPlace(m_scratch);
        PutRules(m_scratch.c_str(), main, out);
      }
      break;
    case kDataStatusCode:
      if (main && m_table->MainShowRequestReferrerColumn) {
        RequestKey(main, hit, dataType, out);
      } else {
        AppendDecimal(hit.status, out);
      }
      break;
    case kDataFileType: {
      std::string_view type = GetUrlFileType(hit.path);
      // "/" stands for a path that ends in a slash; it counts under the type of the index file.
      if (type == "/") type = m_indexFileType;
      m_scratch.assign(type);
      LowerInPlace(m_scratch);
      out.Append(m_scratch.empty() ? kMissingKey : std::string_view(m_scratch));
      break;
    }
    case kDataDirectory: {
      const std::string_view dir = GetUrlDirectory(hit.path);
      if (dir.empty()) break;
      m_scratch.assign(dir);
      PutRules(m_scratch.c_str(), main, out);
      break;
    }
    case kDataTopLevelDomain: {
      const std::string_view host(hit.host);
      const std::size_t dot = host.rfind('.');
      // Takes the label behind the last dot, "example" for "host.example". Numeric addresses,
      // hosts without a dot and labels with a digit count as missing. Without a dot, found is
      // false, so the loop does not run on the wrapped index.
      bool found = !IsPartialIPAddress(host) && dot != std::string_view::npos && dot != 0;
      for (std::size_t i = dot + 1; found && i < host.size(); ++i) {
        if (host[i] >= '0' && host[i] <= '9') found = false;
      }
      if (found && dot + 1 < host.size()) {
        m_scratch.assign(host.substr(dot + 1));
        LowerInPlace(m_scratch);
        out.Append(m_scratch);
      } else {
        out.Append(kMissingKey);
      }
      break;
    }
    case kDataActivityByDate:
    case kDataActivityByHour:
    case kDataActivityByDayOfWeek:
    case kDataActivityByMonth:
    case kDataActivityByWeek:
    case kDataActivityByYear:
      MakeActivityKey(hit.time, dataType, out);
      break;
    case kDataReferringUrl:
    case kDataReferringSite:
      MakeReferrerKey(main, hit.referrer, dataType, out);
      break;
    case kDataQueryParameterValue:
      // The value goes through the rules before it becomes the key; a hit without the parameter
      // gets no key.
      if (hit.query[0] != '\0' &&
          GetQueryParameterValue(m_scratch2, hit.query,
                                 main ? m_table->MainParameterName : m_table->GroupParameterName)) {
        PutRules(m_scratch2.c_str(), main, out);
        multi = IsMultiValue(main);
      }
      break;
    case kDataServer:
      // Hits without a server name are gathered under the missing key and do not pass through the
      // rules.
      if (hit.server[0] == '\0') {
        out.Append(kMissingKey);
      } else {
        PutRules(hit.server, main, out);
      }
      break;
    case kDataWindowsErrorCode:
      // Windows status 0 is not counted as an error.
      if (hit.windowsStatus == 0) break;
      if (main && m_table->MainShowRequestReferrerColumn) {
        RequestKey(main, hit, dataType, out);
      } else {
        AppendDecimal(hit.windowsStatus, out);
      }
      break;
    case kDataPort:
      AppendDecimal(hit.port, out);
      break;
    default:
      break;
  }
  // Runs last, on the finished key: byte 1 or 2 coming from a log text must not look like a
  // separator. multi keeps byte 2 where it divides values.
  out.ApplyByteRules(multi);
}

void CItemKeyBuilder::GetVisitKey(const VisitRecord& visit, uint64_t dataType, CItemKey& out,
                                  bool main) {
  // m_visitHits is working storage that is filled anew on each call.
  GetVisitKey(KeyVisitOf(visit, m_visitHits), dataType, out, main);
}

void CItemKeyBuilder::GetVisitKey(const KeyVisit& visit, uint64_t dataType, CItemKey& out,
                                  bool main) {
  out.Clear();
  bool multi = false;
  if (dataType & kActivityTypes) {
    // A visit counts in the period in which it began.
    MakeActivityKey(visit.firstTime, dataType, out);
  } else if (dataType == kDataGoal) {
    // The key names the whole goal list and does not tell which goals this visit reached.
    out.Append(m_goals);
    multi = true;
  } else if (dataType & kVisitorReferrerTypes) {
    GetVisitReferrerKey(main, visit, dataType, out);
    multi = dataType == kDataVisitorSearchKeyword;
  } else if (dataType & kVisitPageTypes) {
    GetVisitPageKey(main, visit, dataType, out);
  }
  out.ApplyByteRules(multi);
}

bool CItemKeyBuilder::IsVisitKeyByHour(uint64_t dataType) {
  // True for the types whose visit key depends on nothing but the hour of the first request, so it
  // stays the same for visits that begin in that hour.
  return (dataType & kActivityTypes) != 0;
}

// Makes the keys for referrer URL and site, search engine, phrase and keywords. The first two
// leave out search visits unless engines are to be shown; the other three need a decoded phrase or
// a stored engine.
void CItemKeyBuilder::GetVisitReferrerKey(bool main, const KeyVisit& visit, uint64_t dataType,
                                          CItemKey& out) {
  out.Clear();
  const std::string_view referrer = visit.referrer;
  const bool showMissing = ShowMissing(main);
  const bool showEngines = m_options.ShowSearchEnginesInReferrers ||
                           (main ? m_table->MainAlwaysShowSearchEngineReferrers
                                 : m_table->GroupAlwaysShowSearchEngineReferrers);
  m_scratch2.assign(GetUrlHost(referrer));
  LowerInPlace(m_scratch2);
  const bool isSearchType = (dataType & kSearchTypes) != 0;
  bool search = false;
  const CSearchEngineNode* engine = nullptr;
  std::string_view phrase;
  // Declared outside the branch because phrase may point into it until the end of the function.
  KeySearchMemo own;
  if (visit.stored) {
    // A stored visit carries its search result; an engine name that is not empty marks it as a
    // search.
    search = visit.searchEngine[0] != '\0';
    phrase = visit.searchPhrase;
  } else if (!m_scratch2.empty() && (!showEngines || isSearchType)) {
    const KeySearchMemo& found = SearchOf(visit, own);
    engine = found.engine;
    // A phrase that was found but could not be decoded does not count as a search.
    search = found.decoded;
    phrase = found.phrase;
  }
  if (m_scratch2.empty() && !showMissing) return;
  // The internal referrer rule does not apply to the search types.
  if (!isSearchType && !InternalAllowed(main) && !m_scratch2.empty() &&
      m_scratch2 == m_domainHost) {
    if (showMissing) out.Append(kMissingKey);
    return;
  }
  if (!isSearchType) {
    // Search visits are kept out of the URL and site tables unless the option or the table asks
    // for them.
    if (search && !showEngines) return;
    if (m_scratch2.empty()) {
      out.Append(kMissingKey);
    } else {
      PutReferrer(main, referrer, dataType == kDataVisitorReferringSite, out);
    }
    return;
  }
  if (!search) return;
  if (dataType == kDataVisitorSearchEngine && visit.stored) {
    out.Append(visit.searchEngine);  // its landing-page byte was stored with it
  } else if (dataType == kDataVisitorSearchEngine) {
    // The callback needs the live record; without it, or with an answer outside 0 to 2, the value
    // is 0. Stored as 32 plus the value it gives a blank, '!' or '"', which FormatSearchEngineName
    // reads. engine is set here because a live search is true only after an extraction that found
    // one.
    const int32_t landing =
        m_landingPages && visit.live != nullptr ? m_landingPages(*visit.live, engine->name) : 0;
    out.Append(static_cast<char>(32 + (landing >= 0 && landing <= 2 ? landing : 0)));
    out.Append(engine->name);
  } else if (dataType == kDataVisitorSearchPhrase) {
    // A search whose phrase is empty still counts, under the missing key.
    out.Append(phrase.empty() ? kMissingKey : std::string_view(phrase));
  } else {
    // Keywords: the words of the phrase, a word losing one leading and one trailing quote; a
    // byte 1 or 2 inside a word becomes byte 3 so it cannot split the word.
    std::size_t at = 0;
    bool first = true;
    while (at < phrase.size()) {
      while (at < phrase.size() && phrase[at] == ' ') ++at;
      // Words end at blanks: "red shoes" with quotes around it gives red and shoes, joined by byte
      // 2. At the end of the phrase the word is empty and the loop stops.
      std::size_t end = phrase.find(' ', at);
      if (end == std::string::npos) end = phrase.size();
      std::string_view word(phrase.data() + at, end - at);
      if (!word.empty() && word.front() == '"') word.remove_prefix(1);
      if (!word.empty() && word.back() == '"') word.remove_suffix(1);
      if (!word.empty()) {
        // The separator goes in front of every word but the first, so a word that consisted of
        // quotes alone leaves no gap.
        if (!first) out.Append(kKeyValueSeparator);
        first = false;
        for (const char c : word) {
          out.Append(c == kKeyPairSeparator || c == kKeyValueSeparator ? kKeyReplacement : c);
        }
      }
      at = end;
    }
  }
}

void CItemKeyBuilder::GetVisitPageKey(bool main, const KeyVisit& visit, uint64_t dataType,
                                      CItemKey& out) {
  out.Clear();
  int64_t pages = 0;
  const char* entry = nullptr;
  const char* exit = nullptr;
  const char* previous = nullptr;
  int32_t appended = 0;
  for (const KeyHit& hit : visit.hits) {
    // Only hits with a status below 400 and file kind 1 count as pages.
    if (hit.status >= 400 || hit.fileKind != 1) continue;
    ++pages;
    const char* path = hit.path;
    if (entry == nullptr) entry = path;
    exit = path;
    // Asking for the same page again directly after itself adds no step to the path, though it
    // still counts as a page view.
    if (dataType == kDataVisitorPath && appended < kMaxPathPages &&
        (previous == nullptr || std::strcmp(previous, path) != 0)) {
      out.Append(path);
      out.Append('\n');
      // At the limit the last line feed becomes byte 1, the sign for a cut path. ApplyByteRules
      // leaves the last byte alone, and FormatItemText shows it as "...".
      if (++appended == kMaxPathPages) out.SetLast(kKeyPairSeparator);
    }
    previous = path;
  }
  switch (dataType) {
    case kDataVisitorEntryPage:
      out.Clear();
      // A visit without a page gets an empty key and is not counted.
      if (entry != nullptr) PutRules(entry, main, out);
      break;
    case kDataVisitorExitPage:
      out.Clear();
      if (exit != nullptr) PutRules(exit, main, out);
      break;
    case kDataPageViewsPerVisitor:
      out.Clear();
      // A visit without a page gives "0" and so is counted, unlike in the other page types.
      AppendDecimal(pages, out);
      break;
    default:
      break;
  }
}

void CItemKeyBuilder::MakeActivityKey(int64_t time, uint64_t dataType, CItemKey& out) {
  // Every activity key is the same within one hour: the last one answers again.
  const int64_t hour = time >= 0 ? time / 3600 : -((-time + 3599) / 3600);
  if (m_activityValid && hour == m_activityHour && dataType == m_activityType) {
    out.Append(std::string_view(m_activityKey, m_activityKeySize));
    return;
  }
  // The output may already hold text, so just the part added behind it is remembered.
  const std::size_t before = out.Size();
  MakeActivityKeyOnce(time, dataType, out);
  const std::string_view made = out.View().substr(before);
  // A key too long for the small buffer is used but not remembered.
  m_activityValid = made.size() <= sizeof m_activityKey;
  if (!m_activityValid) return;
  std::memcpy(m_activityKey, made.data(), made.size());
  m_activityKeySize = made.size();
  m_activityHour = hour;
  m_activityType = dataType;
}

// Each type has a fixed length so that its keys sort by number. Day 20000 in five bytes is 10, 10,
// 12, 10, 10. Negative numbers encode as 0, so all dates before 1970 fall together.
void CItemKeyBuilder::MakeActivityKeyOnce(int64_t time, uint64_t dataType, CItemKey& out) {
  const int64_t day = FloorDay(time);
  switch (dataType) {
    case kDataActivityByDate:
      EncodeSortableNumber(day, 5, out);
      break;
    case kDataActivityByHour:
      EncodeSortableNumber((time - day * kSecondsPerDay) / 3600, 1, out);
      break;
    case kDataActivityByDayOfWeek: {
      // Sunday is 0. The remainder lies between -6 and 6, and adding 11, which is 4 + 7, makes it
      // positive: day 0 gives 11 % 7 = 4.
      const int64_t weekday = ((day % 7) + 11) % 7;  // 1970-01-01 was a Thursday (4)
      // Turns the weekday so that the first day of the week is 0: with a Monday start, Sunday
      // becomes (0 - 1 + 7) % 7 = 6.
      EncodeSortableNumber((weekday - m_firstDayOfWeek + 7) % 7, 1, out);
      break;
    }
    case kDataActivityByMonth:
      EncodeSortableNumber(GetPeriodIndex(time, kPeriodMonth), 3, out);
      break;
    case kDataActivityByWeek:
      EncodeSortableNumber(GetPeriodIndex(time, kPeriodWeek), 5, out);
      break;
    case kDataActivityByYear:
      EncodeSortableNumber(GetPeriodIndex(time, kPeriodYear), 3, out);
      break;
    default:
      break;
  }
}

int32_t CItemKeyBuilder::GetPeriodIndex(int64_t time, int32_t kind) {
  // Kind 0 stands for the period kind set in the builder.
  if (kind == 0) kind = m_periodKind;
  const int64_t day = FloorDay(time);
  // Remembers one day and kind. Because 0 marks an empty memo, the day 1970-01-01 is worked out
  // each time.
  if (m_periodDay != 0 && m_periodDay == day && m_periodCacheKind == kind) return m_periodIndex;
  int64_t index = day;
  if (kind == kPeriodWeek) {
    // Day 0 was a Thursday, so adding 4 moves week borders to multiples of 7. With a Sunday start,
    // day 2 gives 6 / 7 = 0 and day 3, a Sunday, gives 7 / 7 = 1. Negative values are rounded
    // down.
    const int64_t shifted = day - m_firstDayOfWeek + 4;
    index = shifted >= 0 ? shifted / 7 : -((-shifted + 6) / 7);
  } else if (kind == kPeriodMonth || kind == kPeriodYear) {
    const time_t t = static_cast<time_t>(day * kSecondsPerDay);
    struct tm parts {};
    gmtime_r(&t, &parts);
    const int64_t year = parts.tm_year + 1900;
    // Months are numbered through all years with January as 0: March 2024 is 2024 * 12 + 2 =
    // 24290.
    index = kind == kPeriodMonth ? year * 12 + parts.tm_mon : year;
  }
  m_periodIndex = static_cast<int32_t>(index);
  m_periodDay = day;
  m_periodCacheKind = kind;
  return m_periodIndex;
}

// The reverse of GetPeriodIndex: gives the first second of the period in the same UTC count. Index
// and start agree only while the first day of the week stays the same.
int64_t CItemKeyBuilder::GetPeriodStart(int32_t index, int32_t kind) const {
  if (kind == 0) kind = m_periodKind;
  switch (kind) {
    case kPeriodDay:
      return static_cast<int64_t>(index) * kSecondsPerDay;
    case kPeriodWeek:
      // Undoes the shift above: week 1 with a Sunday start is 7 + 0 - 4 = day 3.
      return (static_cast<int64_t>(index) * 7 + m_firstDayOfWeek - 4) * kSecondsPerDay;
    case kPeriodMonth:
    case kPeriodYear: {
      struct tm parts {};
      int64_t year = kind == kPeriodMonth ? index / 12 : index;
      int64_t month = kind == kPeriodMonth ? index % 12 : 0;
      // Division rounds toward zero, so index -1 gives year 0 and month -1, which is corrected to
      // month 11 of year -1.
      if (month < 0) {
        month += 12;
        --year;
      }
      parts.tm_year = static_cast<int>(year - 1900);
      parts.tm_mon = static_cast<int>(month);
      // Day 0 would mean the last day of the month before.
      parts.tm_mday = 1;
      // timegm reads the fields as UTC, matching gmtime_r in GetPeriodIndex; a local-time
      // conversion would move the start.
      return static_cast<int64_t>(timegm(&parts));
    }
    default:
      return index;
  }
}

}  // namespace qvx
