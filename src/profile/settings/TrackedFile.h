// CTrackedFile: one mask of a profile's tracked-files list. A plain value; no locking.
#pragma once

#include <string>

namespace qvx {

struct CTrackedFile {
  bool Enabled = true;
  std::string FileMask;
};

}  // namespace qvx
