// The profile's decisions during an analysis: ignore lists, include and exclude filters of hits
// and visits, tracked files, the tracking image, landing pages and goals.

#include <cstring>

#include "foundation/options/IgnoreLists.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/Wildcard.h"
#include "profile/filters/FilterMasks.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"

namespace qvx {
namespace {

static_assert(kIndexPathBufferSize == IFilterProfile::kPathBufferSize);

template <std::size_t N>
std::string_view FieldView(const char (&field)[N]) noexcept {
  return std::string_view(field, strnlen(field, N));
}

// Whether the host or the referrer ignore list is on and holds entries.
bool UsesHostIgnoreList(const COptions& options) {
  return options.UseHostIgnoreList && !options.ignoreLists.hostEntries.empty();
}

bool UsesReferrerIgnoreList(const COptions& options) {
  return options.UseReferrerIgnoreList && !options.ignoreLists.referrerEntries.empty();
}

// The ignore test of one hit's host, numeric address and referrer. The lists' host result cache
// is the only state written, and only the analysis thread asks.
bool IsIgnoredByLists(const COptions& options, std::string_view host, uint32_t address,
                      std::string_view referrer) {
  IgnoreLists& lists = const_cast<IgnoreLists&>(options.ignoreLists);
  if (UsesHostIgnoreList(options)) {
    if (IsHostInIgnoreList(lists, host)) return true;
    if (address != 0 && !IsAnonymisedHost(host)) {
      char dotted[kIPv4TextSize];
      IPv4ToText(address, dotted);
      if (host != dotted && IsHostInIgnoreList(lists, dotted)) return true;
    }
  }
  if (UsesReferrerIgnoreList(options) && !referrer.empty()) {
    CValueBuffer buffer;
    return IsReferrerInIgnoreList(lists,
                                  TruncatedReferrer(referrer, options.TruncateReferrerAfterQuestion,
                                                    options.TruncateReferrerAfterSharp, buffer));
  }
  return false;
}

bool TakesPartAtHitLevel(const CFilter& f) {
  return f.FilterCriteria == kFilterHitGroup ||
         (f.FilterCriteria == kFilterSingle && IsHitLevelFilterType(f.Filter));
}

bool TakesPartAtVisitLevel(const CFilter& f) {
  return f.FilterCriteria == kFilterVisitGroup ||
         (f.FilterCriteria == kFilterSingle && IsVisitorLevelFilterType(f.Filter));
}

// The include/exclude rule over the enabled filters that take part: a matching exclude filter
// rejects at once; include filters are tried until one matches, and when some took part one must
// have matched.
template <typename Filters, typename TakesPart, typename Match>
bool FiltersAccept(Filters& filters, TakesPart&& takesPart, Match&& match) {
  bool haveInclude = false;
  bool included = false;
  for (auto& filter : filters) {
    if (!filter.Enabled || !takesPart(filter)) continue;
    if (filter.FilterType != 0) {
      if (match(filter)) return false;
    } else {
      haveInclude = true;
      if (!included && match(filter)) included = true;
    }
  }
  return !haveInclude || included;
}

// A tracked-file mask matches the file without its leading '/' unless the mask starts at the
// root or with a wildcard.
bool TrackedMaskMatches(const std::string& mask, std::string_view file) {
  const bool fromRoot =
      !mask.empty() && (mask.front() == '*' || mask.front() == '/' || mask.front() == '?');
  if (!fromRoot && file.size() > 1 && file.front() == '/') file.remove_prefix(1);
  return WildcardMatch(mask, file, true);
}

}  // namespace

FilterMatchContext CProfile::GetFilterMatchContext() const {
  // Lookups only fill the tables' result caches, which lock themselves in multithreaded analysis.
  COptions& options = const_cast<COptions&>(*m_options);
  FilterMatchContext context;
  context.profile = this;
  context.browsers = &options.browserTable;
  context.systems = &options.osTable;
  context.devices = &options.deviceTable;
  context.spiders = &options.spiderTable;
  context.searchEngines = &options.searchEngines;
  context.domains = &options.domains;
  context.geo = options.geoIPLookup;
  context.truncateReferrerAfterQuestion = options.TruncateReferrerAfterQuestion;
  context.truncateReferrerAfterSharp = options.TruncateReferrerAfterSharp;
  return context;
}

// The hit's texts are measured only when a list is in use (mostly none is).
bool CProfile::IsHitIgnored(const HitRecord& hit) const {
  if (!UsesHostIgnoreList(*m_options) && !UsesReferrerIgnoreList(*m_options)) return false;
  return IsIgnoredByLists(*m_options, FieldView(hit.clientHost), hit.clientAddress,
                          FieldView(hit.referrer));
}

bool CProfile::IsPackedHitIgnored(const PackedHit& hit) const {
  if (!UsesHostIgnoreList(*m_options) && !UsesReferrerIgnoreList(*m_options)) return false;
  return IsIgnoredByLists(*m_options, hit.ClientHost(), hit.NumericAddress(), hit.Referrer());
}

bool CProfile::IsHitAccepted(const HitRecord& hit) {
  if (IsHitIgnored(hit)) return false;
  if (filters.empty()) return true;
  const FilterMatchContext context = GetFilterMatchContext();
  return FiltersAccept(filters, TakesPartAtHitLevel,
                       [&](CFilter& f) { return f.MatchHit(hit, context); });
}

bool CProfile::IsPackedHitAccepted(const PackedHit& hit) {
  if (IsPackedHitIgnored(hit)) return false;
  if (filters.empty()) return true;
  const FilterMatchContext context = GetFilterMatchContext();
  return FiltersAccept(filters, TakesPartAtHitLevel,
                       [&](CFilter& f) { return f.MatchPackedHit(hit, context); });
}

bool CProfile::IsVisitAccepted(const VisitRecord& visit) const {
  if (filters.empty()) return true;
  const FilterMatchContext context = GetFilterMatchContext();
  return FiltersAccept(filters, TakesPartAtVisitLevel,
                       [&](const CFilter& f) { return f.MatchVisit(visit, context); });
}

void CProfile::ResetFilterCaches() {
  for (CFilter& filter : filters) filter.ResetMatchCache();
}

bool CProfile::IsTrackedFile(std::string_view file) const {
  if (trackedFiles.empty()) return false;
  auto anyMatches = [this](std::string_view text) {
    for (const CTrackedFile& tracked : trackedFiles) {
      if (tracked.Enabled && TrackedMaskMatches(tracked.FileMask, text)) return true;
    }
    return false;
  };
  if (anyMatches(file)) return true;
  // A folder request is also its index file.
  char path[kIndexPathBufferSize];
  const std::size_t n = std::min(file.size(), kIndexPathBufferSize - 1);
  if (n > 0) std::memcpy(path, file.data(), n);
  path[n] = '\0';
  AppendIndexFile(path);
  const std::size_t appended = std::strlen(path);
  return appended != n && anyMatches(std::string_view(path, appended));
}

bool CProfile::IsTrackingImage(std::string_view file) const {
  // An empty image path would make every file the tracking image.
  if (!UseTrackingCode || trackingImage.empty()) return false;
  const std::string_view path = file.substr(0, file.find_first_of("?#"));
  return path.size() >= trackingImage.size() &&
         path.substr(path.size() - trackingImage.size()) == trackingImage;
}

int32_t CProfile::MatchLandingPages(const VisitRecord& visit, std::string_view engine) const {
  if (!PaidSearchAndGoals || landingPages.empty()) return 0;
  const PackedHit* entry = visit.hitList.head;
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    if (hit->FileKind() == 1) {
      entry = hit;
      break;
    }
  }
  const std::string_view file = entry != nullptr ? entry->Path() : std::string_view();
  const std::string_view query = entry != nullptr ? entry->Query() : std::string_view();
  int32_t result = 0;
  for (const CLandingPage& page : landingPages) {
    if (!page.Enabled) continue;
    const int32_t match = page.MatchVisitEntry(file, query, engine, *this);
    if (match == 2) return 2;
    if (match == 1) result = 1;
  }
  return result;
}

bool CProfile::SpidersCountAsVisitors() const {
  if (CustomAnalysisSettings && analysisSettings.iCountSpidersAsVisitors > 0) {
    return analysisSettings.iCountSpidersAsVisitors == 1;
  }
  return m_options->CountSpidersAsVisitors;
}

bool CProfile::IsGoalReached(const VisitRecord& visit, std::string_view goalName) const {
  for (const CConversionGoal& goal : conversionGoals) {
    if (goal.Enabled && goal.IsReachedInVisit(goalName, *this, visit)) return true;
  }
  return false;
}

bool CProfile::IsGoalReachedStored(StoredHitList hits, std::string_view goalName) const {
  for (const CConversionGoal& goal : conversionGoals) {
    if (goal.Enabled && goal.IsReachedInStoredVisit(goalName, *this, hits)) return true;
  }
  return false;
}

}  // namespace qvx
