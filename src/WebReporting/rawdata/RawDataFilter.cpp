/*
 * Replays stored raw data through a report's ad-hoc filters. RunReportProcessors joins the reader
 * to a CStoredDataFilter, whose constructor sorts the filters into groups once. The reader then
 * calls FilterStoredVisit, which runs the group rule at visit level, hit level or both and
 * dispatches what is left to the report's processor. Both levels share one group list, and
 * MatchGroups skips the filters that do not belong to the level being tested.
 */
#include "WebReporting/rawdata/RawDataFilter.h"

#include <algorithm>

#include "WebReporting/ViewState.h"
#include "engine/builtin/RawDataProcessor.h"
#include "engine/processors/DataProcessor.h"
#include "profile/filters/Filter.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

// A visitor-level filter is tested only when it names a visit test; one of an unknown field
// kind never applies, so it neither admits nor drops anything.
bool IsVisitTest(const CFilter& filter) {
  return filter.FilterCriteria == kFilterVisitGroup ||
         (filter.FilterCriteria == kFilterSingle && IsVisitorLevelFilterType(filter.Filter));
}

}  // namespace

bool IsHitLevelReportFilter(const CFilter& filter) {
  return filter.FilterCriteria == kFilterHitGroup ||
         (filter.FilterCriteria == kFilterSingle && IsHitLevelFilterType(filter.Filter));
}

CStoredDataFilter::CStoredDataFilter(CDataProcessor& processor, const CReportViewState& view,
                                     const CProfile& profile)
    : m_processor(processor),
      m_context(profile.GetFilterMatchContext()),
      m_matchAll(view.matchAll) {
  for (const CFilter& filter : view.filters) {
    (IsHitLevelReportFilter(filter) ? m_hitFilters : m_visitFilters) = true;
    // Filters of kinds A, B, A give the groups {A, A} and {B}. The groups hold pointers into
    // view.filters, so that vector must not grow or be reassigned while this object is in use.
    const auto group = std::find_if(m_groups.begin(), m_groups.end(), [&](const auto& g) {
      return g.front()->Filter == filter.Filter;
    });
    if (group != m_groups.end()) {
      group->push_back(&filter);
    } else {
      m_groups.push_back({&filter});
    }
  }
}

template <class Match>
bool CStoredDataFilter::MatchGroups(bool hitLevel, Match&& match) const {
  bool anyApplies = false;
  for (const std::vector<const CFilter*>& group : m_groups) {
    bool applies = false;
    bool hasInclude = false;
    bool included = false;
    bool excluded = false;
    // Once one include filter has matched, the others are not tested, but the loop goes on because
    // a later exclude filter can still veto the group.
    for (const CFilter* filter : group) {
      if (hitLevel ? !IsHitLevelReportFilter(*filter) : !IsVisitTest(*filter)) continue;
      applies = true;
      if (filter->FilterType == 0) {
        hasInclude = true;
        if (!included && match(*filter)) included = true;
      } else if (match(*filter)) {
        excluded = true;
        break;
      }
    }
    if (!applies) continue;
    anyApplies = true;
    const bool passes = !excluded && (!hasInclude || included);
    // The first failing group settles match-all and the first passing group settles match-any, so
    // later groups are not tested.
    if (m_matchAll && !passes) return false;
    if (!m_matchAll && passes) return true;
  }
  // With match-all off, this point is reached only when no group passed, so the answer is true
  // only if none applied.
  return m_matchAll || !anyApplies;
}

bool CStoredDataFilter::MatchHitFilterGroups(const StoredVisitorInfo& visitor,
                                             const StoredHitRecord& hit) const {
  return MatchGroups(true, [&](const CFilter& filter) {
    return filter.MatchStoredHit(visitor, hit, m_context, true);
  });
}

bool CStoredDataFilter::MatchVisitFilterGroups(const StoredVisitRecord& visit,
                                               StoredHitList hits) const {
  return MatchGroups(false, [&](const CFilter& filter) {
    return filter.MatchStoredVisit(visit, hits, m_context, true);
  });
}

bool CStoredDataFilter::FilterStoredVisit(int32_t, StoredVisitRecord* visit,
                                          std::span<StoredHitRecord>& hits, std::string&) {
  if (visit == nullptr) return !m_processor.IsItemLimitReached();
  bool testHits = m_hitFilters;
  if (!m_matchAll && m_hitFilters && m_visitFilters) {
    // Either level may admit the visit: a passing visit keeps all its hits.
    testHits = !MatchVisitFilterGroups(*visit, hits);
  } else if (m_visitFilters && !MatchVisitFilterGroups(*visit, hits)) {
    // A dropped visit still returns true; only the call with a null visit reports the item limit.
    return true;
  }
  // Runs after the visit test, which needs the full hit list, because the loop below overwrites
  // that list.
  if (testHits) {
    const StoredVisitorInfo visitor = VisitorInfoOf(*visit);
    // Kept hits move to the front in order; the list is shortened, never copied.
    std::size_t kept = 0;
    for (StoredHitRecord& hit : hits) {
      // If hits 1 and 3 of 0 to 4 pass, they land in slots 0 and 1 and the span shrinks to 2. The
      // write position never passes the read position, so no untested hit is lost.
      if (MatchHitFilterGroups(visitor, hit)) hits[kept++] = hit;
    }
    hits = hits.first(kept);
    // This also drops a visit that arrived without hits.
    if (hits.empty()) return true;
  }
  DispatchStoredVisit(m_processor, *visit, hits);
  return true;
}

bool RunReportProcessors(CDataProcessor& processor, CAnalysisDatabase& db, CRunContext& run,
                         COptions& options, const CProfile& profile, int32_t start, int32_t end,
                         const CReportViewState& view, bool& corrupt, std::string& error) {
  CRawDataProcessor raw(nullptr, true, &options);
  raw.SetContext(&run);
  raw.SetOptions(&options);
  raw.SetProfile(&profile);
  CStoredDataFilter filter(processor, view, profile);
  return ReadStoredRawData(start, end, raw, db, corrupt, error, filter, processor.GetRawReadFlag());
}

}  // namespace qvx
