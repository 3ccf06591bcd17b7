// CCustomTableCounter: the working state of one custom report table and the counting of finished
// visits into its per-day item lists: the configuration flags drawn from the definition, the
// profile and the options, the table's own hit and visit acceptance, and the column accounting
// of hits and visits under their item keys. A table processor owns one and drives it from one
// thread; nothing in it is shared or locked.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/lists/AnalyzerStrList.h"
#include "foundation/lists/CustomTableNode.h"
#include "foundation/lists/StrListMap.h"
#include "profile/filters/Filter.h"
#include "profile/filters/FilterContext.h"
#include "tableengine/ItemKeyBuilder.h"
#include "tableengine/TextSlots.h"
#include "tableengine/ValueLayout.h"

namespace qvx {

class CAnalyzerMemoryManager;
class CCustomReportTable;
class COptions;
class CProfile;
struct PackedHit;
struct VisitRecord;

class CCustomTableCounter {
 public:
  // pool: where item nodes and key texts live (must outlive the counter). reportMode: items are
  // counted into one whole-period list instead of per-day lists.
  CCustomTableCounter(COptions& options, CAnalyzerMemoryManager& pool, bool reportMode);
  ~CCustomTableCounter();
  CCustomTableCounter(const CCustomTableCounter&) = delete;
  CCustomTableCounter& operator=(const CCustomTableCounter&) = delete;

  // Draws the working state from the definition (must outlive the counter), the profile (may be
  // null) and the options: column layout, per-visit, time and multi-value flags, last-hit memos,
  // spider counting, tracked-files-only. item: the tracked file or goal of a table per file or
  // per goal.
  void Configure(const CCustomReportTable& table, const CProfile* profile, std::string item);

  // Tests besides the table's own filters (which are matched on the record a hit or visit comes
  // from: KeyHit::packed or storedHit, KeyVisit::live or storedVisit); unset hooks accept
  // everything. hitFilter sees hits of accepted visits, visitFilter the visit before any key
  // is taken.
  std::function<bool(const KeyHit& hit)> hitFilter;
  std::function<bool(const KeyVisit& visit)> visitFilter;
  // Whether the visit reached the named enabled goal ("" for any); the profile's goals by
  // default (never without a profile).
  std::function<bool(const KeyVisit& visit, std::string_view goal)> goalReached;

  // Counts a finished visit. Throws std::bad_alloc when the pool cannot grow.
  void ProcessVisit(const VisitRecord& visit);
  // Counts a visit read back from stored raw data (visit.stored set). A continuation copy (the
  // copy of a visit made for a later day) adds no visit columns, and its hits of other days no
  // hit columns, though both still give keys: a table counted from stored visits equals the one
  // counted live. Tables that count a visit whole, once per visit, ignore continuation copies.
  void ProcessStoredVisit(const KeyVisit& visit);
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits);
  // Counts a visit whose key values were made once for several tables (KeyVisitOf of a live or
  // a stored visit).
  void ProcessKeyVisit(const KeyVisit& visit) {
    if (visit.stored) {
      ProcessStoredVisit(visit);
    } else {
      Count(visit);
    }
  }

  // Acceptance of one hit by the table's kind (per tracked file), its own analysis settings, its
  // hit-level filters and hitFilter; of a visit by its visit-level and first-hit filters and
  // visitFilter.
  bool AcceptHit(const KeyHit& hit) const;
  // AcceptHit's answer for a live hit from the table's own settings and the answers its hit
  // filters gave for the same agent, file or status: 1 accepted, 0 not, -1 not known (ask
  // AcceptHit). Without hitFilter only.
  int32_t KeptHitAnswer(const KeyHit& hit) const {
    if (m_hitSettings) {
      if (m_perTrackedFile) return -1;
      if (m_excludeFailed && hit.status > 399) return 0;
      if (m_excludeSpiders && hit.spider) return 0;
    }
    if (m_hitFilters.empty()) return 1;
    if (m_agentFiltersOnly) {
      const std::size_t slot = std::size_t{hit.textIds[kTextAgent]} * 4 + (hit.spider ? 2 : 0) +
                               (hit.robotByTracking ? 1 : 0);
      return hit.textIds[kTextAgent] != 0 && slot < m_agentAnswers.size() ? m_agentAnswers[slot]
                                                                          : -1;
    }
    if (m_fileFiltersOnly) {
      const uint32_t number = hit.textIds[kTextPath];
      if (number == 0 || number >= m_fileAnswersByNumber.size()) return -1;
      const FileAnswer& kept = m_fileAnswersByNumber[number];
      return kept.known && kept.fileKind == hit.fileKind ? (kept.answer ? 1 : 0) : -1;
    }
    if (m_statusFiltersOnly && hit.status >= 0 &&
        hit.status < static_cast<int32_t>(m_statusAnswers.size())) {
      return m_statusAnswers[static_cast<std::size_t>(hit.status)];
    }
    return -1;
  }
  bool AcceptVisit(const KeyVisit& visit) const;
  // Exactly one hit with a status below 400 that is a page view.
  static bool IsBounceVisit(const KeyVisit& visit);
  // Whether the visit counts as a conversion for the key (see the source).
  bool IsConversionVisit(const KeyVisit& visit, std::string_view key) const;

