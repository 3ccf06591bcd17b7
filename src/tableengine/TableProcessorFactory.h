// CTableProcessorFactory: the engine's table processor factory. Summary, Hosts and a tracked
// file's summary get their own processor classes; every other definition the generic custom
// table processor. Its processor sets (CTableProcessorSet) hand each visit to their custom
// tables through one CCustomTableGroup, so a visit's key values are made once per set. No
// state; any thread.
#pragma once

#include <memory>
#include <string>

#include "engine/processors/ProcessorSet.h"
#include "engine/processors/TableProcessorFactory.h"
#include "tableengine/CustomTableGroup.h"

namespace qvx {

class CTableProcessorFactory : public ITableProcessorFactory {
 public:
  std::unique_ptr<CDataProcessor> CreateTableProcessor(bool reportMode,
                                                       const std::string& parameter,
                                                       CAnalyzerMemoryManager* pool,
                                                       const CCustomReportTable& table,
                                                       bool interactiveMode) override;
  std::unique_ptr<CProcessorSet> CreateProcessorSet(CAnalyzerMemoryManager* pool,
                                                    bool reportMode) override;
};

// A processor set whose custom tables that take every visit (dispatch flags 2) count through
// one group; the other children get hits and visits as in any set. Results equal those of the
// plain set.
class CTableProcessorSet : public CProcessorSet {
 public:
  CTableProcessorSet(CAnalyzerMemoryManager* pool, bool reportMode);
  ~CTableProcessorSet() override;

  // Configures the children, then gathers the grouped ones.
  void Configure() override;
  void ProcessVisit(const VisitRecord& visit) override;
  // As the set does, walking only the children that take hits at all.
  void ProcessHit(const PackedHit& hit) override;
  // False once configured when no child takes hits (most children are tables that take visits
  // alone).
  bool TakesHits() const override;
  // The group counts under the key values first's group made for each visit (when both sets
  // count through a group, first follows no set and no set follows this one).
  bool FollowOnOneThread(CProcessorSet& first) override;

  std::size_t GroupedCount() const { return m_group ? m_group->GetTables().size() : 0; }

 private:
  std::unique_ptr<CCustomTableGroup> m_group;
  std::vector<CDataProcessor*> m_others;  // the children outside the group
  bool m_following = false;               // the group counts under another set's keys
  bool m_leading = false;                 // other sets' groups count under this one's keys
  // The children whose flags take hits, gathered by Configure out of that many children (the
  // flags only lose bits after it). Most children are tables that take visits alone, and a
  // hit would otherwise visit every one of them.
  std::vector<CDataProcessor*> m_hitChildren;
  std::size_t m_hitChildrenOf = 0;
};

}  // namespace qvx
