// CAnalyzer's reverse-DNS pass: one read of a log before it is analysed, resolving the client
// addresses the DNS cache does not know yet on the lookup pool, so the log's readers find the
// host names in the cache.
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/DnsLookupPool.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"
#include "loginput/DNSCache.h"
#include "loginput/LogReader.h"
#include "loginput/LogSource.h"
#include "loginput/ProfileReaderSettings.h"
#include "platform/Resolver.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"

namespace qvx {

namespace {

std::string ReadingText(int32_t percent, int64_t lines) {
  char text[96];
  std::snprintf(text, sizeof text, "Performing DNS Lookup: %d%% (%lld lines)", percent,
                static_cast<long long>(lines));
  return text;
}

std::string FinishingText(int32_t left) {
  char text[96];
  std::snprintf(text, sizeof text, "Finishing DNS lookup (%d %s left)...", left,
                left == 1 ? "thread" : "threads");
  return text;
}

}  // namespace

// Runs before AnalyzeLog or the merged loop reads the same log. It saves no log state, so the
// analysis later resumes at the same line and reads these lines again, this time for their hits.
void CAnalyzer::PerformDnsLookup(const std::string& path, const LogFormat* format, bool showName,
                                 const std::string& member) {
  // Each member comes back through this method with its name set, so the recursion goes one level
  // deep.
  if (member.empty() && IsZipFile(path) && GetZipLogFileCount(path) > 0) {
    std::vector<std::string> members;
    ListZipLogFiles(path, members);
    for (const std::string& name : members) {
      if (IsCancelled()) return;
      PerformDnsLookup(path, format, showName, name);
    }
    return;
  }
  CDNSCache* cache = m_services.dnsCache;
  if (cache == nullptr) return;  // no cache to fill, no reader to read it

  std::string key;
  bool downloaded = false;
  GetLogKey(path, key, downloaded);
  int64_t resumeLine = 0;
  bool noHitYet = true;
  // False means the log was read completely before. The analysis will skip it too, so its
  // addresses need no names.
  if (!GetLogState(key, member, resumeLine, noHitYet)) return;
  LogHeadDigest digest;
  if (!LookupLogTimeRange(key, member, format, downloaded, digest)) return;
  DigestLogHead(path, digest);

  const LogFormat noFormat;
  // The reader gets no DNS cache and its lookup flag is off: this pass wants bare addresses, and
  // the pool does the resolving.
  CLogReader reader(GetLogReaderSettings(m_profile, m_options, nullptr),
                    format != nullptr ? *format : noFormat, false, m_allTime, m_rangeStart,
                    m_rangeEnd);
  std::string stage = "DNS Lookup";
  if (showName) {
    stage += " for " + GetFileNamePart(path);
    if (!member.empty()) stage += '/' + member;
  }
  SetStage(stage);
  int32_t percent = 0;
  int64_t lines = 0;
  bool endOfFile = false;
  std::string text = ReadingText(0, 0);
  if (!OpenLogForRun(reader, path, member, resumeLine)) return;
  SetProgress(text, 0, true);

  platform::IHostResolver& resolver = m_services.hostResolver != nullptr
                                          ? *m_services.hostResolver
                                          : platform::SystemHostResolver();
  {
    CDnsLookupPool pool(resolver, *cache, m_options.DNSThreads);
    std::unordered_set<uint32_t> started;
    auto hit = std::make_unique<HitRecord>();
    int32_t lastPercent = -1;
    int64_t lastLines = -1;
    try {
      while (!endOfFile && !IsCancelled()) {
        // Waiting comes before reading, so a hit just read can start its lookup at once. The wait
        // can be long, hence the second cancel check.
        pool.WaitForSlot();
        if (IsCancelled()) break;
        if (reader.ReadNextHit(percent, lines, *hit, endOfFile) && hit->clientAddress != 0 &&
            !IsPartialIPAddress(hit->clientHost)) {
          const uint32_t address = hit->clientAddress;
          bool start = false;
          {
            // The lock covers only the check of the cache shared with the lookups; Start is called
            // after it is released.
            std::lock_guard lock(DnsCacheLock());
            start = !cache->Contains(address) && started.insert(address).second;
          }
          if (start) pool.Start(address);
        }
        if (percent != lastPercent || lines != lastLines) {
          text = ReadingText(percent, lines);
          SetProgress(text, percent, false);
          lastPercent = percent;
          lastLines = lines;
        }
      }
    } catch (const std::exception& e) {
      SetError(e.what(), "Log", "");
      // The cancel also keeps the time range of a partly read log from being stored below.
      m_context.Cancel();
    }
    // The started lookups always run to their end; a cancel only starts no more.
    for (int32_t left = pool.Live();; left = pool.WaitForChange(left)) {
      text = FinishingText(left);
      SetProgress(text, percent, false);
      if (left == 0) break;
    }
  }
  SetProgress(text, percent, true);
  try {
    reader.CloseLogFile();
  } catch (const std::exception& e) {
    SetError(e.what(), "Log", "");
    m_context.Cancel();
  }
  if (IsCancelled()) return;
  // After a resume the reader saw only the tail, and its first time would be too late: a run over
  // the earlier hours would then skip the log. The entry is dropped instead.
  if (resumeLine > 0) {
    RemoveLogTimeRange(key, member, format);
  } else {
    StoreLogTimeRange(key, member, format, downloaded, reader.firstTime(), reader.lastTime(),
                      digest);
  }
}

}  // namespace qvx
