// CConversionGoal: a file whose request in a visit counts as a conversion, shown in reports
// under the goal's name. A plain value; no locking.
#pragma once

#include <string>

namespace qvx {

class CConversionGoal {
 public:
  bool Enabled = true;
  std::string Name;           // the goal's name in reports
  std::string FileMask;       // mask list of the goal's files
  bool IncludeQuery = false;  // the mask is matched against the file with its query
  bool CaseSensitive = false;
};

}  // namespace qvx
