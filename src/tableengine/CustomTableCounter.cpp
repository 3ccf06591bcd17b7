/*
 * Counts visits into the rows of one custom table, one list of rows per day plus a total list for
 * time 0 in report mode. Configure runs first: it reduces the table and profile to flags, filter
 * lists and memo kinds that the counting calls then trust. Each visit goes through Count, which
 * takes the tight single-key loop when the table allows it, and otherwise CountOther, which drops
 * unwanted visits and then counts by hit or as a whole. Key texts are interned, so a KeyEntry
 * pointer stands for its text and also remembers the row last found for it. Hit columns are added
 * as hits are read, visit columns once per distinct key after the loop. Visitor shares are worked
 * out separately from the sums in a list.
 */
#include "tableengine/CustomTableCounter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/lists/DayTable.h"
#include "foundation/options/Options.h"
#include "foundation/rules/SearchEngines.h"
#include "foundation/text/KeyedHash.h"
#include "foundation/text/TextUtils.h"
#include "profile/filters/Filter.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "tableengine/LongVisitTurn.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Columns that are filled once per visit. Configure tests this mask along with the layout slots to
// decide whether the hit loops must collect a visit's keys.
constexpr uint64_t kVisitColumns =
    kColVisitors | kColBounces | kColConversions | kColTotalStayLength;

// Rounds a time down to the start of its day, also below zero, where plain division would round up
// towards zero. Time 90000 gives 86400; time -1 gives -((1 + 86399) / 86400) = -1 day, so -86400.
int32_t DayStart(int32_t time) {
  const int64_t t = time;
  const int64_t day = t >= 0 ? t / kSecondsPerDay : -((-t + kSecondsPerDay - 1) / kSecondsPerDay);
  return static_cast<int32_t>(day * kSecondsPerDay);
}

// Where a table's filter is tested.
enum class FilterLevel { kNone, kHit, kVisit, kFirstHit };

// A filter for which this gives kNone goes into neither filter list and so has no effect on
// counting. A filter on a group of criteria is placed by its group kind, a single one by its
// field.
FilterLevel LevelOf(const CFilter& filter) {
  if (!filter.Enabled) return FilterLevel::kNone;
  if (filter.FilterCriteria == kFilterHitGroup) return FilterLevel::kHit;
  if (filter.FilterCriteria == kFilterVisitGroup) return FilterLevel::kVisit;
  if (filter.FilterCriteria != kFilterSingle) return FilterLevel::kNone;
  // Host and country are tested on the visit's first hit alone, so they are answered here before
  // the general visitor and hit type tests can claim them.
  if (filter.Filter == kFilterHost || filter.Filter == kFilterCountry)
    return FilterLevel::kFirstHit;
  // The visitor test comes first, so a type that both helpers accept is tested per visit.
  if (IsVisitorLevelFilterType(filter.Filter)) return FilterLevel::kVisit;
  if (IsHitLevelFilterType(filter.Filter)) return FilterLevel::kHit;
  return FilterLevel::kNone;
}

// Looks for the mark in any ASCII case, anywhere in the mask: "%TrackedFiles%" and
// "a;%trackedfiles%" both match.
bool ContainsTrackedFilesMark(const std::string& mask) {
  std::string lowered = mask;
  for (char& c : lowered) c = ToLowerAscii(c);
  return lowered.find("%trackedfiles%") != std::string::npos;
}

