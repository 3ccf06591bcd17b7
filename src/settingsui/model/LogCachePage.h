// The model of the Log Cache option page and its two cache settings pages. Unlike the other
// option pages it acts on the live caches: clearing a cache and moving the cache folder take
// effect at once (a move also saves the options); the five cache settings are copies taken back
// only on the Options dialog's OK. UI thread only, while no analysis runs.
#pragma once

#include <cstdint>
#include <string>

#include "settingsui/model/PageModel.h"

namespace qvx {

class CProgramOptions;

class CTimeRangeCacheOptionsPage : public CPageModel {
 public:
  static constexpr int kIdUseCache = 1285;
  static constexpr int kIdMaxItems = 1284;

  explicit CTimeRangeCacheOptionsPage(IPageHost& host);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  bool UseTimeRangeCache = true;
  int32_t TimeRangeCacheMaxItemCount = 25000;
};

class CPageTitleCacheOptionsPage : public CPageModel {
 public:
  static constexpr int kIdMaxItems = 1284;
  static constexpr int kIdExpires = 1286;
  static constexpr int kIdDays = 1287;

  explicit CPageTitleCacheOptionsPage(IPageHost& host);
  void Load() override;
  std::optional<PageRefusal> Save(bool goingBack) override;

  int32_t PageTitleCacheMaxItemCount = 10000;
  bool bPageTitleCacheExpires = true;
  int32_t PageTitleCacheDays = 30;
};

class CLogCacheOptionsPage : public CPageModel {
 public:
  static constexpr int kIdFolder = 1280;
  static constexpr int kIdMove = 1084;
  static constexpr int kIdDownloadSize = 1147;
  static constexpr int kIdClearDownload = 1146;
  static constexpr int kIdAnalysisSize = 1149;
  static constexpr int kIdClearAnalysis = 1151;
  static constexpr int kIdTimeRangeCount = 1155;
  static constexpr int kIdTimeRangeSettings = 1153;
  static constexpr int kIdClearTimeRange = 1148;
  static constexpr int kIdPageTitleCount = 1156;
  static constexpr int kIdPageTitleSettings = 1152;
  static constexpr int kIdClearPageTitle = 1150;
  // The download cache size above which a move shows the wait window (5 MiB).
  static constexpr uint64_t kWaitWindowBytes = 5242880;

  // program must outlive the page; its caches and LogCacheDir are acted on at once.
  CLogCacheOptionsPage(IPageHost& host, CProgramOptions& program);
  void CopyIn(const CProgramOptions& program);
  void CopyOut(CProgramOptions& program) const;
  // Shows the folder and the two sizes; the count lines show the counts of the caches already
  // loaded and "Loading..." otherwise, until LoadCounts runs.
  void Load() override;
  // Nothing to check: the settings come back through their own pages.
  std::optional<PageRefusal> Save(bool goingBack) override;
  // True while a count line says "Loading...": the view then calls LoadCounts once it has
  // painted.
  bool CountsPending() const;
  // Brings the time-range and page-title caches up to date (loading them when needed) and shows
  // their counts.
  void LoadCounts();

  bool UseTimeRangeCache = true;
  int32_t TimeRangeCacheMaxItemCount = 25000;
  int32_t PageTitleCacheMaxItemCount = 10000;
  bool bPageTitleCacheExpires = true;
  int32_t PageTitleCacheDays = 30;

 protected:
  void OnCommand(int id) override;

 private:
  void ShowSizes();
  void ShowCounts(bool loadedOnly);
  bool AskToClear(const std::string& question);
  void MoveCache();
  // Moves the caches of oldFolder into newFolder (both ending with '/'); false at the first
  // step that fails.
  bool MoveCacheFiles(const std::string& oldFolder, const std::string& newFolder);

  CProgramOptions& m_program;
};

// The folder as the file system resolves it (links, "." and ".." resolved), ending with '/'.
std::string CanonicalFolder(const std::string& folder);

}  // namespace qvx
