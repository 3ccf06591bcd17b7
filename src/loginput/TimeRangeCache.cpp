/*
 * Remembers values per log file and format, and hands them out only while the caller's stamp
 * equals the stored one. Lookup, Store and Remove work on the list in memory; only Load and Save
 * carry it from and to the cache file. A lookup never loads by itself, so the caller runs Load or
 * ReloadIfMoved first and Save once entries have changed.
 */
#include "loginput/TimeRangeCache.h"

#include <memory>

#include "foundation/files/FileUtils.h"
#include "loginput/CacheFileIO.h"
#include "profile/sources/LogFormat.h"

namespace qvx {
namespace {

constexpr std::size_t kMaxText = 4000;
constexpr std::size_t kMaxRecord = 4000;
constexpr std::size_t kValueBytes = 32;  // eight 32-bit values

}  // namespace

CTimeRangeCache::CTimeRangeCache(std::string_view folder)
    : m_folder(folder.empty() ? cachefile::DefaultFolder() : cachefile::WithSlash(folder)) {}

CTimeRangeCache::~CTimeRangeCache() = default;

std::string CTimeRangeCache::MakeKey(const LogFormat& format, std::string_view path) {
  std::string key(path);
  const std::string formatKey = format.GetKey();
  if (!formatKey.empty()) {
    // The format is part of the key, so one file read under two formats has two entries.
    key += '\n';
    key += formatKey;
  }
  return key;
}

TimeRangeCacheEntry* CTimeRangeCache::FindEntry(std::string key) const {
  // CompareKey looks at the key alone, so a probe without stamp or values is enough for the
  // search.
  TimeRangeCacheEntry probe;
  probe.key = std::move(key);
  return m_entries.Find(probe);
}

bool CTimeRangeCache::Lookup(const LogFormat& format, std::string_view path, std::string_view stamp,
                             TimeRangeValues& values) {
  if (path.empty() || stamp.empty()) return false;
  TimeRangeCacheEntry* entry = FindEntry(MakeKey(format, path));
  if (entry == nullptr) return false;
  if (entry->stamp != stamp) {
    // The stamp differs, so these values can never hit again under the new one; values stays
    // untouched on every miss.
    m_entries.Remove(entry);
    return false;
  }
  m_entries.MoveToNewest(entry);
  values = entry->values;
  return true;
}

void CTimeRangeCache::Store(const LogFormat& format, std::string_view path, std::string_view stamp,
                            const TimeRangeValues& values) {
  if (path.empty() || stamp.empty()) return;
  auto entry = std::make_unique<TimeRangeCacheEntry>();
  entry->key = MakeKey(format, path);
  entry->stamp = stamp;
  entry->values = values;
  m_entries.Put(std::move(entry));
}

void CTimeRangeCache::Remove(const LogFormat& format, std::string_view path) {
  if (TimeRangeCacheEntry* entry = FindEntry(MakeKey(format, path))) m_entries.Remove(entry);
}

void CTimeRangeCache::SetFolder(std::string_view folder) {
  // Only the path changes here: entries, loaded flag and file stamp stay until the next load or
  // reset.
  m_folder = cachefile::WithSlash(folder);
}

void CTimeRangeCache::ResetLoadedState() {
  Clear();
  // Comes after Clear, so that emptying the list does not count as a change to be saved.
  m_entries.SetChanged(false);
  m_loaded = false;
  m_fileStamp.clear();
}

void CTimeRangeCache::Load() {
  m_loaded = true;
  CreateFolderPath(m_folder);
  Clear();
  cachefile::ReadRecords(GetFilePath(), kFileVersion, kMaxRecord, [&](std::string_view record) {
    std::size_t pos = 0;
    // Behind the key there must still be the stamp's 2-byte length and the 32 value bytes, which
    // are read below without a further check.
    const auto key = cachefile::TakeString(record, pos, kMaxText, 2 + kValueBytes);
    const auto stamp =
        key ? cachefile::TakeString(record, pos, kMaxText, kValueBytes) : std::nullopt;
    if (!stamp) return false;
    auto entry = std::make_unique<TimeRangeCacheEntry>();
    entry->key = *key;
    entry->stamp = *stamp;
    TimeRangeValues& v = entry->values;
    v.firstTime = cachefile::GetI32(record, pos);
    v.lastTime = cachefile::GetI32(record, pos + 4);
    for (std::size_t i = 0; i < v.rangeInfo.size(); ++i) {
      // Five values at offsets 8, 12, 16, 20 and 24, which puts extra at 28.
      v.rangeInfo[i] = cachefile::GetI32(record, pos + 8 + 4 * i);
    }
    v.extra = cachefile::GetI32(record, pos + 28);
    // A key written twice (by hand) keeps its later, newer record.
    m_entries.Put(std::move(entry));
    return true;
  });
  m_fileStamp = FileStampText(GetFilePath());
  m_entries.SetChanged(false);
}

bool CTimeRangeCache::Save() {
  CreateFolderPath(m_folder);
  std::string out;
  std::string record;
  cachefile::PutU16(out, kFileVersion);
  // Oldest first, so that Load, putting the records in file order, ends with the same newest
  // entry.
  for (const TimeRangeCacheEntry* e = m_entries.Oldest(); e != nullptr; e = e->newer) {
    record.clear();
    cachefile::PutString(record, e->key);
    cachefile::PutString(record, e->stamp);
    cachefile::PutI32(record, e->values.firstTime);
    cachefile::PutI32(record, e->values.lastTime);
    for (int32_t value : e->values.rangeInfo) cachefile::PutI32(record, value);
    cachefile::PutI32(record, e->values.extra);
    if (2 + record.size() < kMaxRecord) cachefile::PutString(out, record);
  }
  if (!cachefile::WriteWholeFile(GetFilePath(), out, m_fileStamp)) return false;
  m_entries.SetChanged(false);
  m_loaded = true;
  return true;
}

void CTimeRangeCache::ReloadIfMoved() {
  if (FileStampText(GetFilePath()) != m_fileStamp) Load();
}

}  // namespace qvx
