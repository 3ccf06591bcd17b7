/*
 * Shows and edits the settings of the program's log caches and acts on the caches themselves.
 * CLogCacheOptionsPage holds five settings as plain fields, filled by CopyIn and written back by
 * CopyOut; its Settings buttons lend them to one of the two small pages and take them back when
 * that page is accepted. Clearing and moving bypass those fields and work on m_program directly.
 * Sizes can be shown at once, while counts wait until LoadCounts has loaded the caches. A move
 * changes the files first, then the stored folder, then the folder each cache object uses.
 */
#include "settingsui/model/LogCachePage.h"

#include <filesystem>
#include <system_error>

#include "app/core/profiles/ProfileList.h"
#include "app/core/program/ProgramOptions.h"
#include "foundation/files/FileUtils.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

constexpr char kCaption[] = "Options";

// Adds the slash only when it is absent, so "/var/cache" and "/var/cache/" both give
// "/var/cache/". The empty test must come first, because back() on an empty string is undefined.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Moves one file, replacing the target and copying across file systems when needed.
bool MoveFileReplacing(const std::string& source, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A rename is tried first because it needs no copying. Any rename error leads to the copy below,
  // not just the one for crossing file systems.
  fs::rename(source, target, ec);
  if (!ec) return true;
  if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec)) return false;
  // The source is removed only after the copy has succeeded, so a failed copy leaves the original
  // in place. A source that cannot be removed counts as a failure, although the target is then
  // already written.
  fs::remove(source, ec);
  return !ec;
}

}  // namespace

// Gives each folder one spelling so that MoveCache can compare folders as text. The path need not
// exist: weakly_canonical resolves the part that does and normalizes the rest.
std::string CanonicalFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::weakly_canonical(folder, ec);
  // When the file system cannot resolve the path, "." and ".." are still folded by text alone, but
  // links stay as written.
  if (ec) path = std::filesystem::path(folder).lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The loop above strips trailing slashes but keeps a lone "/", and WithSlash then puts back
  // exactly one, so the root stays "/" and does not become "//".
  return WithSlash(std::move(text));
}

// Time Range Cache Settings

CTimeRangeCacheOptionsPage::CTimeRangeCacheOptionsPage(IPageHost& host)
    : CPageModel(host, "options_analysis_logcache.htm") {
  AddControl(kIdUseCache, ControlKind::Check, "Cache time range for the &last");
  AddEdit(kIdMaxItems, "", true);
  AddControl(-1, ControlKind::Label).text = "log files";
}

void CTimeRangeCacheOptionsPage::Load() {
  // The controls are filled from the page's own fields, so the caller must set those before the
  // page runs.
  SetChecked(kIdUseCache, UseTimeRangeCache);
  SetText(kIdMaxItems, Int64ToText(TimeRangeCacheMaxItemCount));
}

std::optional<PageRefusal> CTimeRangeCacheOptionsPage::Save(bool) {
  int32_t items = 0;
  // The number is checked even when the cache is switched off. It goes into a local first, so a
  // refusal leaves both fields as they were.
  if (auto refusal = ReadInteger(Text(kIdMaxItems), 1000, 1000000, kIdMaxItems, items)) {
    return refusal;
  }
  UseTimeRangeCache = Checked(kIdUseCache);
  TimeRangeCacheMaxItemCount = items;
  return std::nullopt;
}

// Page Title Cache Settings

CPageTitleCacheOptionsPage::CPageTitleCacheOptionsPage(IPageHost& host)
    : CPageModel(host, "options_analysis_logcache.htm") {
  AddEdit(kIdMaxItems, "Cache titles for the &last", true);
  AddControl(-1, ControlKind::Label).text = "pages";
  AddControl(kIdExpires, ControlKind::Check, "Titles &expire after");
  AddEdit(kIdDays, "", true);
  AddControl(-2, ControlKind::Label).text = "days";
}

void CPageTitleCacheOptionsPage::Load() {
  SetText(kIdMaxItems, Int64ToText(PageTitleCacheMaxItemCount));
  SetChecked(kIdExpires, bPageTitleCacheExpires);
  SetText(kIdDays, Int64ToText(PageTitleCacheDays));
}

