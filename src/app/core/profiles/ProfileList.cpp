/*
 * Keeps the profiles in memory in step with a folder of ".pfl" files and deletes the files that
 * belong to them. Fill rebuilds the list and Refresh updates it from file stamps; both read
 * through Load and order by name. The clean-up functions work the other way round: they collect
 * the file names the listed profiles claim and delete the rest, so the list has to be filled
 * before it is passed to them. Lock files keep the cache clean-up away from databases that a run
 * is using.
 */
#include "app/core/profiles/ProfileList.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/core/program/ProgramOptions.h"
#include "app/core/web/PublishedProfiles.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "platform/FileLock.h"
#include "platform/WholeFile.h"
#include "profile/filters/Filter.h"

namespace qvx {

void CProfileList::Fill() { Fill(GetDataPath("Profiles")); }

namespace {

// Why the file at path holds no usable profile, or empty text when it does.
std::string ProfileFileProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return ec.message();
  // Turned away before anything is opened, since reading from a pipe with a profile's name could
  // wait without end.
  if (!fs::is_regular_file(status)) return "it is not a file";
  std::string text;
  if (!platform::ReadWholeFile(path, text, ec)) return ec.message();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "the file is empty";
  // Read as the profile itself reads it.
  CIniFile ini(path);
  if (!ini.ReadFile()) return "the file cannot be read";
  // The presence of the "Name" key is what makes a file a profile.
  if (ini.FindValue(ini.FindSection("Profile"), "Name") < 0) {
    return "the file holds no profile settings";
  }
  return {};
}

}  // namespace

// Starts from nothing on each call, so references to profiles of an earlier fill are no longer
// valid afterwards.
void CProfileList::Fill(const std::string& folder) {
  namespace fs = std::filesystem;
  m_folder = folder;
  m_profiles.clear();
  m_unreadable.clear();
  m_unreadableFolder.clear();
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test leaves out a file called just ".pfl", which would have an empty id.
    if (name.size() > 4 && name.ends_with(".pfl")) files.push_back(it->path().string());
  }
  // A folder that does not exist counts as one without profiles. After another error the files
  // found so far are still loaded.
  if (ec && ec != std::errc::no_such_file_or_directory) m_unreadableFolder = folder;
  // The directory's own order is arbitrary; file-name order makes equal names list the same way
  // on every run.
  std::sort(files.begin(), files.end());
  for (const std::string& path : files) {
    const std::string problem = ProfileFileProblem(path);
    if (!problem.empty()) {
      const std::string name = fs::path(path).filename().string();
      m_unreadable.push_back({path, name.substr(0, name.size() - 4), problem});
      const bool isFile = fs::is_regular_file(path, ec);
      // A problem file that is not set aside is loaded as well and then stands in both lists;
      // something that is not a regular file is not loaded in either mode.
      if (m_unreadableMode == UnreadableFiles::kSetAside || !isFile) continue;
    }
    m_profiles.push_back(Load(path));
  }
  Sort();
}

std::unique_ptr<CProfile> CProfileList::Load(const std::string& path) {
  const CountryCodeLookup countryCodes = CountryCodesOf(m_program.options.domains);
  auto profile = std::make_unique<CProfile>(m_program.options, &m_program.tableDefinitions);
  profile->LoadFromFile(path, &countryCodes);
  return profile;
}

// The stable sort keeps profiles with equal names in the order they had, which after a fill is
// file-name order.
void CProfileList::Sort() {
  std::stable_sort(m_profiles.begin(), m_profiles.end(),
                   [](const std::unique_ptr<CProfile>& a, const std::unique_ptr<CProfile>& b) {
                     return StrICmpAscii(std::string_view(a->Name), std::string_view(b->Name)) < 0;
                   });
}