  // Fills % of Total Visitors of every item of the list: its Visitors as a share of the
  // list's total (of its grouped item's Visitors for the rows inside a grouped item), in
  // hundredths of a percent; 0 for a zero total. total, when given, is the Visitors of all rows
  // of which the list holds some.
  void ComputeVisitorShares(CAnalyzerStrList& list, const int64_t* total = nullptr) const;
  // Empties the whole-period list (its nodes' pool memory is not given back).
  void ClearTotalList();

  // The hit texts (bits by KeyText, and kVisitReferrerText) under whose group numbers this
  // table keeps the keys it made from them; 0 when it keeps none.
  uint32_t NumberedTexts() const { return m_numberedTexts; }

  const ValueLayout& GetLayout() const { return m_layout; }
  CItemKeyBuilder& Keys() { return m_keys; }
  // The per-day lists, keyed by the day's first second.
  const CStrListMap& GetDayLists() const { return m_dayItems; }
  // The whole-period list (report mode).
  const CAnalyzerStrList& GetTotalList() const { return m_items; }
  // The same lists for loading stored days into them and preparing them for output.
  CAnalyzerStrList& TotalList() { return m_items; }
  CStrListMap& DayLists() { return m_dayItems; }
  CAnalyzerMemoryManager& Pool() { return m_pool; }
  // The pooled copy of a key text; equal texts give the same pointer.
  const char* InternKey(std::string_view text);
  std::size_t GetKeyTextCount() const { return m_keyTexts.size(); }

  bool IsGrouped() const { return m_grouped; }
  bool IsMainPerVisit() const { return m_mainPerVisit; }
  bool IsGroupPerVisit() const { return m_groupPerVisit; }
  bool IsMainByTime() const { return m_mainByTime; }
  bool IsGroupByTime() const { return m_groupByTime; }
  bool HasMultiKeys() const { return m_keys.HasMultiKeys(); }
  bool SpidersCount() const { return m_spidersCount; }
  bool IsTrackedFilesOnly() const { return m_trackedFilesOnly; }
  bool HasDerived() const { return m_hasDerived; }
  bool HasVisitorShare() const { return m_hasVisitorShare; }
  bool OuterLastHit() const { return m_outerLastHit; }
  bool InnerLastHit() const { return m_innerLastHit; }

 private:
  struct Item {
    CCustomDataNode* counted = nullptr;  // the main item (child of a grouped item)
    CCustomDataNode* top = nullptr;      // the grouped item; null when ungrouped
    const char* mainText = nullptr;      // the pooled key texts
    const char* groupText = nullptr;
  };
  using KeyPair = std::pair<const char*, const char*>;
  struct PairHash {
    std::size_t operator()(const KeyPair& p) const noexcept {
      return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
    }
  };