std::optional<PageRefusal> CPageTitleCacheOptionsPage::Save(bool) {
  int32_t items = 0;
  int32_t days = 0;
  // Both numbers are read before any field is assigned. With 20000 items and 0 days, the first
  // passes, the second is below its minimum of 1, and all three fields keep their old values.
  if (auto refusal = ReadInteger(Text(kIdMaxItems), 1000, 100000, kIdMaxItems, items)) {
    return refusal;
  }
  if (auto refusal = ReadInteger(Text(kIdDays), 1, 1000, kIdDays, days)) return refusal;
  PageTitleCacheMaxItemCount = items;
  bPageTitleCacheExpires = Checked(kIdExpires);
  PageTitleCacheDays = days;
  return std::nullopt;
}

// Log Cache

CLogCacheOptionsPage::CLogCacheOptionsPage(IPageHost& host, CProgramOptions& program)
    : CPageModel(host, "options_analysis_logcache.htm"), m_program(program) {
  // Labels that are never updated get negative ids, distinct within the page. Those whose text
  // changes later have named ids.
  AddControl(-1, ControlKind::Label).text = "Log Cache Location";
  ControlState& folder = AddEdit(kIdFolder, "");
  folder.readOnly = true;
  AddControl(kIdMove, ControlKind::Button, "&Move...");
  AddControl(-2, ControlKind::Label).text = "Download Cache";
  AddControl(kIdDownloadSize, ControlKind::Label).text = "Current size: 100 KB";
  AddControl(kIdClearDownload, ControlKind::Button, "C&lear");
  AddControl(-3, ControlKind::Label).text = "Analysis Cache";
  AddControl(kIdAnalysisSize, ControlKind::Label).text = "Current size: 100 KB";
  AddControl(kIdClearAnalysis, ControlKind::Button, "Cl&ear");
  AddControl(-4, ControlKind::Label).text = "Time Range Cache";
  // This text stays until ShowCounts or a clear command replaces it, so it marks a cache whose
  // count is not yet known.
  AddControl(kIdTimeRangeCount, ControlKind::Label).text = "Loading...";
  AddControl(kIdTimeRangeSettings, ControlKind::Button, "&Settings...");
  AddControl(kIdClearTimeRange, ControlKind::Button, "Cle&ar");
  AddControl(-5, ControlKind::Label).text = "Page Title Cache";
  AddControl(kIdPageTitleCount, ControlKind::Label).text = "Loading...";
  AddControl(kIdPageTitleSettings, ControlKind::Button, "Se&ttings...");
  AddControl(kIdClearPageTitle, ControlKind::Button, "Clea&r");
}

// LogCacheDir is not among the copied values: MoveCache writes it straight into the program's
// options, so CopyOut cannot put an old folder back.
void CLogCacheOptionsPage::CopyIn(const CProgramOptions& program) {
  const COptions& o = program.options;
  UseTimeRangeCache = o.UseTimeRangeCache;
  TimeRangeCacheMaxItemCount = o.TimeRangeCacheMaxItemCount;
  PageTitleCacheMaxItemCount = o.PageTitleCacheMaxItemCount;
  bPageTitleCacheExpires = o.bPageTitleCacheExpires;
  PageTitleCacheDays = o.PageTitleCacheDays;
}

void CLogCacheOptionsPage::CopyOut(CProgramOptions& program) const {
  COptions& o = program.options;
  o.UseTimeRangeCache = UseTimeRangeCache;
  o.TimeRangeCacheMaxItemCount = TimeRangeCacheMaxItemCount;
  o.PageTitleCacheMaxItemCount = PageTitleCacheMaxItemCount;
  o.bPageTitleCacheExpires = bPageTitleCacheExpires;
  o.PageTitleCacheDays = PageTitleCacheDays;
}

void CLogCacheOptionsPage::Load() {
  SetText(kIdFolder, m_program.options.LogCacheDir);
  ShowSizes();
  ShowCounts(true);
}

std::optional<PageRefusal> CLogCacheOptionsPage::Save(bool) { return std::nullopt; }

bool CLogCacheOptionsPage::CountsPending() const {
  return !m_program.timeRangeCache.IsLoaded() || !m_program.pageTitleCache.IsLoaded();
}

// Afterwards both counts are shown unconditionally, which replaces any "Loading..." text. A cache
// that is already loaded is only asked to reload if it has moved.
void CLogCacheOptionsPage::LoadCounts() {
  if (m_program.timeRangeCache.IsLoaded()) {
    m_program.timeRangeCache.ReloadIfMoved();
  } else {
    m_program.timeRangeCache.Load();
  }
  if (m_program.pageTitleCache.IsLoaded()) {
    m_program.pageTitleCache.ReloadIfMoved();
  } else {
    m_program.pageTitleCache.Load();
  }
  ShowCounts(false);
}

