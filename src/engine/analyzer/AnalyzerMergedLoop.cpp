// CAnalyzer's merged analysis of load-balanced sources: every source's logs are listed, ordered
// by their first hit, and read together, one open log per source, always handing on the earliest
// pending hit, so visits run across servers and across a source's consecutive logs.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analyzer/Analyzer.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/run/RunProgress.h"
#include "foundation/text/TextUtils.h"
#include "loginput/LogPathList.h"
#include "loginput/LogReader.h"
#include "loginput/LogSource.h"
#include "loginput/ProfileReaderSettings.h"
#include "loginput/TimeRangeCache.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"

namespace qvx {

namespace {

constexpr int64_t kLinesBetweenSaves = 100000;

// The expected bytes of log data of a file: packed logs unpack to many times their size.
int64_t EstimateLogBytes(const std::string& path) {
  const int64_t size = GetFileSize64(path);
  if (size < 0) return -1;
  std::string extension = GetFileExtension(path);
  for (char& c : extension) c = ToLowerAscii(c);
  if (extension == ".gz") return size * 20;
  if (extension == ".bz2") return size * 35;
  return size;
}

std::string ProgressText(int64_t percent, int64_t lines) {
  char text[96];
  std::snprintf(text, sizeof text, "Analyzing logs: %lld%% (%lld lines)",
                static_cast<long long>(percent), static_cast<long long>(lines));
  return text;
}

// One source group's place in the merge: its open log and the hit that waits to be handed on.
struct MergedLogSlot {
  const std::vector<MergedLogEntry>* group = nullptr;
  std::unique_ptr<CLogReader> reader;
  const LogFormat* format = nullptr;
  int64_t estimate = 0;
  int64_t lines = 0;
  int64_t resumeLine = 0;
  int32_t percent = 0;
  int32_t lastPercent = -1;
  int64_t index = -1;
  uint32_t pendingTime = 0;  // 0: no pending hit
  std::unique_ptr<HitRecord> hit = std::make_unique<HitRecord>();
  std::string path;
  std::string member;
  std::string key;
  bool downloaded = false;
  LogHeadDigest digest;
  bool noHitYet = true;
  bool exhausted = false;
  int32_t sourceNumber = 0;
  bool unchanged = false;  // a last line without its line end is taken as it stands
};

}  // namespace

void CAnalyzer::AnalyzeBalancedLogs(const std::string& logList, bool& found) {
  SetProgress("Looking for log files...", 0, true);
  MergedLogGroups groups;
  CollectLogFiles(logList, groups, found);
  if (m_profile.DNSLookup && !IsCancelled() && found) {
    for (const auto& group : groups) {
      for (const MergedLogEntry& entry : group) {
        if (IsCancelled()) break;
        PerformDnsLookup(entry.path, GetSourceLogFormat(entry.sourceNumber), true, entry.member);
      }
    }
  }
  SortLogsByFirstHit(groups);
  if (!IsCancelled()) AnalyzeMergedLogs(groups);
}

void CAnalyzer::CollectLogFiles(const std::string& logList, MergedLogGroups& groups, bool& found) {
  std::string_view rest = logList;
  std::string_view paths;
  int32_t sourceNumber = 0;
  while (!IsCancelled() && TakeSourceGroup(rest, paths, sourceNumber)) {
    groups.emplace_back();
    std::string entry;
    while (!IsCancelled() && TakeLogPathEntry(paths, entry)) {
      if (entry[0] == '#') continue;  // an exclusion pattern, never a place to search
      bool subfolders = false;
      if (entry[0] == '@') {
        entry = TrimCopy(std::string_view(entry).substr(1));
        subfolders = true;
        if (entry.empty()) continue;
      }
      FindLogFiles(entry, groups.back(), found, subfolders, sourceNumber, logList);
    }
  }
}

void CAnalyzer::FindLogFiles(const std::string& pattern, std::vector<MergedLogEntry>& group,
                             bool& found, bool subfolders, int32_t sourceNumber,
                             const std::string& logList) {
  const std::string exclusions = ExclusionPatterns(logList);
  const bool excluding = exclusions.find('#') != std::string::npos;
  const LogFormat* format = GetSourceLogFormat(sourceNumber);
  SearchLogFiles(*this, pattern, subfolders, [&](const std::string& path) {
    // A downloaded copy was chosen by its source already.
    if (!IsDownloadedLog(path) && excluding && MatchLogFileName(exclusions, path)) return;
    found = true;
    std::string key;
    bool downloaded = false;
    GetLogKey(path, key, downloaded);
    auto add = [&](const std::string& member, int64_t estimate) {
      int64_t lines = 0;
      bool noHitYet = true;
      if (!GetLogState(key, member, lines, noHitYet)) {
        ++m_statistics.skipped;  // read completely before
        return;
      }
      LogHeadDigest digest;
      const bool inRange = LookupLogTimeRange(key, member, format, downloaded, digest);
      group.push_back({path, member, inRange ? estimate : 0, sourceNumber, 0});
    };
    if (!IsZipFile(path)) {
      add({}, EstimateLogBytes(path));
      return;
    }
    const int64_t size = GetFileSize64(path);
    if (size >= 0 && size < 25) return;
    // A damaged archive keeps the members listed before the damage.
    std::vector<ZipLogEntry> members;
    ListZipLogEntries(path, members);
    for (const ZipLogEntry& member : members) {
      if (IsCancelled()) return;
      add(member.name, member.size);
    }
  });
}

uint32_t CAnalyzer::GetFirstHitTime(const std::string& path, const LogFormat* format,
                                    const std::string& member) {
  const LogFormat noFormat;
  CLogReader reader(GetLogReaderSettings(m_profile, m_options, nullptr),
                    format != nullptr ? *format : noFormat, false, true, 0, 0);
  try {
    reader.OpenLogFile(path, member, 0);
  } catch (const std::exception& e) {
    SetError(e.what(), "Log", "");
    m_context.Cancel();
    return 0;
  }
  uint32_t first = 0;
  auto hit = std::make_unique<HitRecord>();
  int32_t percent = 0;
  int64_t lines = 0;
  bool endOfFile = false;
  try {
    while (!endOfFile && !IsCancelled()) {
      if (reader.ReadNextHit(percent, lines, *hit, endOfFile)) {
        first = static_cast<uint32_t>(hit->time);
        break;
      }
    }
  } catch (const std::exception&) {
    // A damaged log sorts as one without hits; the merged loop reports the damage.
  }
  try {
    reader.CloseLogFile();
  } catch (const std::exception&) {
  }
  return first;
}

void CAnalyzer::SortLogsByFirstHit(MergedLogGroups& groups) {
  if (IsCancelled()) return;
  SetStage("Analysis");
  m_context.progress.kind = kProgressLogCheck;
  m_context.progress.total = 0;
  m_context.progress.offset = 0;
  m_context.progress.lastText.clear();
  ReportProgressText(m_context, 0);
  std::size_t total = 0;
  for (const auto& group : groups) total += group.size();
  if (total == 0) return;
  std::size_t sequence = 0;
  int64_t lastPercent = 0;
  CHitTimeZone zone = m_profile.GetHitTimeZone();
  for (auto& group : groups) {
    for (MergedLogEntry& entry : group) {
      if (IsCancelled()) return;
      const LogFormat* format = GetSourceLogFormat(entry.sourceNumber);
      uint32_t first = 0;
      std::string key;
      bool downloaded = false;
      GetLogKey(entry.path, key, downloaded);
      TimeRangeValues values;
      if (LookupCachedTimes(key, entry.member, format, downloaded, values) &&
          values.firstTime != 0) {
        first = static_cast<uint32_t>(zone.ToHitTime(values.firstTime));
      }
      if (first == 0) first = GetFirstHitTime(entry.path, format, entry.member);
      entry.firstHit = first;
      ++sequence;
      const auto percent = static_cast<int64_t>(sequence * 100 / total);
      if (percent != lastPercent) {
        ReportProgressText(m_context, static_cast<int32_t>(percent));
        lastPercent = percent;
      }
    }
    // Logs of one first hit keep the order in which they were found.
    std::stable_sort(
        group.begin(), group.end(),
        [](const MergedLogEntry& a, const MergedLogEntry& b) { return a.firstHit < b.firstHit; });
  }
}

void CAnalyzer::AnalyzeMergedLogs(const MergedLogGroups& groups) {
  SetStage("Analysis");
  SetProgress(ProgressText(0, 0), 0, true);

  std::vector<MergedLogSlot> slots(groups.size());
  int64_t totalEstimate = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    slots[i].group = &groups[i];
    slots[i].exhausted = groups[i].empty();
    for (const MergedLogEntry& entry : groups[i]) totalEstimate += entry.estimate;
  }
  int64_t finishedEstimate = 0;
  int64_t finishedLines = 0;
  int64_t linesAtSave = 0;
  int64_t lastOverall = -1;
  const int64_t statisticsBefore = m_statistics.lines;
  int64_t newLinesFinished = 0;  // lines past the resume lines of finished logs

