// CProfileList: the profiles of the data root's Profiles folder, one per ".pfl" file, ordered by
// name without regard to ASCII case, and the upkeep of the files around them (storing a new
// profile, deleting one, removing analysis databases and published-profile markers that no
// listed profile claims). Filled and used on one thread (the batch run's or the window's).
#pragma once

#include <memory>
#include <string>
#include <string_view>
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
  // What happens to a ".pfl" file that holds no usable profile: a batch run sets it aside, the
  // window lists it with the settings' defaults (so that it can still be deleted).
  enum class UnreadableFiles { kSetAside, kListed };

  // program must outlive the list (its profiles read the options and table definitions).
  explicit CProfileList(const CProgramOptions& program,
                        UnreadableFiles unreadable = UnreadableFiles::kSetAside)
      : m_program(program), m_unreadableMode(unreadable) {}

  // Loads every file ending in ".pfl" of folder (the data root's "Profiles/" by default; no
  // sub-folders) and orders the profiles by name, ignoring ASCII case; profiles of equal names
  // keep the order of their file names. An entry that is not a file, cannot be read, is empty
  // or holds no [Profile] Name is kept in Unreadable() (in file-name order) and, set aside, left
  // out of the list, so a batch run never analyses one with default settings; listed, a file
  // among them gives a profile with the defaults (entries that are not files never do). A missing
  // folder gives an empty list; one that cannot be listed also sets UnreadableFolder().
  void Fill();
  void Fill(const std::string& folder);

  // Brings the list in step with the folder Fill read: a profile whose file is gone leaves the
  // list, one whose file changed (FileStampText differs from its last load or save) is reloaded,
  // and a ".pfl" file whose stored name no listed profile has is added. True when anything
  // changed (the list is then in name order again).
  bool Refresh();

  // Adds a profile (stored or not) in name order; returns it.
  CProfile& Add(std::unique_ptr<CProfile> profile);
  // Takes the profile out of the list (deleting it); false when it is not listed.
  bool Remove(const CProfile& profile);
  // Orders the list by name again, after a listed profile's name changed.
  void Sort();

  const std::vector<std::unique_ptr<CProfile>>& Profiles() const { return m_profiles; }
  const std::string& Folder() const { return m_folder; }
  const std::vector<UnreadableProfile>& Unreadable() const { return m_unreadable; }
  // The folder's path when it exists but could not be listed (whole or in part), else empty.
  const std::string& UnreadableFolder() const { return m_unreadableFolder; }

 private:
  std::unique_ptr<CProfile> Load(const std::string& path);

  const CProgramOptions& m_program;
  UnreadableFiles m_unreadableMode;
  std::string m_folder;
  std::vector<std::unique_ptr<CProfile>> m_profiles;
  std::vector<UnreadableProfile> m_unreadable;
  std::string m_unreadableFolder;
};

// Gives a profile without a file the file "<n>.pfl" of folder for the smallest n >= 1 not taken
// (making the folder when missing) and saves it there, or saves it to its own file. False with
// error set: "Cannot create profiles folder", or "Cannot save profile to file " and the path.
bool StoreProfile(CProfile& profile, const std::string& folder, std::string& error);

// Deletes a listed profile's files: its published-profile marker, its analysis database with
// the database's lock and journal files, and its ".pfl" file. False when one of them remained.
bool DeleteProfileFiles(const CProfile& profile);

// Deletes one analysis database with its journal and lock files while holding its lock, so a
// run that is analysing into it (on this system deleting an open database would succeed, and the
// run would then save into a deleted file) keeps it. False when another process holds the lock
// or a file remained.
bool DeleteAnalysisDatabase(const std::string& path);

// Deletes the analysis databases of cacheFolder ("AnalysisCache" of the log-cache folder) that no
// listed profile claims: a profile claims its database when it keeps analysis data (the
// analysis cache setting or a web-server destination). A claimed database keeps its lock and
// journal files; an unclaimed one goes with them, unless someone holds its lock (a run is
// analysing into it, such as the temporary database of a run with overrides). Failures are
// skipped.
void RemoveOrphanAnalysisDatabases(const CProfileList& list, const std::string& cacheFolder);
// Deletes every analysis database of the analysis cache folder of logCacheDir (the LogCacheDir
// option, see GetAnalysisCacheFolder) with its lock and journal files, and every other file
// directly in that folder, except the databases whose lock another process holds, which stay
// with their lock and journal. Sub-folders stay. Failures are skipped.
void ClearAnalysisCache(std::string_view logCacheDir);
// Deletes the published-profile markers of folder that belong to no listed profile.
void RemoveOrphanPublishedProfiles(const CProfileList& list, const std::string& folder);

}  // namespace qvx