void CLogCacheOptionsPage::ShowSizes() {
  SetText(kIdDownloadSize, "Current size: " + FormatByteSize(static_cast<int64_t>(
                                                  m_program.downloadCache.GetTotalSize())));
  // The analysis cache is measured by folder, through LogCacheDir, while the download cache
  // reports its own total. After a move this must therefore run once LogCacheDir holds the new
  // folder.
  SetText(kIdAnalysisSize,
          "Current size: " + FormatByteSize(static_cast<int64_t>(
                                 GetAnalysisCacheSize(m_program.options.LogCacheDir))));
}

// With loadedOnly set, the line of an unloaded cache is left untouched and no misleading count
// appears. Each cache is judged separately, so one line can show a number while the other still
// says "Loading...".
void CLogCacheOptionsPage::ShowCounts(bool loadedOnly) {
  if (!loadedOnly || m_program.timeRangeCache.IsLoaded()) {
    SetText(kIdTimeRangeCount, "Items cached: " + Int64ToText(m_program.timeRangeCache.GetCount()));
  }
  if (!loadedOnly || m_program.pageTitleCache.IsLoaded()) {
    SetText(kIdPageTitleCount,
            "Titles cached: " + Int64ToText(m_program.pageTitleCache.GetCount()));
  }
}

bool CLogCacheOptionsPage::AskToClear(const std::string& question) {
  return Host().AskYesNo(kCaption, question, false);
}

void CLogCacheOptionsPage::OnCommand(int id) {
  switch (id) {
    case kIdClearDownload:
      if (AskToClear("Do you wish to clear the download cache?")) {
        // Clear comes before Save so that the emptied state is what gets saved. The sizes are read
        // again after both.
        m_program.downloadCache.Clear();
        m_program.downloadCache.Save();
        ShowSizes();
      }
      break;
    case kIdClearAnalysis:
      if (AskToClear("Do you wish to clear the analysis cache?\n\nNote: it will also remove "
                     "databases for profiles published on the web server.")) {
        // The analysis cache has no object on this page to clear and save; it is addressed by its
        // folder alone.
        ClearAnalysisCache(m_program.options.LogCacheDir);
        ShowSizes();
      }
      break;
    case kIdClearTimeRange:
      if (AskToClear("Do you wish to clear the time range cache?")) {
        m_program.timeRangeCache.Clear();
        m_program.timeRangeCache.Save();
        // Zero is written directly, without asking the cache, so the line is right even if it
        // still said "Loading...".
        SetText(kIdTimeRangeCount, "Items cached: 0");
      }
      break;
    case kIdClearPageTitle:
      if (AskToClear("Do you wish to clear the page title cache?")) {
        m_program.pageTitleCache.Clear();
        m_program.pageTitleCache.Save();
        SetText(kIdPageTitleCount, "Titles cached: 0");
      }
      break;
    case kIdTimeRangeSettings: {
      // The settings page works on copies of this page's fields. They come back only when
      // RunSubPage returns true, and reach the program's options later still, through CopyOut.
      CTimeRangeCacheOptionsPage page(Host());
      page.UseTimeRangeCache = UseTimeRangeCache;
      page.TimeRangeCacheMaxItemCount = TimeRangeCacheMaxItemCount;
      if (Host().RunSubPage(page, "Time Range Cache Settings")) {
        UseTimeRangeCache = page.UseTimeRangeCache;
        TimeRangeCacheMaxItemCount = page.TimeRangeCacheMaxItemCount;
      }
      break;
    }
    case kIdPageTitleSettings: {
      // Same exchange as for the time range settings: copies go in, and all three values return
      // together or not at all.
      CPageTitleCacheOptionsPage page(Host());
      page.PageTitleCacheMaxItemCount = PageTitleCacheMaxItemCount;
      page.bPageTitleCacheExpires = bPageTitleCacheExpires;
      page.PageTitleCacheDays = PageTitleCacheDays;
      if (Host().RunSubPage(page, "Page Title Cache Settings")) {
        PageTitleCacheMaxItemCount = page.PageTitleCacheMaxItemCount;
        bPageTitleCacheExpires = page.bPageTitleCacheExpires;
        PageTitleCacheDays = page.PageTitleCacheDays;
      }
      break;
    }
    case kIdMove:
      MoveCache();
      break;
    default:
      break;
  }
}

