// Reads logs into finished visits for the table tools and benchmarks, with a profile's reader
// settings: AnalyzeLogVisits through the engine's visit building (ProcessLogHit and the visit
// store, one thread); ReadLogVisits, for a benchmark that keeps the visits, by a plain grouping
// per client host that ends a visit after 30 minutes without a hit. Single-threaded.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/analyzer/Analyzer.h"
#include "engine/processors/DataProcessor.h"
#include "foundation/options/Options.h"
#include "foundation/run/TextException.h"
#include "loginput/LogReader.h"
#include "loginput/ProfileReaderSettings.h"
#include "profile/settings/Profile.h"
#include "records/HitClassifier.h"
#include "records/HitRecord.h"
#include "records/VisitRecord.h"

namespace qvx::tools {

// Calls onVisit with every visit of the logs, closed in the order the visits end. Returns the
// number of hits read; throws what the log reader throws for an unreadable file.
inline int64_t ReadLogVisits(const std::vector<std::string>& logs, const CProfile& profile,
                             COptions& options,
                             const std::function<void(std::unique_ptr<VisitRecord>)>& onVisit) {
  constexpr int32_t kVisitTimeout = 30 * 60;
  const LogReaderSettings settings = GetLogReaderSettings(profile, options);
  CHitClassifier classifier(options.ImageExts, options.PageExts, options.DownloadExts,
                            &options.spiderTable);
  std::unordered_map<std::string, std::unique_ptr<VisitRecord>> open;
  auto close = [&](std::unique_ptr<VisitRecord> visit) {
    const PackedHit* first = visit->hitList.head;
    SetVisitReferrer(*visit, first->Referrer());
    visit->spiderVisit = first->IsSpider();
    onVisit(std::move(visit));
  };
  auto hit = std::make_unique<HitRecord>();
  int64_t hits = 0;
  for (const std::string& log : logs) {
    const LogFormat format = profile.mainLogSource.LogFormat;
    CLogReader reader(settings, format, false, true, 0, 0);
    reader.OpenLogFile(log);
    bool end = false;
    int32_t percent = 0;
    int64_t lines = 0;
    while (!end) {
      if (!reader.ReadNextHit(percent, lines, *hit, end)) continue;
      ++hits;
      classifier.ClassifyHit(*hit);
      std::unique_ptr<VisitRecord>& slot = open[hit->clientHost];
      if (slot && hit->time - slot->lastTime > kVisitTimeout) close(std::move(slot));
      if (!slot) {
        slot = NewVisitFromHit(*hit);
      } else {
        AppendHitToVisit(*hit, *slot, false);
      }
    }
    reader.CloseLogFile();
  }
  for (auto& [host, visit] : open) {
    if (visit) close(std::move(visit));
  }
  return hits;
}

// Reads each log with the profile's reader settings and passes every hit to the analyzer's
// ProcessLogHit, until the analyzer is cancelled. Returns the number of hits read. A log that
// cannot be read goes to onLogError, which may throw to stop; the next log is read otherwise.
inline int64_t FeedLogHits(CAnalyzer& analyzer, const CProfile& profile, const COptions& options,
                           const std::vector<std::string>& logs,
                           const std::function<void(const CTextException&)>& onLogError) {
  const LogReaderSettings settings = GetLogReaderSettings(profile, options);
  const LogReaderRange range = GetLogReaderRange(profile);
  auto hit = std::make_unique<HitRecord>();
  int64_t hits = 0;
  for (std::size_t i = 0; i < logs.size() && !analyzer.IsCancelled(); ++i) {
    CLogReader reader(settings, profile.mainLogSource.LogFormat, false, range.allTime, range.start,
                      range.end);
    try {
      reader.OpenLogFile(logs[i]);
      bool end = false;
      int32_t percent = 0;
      int64_t lines = 0;
      while (!end) {
        if (!reader.ReadNextHit(percent, lines, *hit, end)) continue;
        ++hits;
        analyzer.ProcessLogHit(*hit);
      }
      reader.CloseLogFile();
    } catch (const CTextException& e) {
      onLogError(e);
    }
  }
  return hits;
}

// Calls onVisit with every visit the engine hands over for the logs, in hand-over order. Returns
// the number of hits read; throws what the log reader or the visit store throws.
inline int64_t AnalyzeLogVisits(const std::vector<std::string>& logs, CProfile& profile,
                                COptions& options,
                                const std::function<void(const VisitRecord&)>& onVisit) {
  class Receiver : public CDataProcessor {
   public:
    explicit Receiver(const std::function<void(const VisitRecord&)>& f)
        : CDataProcessor(nullptr, false, false), m_f(f) {
      SetFlags(kReceivesVisits);
    }
    void ProcessVisit(const VisitRecord& visit) override { m_f(visit); }

   private:
    const std::function<void(const VisitRecord&)>& m_f;
  };
  CAnalyzer analyzer(profile, options);
  analyzer.SetHooks({[&](CAnalyzer&) {
                       CAnalyzer::ProcessorList list;
                       list.push_back(std::make_unique<Receiver>(onVisit));
                       return list;
                     },
                     {}});
  analyzer.StartProcessing();
  const int64_t hits = FeedLogHits(analyzer, profile, options, logs,
                                   [](const CTextException& e) { throw e; });
  analyzer.FinishProcessing();
  if (analyzer.Context().HasError()) throw std::runtime_error(analyzer.GetErrorMessage());
  return hits;
}

}  // namespace qvx::tools