// Calls f for every non-empty value of a key whose values are separated by byte 2.
template <typename F>
void ForEachPart(std::string_view key, bool multi, F&& f) {
  // A single-value key is passed on whole, even when it is empty; only split keys have their empty
  // parts left out.
  if (!multi) {
    f(key);
    return;
  }
  std::size_t at = 0;
  // at may equal the size after a trailing separator; find then gives npos, end equals at, and no
  // part is passed. The values a, nothing and b between separators give the two calls a and b.
  while (at <= key.size()) {
    std::size_t end = key.find(kKeyValueSeparator, at);
    if (end == std::string_view::npos) end = key.size();
    if (end > at) f(key.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

CCustomTableCounter::CCustomTableCounter(COptions& options, CAnalyzerMemoryManager& pool,
                                         bool reportMode)
    : m_options(options), m_pool(pool), m_reportMode(reportMode), m_keys(options) {}

CCustomTableCounter::~CCustomTableCounter() = default;

// Has to run before any visit is processed. The table and profile are kept by pointer and the
// callbacks made below capture the profile, so both must outlive the counting.
void CCustomTableCounter::Configure(const CCustomReportTable& table, const CProfile* profile,
                                    std::string item) {
  m_table = &table;
  m_profile = profile;
  m_item = std::move(item);

  m_spidersCount = m_options.CountSpidersAsVisitors;
  // A positive profile setting overrides the option: 1 counts spiders, any other positive value
  // does not. Zero or less leaves the option in force.
  if (profile != nullptr && profile->CustomAnalysisSettings &&
      profile->analysisSettings.iCountSpidersAsVisitors > 0) {
    m_spidersCount = profile->analysisSettings.iCountSpidersAsVisitors == 1;
  }
  // The layout gives each present column its index in a row's value array. The indexes below and
  // each row's Init use it, so it has to be built before them.
  BuildValueLayout(table.Columns, m_layout);
  m_valueCount = ValueCount(m_layout);
  m_hitColumns = 0;
  for (const int32_t slot :
       {kSlotHits, kSlotIncompleteRequests, kSlotFailedRequests, kSlotPageViews,
        kSlotTotalTimeTaken, kSlotTotalViewTime, kSlotBandwidth, kSlotCountry}) {
    // One bit per present hit column, at the position of its slot number, so HitColumns can test a
    // column with a shift and compare whole column sets in one switch.
    if (m_layout[slot].present) m_hitColumns |= 1u << slot;
  }
  // These indexes mean something only when their slot is present. The shape chosen below ensures
  // that, as a shape touches only the columns in its name.
  m_hitsIndex = m_layout[kSlotHits].index;
  m_pageViewsIndex = m_layout[kSlotPageViews].index;
  m_bandwidthIndex = m_layout[kSlotBandwidth].index;
  const uint32_t hitsBit = 1u << kSlotHits;
  const uint32_t pageViewsBit = 1u << kSlotPageViews;
  const uint32_t bandwidthBit = 1u << kSlotBandwidth;
  // Column sets with a shape of their own get a short branch in HitColumns and can be added for a
  // whole run of hits in RunColumns. Any other set, such as hits with failed requests, becomes
  // kShapeOther and is tested column by column.
  switch (m_hitColumns) {
    case 0:
      m_hitShape = kShapeNone;
      break;
    case hitsBit:
      m_hitShape = kShapeHits;
      break;
    case bandwidthBit:
      m_hitShape = kShapeBandwidth;
      break;
    case hitsBit | bandwidthBit:
      m_hitShape = kShapeHitsBandwidth;
      break;
    case hitsBit | pageViewsBit:
      m_hitShape = kShapeHitsPageViews;
      break;
    case hitsBit | pageViewsBit | bandwidthBit:
      m_hitShape = kShapeHitsPageViewsBandwidth;
      break;
    default:
      m_hitShape = kShapeOther;
      break;
  }
  m_hasDerived = (table.Columns & kDerivedColumns) != 0;
  m_hasVisitorShare = (table.Columns & kColPercentOfVisitors) != 0;
  m_grouped = table.GroupData != 0;

  // A per-visit side has one key for the whole visit; the other sides get a key from each hit.
  // This choice decides between HitPath, the single-key loop and counting the visit whole.
  m_mainPerVisit = IsPerVisitDataType(table.MainData);
  m_groupPerVisit = IsPerVisitDataType(table.GroupData);
  m_mainByTime = IsTimeDataType(table.MainData);
  m_groupByTime = IsTimeDataType(table.GroupData);
  // A time side beside a per-visit side is taken per visit too.
  if (m_grouped) {
    if (m_mainByTime && m_groupPerVisit) m_mainPerVisit = true;
    if (m_groupByTime && m_mainPerVisit) m_groupPerVisit = true;
  }

  // The key builder must be configured first: the questions about multi-value keys further down
  // are answered by it.
  m_keys.Configure(table, profile);
  m_keys.SetPeriodKind(profile != nullptr && profile->ReplaceDailyChart
                           ? profile->DailyChartReplacementType
                           : kPeriodDay);

  // In a grouped table the outer list holds the group rows and each group holds the main rows, so
  // the two last-hit choices follow the group and main types in that order. Without a group the
  // main rows are the outer list.
  if (m_grouped) {
    m_outerLastHit = DataTypeUsesLastHit(table.GroupData);
    m_innerLastHit = DataTypeUsesLastHit(table.MainData);
  } else {
    m_outerLastHit = DataTypeUsesLastHit(table.MainData);
    m_innerLastHit = false;
  }
  m_items.cacheLookups = m_outerLastHit;
  m_items.lastHit = nullptr;
  m_dayItems.SetNodeFlagForAll(m_outerLastHit);

  m_trackedFilesOnly = false;
  // Only the first enabled single include filter on the file decides; the loop stops there,
  // whatever the later filters hold.
  if (!m_grouped && table.MainData == kDataFileName) {
    for (const CFilter& filter : table.Filters) {
      if (filter.Enabled && filter.FilterCriteria == kFilterSingle && filter.FilterType == 0 &&
          filter.Filter == kFilterFile) {
        m_trackedFilesOnly = ContainsTrackedFilesMark(filter.Mask);
        break;
      }
    }
  }
  // One value per visitor takes both the table's setting and a key type that allows it. The visit
  // columns then go to the visit's first key alone.
  m_mainOneValue = table.MainOneHitValuePerVisitor && IsOneValuePerVisitorType(table.MainData);
  m_mainBrowser = table.MainData == kDataBrowser && m_mainOneValue;
  m_mainVisitKeyByHour = CItemKeyBuilder::IsVisitKeyByHour(table.MainData);
  // With both keys from one hit value and no group, the visit can take SingleKeyHitPath. Stored
  // visits are still kept out of it by Count and CountOther.
  m_singleKeyPlan = !m_mainPerVisit && !m_grouped && !m_keys.HasMultiKeys();
  m_groupOneValue =
      m_grouped && table.GroupOneHitValuePerVisitor && IsOneValuePerVisitorType(table.GroupData);
  m_visitColumns = (table.Columns & kVisitColumns) != 0 || m_layout[kSlotVisitors].present ||
                   m_layout[kSlotBounces].present || m_layout[kSlotConversions].present ||
                   m_layout[kSlotTotalStayLength].present;

  // Hit keys kept by what they are made of (a multi-value side's keys are split per hit).
  m_memos[0] = KeyMemo{};
  m_memos[1] = KeyMemo{};
  // A memo slot holds one entry for one key, so a key that may split into several values keeps no
  // memo source.
  if (!m_keys.HasMultiKeys()) {
    // A status key is kept by its status alone only when the referrer column is off; with the
    // column on, the status no longer stands for the whole key.
    m_memos[0].source = KeySourceOf(table.MainData, !table.MainShowRequestReferrerColumn);
    if (m_grouped) m_memos[1].source = KeySourceOf(table.GroupData, true);
  }
  m_visitSource = kVisitSourceNone;
  // A whole-visit key can be remembered only in an ungrouped table with single-value keys, since
  // CountVisitEntry counts under one entry without a group.
  if (m_mainPerVisit && !m_grouped && !m_keys.HasMultiKeys()) {
    m_visitSource = VisitSourceOf(table.MainData);
  }
  m_visitMemo.clear();
  m_memoNumbering = nullptr;
  // Gathers the kinds of text whose numbers index a memo or a filter answer of this table. A new
  // memo that is indexed by a text number has to add its bit here.
  m_numberedTexts = 0;
  if (m_visitSource == kVisitSourceReferrer) m_numberedTexts |= kVisitReferrerText;
  if (m_visitSource == kVisitSourceEntryPage || m_visitSource == kVisitSourceExitPage) {
    m_numberedTexts |= 1u << kTextPath;
  }
  for (const KeyMemo& memo : m_memos) {
    // A source in the range of the text kinds is itself the index of the text; agent names and
    // geolocation are separate sources and are mapped to the agent and host texts below.
    if (memo.source >= 0 && memo.source < kKeyTextCount) m_numberedTexts |= 1u << memo.source;
    if (memo.source == kSourceAgentNames) m_numberedTexts |= 1u << kTextAgent;
    if (memo.source == kSourceGeo) m_numberedTexts |= 1u << kTextHost;
  }
  m_fileAnswersByNumber.clear();

  // Works on filters of its own, because matching changes their caches while the table itself is
  // const. The two index lists below point into this vector, so it must not be reordered
  // afterwards.
  m_filters = table.Filters;
  m_hitFilters.clear();
  m_visitFilters.clear();
  for (std::size_t i = 0; i < m_filters.size(); ++i) {
    CFilter& filter = m_filters[i];
    filter.ResetMatchCache();
    const FilterLevel level = LevelOf(filter);
    if (level == FilterLevel::kHit) m_hitFilters.push_back(static_cast<int32_t>(i));
    // First-hit filters share the visit list: their answer holds for the whole visit, and
    // AcceptVisit looks at the level again to choose what to match.
    if (level == FilterLevel::kVisit || level == FilterLevel::kFirstHit) {
      m_visitFilters.push_back(static_cast<int32_t>(i));
    }
  }
  m_hitSettings = table.iTableType == kTablePerTrackedFile || table.bCustomAnalysisSettings;
  m_perTrackedFile = table.iTableType == kTablePerTrackedFile;
  m_excludeFailed = table.bCustomAnalysisSettings && table.bExcludeFailedRequests;
  m_excludeSpiders =
      table.bCustomAnalysisSettings && !m_spidersCount && table.bExcludeRequestsFromSpiders;
  // An answer can be kept per agent only if every hit filter depends on nothing but the agent and
  // its flags. One group filter or one filter on another field turns this off.
  m_agentFiltersOnly = !m_hitFilters.empty();
  for (const int32_t index : m_hitFilters) {
    const CFilter& filter = m_filters[index];
    const bool agentField = filter.Filter == kFilterOs || filter.Filter == kFilterBrowser ||
                            filter.Filter == kFilterSpider || filter.Filter == kFilterDeviceType ||
                            filter.Filter == kFilterUserAgent;
    if (filter.FilterCriteria != kFilterSingle || !agentField) m_agentFiltersOnly = false;
  }
  m_filterSerial = 0;
  m_agentAnswers.clear();
  if (m_agentFiltersOnly) m_numberedTexts |= 1u << kTextAgent;
  // The same idea for the file: each hit filter has to be a single file filter that ignores the
  // query, because answers are kept by path and file kind and the query is part of neither.
  m_fileFiltersOnly = !m_hitFilters.empty();
  for (const int32_t index : m_hitFilters) {
    const CFilter& filter = m_filters[index];
    if (filter.FilterCriteria != kFilterSingle || filter.Filter != kFilterFile ||
        filter.IncludeQuery) {
      m_fileFiltersOnly = false;
    }
  }
  m_fileAnswers.Clear();
  if (m_fileFiltersOnly) m_numberedTexts |= 1u << kTextPath;
  // With nothing but status filters, one answer per status code is enough.
  m_statusFiltersOnly = !m_hitFilters.empty();
  for (const int32_t index : m_hitFilters) {
    const CFilter& filter = m_filters[index];
    if (filter.FilterCriteria != kFilterSingle || filter.Filter != kFilterStatusCode) {
      m_statusFiltersOnly = false;
    }
  }
  // Marks each status as not yet asked; AcceptHit stores 0 or 1 on first use.
  m_statusAnswers.fill(-1);
  // Drops the remembered day, so the first hit after configuring looks its list up anew.
  m_lastDay = 0;
  m_lastDayList = nullptr;
  if (profile != nullptr) {
    m_filterContext = profile->GetFilterMatchContext();
    // Search-engine keys hold a landing-page answer, so the key builder needs the profile's
    // matcher when a profile is given.
    m_keys.SetLandingPageMatcher([profile](const VisitRecord& visit, std::string_view engine) {
      return profile->MatchLandingPages(visit, engine);
    });
    goalReached = [profile](const KeyVisit& visit, std::string_view goal) {
      // A live visit is asked about directly, a stored one through its stored hits. A visit that
      // is neither reaches no goal.
      if (visit.live != nullptr) return profile->IsGoalReached(*visit.live, goal);
      return visit.stored && profile->IsGoalReachedStored(visit.storedHits, goal);
    };
  } else {
    m_filterContext = FilterMatchContext{};
    // Without a profile the filters match against the tables in the options, by pointer. Goals are
    // unknown then, and IsConversionVisit answers false.
    m_filterContext.browsers = &m_options.browserTable;
    m_filterContext.systems = &m_options.osTable;
    m_filterContext.devices = &m_options.deviceTable;
    m_filterContext.spiders = &m_options.spiderTable;
    m_filterContext.searchEngines = &m_options.searchEngines;
    m_filterContext.domains = &m_options.domains;
    m_filterContext.geo = m_options.geoIPLookup;
    goalReached = nullptr;
  }
}

// Gives one entry per distinct text, so equal keys have equal pointers and AddVisitPair and the
// list lookups can work on pooled text. Memos and the index keep these addresses, so m_keyTexts
// must be a container that doesn't move its elements as it grows.
CCustomTableCounter::KeyEntry& CCustomTableCounter::InternEntry(std::string_view text) {
  // Repeated keys are common from one hit to the next; comparing with the last text spares the
  // hash and the index search. The size is compared first so that memcmp stays inside both texts.
  if (m_lastEntry != nullptr && m_lastEntrySize == text.size() &&
      std::memcmp(m_lastEntry->text, text.data(), text.size()) == 0) {
    return *m_lastEntry;
  }
  const uint64_t hash = HashLogText(text);
  KeyEntry** found = m_keyIndex.Find(text, hash);
  KeyEntry* entry = found != nullptr ? *found : nullptr;
  if (entry == nullptr) {
    // The text is copied to the pool before it is indexed, because the caller's view often points
    // into a scratch key that the next hit overwrites.
    const char* copy = m_pool.CopyText(text);
    entry = &m_keyTexts.emplace_back();
    entry->text = copy;
    entry->size = static_cast<uint32_t>(text.size());
    // A text with a zero byte inside reads shorter as a C string than by its size. CountVisitEntry
    // needs to know which of the two it is dealing with.
    entry->plain = std::memchr(text.data(), '\0', text.size()) == nullptr;
    m_keyIndex.Add(std::string_view(copy, text.size()), hash, entry);
  }
  m_lastEntry = entry;
  m_lastEntrySize = static_cast<uint32_t>(text.size());
  return *entry;
}

const char* CCustomTableCounter::InternKey(std::string_view text) { return InternEntry(text).text; }

// Tells what a hit key of this type is made from, and so what may index its memo. Types must be
// listed here only if the key depends on nothing else: two hits with the same source value get the
// same key from the memo.
int32_t CCustomTableCounter::KeySourceOf(uint64_t dataType, bool statusAlone) {
  switch (dataType) {
    case kDataFileName:
    case kDataFileType:
    case kDataDirectory:
      return kTextPath;
    case kDataHost:
    case kDataTopLevelDomain:
      return kTextHost;
    case kDataUserName:
      return kTextUser;
    case kDataQuery:
    case kDataQueryParameterValue:
      return kTextQuery;
    case kDataReferringUrl:
    case kDataReferringSite:
      return kTextReferrer;
    case kDataUserAgent:
      return kTextAgent;
    case kDataBrowser:
    case kDataOperatingSystem:
    case kDataSpider:
    case kDataDeviceType:
      return kSourceAgentNames;
    case kDataStatusCode:
      return statusAlone ? kSourceStatus : kSourceNone;
    case kDataCountry:
    case kDataState:
    case kDataCity:
    case kDataOrganization:
      return kSourceGeo;
    default:
      // Time keys are remembered for one hour at a time; a type not known here is built afresh for
      // each hit.
      return IsTimeDataType(dataType) ? kSourceHour : kSourceNone;
  }
}

// The whole-visit counterpart of KeySourceOf: which fact of the visit settles its key.
// kVisitSourceNone sends the visit to GetVisitKey each time.
int32_t CCustomTableCounter::VisitSourceOf(uint64_t dataType) {
  switch (dataType) {
    // A search engine's key holds the visit's landing-page answer besides its referrer.
    case kDataVisitorReferringUrl:
    case kDataVisitorReferringSite:
    case kDataVisitorSearchPhrase:
      return kVisitSourceReferrer;
    case kDataVisitorEntryPage:
      return kVisitSourceEntryPage;
    case kDataVisitorExitPage:
      return kVisitSourceExitPage;
    case kDataPageViewsPerVisitor:
      return kVisitSourcePageCount;
    default:
      return kVisitSourceNone;
  }
}

// Finds the visit's key without building it when an earlier visit had the same referrer, page or
// page count. A null result means the fact has no usable number and the caller must build the key;
// &m_noKey means the key is known to be empty.
CCustomTableCounter::KeyEntry* CCustomTableCounter::VisitMemoEntry(const KeyVisit& visit) {
  std::size_t slot = 0;
  if (m_visitSource == kVisitSourceReferrer) {
    slot = visit.referrerId;
  } else {
    // The pages as GetVisitPageKey counts them: hits below 400 that are page views.
    uint32_t entryPage = 0;
    uint32_t exitPage = 0;
    std::size_t pages = 0;
    for (const KeyHit& hit : visit.hits) {
      if (hit.status >= 400 || hit.fileKind != 1) continue;
      // Only the first page sets entryPage, while exitPage is overwritten by each page and ends as
      // the last. With one page the two are the same.
      if (++pages == 1) entryPage = hit.textIds[kTextPath];
      exitPage = hit.textIds[kTextPath];
    }
    if (m_visitSource == kVisitSourcePageCount) {
      // Shifted by one to keep slot 0 for "no number": a visit without pages uses slot 1, one with
      // three pages slot 4.
      slot = pages + 1;
    } else if (pages != 0) {
      slot = m_visitSource == kVisitSourceEntryPage ? entryPage : exitPage;
    }
  }
  // Slots of numbers past the text numbering's range stay unkept.
  if (slot == 0 || slot > (std::size_t{1} << 20)) return nullptr;
  // Grows to at least double, so rising numbers don't resize each time. With 8 slots, slot 8 grows
  // the memo to 16 and slot 40 to 41.
  if (slot >= m_visitMemo.size()) {
    m_visitMemo.resize(std::max(slot + 1, m_visitMemo.size() * 2), nullptr);
  }
  KeyEntry*& known = m_visitMemo[slot];
  if (known == nullptr) {
    m_keys.GetVisitKey(visit, m_table->MainData, m_visitMain, true);
    // An empty key is remembered too, as &m_noKey. A null slot would mean "not asked yet" and the
    // key would be built again for each such visit.
    known = m_visitMain.IsEmpty() ? &m_noKey : &InternEntry(m_visitMain.View());
  }
  return known;
}

// Text numbers belong to one numbering. When a visit brings another, the same number can mean
// another text, and entries left here would count hits under the wrong key. The interned texts
// themselves stay valid, as does the hour memo, which follows the time.
void CCustomTableCounter::ForgetNumberedMemos() {
  m_visitMemo.clear();
  for (KeyMemo& memo : m_memos) {
    if (memo.source >= 0 && memo.source <= kSourceAgentNames) memo.entries.clear();
    memo.geoEntry = nullptr;
    memo.geoSlots.clear();
  }
  m_fileAnswersByNumber.clear();
  m_agentAnswers.clear();
}

// Has three kinds of result: null when the hit can't be remembered and the caller has to build the
// key, &m_noKey when the key is known to be empty, and otherwise the interned entry. scratch is
// written only when a key has to be made.
CCustomTableCounter::KeyEntry* CCustomTableCounter::MakeMemoEntry(bool main, const KeyHit& hit,
                                                                  uint64_t dataType,
                                                                  CItemKey& scratch) {
  KeyMemo& memo = m_memos[main ? 0 : 1];
  std::size_t slot = 0;
  switch (memo.source) {
    case kSourceNone:
      return nullptr;
    case kSourceHour: {
      // Every activity key is the same within one hour.
      const int64_t hourStart = HourStart(hit.time);
      // Just the latest hour is kept. Hits in time order change it once per hour; a hit of another
      // hour simply replaces it.
      if (memo.hourEntry != nullptr && memo.hourStart == hourStart) return memo.hourEntry;
      m_keys.GetHitKey(main, hit, dataType, scratch);
      memo.hourStart = hourStart;
      memo.hourEntry = scratch.IsEmpty() ? &m_noKey : &InternEntry(scratch.View());
      return memo.hourEntry;
    }
    case kSourceGeo: {
      // The geolocation keys follow the address and (for the country from the domain) the
      // host; a visit's hits mostly share both.
      const uint32_t host = hit.textIds[kTextHost];
      // Number 0 means the host has no number, and a stored hit is not looked up by number, so
      // neither can use the memo.
      if (host == 0 || hit.stored) return nullptr;
      if (memo.geoEntry != nullptr && memo.geoHost == host && memo.geoAddress == hit.address) {
        return memo.geoEntry;
      }
      // Set before the slot is filled, so these two values and geoEntry describe the same hit once
      // this case returns. SingleKeyHits compares later hits with them directly.
      memo.geoHost = host;
      memo.geoAddress = hit.address;
      // The host takes the upper half and the address the lower, so the two together identify the
      // key. As the host is not 0 here, the pair isn't 0 either and can't equal a zeroed slot.
      const uint64_t pair = uint64_t{host} << 32 | hit.address;
      if (memo.geoSlots.empty()) memo.geoSlots.resize(kGeoSlots);
      // Fibonacci hashing: the high bits of the product depend on every bit of the pair.
      GeoSlot& cached = memo.geoSlots[(pair * 0x9E3779B97F4A7C15ull) >> 52];
      static_assert(kGeoSlots == std::size_t{1} << (64 - 52));
      // Each pair has one possible slot. If another pair sits there it is overwritten and its key
      // is built again when it returns; comparing the full pair keeps a collision from giving the
      // wrong key.
      if (cached.pair != pair) {
        m_keys.GetHitKey(main, hit, dataType, scratch);
        cached.pair = pair;
        cached.entry = scratch.IsEmpty() ? &m_noKey : &InternEntry(scratch.View());
      }
      memo.geoEntry = cached.entry;
      return memo.geoEntry;
    }
    case kSourceStatus:
      // Bounds the memo to a thousand slots. A status outside 0 to 999 comes from the log as it
      // stands and gets its key built each time.
      if (hit.status < 0 || hit.status >= 1000) return nullptr;
      slot = static_cast<std::size_t>(hit.status);
      break;
    case kSourceAgentNames: {
      const uint32_t number = hit.textIds[kTextAgent];
      if (number == 0 || hit.stored) return nullptr;
      // The names found for an agent may differ by the two flags, so each agent number has four
      // slots. Agent 7 as a spider without the tracking flag uses 7 * 4 + 2 = 30.
      slot = std::size_t{number} * 4 + (hit.spider ? 2 : 0) + (hit.robotByTracking ? 1 : 0);
      break;
    }
    default: {
      const uint32_t number = hit.textIds[memo.source];
      if (number == 0 || hit.stored) return nullptr;
      slot = number;
      break;
    }
  }
  if (slot >= memo.entries.size()) {
    memo.entries.resize(std::max(slot + 1, memo.entries.size() * 2), nullptr);
  }
  // Filled on first use only. The key is made from this hit, which is right for later hits of the
  // slot because the source settles the whole key.
  if (memo.entries[slot] == nullptr) {
    m_keys.GetHitKey(main, hit, dataType, scratch);
    memo.entries[slot] = scratch.IsEmpty() ? &m_noKey : &InternEntry(scratch.View());
  }
  return memo.entries[slot];
}

// Runs the cheap table settings first, then the table's filters, then the outside callback. The
// filter answers are kept in mutable state, so although this is const, one counter can't be used
// for two visits at the same time.
bool CCustomTableCounter::AcceptHit(const KeyHit& hit) const {
  if (m_hitSettings) {
    const int32_t status = hit.status;
    if (m_table->iTableType == kTablePerTrackedFile) {
      // A table per tracked file takes only successful requests for its own item; anything above
      // 399 is a failure here.
      if (m_item != hit.path || status > 399) return false;
      if (hit.spider && !m_spidersCount) return false;
    }
    if (m_table->bCustomAnalysisSettings) {
      if (m_table->bExcludeFailedRequests && status > 399) return false;
      if (!m_spidersCount && m_table->bExcludeRequestsFromSpiders && hit.spider) return false;
    }
  }
  if (!m_hitFilters.empty()) {
    bool pass = false;
    // The answer is kept per agent number with its two flags, in the same four slots per agent as
    // the key memo. -1 means not asked yet.
    if (m_agentFiltersOnly && hit.textIds[kTextAgent] != 0 && hit.packed != nullptr) {
      const std::size_t slot = std::size_t{hit.textIds[kTextAgent]} * 4 + (hit.spider ? 2 : 0) +
                               (hit.robotByTracking ? 1 : 0);
      if (slot >= m_agentAnswers.size()) {
        m_agentAnswers.resize(std::max(slot + 1, m_agentAnswers.size() * 2), -1);
      }
      int8_t& answer = m_agentAnswers[slot];
      if (answer < 0) answer = MatchHitFilters(hit) ? 1 : 0;
      pass = answer != 0;
    } else if (m_agentFiltersOnly && hit.agentMemo != nullptr && hit.packed != nullptr) {
      // Agents without a number are known by their memo's serial instead. Only the last answer is
      // kept, so it helps when neighbouring hits share an agent, and a change in either flag asks
      // again.
      if (hit.agentMemo->serial != m_filterSerial || hit.spider != m_filterSpider ||
          hit.robotByTracking != m_filterPrefetch) {
        m_filterAnswer = MatchHitFilters(hit);
        m_filterSerial = hit.agentMemo->serial;
        m_filterSpider = hit.spider;
        m_filterPrefetch = hit.robotByTracking;
      }
      pass = m_filterAnswer;
    } else if (m_fileFiltersOnly && hit.packed != nullptr) {
      pass = FileFilterAnswer(hit);
    } else if (m_statusFiltersOnly && hit.status >= 0 &&
               hit.status < static_cast<int32_t>(m_statusAnswers.size())) {
      // Statuses beyond the array fall to the last branch and are matched each time.
      int8_t& answer = m_statusAnswers[static_cast<std::size_t>(hit.status)];
      if (answer < 0) answer = MatchHitFilters(hit) ? 1 : 0;
      pass = answer != 0;
    } else {
      pass = MatchHitFilters(hit);
    }
    if (!pass) return false;
  }
  // The callback comes last and its answer isn't remembered, since what it looks at is not known
  // here.
  return !hitFilter || hitFilter(hit);
}

// Keeps the file filters' answer by path number when there is one, and by the path's text
// otherwise. Valid only while m_fileFiltersOnly holds, because the hit's other fields are not part
// of either key.
bool CCustomTableCounter::FileFilterAnswer(const KeyHit& hit) const {
  if (const uint32_t number = hit.textIds[kTextPath]; number != 0) {
    if (number >= m_fileAnswersByNumber.size()) {
      m_fileAnswersByNumber.resize(
          std::max<std::size_t>(number + 1, m_fileAnswersByNumber.size() * 2));
    }
    FileAnswer& known = m_fileAnswersByNumber[number];
    // The file kind can differ between hits of one path, so it is compared too. There is one
    // answer per path, replaced when the kind changes.
    if (!known.known || known.fileKind != hit.fileKind) {
      known.answer = MatchHitFilters(hit);
      known.fileKind = hit.fileKind;
      known.known = true;
    }
    return known.answer;
  }
  const std::string_view file(hit.path);
  const uint64_t hash = HashLogText(file);
  if (FileAnswer* known = m_fileAnswers.Find(file, hash)) {
    if (known->fileKind != hit.fileKind) {
      known->answer = MatchHitFilters(hit);
      known->fileKind = hit.fileKind;
    }
    return known->answer;
  }
  const bool answer = MatchHitFilters(hit);
  // Past the limit new paths are still matched, just not remembered, so a log with endless
  // different paths can't fill the pool through this map.
  if (m_fileAnswers.Size() < kMaxFileAnswers) {
    // The map keeps a view of its key, so the path is copied to the pool to outlast the hit.
    m_fileAnswers.Add(std::string_view(m_pool.CopyText(file), file.size()), hash,
                      FileAnswer{hit.fileKind, answer, true});
  }
  return answer;
}

// A hit passes if no exclude filter matches and, where there are include filters, at least one of
// them does. With includes A and B and exclude C, a hit matching B passes unless it also matches
// C; with no include filters everything not excluded passes.
bool CCustomTableCounter::MatchHitFilters(const KeyHit& hit) const {
  bool includeMet = false;
  bool includeMatched = false;
  for (const int32_t index : m_hitFilters) {
    CFilter& filter = m_filters[index];
    const bool exclude = filter.FilterType != 0;
    if (!exclude) {
      includeMet = true;
      // The loop goes on after a match because a later exclude filter can still reject the hit.
      if (includeMatched) continue;  // one matching include filter is enough
    }
    const bool match = MatchHit(filter, hit);
    if (exclude && match) return false;
    if (!exclude && match) includeMatched = true;
  }
  return !includeMet || includeMatched;
}

// A hit with neither form matches nothing: it fails an include filter and slips past an exclude
// one.
bool CCustomTableCounter::MatchHit(CFilter& filter, const KeyHit& hit) const {
  if (hit.packed != nullptr) return filter.MatchPackedHit(*hit.packed, m_filterContext);
  if (hit.storedHit != nullptr) {
    // m_storedVisitor must already describe this hit's visit; ProcessStoredVisit sets it before
    // counting.
    return filter.MatchStoredHit(m_storedVisitor, *hit.storedHit, m_filterContext, false);
  }
  return false;
}

// Combines include and exclude filters as MatchHitFilters does, but across two kinds of test: the
// first hit for host and country, the whole visit for the rest.
bool CCustomTableCounter::AcceptVisit(const KeyVisit& visit) const {
  bool includeMet = false;
  bool includeMatched = false;
  for (const int32_t index : m_visitFilters) {
    CFilter& filter = m_filters[index];
    const FilterLevel level = LevelOf(filter);
    // Without a first hit there is nothing to test, so the filter is left out altogether. It
    // doesn't count as an include filter that failed.
    if (level == FilterLevel::kFirstHit && visit.hits.empty()) continue;
    const bool exclude = filter.FilterType != 0;
    if (!exclude) {
      includeMet = true;
      if (includeMatched) continue;
    }
    bool match = false;
    if (level == FilterLevel::kFirstHit) {
      match = MatchHit(filter, visit.hits.front());
    } else if (visit.live != nullptr) {
      match = filter.MatchVisit(*visit.live, m_filterContext);
    } else if (visit.storedVisit != nullptr) {
      match = filter.MatchStoredVisit(*visit.storedVisit, visit.storedHits, m_filterContext, false);
    }
    if (exclude && match) return false;
    if (!exclude && match) includeMatched = true;
  }
  if (includeMet && !includeMatched) return false;
  return !visitFilter || visitFilter(visit);
}

// True for exactly one successful page view, so a visit with only images or failed requests is no
// bounce.
bool CCustomTableCounter::IsBounceVisit(const KeyVisit& visit) {
  int32_t pages = 0;
  for (const KeyHit& hit : visit.hits) {
    // The count goes up only after the first two tests pass, and the second page ends the search.
    if (hit.status < 400 && hit.fileKind == 1 && ++pages > 1) return false;
  }
  return pages == 1;
}

bool CCustomTableCounter::IsConversionVisit(const KeyVisit& visit, std::string_view key) const {
  if (!goalReached) return false;
  if (m_table->MainData == kDataGoal) {
    // The row's own goal has to be reached, and when the table is tied to an item that goal as
    // well.
    return goalReached(visit, key) && (m_item.empty() || goalReached(visit, m_item));
  }
  if (m_table->iTableType == kTablePerGoal) return goalReached(visit, m_item);
  return goalReached(visit, {});
}

CAnalyzerStrList* CCustomTableCounter::LookUpList(int32_t time) {
  // Time 0 stands for the whole period. Outside report mode it has no list, and callers must take
  // the null as "don't count".
  if (time == 0) return m_reportMode ? &m_items : nullptr;
  const int32_t day = DayStart(time);
  // The day and its list are stored together, as SingleKeyHits reads both to decide whether the
  // next hit still belongs there.
  m_lastDayList = m_dayItems.GetList(day);
  m_lastDay = day;
  return m_lastDayList;
}

// Finds or makes the row for a key, or for a group and a key inside it. False means an empty key
// or no list for that time, and item is not to be used then. Entries passed in must belong to the
// given keys; they just spare the interning.
bool CCustomTableCounter::FindItem(int32_t time, std::string_view mainKey,
                                   std::string_view groupKey, Item& item, KeyEntry* mainEntry,
                                   KeyEntry* groupEntry) {
  if (mainKey.empty() || (m_grouped && groupKey.empty())) return false;
  CAnalyzerStrList* list = ListOf(time);
  if (list == nullptr) return false;
  if (!m_grouped) {
    KeyEntry& entry = mainEntry != nullptr ? *mainEntry : InternEntry(mainKey);
    ItemOf(entry, *list);
    // Read after ItemOf, which has to leave the entry pointing at the row of this list.
    item.counted = static_cast<CCustomTableNode*>(entry.node);
    item.top = nullptr;
    item.mainText = entry.text;
    item.groupText = nullptr;
    return true;
  }
  KeyEntry& group = groupEntry != nullptr ? *groupEntry : InternEntry(groupKey);
  // The entry remembers the group row of one list. Hits that stay in a day reuse it; a hit of
  // another day finds or makes the row there and moves the entry over.
  if (group.list != list) {
    CAnalyzerStrNode* node = list->Find(group.text);
    if (node == nullptr) {
      auto* added = CCustomTableGroupedNode::Init(m_pool, static_cast<uint32_t>(m_valueCount),
                                                  m_layout.data());
      added->text = group.text;
      // Set before the first child is looked up, so the group's own list follows the main type's
      // last-hit choice from the start.
      added->children.cacheLookups = m_innerLastHit;
      list->Insert(added);
      node = added;
    }
    group.list = list;
    group.node = node;
  }
  auto* top = static_cast<CCustomTableGroupedNode*>(group.node);
  // In a grouped table a main key lends only its text. Its entry can't remember a row, because the
  // same main key has a different row under each group.
  const char* mainText = mainEntry != nullptr ? mainEntry->text : InternKey(mainKey);
  auto* child = static_cast<CCustomTableNode*>(top->children.Find(mainText));
  if (child == nullptr) {
    child = CCustomTableNode::Init(m_pool, static_cast<uint32_t>(m_valueCount), m_layout.data());
    child->text = mainText;
    top->children.Insert(child);
  }
  item.counted = child;
  item.top = top;
  item.mainText = mainText;
  item.groupText = group.text;
  return true;
}

// Leaves list, node and values in the entry together, so a later lookup in the same list can be
// answered from the entry. The three must change as one, or values would point into another day's
// row.
int64_t* CCustomTableCounter::NewItemOf(KeyEntry& entry, CAnalyzerStrList& list) {
  CAnalyzerStrNode* node = list.Find(entry.text);
  if (node == nullptr) {
    node = CCustomTableNode::Init(m_pool, static_cast<uint32_t>(m_valueCount), m_layout.data());
    node->text = entry.text;
    list.Insert(node);
  }
  entry.list = &list;
  entry.node = node;
  entry.values = static_cast<CCustomTableNode*>(node)->values;
  return entry.values;
}

// Makes a country into a number that is never 0 for stored hits, since 0 in the column means "not
// set yet". A two-letter code puts its first letter in the low byte: "DE" is 0x44 + (0x45 << 8) =
// 17732. A missing letter gives 1, which no full code can produce.
int64_t CCustomTableCounter::CountryValue(const KeyHit& hit) {
  if (!hit.stored) return m_keys.GetCountryValue(hit.address, hit.host);
  const char* code = hit.country;
  if (code[0] == '\0' || code[1] == '\0') return 1;
  return static_cast<int64_t>(static_cast<unsigned char>(code[0])) |
         (static_cast<int64_t>(static_cast<unsigned char>(code[1])) << 8);
}

// counted is true for the row the key names and false for the group row above it; the only
// difference is that a group row takes no country from its hits.
inline void CCustomTableCounter::HitColumns(const KeyHit& hit, int64_t* values, bool counted) {
  // A row has a value for every present column, so the columns are reached by their index
  // alone (GetValueSlot's pointer would be tested again for null on every hit and table); which
  // columns a hit adds to is one word.
  // The usual column sets first: a table adds the same columns for every hit, so the switch
  // takes one way all through a table's hit loop.
  const bool pageView = hit.fileKind == 1 && (!hit.spider || m_spidersCount);
  switch (m_hitShape) {
    case kShapeNone:
      return;
    case kShapeHits:
      ++values[m_hitsIndex];
      return;
    case kShapeBandwidth:
      values[m_bandwidthIndex] = AddSaturated(values[m_bandwidthIndex], hit.bytes);
      return;
    case kShapeHitsBandwidth:
      ++values[m_hitsIndex];
      values[m_bandwidthIndex] = AddSaturated(values[m_bandwidthIndex], hit.bytes);
      return;
    case kShapeHitsPageViews:
      ++values[m_hitsIndex];
      // Page views of spiders are left out unless spiders count as visitors, while the hit itself
      // and its bytes are still added.
      values[m_pageViewsIndex] += pageView ? 1 : 0;
      return;
    case kShapeHitsPageViewsBandwidth:
      ++values[m_hitsIndex];
      values[m_pageViewsIndex] += pageView ? 1 : 0;
      values[m_bandwidthIndex] = AddSaturated(values[m_bandwidthIndex], hit.bytes);
      return;
    default:
      break;
  }
  const uint32_t columns = m_hitColumns;
  const ValueLayout& l = m_layout;
  auto has = [columns](int32_t slot) { return (columns >> slot & 1u) != 0; };
  auto value = [&](int32_t slot) -> int64_t& { return values[l[slot].index]; };
  const int32_t status = hit.status;
  if (has(kSlotHits)) ++value(kSlotHits);
  if (has(kSlotIncompleteRequests) && status == 206) ++value(kSlotIncompleteRequests);
  if (has(kSlotFailedRequests) && status > 399) ++value(kSlotFailedRequests);
  if (has(kSlotPageViews) && pageView) ++value(kSlotPageViews);
  // Bytes and times come from the log as they stand: their sums are held at the largest value.
  if (has(kSlotTotalTimeTaken)) {
    value(kSlotTotalTimeTaken) = AddSaturated(value(kSlotTotalTimeTaken), hit.timeTaken);
  }
  if (has(kSlotTotalViewTime)) {
    value(kSlotTotalViewTime) = AddSaturated(value(kSlotTotalViewTime), hit.viewDuration);
  }
  if (has(kSlotBandwidth)) value(kSlotBandwidth) = AddSaturated(value(kSlotBandwidth), hit.bytes);
  // The first counted hit settles the row's country, and later hits find it set and skip the
  // lookup.
  if (has(kSlotCountry) && counted && value(kSlotCountry) == 0) {
    value(kSlotCountry) = CountryValue(hit);
  }
}

// top marks the row that may take the country: the only row of an ungrouped table, or the group
// row of a grouped one. mainKey is needed for goal tables, whose conversions depend on the row's
// goal.
void CCustomTableCounter::VisitColumns(const KeyVisit& visit, std::string_view mainKey,
                                       int64_t* values, bool top) {
  const ValueLayout& l = m_layout;
  if (int64_t* v = GetValueSlot(kSlotVisitors, values, l)) ++*v;
  if (int64_t* v = GetValueSlot(kSlotBounces, values, l); v && IsBounceVisit(visit)) ++*v;
  if (int64_t* v = GetValueSlot(kSlotConversions, values, l);
      v && IsConversionVisit(visit, mainKey)) {
    ++*v;
  }
  if (int64_t* v = GetValueSlot(kSlotTotalStayLength, values, l)) {
    *v += std::llabs(static_cast<int64_t>(visit.lastTime) - visit.firstTime);
  }
  // GetValueSlot gives null for an absent column, and the initialiser tests rely on that. The
  // country is set once, from the first stored hit or from the live visit's address and host.
  if (int64_t* v = GetValueSlot(kSlotCountry, values, l); v && top && *v == 0) {
    if (visit.stored) {
      *v = visit.hits.empty() ? 1 : CountryValue(visit.hits.front());
    } else {
      *v = m_keys.GetCountryValue(visit.address, visit.host);
    }
  }
  if (m_table->MainData == kDataVisitorSearchPhrase &&
      (l[kSlotRankingSum].present || l[kSlotRankingCount].present)) {
    // A stored visit brings its position along; a live one has it worked out from the visit. Sum
    // and count are kept apart so that an average can be taken later, and a position of 0 or less
    // touches neither.
    int32_t position = visit.searchRanking;
    if (!visit.stored) position = m_keys.GetSearchPosition(visit);
    if (position > 0) {
      if (int64_t* v = GetValueSlot(kSlotRankingSum, values, l)) *v += position;
      if (int64_t* v = GetValueSlot(kSlotRankingCount, values, l)) ++*v;
    }
  }
}

// Calls f for each combination of main and group value. Main values a and b with group values x
// and y give (a, x), (a, y), (b, x) and (b, y); single-value keys give one call without any
// splitting.
template <typename F>
void CCustomTableCounter::ForEachValue(std::string_view mainKey, std::string_view groupKey, F&& f) {
  if (!m_keys.HasMultiKeys()) {
    f(mainKey, groupKey);
    return;
  }
  ForEachPart(mainKey, m_keys.IsMultiValue(true), [&](std::string_view m) {
    if (!m_grouped) {
      f(m, std::string_view());
      return;
    }
    ForEachPart(groupKey, m_keys.IsMultiValue(false), [&](std::string_view g) { f(m, g); });
  });
}

// Adds the hit to its row and, when grouped, to the group row as well, so a group's sums cover its
// children. item is filled for the caller, which reuses its pooled texts.
bool CCustomTableCounter::CountHit(const KeyHit& hit, std::string_view mainKey,
                                   std::string_view groupKey, Item& item, KeyEntry* mainEntry,
                                   KeyEntry* groupEntry) {
  if (!FindItem(hit.time, mainKey, groupKey, item, mainEntry, groupEntry)) return false;
  HitColumns(hit, item.counted->values, true);
  if (item.top != nullptr) HitColumns(hit, item.top->values, false);
  return true;
}

// Uses the visit's first time, so a visit that runs past midnight is counted on the day it began
// even though its later hits are counted on the next.
void CCustomTableCounter::CountVisit(const KeyVisit& visit, std::string_view mainKey,
                                     std::string_view groupKey) {
  Item item;
  if (!FindItem(visit.firstTime, mainKey, groupKey, item)) return;
  VisitColumns(visit, mainKey, item.counted->values, item.top == nullptr);
  if (item.top != nullptr) VisitColumns(visit, mainKey, item.top->values, true);
}

void CCustomTableCounter::ProcessVisit(const VisitRecord& visit) {
  // A long visit's key values are made in turn with other threads, in the turn's array.
  const CLongVisitTurn turn(visit.hitCount, true);
  // Declared after the turn, so it is released before the turn ends. Both have to stay alive until
  // Count returns, because the key visit is made with m_hits.
  const CLongVisitArray hits(turn, m_hits);
  Count(KeyVisitOf(visit, m_hits));
}

void CCustomTableCounter::ProcessStoredVisit(const KeyVisit& visit) {
  // Set before counting because stored hits are matched against this visitor in MatchHit, which
  // gets no visit of its own.
  if (visit.storedVisit != nullptr) m_storedVisitor = VisitorInfoOf(*visit.storedVisit);
  Count(visit);
}

void CCustomTableCounter::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) {
  ProcessStoredVisit(KeyVisitOf(visit, hits, m_hits));
}

// The numbering test belongs to the short way: memos made under another numbering have to be
// dropped first, and only CountOther does that.
void CCustomTableCounter::Count(const KeyVisit& visit) {
  // Most tables key a live visit's hits by one value each and test nothing per visit: their
  // hit loop is all there is to do (kept apart from the rest, so this call stays small).
  if (m_singleKeyPlan && !visit.stored && m_visitFilters.empty() && !visitFilter &&
      (visit.textNumbering == nullptr || visit.textNumbering == m_memoNumbering)) {
    SingleKeyHitPath(visit);
    return;
  }
  CountOther(visit);
}

// Checks in an order that matters: visits that aren't counted leave before memos are touched, and
// memos are renewed before any key is looked up in them.
void CCustomTableCounter::CountOther(const KeyVisit& visit) {
  if (m_singleKeyPlan && !visit.stored) {
    if ((!m_visitFilters.empty() || visitFilter) && !AcceptVisit(visit)) return;
    if (visit.textNumbering != nullptr && visit.textNumbering != m_memoNumbering) {
      ForgetNumberedMemos();
      m_memoNumbering = visit.textNumbering;
    }
    SingleKeyHitPath(visit);
    return;
  }
  const bool perVisitSide = m_mainPerVisit || (m_grouped && m_groupPerVisit);
  // A spider's visit has no place in a table with a per-visit side. Tables keyed by hits alone go
  // on and count its hits, leaving out just the visit columns.
  if (visit.spiderVisit && !m_spidersCount && perVisitSide) return;
  // A visit counted whole, once per visit, counts with its first copy only; a copy counted hit
  // by hit still gives the hits of its own day (HitPath).
  const bool wholeVisit = m_mainPerVisit && (!m_grouped || m_groupPerVisit);
  if (visit.stored && visit.continuation && wholeVisit) return;
  // Most tables test nothing per visit.
  if ((!m_visitFilters.empty() || visitFilter) && !AcceptVisit(visit)) return;
  if (visit.textNumbering != nullptr && visit.textNumbering != m_memoNumbering) {
    // Dropped once per change of numbering; recording the new one lets the next visits take the
    // short way in Count.
    ForgetNumberedMemos();
    m_memoNumbering = visit.textNumbering;
  }
  // A key kept by what it is made of counts the visit under its entry, as CountVisit would.
  if (m_visitSource != kVisitSourceNone && !visit.stored) {
    if (KeyEntry* entry = VisitMemoEntry(visit)) {
      // &m_noKey means the visit has no key and isn't counted. It still returns, since building
      // the key would give the same empty result; only a null entry goes on to that.
      if (entry != &m_noKey) CountVisitEntry(visit, *entry);
      return;
    }
  }
  const CItemKey* visitMain = nullptr;
  const CItemKey* visitGroup = nullptr;
  // An empty key on either per-visit side leaves the visit without a row, so it is dropped before
  // any hit is read.
  if (m_mainPerVisit) {
    m_keys.GetVisitKey(visit, m_table->MainData, m_visitMain, true);
    if (m_visitMain.IsEmpty()) return;
    visitMain = &m_visitMain;
  }
  if (m_grouped && m_groupPerVisit) {
    m_keys.GetVisitKey(visit, m_table->GroupData, m_visitGroup, false);
    if (m_visitGroup.IsEmpty()) return;
    visitGroup = &m_visitGroup;
  }
  if (!m_mainPerVisit && !m_grouped && !visit.stored && !m_keys.HasMultiKeys()) {
    SingleKeyHitPath(visit);
    return;
  }
  // One side still comes from the hits, so the loop over them is needed; a null key pointer tells
  // HitPath which side that is. With both sides per visit the visit is counted once, below.
  if (!m_mainPerVisit || (m_grouped && !m_groupPerVisit)) {
    HitPath(visit, visitMain, visitGroup);
    return;
  }
  ForEachValue(m_visitMain.View(), m_grouped ? m_visitGroup.View() : std::string_view(),
               [&](std::string_view m, std::string_view g) { CountVisit(visit, m, g); });
}

// Handles grouped, stored and multi-value tables. Each hit is counted in the row of its own day,
// and its key pair is collected; after the loop the visit columns go once to each different pair.
// Hits on /a, /b and /a add three hits but one visitor to each of the two pages.
void CCustomTableCounter::HitPath(const KeyVisit& visit, const CItemKey* visitMain,
                                  const CItemKey* visitGroup) {
  // A continuation copy's visit was counted with its first day's copy.
  const bool wantVisit = m_visitColumns && (!visit.spiderVisit || m_spidersCount) &&
                         !(visit.stored && visit.continuation);
  const bool mainBrowser = m_table->MainData == kDataBrowser && m_mainOneValue;
  const bool groupBrowser = m_table->GroupData == kDataBrowser && m_groupOneValue;
  // Members are used so that their memory is reused from visit to visit; they have to be emptied
  // before the first hit.
  m_visitPairs.clear();
  m_visitPairSet.clear();
  bool haveFirstMain = false;
  bool haveFirstGroup = false;
  bool timeKeysMade = false;
  const char* timeMainText = nullptr;  // the pooled visit keys of the time sides
  const char* timeGroupText = nullptr;
  // A table without per-hit settings or filters takes every hit.
  const bool testHits = m_hitSettings || !m_hitFilters.empty() || hitFilter;
  for (const KeyHit& hit : visit.hits) {
    if (testHits && !AcceptHit(hit)) continue;
    std::string_view mainKey;
    KeyEntry* mainEntry = nullptr;
    if (visitMain != nullptr) {
      mainKey = visitMain->View();
    } else if ((mainEntry = MemoEntry(true, hit, m_table->MainData, m_hitMain)) != nullptr) {
      // The &m_noKey answer is not tested by address in this loop, so it has to have size 0 for
      // the empty test below to drop the hit.
      mainKey = std::string_view(mainEntry->text, mainEntry->size);
    } else {
      m_keys.GetHitKey(true, hit, m_table->MainData, m_hitMain);
      mainKey = m_hitMain.View();
    }
    if (mainKey.empty()) continue;
    std::string_view groupKey;
    KeyEntry* groupEntry = nullptr;
    if (m_grouped) {
      if (visitGroup != nullptr) {
        groupKey = visitGroup->View();
      } else if ((groupEntry = MemoEntry(false, hit, m_table->GroupData, m_hitGroup)) != nullptr) {
        groupKey = std::string_view(groupEntry->text, groupEntry->size);
      } else {
        m_keys.GetHitKey(false, hit, m_table->GroupData, m_hitGroup);
        groupKey = m_hitGroup.View();
      }
      if (groupKey.empty()) continue;
    }
    // Later hits of a one-browser table are counted under the visit's first browser. The entry
    // belonged to the hit's own key and must be cleared with it, or FindItem would use the wrong
    // row.
    if (mainBrowser && haveFirstMain) {
      mainKey = m_firstMain;
      mainEntry = nullptr;
    }
    if (groupBrowser && haveFirstGroup) {
      groupKey = m_firstGroup;
      groupEntry = nullptr;
    }
    // A stored hit of another day is counted by that day's copy of the visit.
    // The pooled texts of a single-value item just counted spare the pair its lookups.
    Item counted;
    bool haveCounted = false;
    if (!hit.otherDay && !m_keys.HasMultiKeys()) {
      haveCounted = CountHit(hit, mainKey, groupKey, counted, mainEntry, groupEntry);
    } else if (!hit.otherDay) {
      ForEachValue(mainKey, groupKey, [&](std::string_view m, std::string_view g) {
        Item item;
        CountHit(hit, m, g, item);
      });
    }
    if (!wantVisit) continue;
    // Visit columns of a time side go to the visit's own period.
    if ((m_mainByTime || m_groupByTime) && !timeKeysMade) {
      // Made once per visit, at the first hit that needs them, as they follow the visit's start
      // and not the hit.
      if (m_mainByTime) {
        m_keys.GetVisitKey(visit, m_table->MainData, m_timeMain, true);
        if (!m_timeMain.IsEmpty()) timeMainText = InternKey(m_timeMain.View());
      }
      if (m_groupByTime) {
        m_keys.GetVisitKey(visit, m_table->GroupData, m_timeGroup, false);
        if (!m_timeGroup.IsEmpty()) timeGroupText = InternKey(m_timeGroup.View());
      }
      timeKeysMade = true;
    }
    const std::string_view visitMainKey = m_mainByTime ? m_timeMain.View() : mainKey;
    const std::string_view visitGroupKey = m_groupByTime ? m_timeGroup.View() : groupKey;
    if (visitMainKey.empty() || (m_grouped && visitGroupKey.empty())) continue;
    // The first counted hit fixes the key of a one-value side; the text is copied because the
    // scratch key changes with the next hit.
    if (m_mainOneValue && !haveFirstMain) {
      m_firstMain.assign(visitMainKey);
      haveFirstMain = true;
    }
    if (m_groupOneValue && !haveFirstGroup) {
      m_firstGroup.assign(visitGroupKey);
      haveFirstGroup = true;
    }
    // A null stands for "the visit's first value" on a one-value side. All hits then share the
    // same half of the pair and the visit is counted once for it.
    const char* pairMain = nullptr;
    if (!m_mainOneValue) {
      pairMain = m_mainByTime  ? timeMainText
                 : haveCounted ? counted.mainText
                               : InternKey(visitMainKey);
    }
    const char* pairGroup = nullptr;
    if (m_grouped && !m_groupOneValue) {
      pairGroup = m_groupByTime ? timeGroupText
                  : haveCounted ? counted.groupText
                                : InternKey(visitGroupKey);
    }
    // Comparing pointers is enough here, since equal texts were interned to one address.
    const KeyPair pair{pairMain, pairGroup};
    AddVisitPair(pair);
  }
  if (!wantVisit) return;
  // Runs after the loop because one row may be reached by many hits while the visit columns may be
  // added just once.
  for (const KeyPair& pair : m_visitPairs) {
    const std::string_view m =
        pair.first != nullptr ? std::string_view(pair.first) : std::string_view(m_firstMain);
    // Null has two meanings for the group half: no group at all, or the first value of a one-value
    // group. m_grouped is asked first to tell them apart.
    const std::string_view g = !m_grouped               ? std::string_view()
                               : pair.second != nullptr ? std::string_view(pair.second)
                                                        : std::string_view(m_firstGroup);
    ForEachValue(m, g,
                 [&](std::string_view mv, std::string_view gv) { CountVisit(visit, mv, gv); });
  }
  m_visitPairs.clear();
  m_visitPairSet.clear();
}

void CCustomTableCounter::SingleKeyHitPath(const KeyVisit& visit) {
  // The loop is made for each kind of key memo, with and without tests of the hits (most
  // tables test none): the tests left in it are those that differ from table to table.
  const bool testHits = m_hitSettings || !m_hitFilters.empty() || hitFilter;
  const int32_t source = m_memos[0].source;
  // The source picks the loop once per visit, so inside the loop the memo kind is a constant.
  // Status and unremembered keys share the last kind, where MemoSlot chooses.
  if (source == kSourceHour) {
    testHits ? SingleKeyHits<kMemoByHour, true>(visit) : SingleKeyHits<kMemoByHour, false>(visit);
  } else if (source >= 0 && source < kKeyTextCount) {
    testHits ? SingleKeyHits<kMemoByText, true>(visit) : SingleKeyHits<kMemoByText, false>(visit);
  } else if (source == kSourceAgentNames) {
    testHits ? SingleKeyHits<kMemoByAgent, true>(visit) : SingleKeyHits<kMemoByAgent, false>(visit);
  } else if (source == kSourceGeo) {
    testHits ? SingleKeyHits<kMemoByGeo, true>(visit) : SingleKeyHits<kMemoByGeo, false>(visit);
  } else {
    testHits ? SingleKeyHits<kMemoOther, true>(visit) : SingleKeyHits<kMemoOther, false>(visit);
  }
}

// The main hit loop for ungrouped, single-value tables on live visits. Neighbouring hits with the
// same key and day are gathered into a run and added at once. Rows are found through the entry,
// and the visit's distinct entries are collected for the visit columns at the end.
template <int32_t kMemoKind, bool kTestHits>
void CCustomTableCounter::SingleKeyHits(const KeyVisit& visit) {
  const bool wantVisit = m_visitColumns && (!visit.spiderVisit || m_spidersCount);
  const bool mainBrowser = m_mainBrowser;
  const bool mainByTime = m_mainByTime;
  const bool mainOneValue = m_mainOneValue;
  // A fresh number per visit. An entry stamped with it is already in m_visitEntries, which removes
  // duplicates without a set or any clearing of stamps.
  const uint64_t mark = ++m_visitSerial;
  m_visitEntries.clear();
  KeyEntry* firstEntry = nullptr;  // the visit key of a one-value table
  bool timeKeyMade = false;
  KeyEntry* timeEntry = nullptr;  // the visit key of a time table
  // Kept answers cover the table's own settings and filters. With an outside callback they would
  // skip it, so each hit then goes through AcceptHit.
  const bool keptAnswers = kTestHits && !hitFilter;
  // The slot of the hit before and its entry: a visit's hits mostly repeat the agent, host or
  // user they are keyed by.
  std::size_t lastSlot = 0;
  KeyEntry* lastEntry = nullptr;
  const KeyMemo& memo = m_memos[0];
  const int32_t textSource = kMemoKind == kMemoByText ? memo.source : 0;
  // Local copies of the remembered day, which spare a member read per hit; they are read back
  // after each ListOf call.
  int64_t dayFirst = m_lastDay;
  CAnalyzerStrList* dayList = m_lastDayList;
  const KeyHit* const hits = visit.hits.data();
  const std::size_t count = visit.hits.size();
  // The step is set in the body: at moves to next, one hit or a whole run further. Each continue
  // before that has to set at itself, or the loop would not end.
  for (std::size_t at = 0; at < count;) {
    const KeyHit& hit = hits[at];
    // The hits from at to next share the key and the day: counted as one run.
    std::size_t next = at + 1;
    if (kTestHits) {
      const int32_t kept = keptAnswers ? KeptHitAnswer(hit) : -1;
      // 0 rejects the hit, a negative value means no answer is kept and AcceptHit has to decide,
      // and a positive one accepts it.
      if (kept == 0 || (kept < 0 && !AcceptHit(hit))) {
        at = next;
        continue;
      }
    }
    // Slot 0 means "no number". It must not match the slot before or start a run, because two hits
    // without numbers can have different keys.
    std::size_t slot = 0;
    if constexpr (kMemoKind == kMemoByText) {
      slot = hit.textIds[textSource];
    } else if constexpr (kMemoKind == kMemoByAgent) {
      slot = AgentSlot(hit);
    } else if constexpr (kMemoKind == kMemoOther) {
      slot = MemoSlot(memo, hit);
    }
    KeyEntry* entry = nullptr;
    if (kMemoKind == kMemoByHour) {
      // The hour's key answers the hour's later hits.
      entry = memo.hourEntry != nullptr && InHour(hit.time, memo.hourStart)
                  ? memo.hourEntry
                  : MemoEntry(true, hit, m_table->MainData, m_hitMain);
    } else if (kMemoKind == kMemoByGeo) {
      // The key of the last host and address answers the hits that share both.
      entry = memo.geoEntry != nullptr && !hit.stored && hit.textIds[kTextHost] == memo.geoHost &&
                      hit.address == memo.geoAddress
                  ? memo.geoEntry
                  : MemoEntry(true, hit, m_table->MainData, m_hitMain);
    } else if (slot != 0 && slot == lastSlot) {
      entry = lastEntry;
    } else {
      // The memo's entry of a known slot; MemoEntry finds the slot again and makes what is
      // missing.
      const std::vector<KeyEntry*>& known = m_memos[0].entries;
      // A null here may mean a key not made yet or a number past the end; MemoEntry settles both.
      entry = slot != 0 && slot < known.size() ? known[slot] : nullptr;
      if (entry == nullptr) entry = MemoEntry(true, hit, m_table->MainData, m_hitMain);
      lastSlot = slot;
      lastEntry = entry;
    }
    // Noted before the key is built by hand. Only a remembered key tells which later hits share
    // it, so only that allows a run.
    const bool fromMemo = entry != nullptr;  // the key memo answered
    if (entry == nullptr) {
      // The way for hits that no memo can answer. An empty key leaves the hit out of the table.
      m_keys.GetHitKey(true, hit, m_table->MainData, m_hitMain);
      if (m_hitMain.IsEmpty()) {
        at = next;
        continue;
      }
      entry = &InternEntry(m_hitMain.View());
    } else if (entry == &m_noKey) {
      at = next;
      continue;
    }
    // One browser per visitor: the later hits count under the first one's.
    if (mainBrowser && firstEntry != nullptr) entry = firstEntry;
    // The list of the day of the hit before answers the hits of its day.
    CAnalyzerStrList* list = dayList;
    // One unsigned comparison tests both ends of the day. With dayFirst 86400, time 90000 gives
    // 3600 and stays; time 86399 gives -1, which becomes a huge number and looks up its list.
    if (hit.time == 0 || list == nullptr || static_cast<uint64_t>(hit.time - dayFirst) >= 86400) {
      list = ListOf(hit.time);
      dayFirst = m_lastDay;
      dayList = m_lastDayList;
    }
    // Without tests of the hits, the next hits of the key memo's key and of the day join the
    // run (a visit's hits mostly share their hour, host and agent).
    if (!kTestHits && fromMemo && hit.time != 0 && list != nullptr) {
      const auto sameDay = [&](const KeyHit& h) {
        return h.time != 0 && static_cast<uint64_t>(h.time - dayFirst) < 86400;
      };
      // Each kind compares just what its memo is kept by. The first difference ends the run, and
      // that hit starts the next turn of the outer loop.
      if constexpr (kMemoKind == kMemoByHour) {
        // An hour lies within its day.
        while (next < count && InHour(hits[next].time, memo.hourStart) && hits[next].time != 0) {
          ++next;
        }
      } else if constexpr (kMemoKind == kMemoByGeo) {
        while (next < count && !hits[next].stored &&
               hits[next].textIds[kTextHost] == memo.geoHost &&
               hits[next].address == memo.geoAddress && sameDay(hits[next])) {
          ++next;
        }
      } else if constexpr (kMemoKind == kMemoByText) {
        while (slot != 0 && next < count && hits[next].textIds[textSource] == slot &&
               sameDay(hits[next])) {
          ++next;
        }
      } else if constexpr (kMemoKind == kMemoByAgent) {
        while (slot != 0 && next < count && AgentSlot(hits[next]) == slot &&
               sameDay(hits[next])) {
          ++next;
        }
      } else {
        while (slot != 0 && next < count && MemoSlot(memo, hits[next]) == slot &&
               sameDay(hits[next])) {
          ++next;
        }
      }
    }
    // Without a list the hit adds nothing, yet its key is still collected below: the visit columns
    // go by the visit's first time, which may have a list.
    if (list != nullptr) {
      int64_t* values = ItemOf(*entry, *list);
      // A single hit is added directly, which spares RunColumns its sums and checks.
      if (next == at + 1) {
        HitColumns(hit, values, true);
      } else {
        RunColumns(hits + at, hits + next, values);
      }
    }
    at = next;
    if (!wantVisit) continue;
    // Visit columns of a time table go to the visit's own period.
    if (mainByTime) {
      if (!timeKeyMade) {
        timeEntry = VisitTimeEntry(visit);
        timeKeyMade = true;
      }
      // The visit's own period has no key, so no row takes its visit columns. The hit has been
      // counted already.
      if (timeEntry == nullptr) continue;
      entry = timeEntry;
    }
    // A one-value table remembers the first entry alone; the others stamp and collect each
    // different entry once.
    if (mainOneValue) {
      if (firstEntry == nullptr) firstEntry = entry;
    } else if (entry->visitMark != mark) {
      entry->visitMark = mark;
      m_visitEntries.push_back(entry);
    }
  }
  if (!wantVisit) return;
  if (mainOneValue) {
    if (firstEntry != nullptr) CountVisitEntry(visit, *firstEntry);
    return;
  }
  for (KeyEntry* entry : m_visitEntries) CountVisitEntry(visit, *entry);
}

// The visit key of a time table, from the visit's first time. The last hour's answer is kept when
// the key type follows the hour; visitHourKnown is separate because a null entry, meaning no key,
// is an answer worth keeping too.
CCustomTableCounter::KeyEntry* CCustomTableCounter::VisitTimeEntry(const KeyVisit& visit) {
  KeyMemo& memo = m_memos[0];
  if (m_mainVisitKeyByHour && memo.visitHourKnown && InHour(visit.firstTime, memo.visitHourStart)) {
    return memo.visitHourEntry;
  }
  m_keys.GetVisitKey(visit, m_table->MainData, m_timeMain, true);
  KeyEntry* entry = m_timeMain.IsEmpty() ? nullptr : &InternEntry(m_timeMain.View());
  if (m_mainVisitKeyByHour) {
    memo.visitHourStart = HourStart(visit.firstTime);
    memo.visitHourEntry = entry;
    memo.visitHourKnown = true;
  }
  return entry;
}

// Adds a run of hits to one row and must end with the same values as calling HitColumns for each.
// The common shapes are summed first and written once; other shapes go hit by hit.
void CCustomTableCounter::RunColumns(const KeyHit* begin, const KeyHit* end, int64_t* values) {
  if (m_hitShape == kShapeNone) return;
  if (m_hitShape == kShapeOther) {
    for (const KeyHit* hit = begin; hit != end; ++hit) HitColumns(*hit, values, true);
    return;
  }
  int64_t pages = 0;
  int64_t bytes = 0;
  bool summed = true;  // no byte count is negative and their sum fits
  for (const KeyHit* hit = begin; hit != end; ++hit) {
    pages += hit->fileKind == 1 && (!hit->spider || m_spidersCount) ? 1 : 0;
    // The builtin reports overflow as true. A negative count also clears the flag, because the
    // order then matters: from five below the largest value, +10 and -3 in turn end three below
    // it, but their sum of 7 ends at the largest.
    if (hit->bytes < 0 || __builtin_add_overflow(bytes, hit->bytes, &bytes)) summed = false;
  }
  const bool withBytes = m_hitShape == kShapeBandwidth || m_hitShape == kShapeHitsBandwidth ||
                         m_hitShape == kShapeHitsPageViewsBandwidth;
  if (withBytes && !summed) {
    // Held at the largest value hit by hit, as HitColumns holds it.
    for (const KeyHit* hit = begin; hit != end; ++hit) HitColumns(*hit, values, true);
    return;
  }
  // Without negative counts, holding the sum at the largest value once holds it as hit by
  // hit.
  if (m_hitShape != kShapeBandwidth) values[m_hitsIndex] += end - begin;
  // The two shapes without page views have no valid page view index, so the sum made above is
  // dropped for them.
  if (m_hitShape == kShapeHitsPageViews || m_hitShape == kShapeHitsPageViewsBandwidth) {
    values[m_pageViewsIndex] += pages;
  }
  if (withBytes) values[m_bandwidthIndex] = AddSaturated(values[m_bandwidthIndex], bytes);
}

// Counts the visit under an entry already known, without interning its text again. Only for
// ungrouped tables, as no group row is touched.
void CCustomTableCounter::CountVisitEntry(const KeyVisit& visit, KeyEntry& entry) {
  if (!entry.plain) {
    // A key with a zero byte inside is cut at that byte, just as HitPath reads its pooled pair
    // texts. The shorter text is another key with its own entry, so it takes the longer way
    // through CountVisit.
    CountVisit(visit, std::string_view(entry.text), std::string_view());
    return;
  }
  CAnalyzerStrList* list = ListOf(visit.firstTime);
  if (list == nullptr) return;
  int64_t* values = ItemOf(entry, *list);
  VisitColumns(visit, std::string_view(entry.text, entry.size), values, true);
}

// Adds a pair unless the visit already has it, keeping the order in which pairs were first seen.
void CCustomTableCounter::AddVisitPair(const KeyPair& pair) {
  // A short list is searched; a long one gets a hash set beside it.
  constexpr std::size_t kShortList = 16;
  // Neighbouring hits often repeat a pair, so the last one is tried before any search.
  if (!m_visitPairs.empty() && m_visitPairs.back() == pair) return;
  if (m_visitPairs.size() < kShortList) {
    if (std::find(m_visitPairs.begin(), m_visitPairs.end(), pair) == m_visitPairs.end()) {
      m_visitPairs.push_back(pair);
    }
    return;
  }
  // The set is filled when the list already holds 16 pairs and another comes that differs from the
  // last. From then on the set answers what is known, and a new pair goes into both; HitPath
  // empties both for the next visit.
  if (m_visitPairSet.empty()) m_visitPairSet.insert(m_visitPairs.begin(), m_visitPairs.end());
  if (m_visitPairSet.insert(pair).second) m_visitPairs.push_back(pair);
}

void CCustomTableCounter::ClearTotalList() {
  // Read before the list is destroyed, as the flag goes with it and the new list has to work the
  // same way.
  const bool cache = m_items.cacheLookups;
  std::destroy_at(&m_items);
  std::construct_at(&m_items, cache);
}

// Writes each row's share of the visitors in hundredths of a percent: 25 of 200 visitors give 25 *
// 10000 / 200 = 1250, or 12.50%. The total is the given number or, when that is null, the sum over
// the list's top rows. Run it after counting, since later visits don't update the shares.
void CCustomTableCounter::ComputeVisitorShares(CAnalyzerStrList& list, const int64_t* given) const {
  if (!m_layout[kSlotPercentOfVisitors].present) return;
  // Only the share column is tested for presence, so a layout that has it must have the visitors
  // column as well.
  const int32_t visitors = m_layout[kSlotVisitors].index;
  const int32_t share = m_layout[kSlotPercentOfVisitors].index;
  // Any node kind of the lists (loaded lists hold daily nodes too).
  auto values = [](CAnalyzerStrNode* node, bool) {
    return dynamic_cast<CCustomDataNode*>(node)->values;
  };
  int64_t total = 0;
  for (CAnalyzerStrNode* node = list.Head(); node != nullptr && given == nullptr;
       node = node->next) {
    total = AddSaturated(total, values(node, m_grouped)[visitors]);
  }
  if (given != nullptr) total = *given;
  for (CAnalyzerStrNode* node = list.Head(); node != nullptr; node = node->next) {
    int64_t* v = values(node, m_grouped);
    v[share] = DivRound64(v[visitors] * 10000, total);
    if (!m_grouped) continue;
    auto* grouped = static_cast<CCustomTableGroupedNode*>(node);
    for (CAnalyzerStrNode* child = grouped->children.Head(); child != nullptr;
         child = child->next) {
      int64_t* c = static_cast<CCustomTableNode*>(child)->values;
      // A child's share is measured against its group and not the whole list: 10 of a group's 40
      // visitors give 2500, or 25%.
      c[share] = DivRound64(c[visitors] * 10000, v[visitors]);
    }
  }
}

}  // namespace qvx
