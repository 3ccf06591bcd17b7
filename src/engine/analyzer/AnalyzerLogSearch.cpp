// CAnalyzer's log search (the files of one pattern of the log list, exclusions applied) and its
// side of the time-range cache (a log outside the run's time range is skipped unopened).
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/analyzer/Analyzer.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/text/Wildcard.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/LogPathList.h"
#include "loginput/RemoteLogDownload.h"
#include "loginput/TimeRangeCache.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// "*.*" names every file, with or without a dot; other masks match the name case-sensitively.
bool NameMatches(const std::string& mask, const std::string& name) {
  return mask == "*.*" || WildcardMatch(mask, name, true);
}

struct FolderListing {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

// The folder's files and sub-folders (links followed), each list in byte order of the names so
// a run reads the logs in the same order every time.
FolderListing ListFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  FolderListing listing;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    const std::string name = it->path().filename().string();
    if (it->is_directory(typeError)) {
      listing.folders.push_back(name);
    } else if (!typeError && it->is_regular_file(typeError)) {
      listing.files.push_back(name);
    }
  }
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.folders.begin(), listing.folders.end());
  return listing;
}

// The folder's identity, so a folder reached again through a link is not searched twice.
std::string FolderIdentity(const std::string& folder) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(folder.empty() ? "." : folder, ec);
  return ec ? folder : canonical.string();
}

// Calls visit for every file of folder whose name mask matches, then (with subfolders) searches
// every folder below, depth first, each folder once; stops on a cancel.
void SearchFolder(const CAnalyzer& analyzer, const std::string& folder, const std::string& mask,
                  bool subfolders, std::set<std::string>& searched,
                  const std::function<void(const std::string&)>& visit) {
  if (!searched.insert(FolderIdentity(folder)).second) return;
  const FolderListing listing = ListFolder(folder);
  for (const std::string& name : listing.files) {
    if (analyzer.IsCancelled()) return;
    if (NameMatches(mask, name)) visit(folder + name);
  }
  if (!subfolders) return;
  for (const std::string& name : listing.folders) {
    if (analyzer.IsCancelled()) return;
    SearchFolder(analyzer, folder + name + '/', mask, subfolders, searched, visit);
  }
}

}  // namespace

void SearchLogFiles(const CAnalyzer& analyzer, const std::string& pattern, bool subfolders,
                    const std::function<void(const std::string&)>& visit) {
  const std::string path = Slashed(pattern);
  std::set<std::string> searched;
  SearchFolder(analyzer, GetFolderPart(path), GetFileNamePart(path), subfolders, searched, visit);
}

std::string ExclusionPatterns(const std::string& list) {
  std::string text = Slashed(list);
  // A group's last entry ends at the group separator or the source number mark.
  std::replace(text.begin(), text.end(), kSourceGroupSeparator, ';');
  std::replace(text.begin(), text.end(), kSourceNumberMark, ';');
  return text;
}

void CAnalyzer::AnalyzeMatchingLogs(const std::string& pattern, const LogFormat* format,
                                    bool& found, bool subfolders, const std::string& list) {
  const std::string exclusions = ExclusionPatterns(list);
  const bool excluding = exclusions.find('#') != std::string::npos;
  SearchLogFiles(*this, pattern, subfolders, [&](const std::string& path) {
    if (excluding && MatchLogFileName(exclusions, path)) return;
    if (m_profile.DNSLookup) PerformDnsLookup(path, format, true, {});
    if (!IsCancelled()) AnalyzeLog(format, path, {});
    found = true;
  });
}

const LogFormat* CAnalyzer::GetSourceLogFormat(int32_t sourceNumber) const {
  if (m_profile.mainLogSource.Source != CLogSource::kSeveral) {
    return &m_profile.mainLogSource.LogFormat;
  }
  if (sourceNumber < 1 || static_cast<std::size_t>(sourceNumber) > m_profile.logSources.size()) {
    return nullptr;
  }
  return &m_profile.logSources[static_cast<std::size_t>(sourceNumber) - 1].LogFormat;
}

