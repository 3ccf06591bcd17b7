/*
 * Collects, saves and reports table data separately for each tracked file. During analysis GetNode
 * notes the requested path under its day and finds or creates the file's node, whose processors
 * then receive the hit or visit; SaveData writes the day lists and then the processors' data. A
 * report run reads those lists back and RunReportPass handles one file at a time, while stored raw
 * data fills nodes that WriteReportOnly writes. Configure must run before the first node is made,
 * because it chooses the tables for which nodes build processors.
 */
#include "engine/builtin/TrackingProcessor.h"

#include <algorithm>

#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DayCounters.h"
#include "foundation/run/RunContext.h"
#include "foundation/run/RunProgress.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "tables/CustomReportTable.h"

namespace qvx {

CTrackingProcessor::CTrackingProcessor(bool reportMode, ITableProcessorFactory& factory,
                                       const std::vector<CCustomReportTable>* tables,
                                       bool interactiveMode)
    : CDataProcessor(nullptr, reportMode, interactiveMode), m_factory(factory), m_tables(tables) {
  // ProcessHit makes no status or spider test of its own and relies on these flags for it; the
  // visit methods test the hits themselves.
  m_flags = kReceivesHits | kReceivesVisits | kOnlySuccessfulHits | kNoSpiderHits | kNoSpiderVisits;
}

CTrackingProcessor::~CTrackingProcessor() {
  // Nodes refer to this container and may use its pool, so they go while both still exist.
  m_nodes.clear();
  m_requested.clear();
}

void CTrackingProcessor::Configure() {
  m_shown = ShownTablesOfType(m_tables, m_profile, kTablePerTrackedFile, &m_itemCount);
  // Reset first, so that configuring again with another profile does not keep the old answer.
  m_anyTrackedFile = false;
  if (m_profile != nullptr) {
    for (const CTrackedFile& file : m_profile->trackedFiles) {
      if (file.Enabled) m_anyTrackedFile = true;
    }
  }
}

bool CTrackingProcessor::HasWork() const { return !m_shown.empty() && m_anyTrackedFile; }

CTrackingNode* CTrackingProcessor::GetNode(int32_t time, std::string_view path, bool ownPool) {
  if (!m_reportMode) {
    // Time 0 gives no day to file the path under, so analysis gets no node for it. Report runs
    // pass 0 and skip the day lists.
    if (time == 0) return nullptr;
    std::set<std::string, std::less<>>& day = m_requested[DayKeyOf(time)];
    if (day.find(path) == day.end()) day.emplace(path);
  }
  auto found = m_nodes.find(path);
  if (found == m_nodes.end()) {
    // The map owns the node. The returned pointer holds until the entry is erased, even when other
    // paths are added.
    auto node = std::make_unique<CTrackingNode>(std::string(path), *this, ownPool);
    node->BuildProcessors(m_factory, m_shown);
    found = m_nodes.emplace(std::string(path), std::move(node)).first;
  }
  return found->second.get();
}

void CTrackingProcessor::ProcessHit(const PackedHit& hit) {
  if (m_profile == nullptr || !m_profile->IsTrackedFile(hit.Path())) return;
  CTrackingNode* node = GetNode(hit.Time(), hit.Path(), false);
  if (node == nullptr) return;
  for (const auto& processor : node->Processors()) processor->ProcessHit(hit);
}

// Sorting brings equal paths together so that unique can drop the repeats: /b, /a, /b becomes /a,
// /b. Callers check m_profile first, since it is used here without a test.
void CTrackingProcessor::KeepTrackedPaths() {
  std::sort(m_paths.begin(), m_paths.end());
  m_paths.erase(std::unique(m_paths.begin(), m_paths.end()), m_paths.end());
  std::erase_if(m_paths, [&](std::string_view path) {
    return !m_profile->IsTrackedFile(path) || (!m_onlyFile.empty() && path != m_onlyFile);
  });
}

void CTrackingProcessor::ProcessVisit(const VisitRecord& visit) {
  if (m_profile == nullptr || m_profile->trackedFiles.empty()) return;
  m_paths.clear();
  for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
    // The cast turns a negative status into a large number, so it fails the test along with 400
    // and above.
    if (static_cast<uint32_t>(hit->Status()) <= 399 && !hit->IsSpider()) {
      m_paths.emplace_back(hit->Path());
    }
  }
  KeepTrackedPaths();
  for (std::string_view path : m_paths) {
    CTrackingNode* node = GetNode(visit.firstTime, path, false);
    if (node == nullptr) continue;
    for (const auto& processor : node->Processors()) processor->ProcessVisit(visit);
  }
  // The views do not own their text, so none are kept past the visit.
  m_paths.clear();
}

