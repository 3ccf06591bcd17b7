// CTrackingProcessor: the container of the tables per tracked file. Keeps one CTrackingNode per
// tracked file requested successfully, forwards that file's hits and the visits that requested it
// to the node's processors, stores per day which files were requested, and in a report run
// reports on the files of the period in byte order of their paths. Driven by one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/builtin/TrackedFileSummaryProcessor.h"
#include "engine/builtin/TrackingNode.h"
#include "engine/processors/DataProcessor.h"

namespace qvx {

class CCustomReportTable;
class ITableProcessorFactory;

class CTrackingProcessor : public CDataProcessor {
 public:
  // tables: the definitions whose per-tracked-file ones get node processors (may be null: none);
  // factory and tables must outlive the processor. Owns its pool; dispatch flags 0x1F.
  // interactiveMode: a web report rebuilt from stored raw data, which the node processors count.
  CTrackingProcessor(bool reportMode, ITableProcessorFactory& factory,
                     const std::vector<CCustomReportTable>* tables, bool interactiveMode = false);
  ~CTrackingProcessor() override;

  bool PrepareReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                     StringMap& items, bool& damaged, std::string& message) override;
  void CollectItems(StringMap& items) override;
  // Stores the requested-file lists, then every node processor's data.
  bool SaveData(CAnalysisDatabase& db) override;
  bool BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                   CReportBuilder& builder, bool& damaged, std::string& message) override;

  // Weights: 0 without a shown table or an enabled tracked file; the write weight is -1 while no
  // file was seen (the list building keeps the processor).
  int32_t GetBuildWeight(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd) override;
  int32_t GetWriteWeight() override;
  int32_t GetLoadWeight(CAnalysisDatabase& db) override;
  int32_t GetSaveWeight() override;
  int32_t GetPrepareWeight(CAnalysisDatabase& db) override;

  // A visit counts once for every distinct tracked file it requested with a status below 400
  // and no spider flag.
  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessHit(const PackedHit& hit) override;
  // The same for visits and hits read back from stored raw data (a web report through filters).
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override;
  // Writes the tables of the files the stored raw data fed, in the order of a stored report.
  void WriteReportOnly(CReportBuilder& builder, int32_t periodStart, int32_t periodEnd) override;

  // Reads the shown per-tracked-file tables of the profile.
  void Configure() override;
  // A report run on the tables of this tracked file alone (path as stored); empty: every file.
  void RestrictToFile(std::string path) { m_onlyFile = std::move(path); }

  // The tracked files stored for the period (tag-3 keys of the requested-file lists), each once,
  // in byte order. False when a stream cannot be read.
  bool ListFiles(CAnalysisDatabase& db, std::vector<std::string>& files);
  // The node of path (created when missing); in analysis also records the path on the day of
  // time. Null for time 0 in analysis.
  CTrackingNode* GetNode(int32_t time, std::string_view path, bool ownPool);
  const std::map<std::string, std::unique_ptr<CTrackingNode>, std::less<>>& Nodes() const {
    return m_nodes;
  }
  const std::map<int32_t, std::set<std::string, std::less<>>>& RequestedFiles() const {
    return m_requested;
  }

 private:
  template <class Pass>
  bool RunReportPass(CAnalysisDatabase& db, bool& damaged, Pass&& pass);
  bool HasWork() const;

  ITableProcessorFactory& m_factory;
  const std::vector<CCustomReportTable>* m_tables;
  std::vector<const CCustomReportTable*> m_shown;
  int32_t m_itemCount = 0;
  bool m_anyTrackedFile = false;
  // Leaves in m_paths (a visit's requested paths) each tracked file once, only the run's file
  // when restricted to one.
  void KeepTrackedPaths();

  std::vector<std::string_view> m_paths;  // the paths of one visit
  std::map<std::string, std::unique_ptr<CTrackingNode>, std::less<>> m_nodes;
  std::string m_onlyFile;
  std::map<int32_t, std::set<std::string, std::less<>>> m_requested;
};

}  // namespace qvx