  auto newLines = [](const MergedLogSlot& slot) {
    return std::max<int64_t>(slot.lines - slot.resumeLine, 0);
  };
  auto countStatistics = [&] {
    int64_t lines = statisticsBefore + newLinesFinished;
    for (const MergedLogSlot& slot : slots) {
      if (slot.reader) lines += newLines(slot);
    }
    m_statistics.lines = lines;
  };

  // Progress, state saves and the memory check, when some log's percent changed.
  auto evaluateProgress = [&] {
    int64_t current = finishedEstimate;
    int64_t lines = finishedLines;
    for (const MergedLogSlot& slot : slots) {
      if (!slot.reader) continue;
      current += slot.estimate * slot.percent / 100;
      lines += slot.lines;
    }
    const int64_t overall = totalEstimate > 0 ? current * 100 / totalEstimate : 0;
    countStatistics();
    bool saved = false;
    if (overall != lastOverall || lines > linesAtSave + kLinesBetweenSaves) {
      try {
        for (const MergedLogSlot& slot : slots) {
          if (IsCancelled()) break;
          if (!slot.reader) continue;
          SetLogState(slot.key, slot.member, slot.downloaded, std::max(slot.lines, slot.resumeLine),
                      false, slot.noHitYet, slot.digest);
        }
        bool flushed = false;
        FlushIfMemoryHigh(flushed);
        if (flushed) {
          SetStage("Analysis");
          saved = true;
        }
      } catch (const std::exception& e) {
        SetError(e.what(), "Analysis", "");
        m_context.Cancel();
      }
      linesAtSave = lines;
    }
    if ((saved || overall != lastOverall) && !IsCancelled()) {
      SetProgress(ProgressText(overall, lines), static_cast<int>(overall), overall == 100);
    }
    lastOverall = overall;
  };

