/*
 * Keeps an index of which remote logs have a local copy, as an in-memory list keyed by remote
 * location and a file in the cache folder. Load fills the list, the query methods look entries up
 * through FindEntry and read sizes and times from the copies on disk, and Save writes the list
 * back. m_changed tells whether the list has unsaved edits, and m_fileStamp lets ReloadIfMoved
 * notice another index file. Load must come before Save, because saving deletes each file in the
 * download folder that the list does not claim.
 */
#include "loginput/LogDownloadCache.h"

#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/text/TextUtils.h"
#include "loginput/CacheFileIO.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxText = 4000;
// Limit for a whole record, length fields included. When local name and remote location together
// have 3999 bytes, the stamp may take at most 4096 - 6 - 3999 = 91.
constexpr std::size_t kMaxRecord = 4096;

// Windows drops trailing dots when it creates a file, so an entry named "a.log." may own a file
// listed as "a.log". PruneFiles strips both sides before it compares them.
std::string WithoutTrailingDots(std::string name) {
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because the call looks at a.size() characters only; "a.log" would
  // otherwise equal "a.log2".
  return a.size() == b.size() && StrNICmpAscii(a, b, a.size()) == 0;
}

// Moves a file, copying it when source and target lie on different file systems.
bool MoveFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return false;
  // A source that cannot be removed still counts as moved, since the target is complete by then.
  fs::remove(from, ec);
  return true;
}

}  // namespace

CLogDownloadCache::CLogDownloadCache() { SetFolder(cachefile::DefaultFolder()); }

CLogDownloadCache::~CLogDownloadCache() = default;

// Only the paths change here. The list keeps describing the previous folder until Load runs.
void CLogDownloadCache::SetFolder(std::string_view folder) {
  m_folder = cachefile::WithSlash(folder);
  m_downloadFolder = m_folder + "DownloadCache/";
}

bool CLogDownloadCache::EnsureFolders() const {
  return CreateFolderPath(m_folder) && CreateFolderPath(m_downloadFolder);
}

std::size_t CLogDownloadCache::GetCount() const {
  std::size_t n = 0;
  for (const DownloadCacheEntry* e = m_entries.Head(); e != nullptr; e = e->next) ++n;
  return n;
}

DownloadCacheEntry* CLogDownloadCache::FindEntry(std::string_view remoteLocation) const {
  // CompareKey reads nothing but remoteLocation, so a probe with just that field set is enough for
  // the search.
  DownloadCacheEntry probe;
  probe.remoteLocation = remoteLocation;
  return m_entries.Find(&probe);
}

void CLogDownloadCache::Load() {
  EnsureFolders();
  m_entries.RemoveAll();
  const std::string path = m_folder + kFileName;
  if (const std::optional<std::string> file = cachefile::ReadWholeFile(path)) {
    const std::string_view data = *file;
    std::size_t pos = 0;
    // Reads one string, up to a NUL; false at the end of the data or at a damaged length.
    auto readString = [&](std::string& out) {
      const std::optional<std::string_view> text = cachefile::TakeString(data, pos, kMaxText, 0);
      // The cut affects only the stored text, not the read position. Without a NUL, find gives
      // npos and the whole string is kept.
      if (text) out = text->substr(0, text->find('\0'));
      return text.has_value();
    };
    for (;;) {
      // The unique_ptr frees a record that is incomplete or refused; release() hands an accepted
      // one to the list.
      auto entry = std::make_unique<DownloadCacheEntry>();
      if (!readString(entry->localName) || !readString(entry->remoteLocation) ||
          !readString(entry->remoteStamp)) {
        break;
      }
      // A local name is a plain file name inside the download folder; anything else in the
      // index would let Save or RemoveEntry touch files outside it.
      const std::string& name = entry->localName;
      const bool plainName = !name.empty() && name != "." && name != ".." &&
                             name.find_first_of("/\\") == std::string::npos;
      // The name is tested first, so the disk is not asked about a path such as "../a.log". Of two
      // records with the same remote location the first one wins.
      if (plainName && FileExists(CopyPath(*entry)) && !FindEntry(entry->remoteLocation)) {
        m_entries.Insert(entry.release());
      }
    }
  }
  // Taken even when nothing could be read, so ReloadIfMoved does not load again until the stamp
  // differs.
  m_fileStamp = FileStampText(path);
  m_changed = false;
}