// ----- time-range checks ---------------------------------------------------------------------

bool CAnalyzer::IsDownloadedLog(const std::string& path) const {
  return m_services.downloadCache != nullptr &&
         GetFolderPart(path) == m_services.downloadCache->GetDownloadFolder();
}

namespace {

std::string TimeRangeKey(const std::string& key, const std::string& member) {
  return member.empty() ? key : key + '/' + member;
}

}  // namespace

bool CAnalyzer::LookupCachedTimes(const std::string& key, const std::string& member,
                                  const LogFormat* format, bool downloaded,
                                  TimeRangeValues& values) const {
  CTimeRangeCache* cache = m_services.timeRangeCache;
  if (!m_options.UseTimeRangeCache || cache == nullptr || format == nullptr) return false;
  const std::string stamp = downloaded && m_services.downloadCache != nullptr
                                ? m_services.downloadCache->GetFileStamp(key, false)
                                : FileStampText(key);
  return cache->Lookup(*format, TimeRangeKey(key, member), stamp, values);
}

bool CAnalyzer::LookupLogTimeRange(const std::string& key, const std::string& member,
                                   const LogFormat* format, bool downloaded,
                                   LogHeadDigest& digest) {
  digest.length = -1;
  TimeRangeValues values;
  if (!LookupCachedTimes(key, member, format, downloaded, values)) return true;
  for (std::size_t i = 0; i < values.rangeInfo.size(); ++i) {
    const auto word = static_cast<uint32_t>(values.rangeInfo[i]);
    for (int b = 0; b < 4; ++b)
      digest.digest[4 * i + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
  }
  digest.length = values.extra;
  const int64_t first = values.firstTime;
  const int64_t last = values.lastTime;
  if (first == 0 || last == 0) return false;  // the log holds no hit at all
  if (m_allTime) return true;
  // The cache holds log times (UTC); the range is in hit time.
  CHitTimeZone zone = m_profile.GetHitTimeZone();
  return m_rangeStart <= zone.ToHitTime(last) && m_rangeEnd >= zone.ToHitTime(first);
}

void CAnalyzer::StoreLogTimeRange(const std::string& key, const std::string& member,
                                  const LogFormat* format, bool downloaded, int32_t firstTime,
                                  int32_t lastTime, const LogHeadDigest& digest) {
  CTimeRangeCache* cache = m_services.timeRangeCache;
  if (!m_options.UseTimeRangeCache || cache == nullptr || format == nullptr) return;
  const std::string stamp = downloaded && m_services.downloadCache != nullptr
                                ? m_services.downloadCache->GetFileStamp(key, false)
                                : FileStampText(key);
  // The cache keeps log times (UTC), so profiles of other zones can read it; a log without hits
  // keeps its zeros.
  TimeRangeValues values;
  if (firstTime != 0 && lastTime != 0) {
    CHitTimeZone zone = m_profile.GetHitTimeZone();
    values.firstTime = static_cast<int32_t>(zone.ToUtc(firstTime));
    values.lastTime = static_cast<int32_t>(zone.ToUtc(lastTime));
  } else {
    values.firstTime = firstTime;
    values.lastTime = lastTime;
  }
  for (std::size_t i = 0; i < values.rangeInfo.size(); ++i) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) word = word << 8 | digest.digest[4 * i + b];
    values.rangeInfo[i] = static_cast<int32_t>(word);
  }
  values.extra = digest.length;
  cache->Store(*format, TimeRangeKey(key, member), stamp, values);
}

void CAnalyzer::RemoveLogTimeRange(const std::string& key, const std::string& member,
                                   const LogFormat* format) {
  CTimeRangeCache* cache = m_services.timeRangeCache;
  if (!m_options.UseTimeRangeCache || cache == nullptr || format == nullptr) return;
  cache->Remove(*format, TimeRangeKey(key, member));
}

}  // namespace qvx
