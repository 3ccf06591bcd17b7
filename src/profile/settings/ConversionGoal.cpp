/*
 * Decides whether a visit reached a goal by scanning its hits until one matches the goal's file
 * mask. The two methods run the same test over a visit in memory and a stored one, so a change to
 * one belongs in the other.
 */
#include "profile/settings/ConversionGoal.h"

#include "foundation/text/TextUtils.h"
#include "profile/filters/FilterMasks.h"
#include "records/VisitRecord.h"

namespace qvx {

bool CConversionGoal::IsReachedInVisit(std::string_view name, const IFilterProfile& profile,
                                       const VisitRecord& visit) const {
  // Enabled is not looked at, so a caller that wants only enabled goals has to test it.
  if (!name.empty() && StrICmpAscii(name, Name) != 0) return false;
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    if (MatchFileMask(hit->Path(), &profile, FileMask, CaseSensitive, IncludeQuery, hit->Query(),
                      hit->FileKind())) {
      return true;
    }
  }
  return false;
}

bool CConversionGoal::IsReachedInStoredVisit(std::string_view name, const IFilterProfile& profile,
                                             StoredHitList hits) const {
  if (!name.empty() && StrICmpAscii(name, Name) != 0) return false;
  for (const StoredHitRecord& hit : hits) {
    if (MatchFileMask(StoredText(hit.path), &profile, FileMask, CaseSensitive, IncludeQuery,
                      StoredText(hit.query), hit.fileKind)) {
      return true;
    }
  }
  return false;
}

}  // namespace qvx