void CLogCacheOptionsPage::MoveCache() {
  COptions& options = m_program.options;
  const auto chosen = Host().Choose(ChooserKind::Folder, "Select log cache folder",
                                    options.LogCacheDir, std::string());
  // No choice means the user cancelled, and nothing has been touched yet.
  if (!chosen) return;
  const std::string newFolder = WithSlash(*chosen);
  // Both folders get a trailing slash because MoveCacheFiles appends names to them directly.
  const std::string oldFolder = WithSlash(options.LogCacheDir);
  // Compared as the file system resolves them and case-sensitively: two names that differ only
  // in letter case are two folders here, and a link must not hide that the new folder lies
  // inside the old one.
  const std::string newCanonical = CanonicalFolder(newFolder);
  const std::string oldCanonical = CanonicalFolder(oldFolder);
  // Equality is tested before the prefix, since a folder also starts with itself: choosing the
  // current folder ends quietly instead of showing the warning below.
  if (newCanonical == oldCanonical) return;
  // The trailing slash makes this a test for whole folder names. With the old folder
  // "/data/cache/", the new "/data/cache/x/" is refused, while "/data/cache2/" is accepted because
  // it differs at the slash.
  if (newCanonical.starts_with(oldCanonical)) {
    Host().ShowMessage(kCaption, "New cache folder cannot be located inside the old cache folder",
                       MessageIcon::Warning);
    return;
  }
  if (!Host().AskYesNo(kCaption, "Do you wish to move the log cache to " + newFolder + "?",
                       false)) {
    return;
  }
  bool moved = false;
  if (FolderExists(oldFolder)) {
    // Only the download cache is measured, and the size must exceed the limit: exactly 5242880
    // bytes shows no wait window. The answer is kept in a variable so that ShowWait and HideWait
    // stay paired whatever the move does to the size.
    const bool wait = m_program.downloadCache.GetTotalSize() > kWaitWindowBytes;
    if (wait) Host().ShowWait("Moving log cache. Please wait...");
    // If the new folder cannot be created, the && stops before any file is moved.
    moved = CreateFolderPath(newFolder) && MoveCacheFiles(oldFolder, newFolder);
    if (wait) Host().HideWait();
  } else {
    // With no old folder there is nothing to carry over, so creating the new one is the whole
    // move.
    moved = CreateFolderPath(newFolder);
  }
  // On failure the function leaves before LogCacheDir or any cache object is switched, so the
  // program goes on using the old folder.
  if (!moved) {
    Host().ShowMessage(kCaption, "An error appeared during the move operation", MessageIcon::Error);
    return;
  }
  // Must be set before SaveAll, which would otherwise store the old folder, and before ShowSizes,
  // which measures the analysis cache through it.
  options.LogCacheDir = newFolder;
  // Saved at once: the next start must look for the caches where they now are. When the save
  // fails the user is told, since that start would look in the old, now empty, folder.
  if (!m_program.SaveAll()) {
    Host().ShowMessage(kCaption, "Cannot save program options", MessageIcon::Error);
  }
  // This happens even when the save failed, because the files are already in the new folder.
  m_program.downloadCache.SetFolder(newFolder);
  m_program.timeRangeCache.SetFolder(newFolder);
  m_program.pageTitleCache.SetFolder(newFolder);
  SetText(kIdFolder, newFolder);
  ShowSizes();
  ShowCounts(true);
}

bool CLogCacheOptionsPage::MoveCacheFiles(const std::string& oldFolder,
                                          const std::string& newFolder) {
  // Items that do not exist are skipped, so a cache never used still moves successfully. For "/a/"
  // and "/b/" the first step moves "/a/AnalysisCache" to "/b/AnalysisCache".
  for (const char* folder : {"AnalysisCache", "DownloadCache"}) {
    if (FolderExists(oldFolder + folder) &&
        !MoveFolderTree(oldFolder + folder, newFolder + folder)) {
      return false;
    }
  }
  for (const char* file : {"DownloadCache.dat", "TimeRangeCache.dat", "PageTitleCache.dat"}) {
    if (FileExists(oldFolder + file) && !MoveFileReplacing(oldFolder + file, newFolder + file)) {
      return false;
    }
  }
  return true;
}

}  // namespace qvx