  struct KeyEntry;
  // The list of the time's day (time 0: the whole-period list in report mode, null otherwise);
  // the day last asked for answers without a lookup.
  CAnalyzerStrList* ListOf(int32_t time) {
    if (time != 0 && m_lastDayList != nullptr && time >= m_lastDay &&
        static_cast<int64_t>(time) - m_lastDay < 86400) {
      return m_lastDayList;
    }
    return LookUpList(time);
  }
  CAnalyzerStrList* LookUpList(int32_t time);
  // The entries, when given, are those of the keys (saving their lookups).
  bool FindItem(int32_t time, std::string_view mainKey, std::string_view groupKey, Item& item,
                KeyEntry* mainEntry = nullptr, KeyEntry* groupEntry = nullptr);
  void Count(const KeyVisit& visit);
  // Count's work for every table and visit but a live one of a single-key table without visit
  // tests (and the first visit of a new text numbering).
  [[gnu::noinline]] void CountOther(const KeyVisit& visit);
  // Counts the hit under the keys; false when they give no item.
  bool CountHit(const KeyHit& hit, std::string_view mainKey, std::string_view groupKey, Item& item,
                KeyEntry* mainEntry = nullptr, KeyEntry* groupEntry = nullptr);
  void CountVisit(const KeyVisit& visit, std::string_view mainKey, std::string_view groupKey);
  // Adds the hit's columns (inlined into the hit loops: it runs for every table and hit).
  [[gnu::always_inline]] inline void HitColumns(const KeyHit& hit, int64_t* values, bool counted);
  // The same for a run of hits counted under one item: the usual column sets summed first.
  void RunColumns(const KeyHit* begin, const KeyHit* end, int64_t* values);
  void VisitColumns(const KeyVisit& visit, std::string_view mainKey, int64_t* values, bool top);
  void HitPath(const KeyVisit& visit, const CItemKey* visitMain, const CItemKey* visitGroup);
  // The same for a live visit of an ungrouped table whose key is a single value made per hit:
  // items found through the key entries, the visit's items marked on their entries.
  void SingleKeyHitPath(const KeyVisit& visit);
  // Its loop for one kind of key memo, the hits tested or not.
  enum MemoKind : int32_t { kMemoByHour, kMemoByText, kMemoByAgent, kMemoByGeo, kMemoOther };
  template <int32_t kMemoKind, bool kTestHits>
  void SingleKeyHits(const KeyVisit& visit);
  int64_t CountryValue(const KeyHit& hit);
  bool MatchHit(CFilter& filter, const KeyHit& hit) const;
  // The table's hit-level filters alone.
  bool MatchHitFilters(const KeyHit& hit) const;
  // Calls f(main value, group value) for every combination of the keys' values.
  template <typename F>
  void ForEachValue(std::string_view mainKey, std::string_view groupKey, F&& f);

  COptions& m_options;
  CAnalyzerMemoryManager& m_pool;
  const bool m_reportMode;
  const CCustomReportTable* m_table = nullptr;
  const CProfile* m_profile = nullptr;
  std::string m_item;
  CItemKeyBuilder m_keys;
  ValueLayout m_layout{};
  int32_t m_valueCount = 0;
  uint32_t m_hitColumns = 0;  // the columns a hit adds to (bits by slot); 0: none
  // The usual sets of those columns, with the places of their values.
  enum HitShape : int32_t {
    kShapeNone,
    kShapeHits,
    kShapeBandwidth,
    kShapeHitsBandwidth,
    kShapeHitsPageViews,
    kShapeHitsPageViewsBandwidth,
    kShapeOther
  };
  HitShape m_hitShape = kShapeNone;
  int32_t m_hitsIndex = 0;
  int32_t m_pageViewsIndex = 0;
  int32_t m_bandwidthIndex = 0;

