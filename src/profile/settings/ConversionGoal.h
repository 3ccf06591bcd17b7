// CConversionGoal: a file whose request in a visit counts as a conversion, shown in reports
// under the goal's name. A plain value; no locking.
#pragma once

#include <string>
#include <string_view>

#include "records/StoredRecords.h"

namespace qvx {

class IFilterProfile;
struct VisitRecord;

class CConversionGoal {
 public:
  // False when name is not empty and is not this goal's (letter case ignored); otherwise true
  // when the file (with its query when IncludeQuery) of a hit of the visit matches FileMask.
  bool IsReachedInVisit(std::string_view name, const IFilterProfile& profile,
                        const VisitRecord& visit) const;
  // The same over the hits of a stored visit.
  bool IsReachedInStoredVisit(std::string_view name, const IFilterProfile& profile,
                              StoredHitList hits) const;

  bool Enabled = true;
  std::string Name;      // the goal's name in reports
  std::string FileMask;  // mask list of the goal's files
  bool IncludeQuery = false;  // the mask is matched against the file with its query
  bool CaseSensitive = false;
};

}  // namespace qvx
