// CGoalProcessor: the container of the tables per conversion goal. Keeps one CTrackingNode per
// distinct enabled goal of the profile (names compared ignoring ASCII letter case) and hands every
// hit and visit to every node processor, which decides itself what belongs to its goal. Driven
// by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/builtin/TrackingNode.h"
#include "engine/processors/DataProcessor.h"

namespace qvx {

class CCustomReportTable;
class ITableProcessorFactory;

// The data id of the goals' tables: each goal's records lie in <this>/<goal name>/<table id>.
inline constexpr char kGoalsFolder[] = "B5BC5257-4128-453F-90DD-E9ABED8F14BA";

// The names of the enabled goals of the profile, each once (ASCII letter case ignored, the first
// spelling kept); none when PaidSearchAndGoals is off.
std::vector<std::string> DistinctGoalNames(const CProfile& profile);

class CGoalProcessor : public CDataProcessor {
 public:
  // tables: the definitions whose per-goal ones get node processors (may be null: none); factory
  // and tables must outlive the processor. Owns its pool; dispatch flags 0x1F.
  // interactiveMode: a web report rebuilt from stored raw data, which the node processors count.
  CGoalProcessor(bool reportMode, ITableProcessorFactory& factory,
                 const std::vector<CCustomReportTable>* tables, bool interactiveMode = false);
  ~CGoalProcessor() override;

  bool PrepareReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                     StringMap& items, bool& damaged, std::string& message) override;
  void CollectItems(StringMap& items) override;
  bool SaveData(CAnalysisDatabase& db) override;
  bool BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                   CReportBuilder& builder, bool& damaged, std::string& message) override;
  // Writes the goals' tables from what the stored raw data fed (a web report through filters).
  void WriteReportOnly(CReportBuilder& builder, int32_t periodStart, int32_t periodEnd) override;

  // goals x shown items (write) or goals x shown tables (the others).
  int32_t GetWriteWeight() override;
  int32_t GetLoadWeight(CAnalysisDatabase& db) override;
  int32_t GetSaveWeight() override;
  int32_t GetPrepareWeight(CAnalysisDatabase& db) override;

  void ProcessVisit(const VisitRecord& visit) override;
  void ProcessHit(const PackedHit& hit) override;
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override;
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override;

  // Reads the shown per-goal tables and the goals of the profile.
  void Configure() override;
  // A report run on the tables of this goal alone (ASCII letter case ignored); empty: every
  // enabled goal. Set before Configure.
  void RestrictToGoal(std::string name) { m_onlyGoal = std::move(name); }

  // One node per distinct enabled goal, once.
  void BuildNodes(bool ownPool);
  const std::vector<std::unique_ptr<CTrackingNode>>& Nodes() const { return m_nodes; }
  int32_t CountGoals() const { return static_cast<int32_t>(m_goalNames.size()); }

 private:
  template <class Pass>
  bool RunReportPass(Pass&& pass);
  template <class Work>
  void ForEachNodeProcessor(Work&& work);

  ITableProcessorFactory& m_factory;
  const std::vector<CCustomReportTable>* m_tables;
  std::vector<const CCustomReportTable*> m_shown;
  int32_t m_itemCount = 0;
  std::vector<std::string> m_goalNames;
  std::vector<std::unique_ptr<CTrackingNode>> m_nodes;
  bool m_nodesBuilt = false;
  std::string m_onlyGoal;
};

}  // namespace qvx