  CAnalyzerStrList m_items;
  CStrListMap m_dayItems;
  // Each key text once (pooled), with the top-level node it was last counted under and that
  // node's list, so a key met again on the same day skips the list's lookup.
  struct KeyEntry {
    const char* text = nullptr;
    uint32_t size = 0;
    bool plain = true;  // no NUL byte inside the text (the lists compare texts up to one)
    const CAnalyzerStrList* list = nullptr;
    CAnalyzerStrNode* node = nullptr;
    int64_t* values = nullptr;  // the node's values (ungrouped tables)
    uint64_t visitMark = 0;     // the serial of the visit last counted under the key
  };
  KeyEntry& InternEntry(std::string_view text);
  // The values of the ungrouped item of the entry in the list (made on first use).
  int64_t* ItemOf(KeyEntry& entry, CAnalyzerStrList& list) {
    if (entry.list == &list) return entry.values;
    return NewItemOf(entry, list);
  }
  int64_t* NewItemOf(KeyEntry& entry, CAnalyzerStrList& list);
  // The entry of the main visit key of a time table (null: none), kept for the visits that
  // begin in the same hour.
  KeyEntry* VisitTimeEntry(const KeyVisit& visit);
  // Counts the visit under the key of the entry, as CountVisit does with its text.
  void CountVisitEntry(const KeyVisit& visit, KeyEntry& entry);
  void AddVisitPair(const KeyPair& pair);
  // The key texts: entries in a deque (stable addresses) and an index of them by text; the
  // entry of the last lookup answers a repeated key without hashing.
  std::deque<KeyEntry> m_keyTexts;
  CTextSlots<KeyEntry*> m_keyIndex;
  KeyEntry* m_lastEntry = nullptr;
  uint32_t m_lastEntrySize = 0;
  // A side's hit keys kept by what alone they are made of: the group's number of one hit text
  // (with the spider flags for the agent's names), the status code, or the hour. The entry of
  // the key, m_noKey for an empty one.
  enum KeySource : int32_t {
    kSourceNone = -1,  // 0 .. kKeyTextCount - 1: that KeyText
    kSourceAgentNames = kKeyTextCount,
    kSourceStatus,
    kSourceHour,
    kSourceGeo,  // the host's number and the address: the last pair met is kept, and the
                 // pairs met before in a cache of kGeoSlots
  };
  static constexpr std::size_t kGeoSlots = std::size_t{1} << 12;
  // A geolocation key in the cache: its pair (host number in the high half; 0: empty).
  struct GeoSlot {
    uint64_t pair = 0;
    KeyEntry* entry = nullptr;
  };
  struct KeyMemo {
    int32_t source = kSourceNone;
    std::vector<KeyEntry*> entries;  // by number (null: not made yet)
    int64_t hourStart = 0;           // the first second of the hour of hourEntry
    KeyEntry* hourEntry = nullptr;
    // The visit key of a time side made from the visit's first time (IsVisitKeyByHour): the
    // hour it answers (its first second) and its entry (null: no key).
    bool visitHourKnown = false;
    int64_t visitHourStart = 0;
    KeyEntry* visitHourEntry = nullptr;
    uint32_t geoHost = 0;
    uint32_t geoAddress = 0;
    KeyEntry* geoEntry = nullptr;
    // The geolocation keys by host number and address, each pair in one slot (a later pair
    // of the slot takes it over): a visitor's later visits mostly find theirs without a
    // lookup, and the cache stays small however many visitors come.
    std::vector<GeoSlot> geoSlots;
  };
  static int32_t KeySourceOf(uint64_t dataType, bool statusAlone);
  // The first second of the hour of the time.
  static int64_t HourStart(int64_t time) {
    return (time >= 0 ? time / 3600 : -((-time + 3599) / 3600)) * 3600;
  }
  // Whether the time lies in the hour that begins at hourStart.
  static bool InHour(int32_t time, int64_t hourStart) {
    return static_cast<uint64_t>(int64_t{time} - hourStart) < 3600;
  }
  // The entry of the side's hit key kept in its memo (made on first use); null when the memo
  // does not answer the hit.
  KeyEntry* MemoEntry(bool main, const KeyHit& hit, uint64_t dataType, CItemKey& scratch) {
    // A key already made answers here; MakeMemoEntry makes it on first use.
    const KeyMemo& memo = m_memos[main ? 0 : 1];
    std::size_t slot = 0;
    if (memo.source >= 0 && memo.source < kKeyTextCount) {
      slot = hit.textIds[memo.source];
    } else if (memo.source == kSourceAgentNames) {
      slot = AgentSlot(hit);
    } else if (memo.source == kSourceStatus && hit.status > 0 && hit.status < 1000) {
      slot = static_cast<std::size_t>(hit.status);
    } else if (memo.source == kSourceHour && memo.hourEntry != nullptr) {
      if (InHour(hit.time, memo.hourStart)) return memo.hourEntry;
    } else if (memo.source == kSourceGeo && memo.geoEntry != nullptr && !hit.stored &&
               hit.textIds[kTextHost] == memo.geoHost && hit.address == memo.geoAddress) {
      return memo.geoEntry;
    }
    if (slot != 0 && slot < memo.entries.size() && memo.entries[slot] != nullptr) {
      return memo.entries[slot];
    }
    return MakeMemoEntry(main, hit, dataType, scratch);
  }
  KeyEntry* MakeMemoEntry(bool main, const KeyHit& hit, uint64_t dataType, CItemKey& scratch);
  // The slot of a live hit's agent names in a memo of them (its agent's number and the two
  // spider flags); 0 when the agent is not numbered.
  static std::size_t AgentSlot(const KeyHit& hit) {
    const std::size_t slot = std::size_t{hit.textIds[kTextAgent]} * 4 + (hit.spider ? 2 : 0) +
                             (hit.robotByTracking ? 1 : 0);
    return slot < 4 ? 0 : slot;
  }
  // The slot of the hit's key in the memo of a numbered text, the agent's names or the status;
  // 0 when the memo does not keep it by slot. Hits of one slot have one key.
  static std::size_t MemoSlot(const KeyMemo& memo, const KeyHit& hit) {
    if (memo.source >= 0 && memo.source < kKeyTextCount) return hit.textIds[memo.source];
    if (memo.source == kSourceAgentNames) return AgentSlot(hit);
    if (memo.source == kSourceStatus && hit.status > 0 && hit.status < 1000) {
      return static_cast<std::size_t>(hit.status);
    }
    return 0;
  }
  KeyMemo m_memos[2];  // main, group
  // An ungrouped single-value table keyed per visit keeps its keys by what alone they are
  // made of: the visit referrer's number, the entry or exit page's number, or the count of
  // page views. The entries by that number (null: not made yet; m_noKey: no key).
  enum VisitSource : int32_t {
    kVisitSourceNone,
    kVisitSourceReferrer,
    kVisitSourceEntryPage,
    kVisitSourceExitPage,
    kVisitSourcePageCount,
  };
  static int32_t VisitSourceOf(uint64_t dataType);
  // The entry of the live visit's key (made on first use); null when the memo does not
  // answer the visit.
  KeyEntry* VisitMemoEntry(const KeyVisit& visit);
  int32_t m_visitSource = kVisitSourceNone;
  std::vector<KeyEntry*> m_visitMemo;
  KeyEntry m_noKey;
  const void* m_memoNumbering = nullptr;  // whose text numbers the memos hold
  uint32_t m_numberedTexts = 0;
  void ForgetNumberedMemos();
  // The distinct (main, group) pairs of the visit being counted, in first-seen order.
  std::vector<KeyPair> m_visitPairs;
  std::unordered_set<KeyPair, PairHash> m_visitPairSet;  // beside it once a visit has many
  // The same for the single-key path: the entries in first-seen order, marked with the serial.
  std::vector<KeyEntry*> m_visitEntries;
  uint64_t m_visitSerial = 0;
  // The list of the day last asked for.
  int32_t m_lastDay = 0;
  CAnalyzerStrList* m_lastDayList = nullptr;
  // The indexes of the filters tested per hit, and of those tested per visit or first hit.
  std::vector<int32_t> m_hitFilters;
  std::vector<int32_t> m_visitFilters;
  bool m_hitSettings = false;  // per-file test or own analysis settings apply per hit
  bool m_perTrackedFile = false;
  bool m_excludeFailed = false;   // own settings: failed requests are left out
  bool m_excludeSpiders = false;  // own settings: spiders' requests are left out
  // The hit filters test only the file (without its query): their answer is kept per file
  // text and file kind, for at most kMaxFileAnswers texts.
  bool FileFilterAnswer(const KeyHit& hit) const;
  struct FileAnswer {
    int32_t fileKind = 0;
    bool answer = false;
    bool known = false;  // (by number) the answer is there
  };
  static constexpr std::size_t kMaxFileAnswers = std::size_t{1} << 18;
  bool m_fileFiltersOnly = false;
  mutable CTextSlots<FileAnswer> m_fileAnswers;
  // The same answers by the group's number of the file text.
  mutable std::vector<FileAnswer> m_fileAnswersByNumber;
  // The hit filters test only the status code: their answer is kept per code.
  bool m_statusFiltersOnly = false;
  mutable std::array<int8_t, 1000> m_statusAnswers{};
  // The hit filters test only the agent's names: their answer is kept per shared agent memo.
  bool m_agentFiltersOnly = false;
  mutable uint64_t m_filterSerial = 0;
  mutable bool m_filterSpider = false;
  mutable bool m_filterPrefetch = false;
  mutable bool m_filterAnswer = false;
  // The same answers by the group's number of the agent text and the two flags (-1: not known).
  mutable std::vector<int8_t> m_agentAnswers;