// Works in two passes: the first drops profiles whose file is gone, reloads those whose stamp
// differs and notes the file names it keeps; the second adds files of the folder that are not
// among those names. Unchanged profiles keep their objects, but a reloaded one is a new object, so
// references to the old one must not be used after a call that returns true.
bool CProfileList::Refresh() {
  namespace fs = std::filesystem;
  bool changed = false;
  std::set<std::string> known;
  for (auto it = m_profiles.begin(); it != m_profiles.end();) {
    // A copy: reloading replaces the profile that holds the path.
    const std::string path = (*it)->GetFilePath();
    if (path.empty()) {  // not stored yet
      ++it;
      continue;
    }
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      it = m_profiles.erase(it);
      changed = true;
      continue;
    }
    if (FileStampText(path) != (*it)->GetFileStamp()) {
      *it = Load(path);
      changed = true;
    }
    known.insert(GetStoredFileName(path));
    ++it;
  }
  std::error_code ec;
  for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 4 || !name.ends_with(".pfl") || known.count(name) != 0) continue;
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    // A file set aside does not count as a change; otherwise each refresh would report one for as
    // long as it lies there.
    if (m_unreadableMode == UnreadableFiles::kSetAside &&
        !ProfileFileProblem(it->path().string()).empty()) {
      continue;
    }
    m_profiles.push_back(Load(it->path().string()));
    changed = true;
  }
  if (changed) Sort();
  return changed;
}

CProfile& CProfileList::Add(std::unique_ptr<CProfile> profile) {
  // Taken before the pointer is moved. It stays valid when the vector grows or is sorted, as those
  // move the pointers and not the profile.
  CProfile& added = *profile;
  m_profiles.push_back(std::move(profile));
  Sort();
  return added;
}

// Compares addresses, since names can repeat. The erase destroys the profile, so the caller's
// reference is dead after true is returned; the file on disk stays.
bool CProfileList::Remove(const CProfile& profile) {
  for (auto it = m_profiles.begin(); it != m_profiles.end(); ++it) {
    if (it->get() != &profile) continue;
    m_profiles.erase(it);
    return true;
  }
  return false;
}

bool StoreProfile(CProfile& profile, const std::string& folder, std::string& error) {
  namespace fs = std::filesystem;
  std::string path = profile.GetFilePath();
  if (path.empty()) {
    std::error_code ec;
    // The result is not tested here, because the check below for a folder covers both a new and an
    // existing one.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
      error = "Cannot create profiles folder";
      return false;
    }
    const std::string base = folder.ends_with('/') ? folder : folder + "/";
    // Takes the lowest free number: with 1.pfl and 3.pfl present the new file is 2.pfl.
    // symlink_status does not follow links, so a link to a missing file also counts as taken.
    for (int n = 1;; ++n) {
      path = base + std::to_string(n) + ".pfl";
      if (!fs::exists(fs::symlink_status(path, ec))) break;
    }
  }
  if (!profile.SaveToFile(path)) {
    error = "Cannot save profile to file " + path;
    return false;
  }
  return true;
}

namespace {

// The files that belong to a database besides itself.
constexpr const char* kDatabaseCompanions[] = {"-journal", "-wal", "-shm"};

// A file that is already missing counts as removed, because remove reports no error for it.
bool RemoveFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !ec;
}

bool RemoveDatabase(const std::string& path) {
  bool removed = RemoveFile(path);
  for (const char* companion : kDatabaseCompanions) {
    // The call stands left of && so that each companion is tried even after an earlier failure;
    // the other way round the first failure would skip the rest.
    removed = RemoveFile(path + companion) && removed;
  }
  return RemoveFile(GetDatabaseLockPath(path)) && removed;
}

// True when another open lock holds the database's lock file (probed without waiting).
bool IsDatabaseInUse(const std::string& databasePath) {
  const std::string lockPath = GetDatabaseLockPath(databasePath);
  std::error_code ec;
  if (!std::filesystem::exists(lockPath, ec)) return false;
  platform::FileLock probe;
  if (probe.Lock(lockPath, platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::No, ec)) {
    return false;
  }
  // A lock failure for another reason does not count as being in use.
  return ec == std::errc::operation_would_block;
}

// The database a file of the cache folder belongs to (itself for a database).
std::string DatabaseOf(const std::string& path) {
  // The suffix is found by asking for the lock path of a one-letter name and cutting that letter
  // off, so it follows GetDatabaseLockPath as long as that appends to the path.
  const std::string lockPath = GetDatabaseLockPath("x");
  const std::string lockSuffix = lockPath.substr(1);
  if (path.ends_with(lockSuffix)) return path.substr(0, path.size() - lockSuffix.size());
  // For example "a.db-wal" belongs to "a.db".
  for (std::string_view companion : kDatabaseCompanions) {
    if (path.ends_with(companion)) return path.substr(0, path.size() - companion.size());
  }
  return path;
}

}  // namespace

