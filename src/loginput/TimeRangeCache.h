// CTimeRangeCache: per log file and log format, the first and last hit time and the counts the
// engine found when it last read the file, kept in "TimeRangeCache.dat" with the file's validity
// stamp. No lock: used on the analysis thread (and by the options page while no analysis runs).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "loginput/RecentEntryList.h"

namespace qvx {

struct LogFormat;

// The values remembered for one log file, handed in and out as the engine gives them.
struct TimeRangeValues {
  int32_t firstTime = 0;
  int32_t lastTime = 0;
  std::array<int32_t, 5> rangeInfo{};
  int32_t extra = 0;
};

// One cached file, owned by the cache's list.
struct TimeRangeCacheEntry : RecentEntryNode<TimeRangeCacheEntry> {
  std::string key;    // path, '\n', log format key (just the path when that key is empty)
  std::string stamp;  // validity stamp of the file
  TimeRangeValues values;

  // Byte-wise order of the keys.
  int CompareKey(const TimeRangeCacheEntry& other) const { return key.compare(other.key); }
};

// File layout (all numbers little-endian):
//   u16 version = 2
//   records, oldest entry first, each:
//     u16 L (bytes after this field = 36 + k + s), u16 k, k key bytes, u16 s, s stamp bytes,
//     i32 firstTime, i32 lastTime, 5 x i32 rangeInfo, i32 extra
// e.g. key "/l/a.log\n1;1", stamp "10 1700000000" -> 3D 00 | 0C 00 "/l/a.log\n1;1" | 0D 00 ...
class CTimeRangeCache {
 public:
  static constexpr uint16_t kFileVersion = 2;
  static constexpr int32_t kDefaultMaxItemCount = 10000;
  static constexpr char kFileName[] = "TimeRangeCache.dat";

  // folder: the cache folder; empty means the data root's "LogCache" folder.
  explicit CTimeRangeCache(std::string_view folder = {});
  ~CTimeRangeCache();
  CTimeRangeCache(const CTimeRangeCache&) = delete;
  CTimeRangeCache& operator=(const CTimeRangeCache&) = delete;

  // A hit gives the stored values and makes the entry the newest. An empty path or stamp is a
  // miss; an entry with another stamp (the file changed) is removed and misses.
  bool Lookup(const LogFormat& format, std::string_view path, std::string_view stamp,
              TimeRangeValues& values);
  // Stores (or replaces) the values of a file. Nothing happens for an empty path or stamp.
  void Store(const LogFormat& format, std::string_view path, std::string_view stamp,
             const TimeRangeValues& values);
  void Remove(const LogFormat& format, std::string_view path);

  // Replaces the entries with those of the file. A missing file, another version or a damaged
  // record give the entries read before it; never an error.
  void Load();
  // Writes every entry (oldest first) whose record stays below 4,000 bytes. The file is
  // replaced whole, so a failed write leaves the old one; false then, and the cache stays
  // changed.
  bool Save();
  // Load again when the file changed on disk since the last load or save.
  void ReloadIfMoved();
  void Clear() { m_entries.Clear(); }
  // Below 1 counts as 10; drops the oldest entries beyond the new maximum.
  void SetMaxItemCount(int32_t maxItems) { m_entries.SetMaxItemCount(maxItems); }
  // The cache folder; a '/' is appended when missing.
  void SetFolder(std::string_view folder);

  bool IsChanged() const { return m_entries.IsChanged(); }
  bool IsLoaded() const { return m_loaded; }
  int32_t GetCount() const { return m_entries.GetCount(); }
  int32_t GetMaxItemCount() const { return m_entries.GetMaxItemCount(); }
  const std::string& GetFolder() const { return m_folder; }
  std::string GetFilePath() const { return m_folder + kFileName; }
  // Forgets the loaded state, so the file is read again on the next use (used when the cache
  // is switched off: nothing is then saved at exit).
  void ResetLoadedState();

 private:
  static std::string MakeKey(const LogFormat& format, std::string_view path);
  TimeRangeCacheEntry* FindEntry(std::string key) const;

  bool m_loaded = false;
  std::string m_fileStamp;
  RecentEntryList<TimeRangeCacheEntry> m_entries{kDefaultMaxItemCount};
  std::string m_folder;
};

}  // namespace qvx
