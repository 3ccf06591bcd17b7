// CFilter: one include or exclude filter of a profile or a report table, a single test of one
// property against a mask or a group of such tests, stored in INI sections. Not thread-safe:
// a filter (with its match caches) is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/filters/FilterContext.h"
#include "records/StoredRecords.h"

namespace qvx {

class CDomains;
class CIniFile;
struct HitRecord;
struct PackedHit;
struct VisitRecord;

// Property a filter tests (stored under "Filter"). Hit-level types are tested against hits,
// visitor-level types (8-11, 18, 23, 24) against finished visits.
enum FILTER_TYPE : int32_t {
  kFilterHost = 0,
  kFilterFile = 1,
  kFilterReferrer = 2,
  kFilterStatusCode = 3,
  kFilterOs = 4,
  kFilterBrowser = 5,
  kFilterDayOfWeek = 6,
  kFilterHourOfDay = 7,
  kFilterVisitorFile = 8,
  kFilterVisitorReferrer = 9,
  kFilterVisitorEntryPage = 10,
  kFilterVisitorExitPage = 11,
  kFilterVirtualDomain = 12,
  kFilterMethod = 13,
  kFilterAuthenticatedUser = 14,
  kFilterSpider = 15,
  kFilterQuery = 16,
  kFilterCountry = 17,
  kFilterVisitorSearchEngine = 18,
  kFilterState = 19,
  kFilterCity = 20,
  kFilterOrganization = 21,
  kFilterUserAgent = 22,
  kFilterVisitorSearchEngineName = 23,
  kFilterVisitorSearchPhrase = 24,
  kFilterDeviceType = 25,
  kFilterPort = 26,
  kFilterTimeTaken = 27,
  kFilterServer = 28,
};

inline constexpr int32_t kFilterTypeCount = 29;

// Criteria modes (stored under "FilterCriteria").
inline constexpr int32_t kFilterSingle = 0;      // one test with a mask
inline constexpr int32_t kFilterHitGroup = 1;    // all enabled criteria hold on one hit
inline constexpr int32_t kFilterVisitGroup = 2;  // all enabled criteria hold on one visit

// The weekday names Day of week masks hold, Sunday first: English in every locale, so a filter
// made on one desktop matches the same days on another.
inline constexpr std::array<const char*, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool IsVisitorLevelFilterType(int32_t fieldType);
bool IsHitLevelFilterType(int32_t fieldType);

// The domain knowledge a Country mask's normalisation needs (the program options supply it
// from Domains.cfg). Both take and give lower-case codes.
struct CountryCodeLookup {
  std::function<bool(std::string_view code)> isCountryCode;
  // The primary code of an alias; any other code unchanged.
  std::function<std::string(std::string_view code)> primaryCode;
};

// The lookup over the program's domain table; domains must outlive the lookup's use.
CountryCodeLookup CountryCodesOf(const CDomains& domains);

class CFilter {
 public:
  // Empty mask and name, type 0, include, single, enabled, case-insensitive, no criteria.
  CFilter();
  // Copies the stored fields and criteria (as Assign); match caches start cleared.
  CFilter(const CFilter& other);
  CFilter& operator=(const CFilter& other);
  CFilter(CFilter&&) noexcept = default;
  CFilter& operator=(CFilter&&) noexcept = default;
  ~CFilter() = default;

  // Writes the filter into one section; each key is prefix + base key + suffix. Without
  // writeAll, a group writes only its enabled criteria (numbered without gaps) and no count.
  void Save(CIniFile& ini, std::string_view section, std::string_view suffix,
            std::string_view prefix, bool writeAll) const;
  // Reads a filter written by Save; missing keys take their defaults, criteria that break the
  // group rules are dropped, and a Country mask is normalised with countryCodes (left as read
  // when countryCodes is null). Never fails.
  void Load(const CIniFile& ini, std::string_view section, std::string_view suffix,
            std::string_view prefix, const CountryCodeLookup* countryCodes);
  // Copies the stored fields and criteria; the target's match caches stay as they are.
  void Assign(const CFilter& other);
  // Clears the match caches of this filter and of all its criteria.
  void ResetMatchCache();
  // Keeps only known country codes of a single Country filter's mask, each once, primary codes
  // in upper case; "%Empty%" stays. Does nothing for other filters or a null lookup.
  void ExpandCountryCodes(const CountryCodeLookup* countryCodes);
  // Display text, e.g. "Include - File: *.htm" or "Visitors by Entry Page: / AND ...".
  std::string GetDescription(bool withKind) const;

  // Whether the filter (a single test or a group of its level) matches; include or exclude is
  // the caller's decision. The hit matchers renew this filter's match caches, so one filter is
  // matched by one thread at a time. Filters of the other level never match. exactValue (stored
  // data) tests the mask as one value instead of a list.
  bool MatchHit(const HitRecord& hit, const FilterMatchContext& context);
  bool MatchPackedHit(const PackedHit& hit, const FilterMatchContext& context);
  bool MatchStoredHit(const StoredVisitorInfo& visitor, const StoredHitRecord& hit,
                      const FilterMatchContext& context, bool exactValue) const;
  bool MatchVisit(const VisitRecord& visit, const FilterMatchContext& context) const;
  bool MatchStoredVisit(const StoredVisitRecord& visit, StoredHitList hits,
                        const FilterMatchContext& context, bool exactValue) const;

  // Stored fields, named after their INI keys.
  int32_t Filter = kFilterHost;  // FILTER_TYPE
  int32_t FilterType = 0;        // 0 include, any other value exclude
  int32_t FilterCriteria = kFilterSingle;
  std::string Mask;
  std::string FilterName;  // display name of a group
  bool Enabled = true;
  bool CaseSensitive = false;
  bool IncludeQuery = false;
  bool IncludeVersion = false;
  int32_t SearchResultType = 0;   // field type 18: 0 all, 1 organic, 2 paid
  std::vector<CFilter> Criteria;  // the single tests of a group

  // Match caches: never saved, copied or compared; they make matching consecutive hits with
  // the same user agent or address cheap.
  std::string cachedAgent;
  const char* cachedBrowser = nullptr;  // point into the options' agent tables, not owned
  const char* cachedOs = nullptr;
  const char* cachedDevice = nullptr;
  const char* cachedSpider = nullptr;
  std::string cachedCountry;  // upper case, an alias replaced by its primary code
  std::string cachedRegion;
  std::string cachedCity;
  std::string cachedOrganization;
  uint32_t cachedAddress = 0;  // 0 = none
};

// Display name of a field type: the long name of a visitor-level type ("Visitors by File")
// when longName is set, else its short name; empty outside 0 to 28.
std::string GetFilterTypeName(int32_t fieldType, bool longName);

}  // namespace qvx
