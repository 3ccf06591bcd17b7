// CAnalyzer's single-log loop: one log (or zip member) read from its resume line to its end,
// every hit handed to ProcessLogHit, the log's state and time-range entry kept up to date. Open
// visits run on into the next log of the source, so a visit crossing two files is counted once.
// In a multithreaded run the log is read and parsed ahead on threads of their own
// (CLogReadAhead), which hand the same hits on in the same order.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/analyzer/Analyzer.h"
#include "engine/processors/DataProcessor.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/text/Sha1.h"
#include "loginput/LogDownloadCache.h"
#include "loginput/LogReadAhead.h"
#include "loginput/LogReader.h"
#include "loginput/LogSource.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/settings/Profile.h"
#include "records/HitRecord.h"

namespace qvx {

namespace {

// The text after the last '\' or '/', or the whole text.
std::string FileNameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ProgressText(int32_t percent, int64_t lines) {
  char text[96];
  std::snprintf(text, sizeof text, "Analyzing log: %d%% (%lld lines)", percent,
                static_cast<long long>(lines));
  return text;
}

}  // namespace

void CAnalyzer::DigestLogHead(const std::string& path, LogHeadDigest& digest) {
  int32_t count = -1;
  Sha1OfFileHead(kSha1FileHeadMax, count, digest.digest, path, IsCompressedLog(path));
  digest.length = count;
}

bool CAnalyzer::OpenLogForRun(CLogReader& reader, const std::string& path,
                              const std::string& member, int64_t resumeLine) {
  try {
    reader.OpenLogFile(path, member, resumeLine);
    return true;
  } catch (const std::exception& e) {
    SetError(e.what(), "Log", "");
    m_context.Cancel();
    return false;
  }
}

void CAnalyzer::HandOnHit(HitRecord& hit, int32_t sourceNumber) {
  ++m_statistics.hits;
  if (m_hitTrace) m_hitTrace(hit, sourceNumber);
  try {
    ProcessLogHit(hit);
  } catch (const std::exception&) {
    FailHit();
  }
}

void CAnalyzer::HandOnHit(const PackedHit& hit) {
  ++m_statistics.hits;
  try {
    ProcessLogHit(hit);
  } catch (const std::exception&) {
    FailHit();
  }
}

void CAnalyzer::FailHit() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    SetError(kOutOfMemoryText, "Analysis", "");
  } catch (const std::exception& e) {
    SetError(e.what(), "Analysis", "");
  }
  m_context.Cancel();
}

int32_t CAnalyzer::ReadAheadParsers() const {
  const int32_t chosen = m_runSettings.parseThreads;
  if (chosen >= 0) return chosen;
  if (!m_multithreaded) return 0;
  // A parser needs a fraction of the analysis thread's time per line: two keep well ahead of
  // it, and with fewer than eight CPUs one does, leaving the rest to the workers.
  return m_options.processorCount >= 8 ? 2 : 1;
}

void CAnalyzer::GetLogKey(const std::string& path, std::string& key, bool& downloaded) const {
  // A copy in the download folder is known by its remote location; one the download cache no
  // longer knows is taken as a local file.
  const std::string remote =
      IsDownloadedLog(path) ? m_services.downloadCache->GetRemoteLocation(path) : std::string();
  downloaded = !remote.empty();
  key = downloaded ? remote : path;
}

void CAnalyzer::AnalyzeZipLogEntries(const std::string& path, const LogFormat* format) {
  std::vector<std::string> members;
  if (!ListZipLogFiles(path, members)) return;
  for (const std::string& member : members) {
    if (IsCancelled()) return;
    AnalyzeLog(format, path, member);
  }
}

