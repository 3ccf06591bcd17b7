// CLogDownloadCache: which remote log files have a local copy in the download folder, under
// which name and with which remote stamp; the index is "DownloadCache.dat" in the cache folder.
// No lock: used on the analysis thread and by the options pages while no analysis runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/lists/HList.h"

namespace qvx {

// One copy. Owned by the cache's index, ordered by remote location (byte-wise).
struct DownloadCacheEntry : HListSimpleNode<DownloadCacheEntry> {
  std::string localName;       // file name of the copy inside the download folder
  std::string remoteLocation;  // the key, compared exactly
  std::string remoteStamp;

  int CompareKey(const DownloadCacheEntry& other) const {
    return remoteLocation.compare(other.remoteLocation);
  }
};

// Index file layout: no header; records to the end of the file, each three strings
// (localName, remoteLocation, remoteStamp), each a u16 little-endian length (0 to 4,000) and
// that many bytes, e.g. 05 00 "a.log" 0F 00 "http://h/a.log" 03 00 "123".
class CLogDownloadCache {
 public:
  static constexpr char kFileName[] = "DownloadCache.dat";
  static constexpr char kOldFileName[] = "LogCache.dat";

  // Folder and download folder from the data root ("LogCache/" and "LogCache/DownloadCache/").
  CLogDownloadCache();
  ~CLogDownloadCache();
  CLogDownloadCache(const CLogDownloadCache&) = delete;
  CLogDownloadCache& operator=(const CLogDownloadCache&) = delete;

  // The cache folder (a '/' appended when missing); the download folder is its sub-folder
  // "DownloadCache/".
  void SetFolder(std::string_view folder);
  const std::string& GetFolder() const { return m_folder; }
  const std::string& GetDownloadFolder() const { return m_downloadFolder; }
  // True when both folders exist or could be created.
  bool EnsureFolders() const;

  // Replaces the index with the file's records whose copy exists. A missing or unreadable file
  // gives an empty index; a damaged tail loses only the records from the damage on.
  void Load();
  // Prunes, then writes the index (entries within the size limits, in list order). The file is
  // replaced whole, so a failed write leaves the old one; false then, and the index stays
  // changed.
  bool Save();
  // Load again when the index file changed on disk (or the folder moved) since the last load or
  // save.
  void ReloadIfMoved();
  // Forgets every entry; the copies are deleted by the next Save.
  void Clear();
  // Moves the earlier layout (index "LogCache.dat" with the copies directly in the default
  // cache folder) into the current one. Does nothing unless the folder is the default one and
  // only the old index is there.
  void MigrateOldCache();
  // Drops entries whose copy is gone and deletes files in the download folder that no entry
  // claims.
  void PruneFiles();

  // The name under which a new copy of remoteLocation is stored: the known one, else the
  // remote file name (bytes outside 32..127 as '_'), numbered from 2 before its extension when
  // taken. "" when the folders cannot be created.
  std::string MakeLocalFileName(std::string_view remoteLocation);
  // True when a new entry was added; an existing one only takes the new local name.
  bool AddEntry(std::string_view remoteLocation, std::string_view localPath,
                std::string_view remoteStamp);
  // Removes the entry and deletes its copy; false when there is none.
  bool RemoveEntry(std::string_view remoteLocation);
  bool IsCached(std::string_view remoteLocation) const;
  // An entry exists, its copy has exactly remoteSize bytes and the stamps are equal.
  bool IsUpToDate(std::string_view remoteLocation, int64_t remoteSize,
                  std::string_view remoteStamp) const;
  std::string GetLocalFileName(std::string_view remoteLocation) const;
  // Size of the copy; -1 without entry or copy.
  int64_t GetCachedFileSize(std::string_view remoteLocation) const;
  // Last-write time of the copy (100-ns units since 1601); 0 without entry or copy.
  uint64_t GetCachedFileTime(std::string_view remoteLocation) const;
  // The remote stamp, with withSize followed by character 1 and the copy's size in decimal;
  // "" without entry or copy. Used as the time-range cache's validity stamp.
  std::string GetFileStamp(std::string_view remoteLocation, bool withSize) const;
  // The remote location of the first entry whose local name equals localPath's file name,
  // ASCII case ignored; "" when none.
  std::string GetRemoteLocation(std::string_view localPath) const;
  // Sum of the sizes of all copies that exist.
  uint64_t GetTotalSize() const;

  bool IsChanged() const { return m_changed; }
  std::size_t GetCount() const;

 private:
  DownloadCacheEntry* FindEntry(std::string_view remoteLocation) const;
  std::string CopyPath(const DownloadCacheEntry& entry) const {
    return m_downloadFolder + entry.localName;
  }

  bool m_changed = false;
  std::string m_fileStamp;
  HList<DownloadCacheEntry> m_entries;
  std::string m_folder;
  std::string m_downloadFolder;
};

}  // namespace qvx
