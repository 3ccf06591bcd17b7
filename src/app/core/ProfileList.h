// CProfileList: the profiles of the data root's Profiles folder, one per ".pfl" file, ordered by
// name without regard to ASCII case. Filled and used on one thread (the batch run's).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "profile/settings/Profile.h"

namespace qvx {

class CProgramOptions;

// A ".pfl" entry of the Profiles folder that holds no usable profile.
struct UnreadableProfile {
  std::string path;
  std::string id;      // the file name without ".pfl": the only name such a profile has
  std::string reason;  // "Permission denied", "the file is empty", ...
};

class CProfileList {
 public:
  // program must outlive the list (its profiles read the options and table definitions).
  explicit CProfileList(const CProgramOptions& program) : m_program(program) {}

  // Loads every file ending in ".pfl" of folder (the data root's "Profiles/" by default; no
  // sub-folders) and orders the profiles by name, ignoring ASCII case; profiles of equal names
  // keep the order of their file names. An entry that is not a file, cannot be read, is empty
  // or holds no [Profile] Name is left out of the list and kept in Unreadable() (in file-name
  // order), so a run never analyses one with default settings. A missing folder gives an empty
  // list; one that cannot be listed also sets UnreadableFolder().
  void Fill();
  void Fill(const std::string& folder);

  const std::vector<std::unique_ptr<CProfile>>& Profiles() const { return m_profiles; }
  const std::vector<UnreadableProfile>& Unreadable() const { return m_unreadable; }
  // The folder's path when it exists but could not be listed (whole or in part), else empty.
  const std::string& UnreadableFolder() const { return m_unreadableFolder; }

 private:
  const CProgramOptions& m_program;
  std::vector<std::unique_ptr<CProfile>> m_profiles;
  std::vector<UnreadableProfile> m_unreadable;
  std::string m_unreadableFolder;
};

}  // namespace qvx