bool CLogDownloadCache::Save() {
  PruneFiles();
  EnsureFolders();
  std::string out;
  for (const DownloadCacheEntry* e = m_entries.Head(); e != nullptr; e = e->next) {
    const std::size_t recordSize =
        6 + e->localName.size() + e->remoteLocation.size() + e->remoteStamp.size();
    if (e->localName.size() + e->remoteLocation.size() >= kMaxText || recordSize > kMaxRecord) {
      continue;
    }
    for (const std::string* text : {&e->localName, &e->remoteLocation, &e->remoteStamp}) {
      cachefile::PutString(out, *text);
    }
  }
  if (!cachefile::WriteWholeFile(m_folder + kFileName, out, m_fileStamp)) return false;
  m_changed = false;
  return true;
}

void CLogDownloadCache::PruneFiles() {
  std::set<std::string> claimed;
  for (DownloadCacheEntry* e = m_entries.Head(); e != nullptr;) {
    // Read before the entry may be deleted, as its link goes with it.
    DownloadCacheEntry* next = e->next;
    if (!FileExists(CopyPath(*e))) {
      m_entries.Remove(e);
      delete e;
      m_changed = true;
    } else {
      claimed.insert(WithoutTrailingDots(e->localName));
    }
    e = next;
  }
  if (!EnsureFolders()) return;
  std::error_code ec;
  for (const fs::directory_entry& item : fs::directory_iterator(m_downloadFolder, ec)) {
    std::error_code typeEc;
    if (item.is_directory(typeEc)) continue;
    // After Clear the set is empty, so this removes each plain file in the folder. Sub-folders
    // were skipped above.
    if (claimed.count(WithoutTrailingDots(item.path().filename().string())) == 0) {
      fs::remove(item.path(), typeEc);
    }
  }
}

void CLogDownloadCache::ReloadIfMoved() {
  // Load replaces the list, so edits not yet saved are lost when the stamps differ.
  if (FileStampText(m_folder + kFileName) != m_fileStamp) Load();
}

void CLogDownloadCache::Clear() {
  m_entries.RemoveAll();
  m_changed = true;
}

// Has to run before Load, Save or MakeLocalFileName: these create the download folder, and its
// existence stops the migration.
void CLogDownloadCache::MigrateOldCache() {
  if (m_folder != cachefile::DefaultFolder()) return;
  const std::string newIndex = m_folder + kFileName;
  const std::string oldIndex = m_folder + kOldFileName;
  if (PathExists(newIndex) || !FileExists(oldIndex) || PathExists(m_downloadFolder)) return;
  if (!MoveFile(oldIndex, newIndex)) return;
  if (!CreateFolderPath(m_downloadFolder)) return;
  std::error_code ec;
  for (const fs::directory_entry& item : fs::directory_iterator(m_folder, ec)) {
    std::error_code typeEc;
    if (item.is_directory(typeEc)) continue;
    const std::string name = item.path().filename().string();
    // The index was moved to its new name in this same folder and must stay there. A copy that
    // fails to move costs only its entry, which Load drops as missing.
    if (name == kFileName) continue;
    MoveFile(item.path(), fs::path(m_downloadFolder) / name);
  }
}

std::string CLogDownloadCache::MakeLocalFileName(std::string_view remoteLocation) {
  if (const DownloadCacheEntry* e = FindEntry(remoteLocation)) return e->localName;
  const std::size_t slash = remoteLocation.rfind('/');
  std::string name(slash == std::string_view::npos ? remoteLocation
                                                   : remoteLocation.substr(slash + 1));
  // A backslash would make the stored index refuse the name on the next start.
  for (char& c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 127 || c == '\\') c = '_';
  }
  // Names that the folder cannot hold as a file of its own are made harmless.
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  // Only the last dot counts: "a.tar.gz" is numbered as "a.tar2.gz", and ".log" as "2.log".
  const std::size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  if (!EnsureFolders()) return {};
  if (!PathExists(m_downloadFolder + base + ext)) return base + ext;
  for (int n = 2;; ++n) {
    std::string candidate = base + std::to_string(n) + ext;
    if (!PathExists(m_downloadFolder + candidate)) return candidate;
  }
}