  auto openNext = [&](MergedLogSlot& slot) {
    const MergedLogEntry& entry = (*slot.group)[static_cast<std::size_t>(++slot.index)];
    slot.path = entry.path;
    slot.member = entry.member;
    slot.estimate = entry.estimate;
    slot.sourceNumber = entry.sourceNumber;
    slot.format = GetSourceLogFormat(entry.sourceNumber);
    GetLogKey(slot.path, slot.key, slot.downloaded);
    slot.noHitYet = true;
    slot.resumeLine = 0;
    if (!FileExists(slot.path) ||
        !GetLogState(slot.key, slot.member, slot.resumeLine, slot.noHitYet)) {
      if (FileExists(slot.path)) ++m_statistics.skipped;
      finishedEstimate += slot.estimate;
      return;
    }
    if (!LookupLogTimeRange(slot.key, slot.member, slot.format, slot.downloaded, slot.digest)) {
      // No hit of the time range: recorded complete without being opened.
      if (slot.digest.length == -1) DigestLogHead(slot.path, slot.digest);
      SetLogState(slot.key, slot.member, slot.downloaded, 0, true, true, slot.digest);
      ++m_statistics.skipped;
      finishedEstimate += slot.estimate;
      return;
    }
    DigestLogHead(slot.path, slot.digest);
    const LogFormat noFormat;
    slot.reader = std::make_unique<CLogReader>(
        GetLogReaderSettings(m_profile, m_options, m_services.dnsCache),
        slot.format != nullptr ? *slot.format : noFormat, m_profile.DNSLookup, m_allTime,
        m_rangeStart, m_rangeEnd);
    if (m_profile.mainLogSource.Source == CLogSource::kSeveral && entry.sourceNumber >= 1 &&
        static_cast<std::size_t>(entry.sourceNumber) <= m_profile.logSources.size()) {
      const std::string& server =
          m_profile.logSources[static_cast<std::size_t>(entry.sourceNumber) - 1].ServerName;
      if (!server.empty()) slot.reader->SetDefaultServer(server);
    }
    // A plain log may still be being written (see AnalyzeLog).
    const bool packed = IsCompressedLog(slot.path);
    slot.unchanged = !packed && IsLogUnchangedSinceState(slot.key, slot.member, slot.downloaded);
    slot.reader->HoldBackUnterminatedLine(!packed && !slot.unchanged);
    if (!OpenLogForRun(*slot.reader, slot.path, slot.member, slot.resumeLine)) {
      slot.reader.reset();
      return;
    }
    ++m_statistics.logs;
    slot.pendingTime = 0;
    slot.percent = 0;
    slot.lines = 0;
    slot.lastPercent = -1;
  };