bool DeleteAnalysisDatabase(const std::string& path) {
  platform::FileLock lock;
  std::error_code ec;
  // Does not wait: when the lock is held elsewhere nothing is deleted and the result is false.
  // Otherwise the lock is kept while the files go.
  if (!lock.Lock(GetDatabaseLockPath(path), platform::FileLock::Mode::Exclusive,
                 platform::FileLock::Wait::No, ec)) {
    return false;
  }
  return RemoveDatabase(path);
}

bool DeleteProfileFiles(const CProfile& profile) {
  // A profile that was not stored yet has no files, which counts as success.
  if (profile.GetFilePath().empty()) return true;
  bool removed = UnpublishProfile(profile);
  const std::string database = profile.GetAnalysisCachePath();
  if (!database.empty()) removed = RemoveDatabase(database) && removed;
  // The profile's own file goes last, so a deletion cut short leaves the profile there to be
  // deleted again. Every step runs even if one before it failed, and a single failure makes the
  // result false.
  return RemoveFile(profile.GetFilePath()) && removed;
}

namespace {

// Deletes the analysis databases of cacheFolder with their lock and journal files, except the
// databases named in kept and those whose lock another process holds (a run is analysing into
// them: on this system deleting an open database succeeds, and the run would then save into a
// deleted file). Files of the folder that belong to no database go too. Failures are skipped.
void RemoveUnlockedDatabases(const std::string& cacheFolder, const std::set<std::string>& kept) {
  namespace fs = std::filesystem;
  // Names are gathered before anything is deleted, as a directory iterator need not cope with
  // entries vanishing under it.
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(cacheFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_directory(typeEc)) files.push_back(it->path().string());
  }
  for (const std::string& path : files) {
    const std::string database = DatabaseOf(path);
    // Compares the name of the owning database, so the journals and the lock file of a kept
    // database stay with it.
    if (kept.count(fs::path(database).filename().string()) != 0) continue;
    if (IsDatabaseInUse(database)) continue;
    // The lock file goes last, so that a run starting now finds the database gone first.
    if (database == path) {
      RemoveDatabase(database);
    } else if (!fs::exists(database, ec)) {
      RemoveFile(path);
    }
  }
}

}  // namespace

void RemoveOrphanAnalysisDatabases(const CProfileList& list, const std::string& cacheFolder) {
  namespace fs = std::filesystem;
  std::set<std::string> claimed;
  for (const auto& profile : list.Profiles()) {
    if (!profile->bUseAnalysisCache && profile->GetServerDest() == nullptr) continue;
    const std::string path = profile->GetAnalysisCachePath();
    std::error_code ec;
    // A database that does not exist is not claimed, so journals or a lock file left behind under
    // its name can be cleared.
    if (!path.empty() && fs::exists(path, ec)) claimed.insert(GetStoredFileName(path));
  }
  RemoveUnlockedDatabases(cacheFolder, claimed);
}

void ClearAnalysisCache(std::string_view logCacheDir) {
  // With nothing kept, each database goes that no other lock holds.
  RemoveUnlockedDatabases(GetAnalysisCacheFolder(logCacheDir), {});
}

void RemoveOrphanPublishedProfiles(const CProfileList& list, const std::string& folder) {
  namespace fs = std::filesystem;
  std::set<std::string> claimed;
  for (const auto& profile : list.Profiles()) {
    const std::string path = GetPublishedProfilePath(*profile);
    if (!path.empty()) claimed.insert(fs::path(path).filename().string());
  }
  std::error_code ec;
  std::vector<std::string> orphans;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    // Matching is by file name, and a regular file nobody claims is deleted whatever its
    // extension, so the folder must hold published profiles and nothing else. Subfolders are left
    // alone.
    if (claimed.count(it->path().filename().string()) == 0) orphans.push_back(it->path().string());
  }
  for (const std::string& path : orphans) RemoveFile(path);
}

}  // namespace qvx