  bool m_grouped = false;
  bool m_mainPerVisit = false;
  bool m_groupPerVisit = false;
  bool m_mainByTime = false;
  bool m_groupByTime = false;
  bool m_spidersCount = false;
  bool m_trackedFilesOnly = false;
  bool m_hasDerived = false;
  bool m_hasVisitorShare = false;
  bool m_outerLastHit = false;
  bool m_innerLastHit = false;
  bool m_mainOneValue = false;
  bool m_mainVisitKeyByHour = false;  // the main visit key follows the first time's hour
  bool m_mainBrowser = false;    // one browser per visitor as the main key
  bool m_singleKeyPlan = false;  // ungrouped, keyed per hit by a single value
  bool m_groupOneValue = false;
  bool m_visitColumns = false;

  CItemKey m_visitMain;
  CItemKey m_visitGroup;
  CItemKey m_hitMain;
  CItemKey m_hitGroup;
  CItemKey m_timeMain;
  CItemKey m_timeGroup;
  std::string m_firstMain;
  std::string m_firstGroup;
  std::vector<KeyHit> m_hits;
  // The table's filters (own copies: matching renews their caches) and what they consult.
  mutable std::vector<CFilter> m_filters;
  FilterMatchContext m_filterContext;
  StoredVisitorInfo m_storedVisitor;
};

}  // namespace qvx
