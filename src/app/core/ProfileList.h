// CProfileList: the profiles of the data root's Profiles folder, one per ".pfl" file, ordered by
// name without regard to ASCII case. Filled and used on one thread (the batch run's).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "profile/settings/Profile.h"

namespace qvx {

class CProgramOptions;

class CProfileList {
 public:
  // program must outlive the list (its profiles read the options and table definitions).
  explicit CProfileList(const CProgramOptions& program) : m_program(program) {}

  // Loads every file ending in ".pfl" of folder (the data root's "Profiles/" by default; no
  // sub-folders) and orders the profiles by name, ignoring ASCII case; profiles of equal names
  // keep the order of their file names. A file that cannot be read or is damaged is listed all
  // the same, with the defaults for what it lacks. A missing folder gives an empty list.
  void Fill();
  void Fill(const std::string& folder);

  const std::vector<std::unique_ptr<CProfile>>& Profiles() const { return m_profiles; }

 private:
  const CProgramOptions& m_program;
  std::vector<std::unique_ptr<CProfile>> m_profiles;
};

}  // namespace qvx
