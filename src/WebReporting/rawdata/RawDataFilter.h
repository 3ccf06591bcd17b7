// Reports rebuilt from the stored raw data: the view state's ad-hoc filters grouped once per
// report, and each stored visit and its hits tested against them on their way from the reader to
// the report's processor. Used by the one thread that runs the report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/builtin/RawDataReader.h"
#include "profile/filters/FilterContext.h"

namespace qvx {

class CAnalysisDatabase;
class CDataProcessor;
class CFilter;
class COptions;
class CProfile;
class CRunContext;
struct CReportViewState;

// Whether a filter is tested on hits: a set of hit criteria, or a single test of a hit-level
// field kind; every other filter is tested on visits.
bool IsHitLevelReportFilter(const CFilter& filter);

// The filter state of one report: the filters grouped by field kind (groups in order of first
// appearance, filters in view-state order), whether all groups must pass, and which levels are
// present. As the reader's sink it filters each visit and hands what passes to the processor.
class CStoredDataFilter : public IStoredVisitSink {
 public:
  // The processor, the view state's filters and the profile (whose options the matching reads)
  // must outlive the filter.
  CStoredDataFilter(CDataProcessor& processor, const CReportViewState& view,
                    const CProfile& profile);

  // A visit passes when its visitor-level groups pass, and keeps the hits its hit-level groups
  // pass (none left: dropped). With match-all off and both levels present, a visit that passes
  // keeps all its hits, one that does not still keeps its passing hits. What is kept goes to
  // the processor by its dispatch flags. With visit null: whether the processor wants more.
  bool FilterStoredVisit(int32_t day, StoredVisitRecord* visit, std::span<StoredHitRecord>& hits,
                         std::string& error) override;

  // The group rule at one level: a group applies when it holds a filter of the level; it passes
  // when none of its exclude filters matches and, if it has include filters, one of them does.
  // Match-all on: every applicable group passes. Off: one does (or none applies).
  bool MatchHitFilterGroups(const StoredVisitorInfo& visitor, const StoredHitRecord& hit) const;
  bool MatchVisitFilterGroups(const StoredVisitRecord& visit, StoredHitList hits) const;

 private:
  template <class Match>
  bool MatchGroups(bool hitLevel, Match&& match) const;

  CDataProcessor& m_processor;
  FilterMatchContext m_context;
  bool m_matchAll;
  bool m_hitFilters = false;
  bool m_visitFilters = false;
  std::vector<std::vector<const CFilter*>> m_groups;
};

// Feeds the stored raw data of the days start to end (midnights) through the view state's
// filters into the processor, newest day first when the processor asks (GetRawReadFlag). The
// reader's result: false with corrupt set for damaged data, or with error set for a memory or
// time stop (see ReadStoredRawData).
bool RunReportProcessors(CDataProcessor& processor, CAnalysisDatabase& db, CRunContext& run,
                         COptions& options, const CProfile& profile, int32_t start, int32_t end,
                         const CReportViewState& view, bool& corrupt, std::string& error);

}  // namespace qvx