void CAnalyzer::AnalyzeLog(const LogFormat* format, const std::string& path,
                           const std::string& member) {
  if (member.empty() && IsZipFile(path)) {
    const int32_t count = GetZipLogFileCount(path);
    if (count == 0) return;
    if (count > 0) {
      AnalyzeZipLogEntries(path, format);
      return;
    }
    // An unreadable archive goes to the reader, whose opening reports it.
  }
  std::string key;
  bool downloaded = false;
  GetLogKey(path, key, downloaded);

  bool noHitYet = true;
  int64_t resumeLine = 0;
  if (!GetLogState(key, member, resumeLine, noHitYet)) {
    ++m_statistics.skipped;  // read completely before
    return;
  }
  LogHeadDigest digest;
  digest.length = 0;
  if (!LookupLogTimeRange(key, member, format, downloaded, digest)) {
    // No hit of the time range: recorded complete without being opened.
    if (digest.length == -1) DigestLogHead(path, digest);
    SetLogState(key, member, downloaded, 0, true, true, digest);
    ++m_statistics.skipped;
    return;
  }
  DigestLogHead(path, digest);

  const LogFormat noFormat;
  CLogReader reader(GetLogReaderSettings(m_profile, m_options, m_services.dnsCache),
                    format != nullptr ? *format : noFormat, m_profile.DNSLookup, m_allTime,
                    m_rangeStart, m_rangeEnd);
  std::string stage = "Analyzing " + FileNameOf(key);
  if (!member.empty()) stage += '/' + member;
  SetStage(stage);
  // A plain log may still be being written: a last line without its line end is left for a
  // later run, which reads it whole, or as it stands once the file has not changed since.
  const bool packed = IsCompressedLog(path);
  const bool unchanged = !packed && IsLogUnchangedSinceState(key, member, downloaded);
  reader.HoldBackUnterminatedLine(!packed && !unchanged);
  if (!OpenLogForRun(reader, path, member, resumeLine)) return;
  ++m_statistics.logs;
  SetProgress(ProgressText(0, 0), 0, true);

  std::unique_ptr<CLogReadAhead> ahead;
  if (const int32_t parsers = ReadAheadParsers(); parsers > 0) {
    try {
      // The parser threads also prepare the hits, unless the hit trace is to see them as parsed.
      CLogReadAhead::PreparerFactory preparers;
      if (!m_hitTrace) preparers = [this] { return MakeHitPreparer(); };
      ahead = std::make_unique<CLogReadAhead>(reader, parsers, preparers);
    } catch (const std::exception&) {
      // No thread or memory to spare: the log is read here.
    }
  }
  // Hits prepared ahead come packed and go into the visits as they are.
  const bool packedHits = ahead && ahead->Prepares();
  auto hit = std::make_unique<HitRecord>();
  const int64_t linesBefore = m_statistics.lines;
  int32_t percent = 0;
  int32_t lastPercent = -1;
  int64_t lines = 0;
  bool endOfFile = false;
  bool readFailed = false;
  bool firstHit = true;
  do {
    HitRecord* got = nullptr;
    const PackedHit* gotPacked = nullptr;
    try {
      if (packedHits) {
        gotPacked = ahead->ReadNextPackedHit(percent, lines, endOfFile);
      } else if (ahead) {
        got = ahead->ReadNextHit(percent, lines, endOfFile);
      } else if (reader.ReadNextHit(percent, lines, *hit, endOfFile)) {
        got = hit.get();
      }
    } catch (const std::exception& e) {
      // A damaged packed log: its end is unknown, so it is never recorded complete.
      SetError(e.what(), "Log", "");
      m_context.Cancel();
      readFailed = true;
      break;
    }
    if (gotPacked != nullptr || got != nullptr) {
      // The visits of the logs before run on, unless this log goes back in time: an earlier
      // hit would join visits it does not belong to.
      const int32_t time = gotPacked != nullptr ? gotPacked->Time() : got->time;
      if (firstHit && time < m_lastHitRead) CloseOpenVisits();
      firstHit = false;
      m_lastHitRead = time;
      if (gotPacked != nullptr) {
        HandOnHit(*gotPacked);
      } else {
        HandOnHit(*got, m_currentSource);
      }
      noHitYet = false;
    }
    if (percent != lastPercent && !IsCancelled()) {
      m_statistics.lines = linesBefore + std::max<int64_t>(lines - resumeLine, 0);
      try {
        SetLogState(key, member, downloaded, std::max(lines, resumeLine), false, noHitYet, digest);
        bool flushed = false;
        FlushIfMemoryHigh(flushed);
        if (flushed) SetStage(stage);
      } catch (const std::exception& e) {
        SetError(e.what(), "Analysis", "");
        m_context.Cancel();
      }
      if (!IsCancelled()) SetProgress(ProgressText(percent, lines), percent, percent == 100);
    }
    lastPercent = percent;
  } while (!endOfFile && !IsCancelled());

  if (ahead) {
    ahead->Finish();
    m_statistics.readWaitSeconds += ahead->WaitSeconds();
  }
  // A last line without its line end is left for a later run: the log is not complete.
  const bool heldBack = reader.UnterminatedLineHeldBack();
  try {
    reader.CloseLogFile();
  } catch (const std::exception& e) {
    SetError(e.what(), "Analysis", "");
    m_context.Cancel();
  }
  m_statistics.lines = linesBefore + std::max<int64_t>(lines - resumeLine, 0);
  if (!IsCancelled() && !readFailed) {
    // A log read from a resume line, or short of its last line, showed the reader only part.
    if (resumeLine > 0 || heldBack) {
      RemoveLogTimeRange(key, member, format);
    } else {
      StoreLogTimeRange(key, member, format, downloaded, reader.firstTime(), reader.lastTime(),
                        digest);
    }
    SetLogState(key, member, downloaded, heldBack ? std::max(lines, resumeLine) : lines, !heldBack,
                noHitYet, digest);
    NoteLastLine(key, member, heldBack, unchanged);
  }
  if (reader.isaLog()) m_logFlagA = true;
  if (reader.urlsLowerCased()) m_logFlagB = true;
}

}  // namespace qvx