void CTrackingProcessor::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) {
  if (m_profile == nullptr || m_profile->trackedFiles.empty()) return;
  m_paths.clear();
  for (const StoredHitRecord& hit : hits) {
    if (static_cast<uint32_t>(hit.status) <= 399 && hit.spiderHit == 0 && hit.path != nullptr) {
      m_paths.emplace_back(hit.path);
    }
  }
  KeepTrackedPaths();
  for (std::string_view path : m_paths) {
    // Time 0 yields a node only in report mode, so stored visits must come in a report run.
    CTrackingNode* node = GetNode(0, path, false);
    for (const auto& processor : node->Processors()) processor->ProcessStoredVisit(visit, hits);
  }
  m_paths.clear();
}

void CTrackingProcessor::ProcessStoredHit(const StoredVisitRecord& visit,
                                          const StoredHitRecord& hit) {
  if (m_profile == nullptr || hit.path == nullptr || !m_profile->IsTrackedFile(hit.path)) return;
  if (!m_onlyFile.empty() && m_onlyFile != hit.path) return;
  CTrackingNode* node = GetNode(0, hit.path, false);
  for (const auto& processor : node->Processors()) processor->ProcessStoredHit(visit, hit);
}

void CTrackingProcessor::WriteReportOnly(CReportBuilder& builder, int32_t periodStart,
                                         int32_t periodEnd) {
  SetPeriod(periodStart, periodEnd);
  m_progress = 0;
  for (const auto& [path, node] : m_nodes) {
    for (const auto& processor : node->Processors()) {
      if (IsCancelled()) return;
      processor->WriteReportOnly(builder, periodStart, periodEnd);
      m_progress += processor->GetWriteWeight();
      if (m_context != nullptr) ReportProgressText(*m_context, m_progress);
    }
  }
}

void CTrackingProcessor::CollectItems(StringMap& items) {
  for (const auto& [path, node] : m_nodes) {
    for (const auto& processor : node->Processors()) {
      if (IsCancelled()) return;
      processor->CollectItems(items);
    }
  }
}

bool CTrackingProcessor::SaveData(CAnalysisDatabase& db) {
  if (m_nodes.empty()) return true;
  m_progress = 0;
  for (const auto& [day, paths] : m_requested) {
    if (!db.OpenDayWriteStream({kTrackedFilesFolder}, day)) return false;
    // A day's list is an opening record with tag 1, one tag-3 record per path and a closing tag-2
    // record. A failed write skips the rest, but the stream is still closed.
    bool written = WriteRecord(db, 1, nullptr, nullptr, 0, day);
    for (const std::string& path : paths) {
      if (!written) break;
      written = WriteRecord(db, 3, path.c_str(), nullptr, 0, day);
    }
    written = written && WriteRecord(db, 2, nullptr, nullptr, 0, day);
    const bool closed = db.CloseStreams();
    if (!written || !closed) return false;
  }
  for (const auto& [path, node] : m_nodes) {
    for (const auto& processor : node->Processors()) {
      if (!processor->SaveData(db)) return false;
      m_progress += processor->GetSaveWeight();
      if (m_context != nullptr) ReportProgressText(*m_context, m_progress);
    }
  }
  return true;
}