  auto finishLog = [&](MergedLogSlot& slot) {
    try {
      slot.reader->CloseLogFile();
    } catch (const std::exception& e) {
      // A packed log's failed check at its end: the log is not recorded complete.
      SetError(e.what(), "Analysis", "");
      m_context.Cancel();
    }
    if (!IsCancelled()) {
      // A log read from a resume line, or short of a last line without its line end, showed
      // the reader only part of it; the held-back line is left for a later run.
      const bool heldBack = slot.reader->UnterminatedLineHeldBack();
      if (slot.resumeLine > 0 || heldBack) {
        RemoveLogTimeRange(slot.key, slot.member, slot.format);
      } else {
        StoreLogTimeRange(slot.key, slot.member, slot.format, slot.downloaded,
                          slot.reader->firstTime(), slot.reader->lastTime(), slot.digest);
      }
      SetLogState(slot.key, slot.member, slot.downloaded,
                  heldBack ? std::max(slot.lines, slot.resumeLine) : slot.lines, !heldBack,
                  slot.noHitYet, slot.digest);
      NoteLastLine(slot.key, slot.member, heldBack, slot.unchanged);
    }
    finishedEstimate += slot.estimate;
    finishedLines += slot.lines;
    newLinesFinished += newLines(slot);
    if (slot.reader->isaLog()) m_logFlagA = true;
    if (slot.reader->urlsLowerCased()) m_logFlagB = true;
    slot.reader.reset();
  };

  auto readNext = [&](MergedLogSlot& slot) {
    bool endOfFile = false;
    bool got = false;
    try {
      got = slot.reader->ReadNextHit(slot.percent, slot.lines, *slot.hit, endOfFile);
    } catch (const std::exception& e) {
      // A damaged packed log: its end is unknown, so it is never recorded complete.
      SetError(e.what(), "Log", "");
      m_context.Cancel();
      return;
    }
    if (got) slot.noHitYet = false;
    // The last hit of a log may come with its end: it stays pending after the log is closed.
    if (endOfFile) finishLog(slot);
    slot.pendingTime = got ? static_cast<uint32_t>(slot.hit->time) : 0;
  };

  for (;;) {
    if (IsCancelled()) break;
    for (MergedLogSlot& slot : slots) {
      while (!IsCancelled() && !slot.exhausted && slot.pendingTime == 0) {
        if (!slot.reader) {
          if (slot.index + 1 >= static_cast<int64_t>(slot.group->size())) {
            slot.exhausted = true;
            break;
          }
          openNext(slot);
        } else {
          readNext(slot);
        }
        if (slot.percent != slot.lastPercent) {
          evaluateProgress();
          slot.lastPercent = slot.percent;
        }
      }
    }
    if (IsCancelled()) break;
    MergedLogSlot* picked = nullptr;
    for (MergedLogSlot& slot : slots) {
      if (slot.pendingTime != 0 && (picked == nullptr || slot.pendingTime < picked->pendingTime)) {
        picked = &slot;
      }
    }
    if (picked == nullptr) break;  // every group is exhausted
    HandOnHit(*picked->hit, picked->sourceNumber);
    picked->pendingTime = 0;
  }

  countStatistics();
  // Visits run across logs and sources: they close only when everything was read. Logs still
  // open at a cancel keep the state of their last save.
  if (!IsCancelled()) m_userMap.FlushAll();
  for (MergedLogSlot& slot : slots) {
    if (!slot.reader) continue;
    try {
      slot.reader->CloseLogFile();
    } catch (const std::exception&) {
    }
    slot.reader.reset();
  }
}

}  // namespace qvx