bool CLogDownloadCache::AddEntry(std::string_view remoteLocation, std::string_view localPath,
                                 std::string_view remoteStamp) {
  // The folder part is dropped because CopyPath puts the download folder in front, so the file has
  // to lie there.
  const std::string localName = GetFileNamePart(localPath);
  if (DownloadCacheEntry* e = FindEntry(remoteLocation)) {
    if (e->localName != localName) {
      e->localName = localName;
      m_changed = true;
    }
    // The old stamp stays, and IsUpToDate goes on comparing with it. Storing a new stamp takes
    // RemoveEntry first, which deletes the copy.
    return false;
  }
  auto* entry = new DownloadCacheEntry;
  entry->localName = localName;
  entry->remoteLocation = remoteLocation;
  entry->remoteStamp = remoteStamp;
  // The list owns the entry from here on. Its remoteLocation must not change afterwards, as the
  // list is ordered by it.
  m_entries.Insert(entry);
  m_changed = true;
  return true;
}

bool CLogDownloadCache::RemoveEntry(std::string_view remoteLocation) {
  DownloadCacheEntry* e = FindEntry(remoteLocation);
  if (e == nullptr) return false;
  m_entries.Remove(e);
  std::error_code ec;
  // With an empty name CopyPath would be the download folder itself. A failed delete is ignored;
  // the file is then unclaimed and PruneFiles tries again.
  if (!e->localName.empty()) fs::remove(CopyPath(*e), ec);
  delete e;
  m_changed = true;
  return true;
}

bool CLogDownloadCache::IsCached(std::string_view remoteLocation) const {
  return FindEntry(remoteLocation) != nullptr;
}

bool CLogDownloadCache::IsUpToDate(std::string_view remoteLocation, int64_t remoteSize,
                                   std::string_view remoteStamp) const {
  const DownloadCacheEntry* e = FindEntry(remoteLocation);
  // The size is read from disk on each call, so a copy cut short by a broken download does not
  // pass.
  return e != nullptr && GetFileSize64(CopyPath(*e)) == remoteSize && e->remoteStamp == remoteStamp;
}

std::string CLogDownloadCache::GetLocalFileName(std::string_view remoteLocation) const {
  const DownloadCacheEntry* e = FindEntry(remoteLocation);
  return e == nullptr ? std::string() : e->localName;
}

int64_t CLogDownloadCache::GetCachedFileSize(std::string_view remoteLocation) const {
  const DownloadCacheEntry* e = FindEntry(remoteLocation);
  return e == nullptr ? -1 : GetFileSize64(CopyPath(*e));
}

uint64_t CLogDownloadCache::GetCachedFileTime(std::string_view remoteLocation) const {
  const DownloadCacheEntry* e = FindEntry(remoteLocation);
  return e == nullptr ? 0 : GetFileWriteTime(CopyPath(*e));
}

std::string CLogDownloadCache::GetFileStamp(std::string_view remoteLocation, bool withSize) const {
  const DownloadCacheEntry* e = FindEntry(remoteLocation);
  if (e == nullptr) return {};
  const int64_t size = GetFileSize64(CopyPath(*e));
  if (size < 0) return {};
  std::string stamp = e->remoteStamp;
  if (withSize) {
    // Keeps the two parts apart: stamp "12" with size 345 and stamp "123" with size 45 would
    // otherwise both give "12345".
    stamp += '\x01';
    stamp += std::to_string(size);
  }
  return stamp;
}

std::string CLogDownloadCache::GetRemoteLocation(std::string_view localPath) const {
  const std::string name = GetFileNamePart(localPath);
  // Local names are not the key, so the whole list is walked, in order of remote location.
  for (const DownloadCacheEntry* e = m_entries.Head(); e != nullptr; e = e->next) {
    if (EqualsNoCase(e->localName, name)) return e->remoteLocation;
  }
  return {};
}

uint64_t CLogDownloadCache::GetTotalSize() const {
  uint64_t total = 0;
  for (const DownloadCacheEntry* e = m_entries.Head(); e != nullptr; e = e->next) {
    const int64_t size = GetFileSize64(CopyPath(*e));
    // A missing copy has a negative size, which the cast would turn into a huge number.
    if (size > 0) total += static_cast<uint64_t>(size);
  }
  return total;
}

}  // namespace qvx