bool CTrackingProcessor::ListFiles(CAnalysisDatabase& db, std::vector<std::string>& files) {
  files.clear();
  std::vector<std::string> streams;
  // Uses the period last set with SetPeriod, so callers set it before asking for the files.
  db.ListStreams({kTrackedFilesFolder}, streams, m_periodStart, m_periodEnd);
  std::set<std::string> found;
  bool damaged = false;
  const bool ok = ReadEachStream(*this, db, streams, damaged, [&] {
    int32_t tag = 0;
    const char* key = nullptr;
    const uint8_t* values = nullptr;
    int32_t count = 0;
    int32_t day = 0;
    while (ReadRecord(db, tag, key, values, count, &day)) {
      // Only tag-3 records with a key and no values are paths; the set merges a path requested on
      // several days.
      if (tag == 3 && key != nullptr && *key != '\0' && count == 0) found.emplace(key);
    }
    return true;
  });
  if (!ok) return false;
  if (!m_onlyFile.empty()) {
    const bool stored = found.count(m_onlyFile) != 0;
    found.clear();
    if (stored) found.insert(m_onlyFile);
  }
  files.assign(found.begin(), found.end());
  return true;
}

// Runs pass over the processors of each stored file. A file gets a node with its own pool and
// loses it before the next file starts, so the data of one file does not pile up on that of
// another. Cancelling ends the loop and still returns true; a failed pass returns false.
template <class Pass>
bool CTrackingProcessor::RunReportPass(CAnalysisDatabase& db, bool& damaged, Pass&& pass) {
  m_progress = 0;
  std::vector<std::string> files;
  if (!ListFiles(db, files)) {
    damaged = true;
    return false;
  }
  for (const std::string& file : files) {
    if (IsCancelled()) break;
    CTrackingNode* node = GetNode(0, file, true);
    if (node == nullptr) continue;
    for (const auto& processor : node->Processors()) {
      if (!pass(*processor)) {
        // Erasing frees the node whose processors are being looped over, so the return must follow
        // at once.
        m_nodes.erase(file);
        return false;
      }
      if (m_context != nullptr) ReportProgressText(*m_context, m_progress);
    }
    m_nodes.erase(file);
  }
  return true;
}

bool CTrackingProcessor::PrepareReport(CAnalysisDatabase& db, int32_t periodStart,
                                       int32_t periodEnd, StringMap& items, bool& damaged,
                                       std::string& message) {
  SetPeriod(periodStart, periodEnd);
  return RunReportPass(db, damaged, [&](CDataProcessor& processor) {
    if (!processor.PrepareReport(db, periodStart, periodEnd, items, damaged, message)) return false;
    m_progress += processor.GetPrepareWeight(db);
    return true;
  });
}

bool CTrackingProcessor::BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                     CReportBuilder& builder, bool& damaged, std::string& message) {
  SetPeriod(periodStart, periodEnd);
  return RunReportPass(db, damaged, [&](CDataProcessor& processor) {
    if (!processor.BuildReport(db, periodStart, periodEnd, builder, damaged, message)) {
      return false;
    }
    m_progress += processor.GetWriteWeight();
    return true;
  });
}

int32_t CTrackingProcessor::GetBuildWeight(CAnalysisDatabase& db, int32_t periodStart,
                                           int32_t periodEnd) {
  SetPeriod(periodStart, periodEnd);
  if (!HasWork()) return 0;
  std::vector<std::string> files;
  if (!ListFiles(db, files)) return 0;
  // Counted in shown items: 5 files with one definition showing Table and Chart and another
  // showing Daily Chart give 5 * 3 = 15. The load weight counts definitions instead, here 5 * 2 =
  // 10.
  return static_cast<int32_t>(files.size()) * m_itemCount;
}

int32_t CTrackingProcessor::GetWriteWeight() {
  if (!HasWork()) return 0;
  if (m_nodes.empty()) return -1;
  return static_cast<int32_t>(m_nodes.size()) * m_itemCount;
}

int32_t CTrackingProcessor::GetLoadWeight(CAnalysisDatabase& db) {
  if (!HasWork()) return 0;
  std::vector<std::string> files;
  if (!ListFiles(db, files)) return 0;
  return static_cast<int32_t>(files.size() * m_shown.size());
}

int32_t CTrackingProcessor::GetSaveWeight() {
  if (!HasWork()) return 0;
  return static_cast<int32_t>(m_nodes.size() * m_shown.size());
}

int32_t CTrackingProcessor::GetPrepareWeight(CAnalysisDatabase& db) { return GetLoadWeight(db); }

}  // namespace qvx
