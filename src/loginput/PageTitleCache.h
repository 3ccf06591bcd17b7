// CPageTitleCache: HTML titles of the analysed site's pages with the time each was fetched,
// kept in "PageTitleCache.dat"; the sample site's titles come from a built-in table. No lock:
// filled on the analysis thread, read by the report writers after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "loginput/RecentEntryList.h"

namespace qvx {

// One cached title, owned by the cache's list.
struct PageTitleCacheEntry : RecentEntryNode<PageTitleCacheEntry> {
  std::string url;    // the page's full URL, compared exactly
  std::string title;  // at most kMaxTitle bytes
  int32_t time = 0;   // when the title was stored, seconds since 1970

  int CompareKey(const PageTitleCacheEntry& other) const { return url.compare(other.url); }
};

// File layout (numbers little-endian):
//   u16 version = 1
//   records, oldest entry first, each:
//     u16 L (bytes after this field = 8 + u + t), u16 u, u URL bytes, u16 t, t title bytes,
//     i32 time
// e.g. "http://h/a.html" titled "A" at 1700000000 -> 18 00 | 0F 00 "http://h/a.html" | 01 00 "A"
//      | 00 F1 53 65
class CPageTitleCache {
 public:
  static constexpr uint16_t kFileVersion = 1;
  static constexpr int32_t kDefaultMaxItemCount = 10000;
  static constexpr int32_t kDefaultExpiryDays = 30;
  static constexpr std::size_t kMaxTitle = 1023;
  static constexpr std::size_t kMaxUrl = 4095;
  static constexpr char kFileName[] = "PageTitleCache.dat";

  // folder: the cache folder; empty means the data root's "LogCache" folder.
  explicit CPageTitleCache(std::string_view folder = {});
  ~CPageTitleCache();
  CPageTitleCache(const CPageTitleCache&) = delete;
  CPageTitleCache& operator=(const CPageTitleCache&) = delete;

  // The title of a page. Pages of the sample site are answered from the built-in table (true,
  // "" when the page is not in it). With checkExpiry an expired entry is removed and misses;
  // unless noTouch is set, a hit becomes the newest entry. An empty url, or one longer than
  // 4,095 bytes, misses.
  bool GetTitle(std::string_view url, bool checkExpiry, bool noTouch, std::string& title);
  // True when a title is known and not expired (an expired one is removed).
  bool HasTitle(std::string_view url);
  // Stores a fetched title (cut to 1,023 bytes, at a character boundary) with the current time.
  void SetTitle(std::string_view url, std::string_view title);

  // Replaces the entries with the unexpired ones of the file. A missing file, another version
  // or a damaged record give the entries read before it; never an error.
  void Load();
  // Writes every unexpired entry (oldest first) whose record stays below 4,000 bytes. The file
  // is replaced whole, so a failed write leaves the old one; false then, and the cache stays
  // changed.
  bool Save();
  void ReloadIfMoved();
  void Clear() { m_entries.Clear(); }
  // Below 1 counts as 10; drops the oldest entries beyond the new maximum.
  void SetMaxItemCount(int32_t maxItems) { m_entries.SetMaxItemCount(maxItems); }
  void SetFolder(std::string_view folder);
  // Days after which a title expires; 0 means never.
  void SetExpiryDays(int32_t days) { m_expiryDays = days; }

  bool IsChanged() const { return m_entries.IsChanged(); }
  bool IsLoaded() const { return m_loaded; }
  int32_t GetCount() const { return m_entries.GetCount(); }
  int32_t GetExpiryDays() const { return m_expiryDays; }
  const std::string& GetFolder() const { return m_folder; }
  std::string GetFilePath() const { return m_folder + kFileName; }

 private:
  bool IsExpired(int32_t time, int64_t now) const;
  PageTitleCacheEntry* FindEntry(std::string_view url) const;
  const std::string& GetBuiltInTitle(std::string_view url);

  bool m_loaded = false;
  int32_t m_expiryDays = kDefaultExpiryDays;
  std::string m_fileStamp;
  std::string m_folder;
  RecentEntryList<PageTitleCacheEntry> m_entries{kDefaultMaxItemCount};
  // Sample-site page path (lower case, without query) -> title; filled on first use.
  std::unordered_map<std::string, std::string> m_builtInTitles;
  bool m_builtInReady = false;
};

}  // namespace qvx
