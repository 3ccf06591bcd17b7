/*
 * Picks a processor class for each table definition and spreads visits and hits over the children
 * of a set. Configure sorts the children into a group of custom tables, a list of others and a
 * list of hit takers, which ProcessVisit and ProcessHit then walk. These hold plain pointers into
 * the child list as Configure saw it, so Configure has to run after the children are added.
 * Without a group, the base class handles the visit.
 */
#include "tableengine/TableProcessorFactory.h"

#include <new>

#include "engine/builtin/HostProcessor.h"
#include "engine/builtin/SummaryProcessor.h"
#include "engine/builtin/TrackedFileSummaryProcessor.h"
#include "records/PackedHit.h"
#include "records/VisitRecord.h"
#include "tableengine/CustomTableProcessor.h"
#include "tables/CustomReportTable.h"

namespace qvx {
namespace {

// Runs work for a child of the set; a refused allocation sends the child and the set down the
// memory-limit path. False when that happened.
template <class Work>
bool RunGuarded(CDataProcessor& set, CDataProcessor& child, Work&& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    child.HandleOutOfMemory();
    set.HandleOutOfMemory();
    return false;
  }
}

}  // namespace

std::unique_ptr<CDataProcessor> CTableProcessorFactory::CreateTableProcessor(
    bool reportMode, const std::string& parameter, CAnalyzerMemoryManager* pool,
    const CCustomReportTable& table, bool interactiveMode) {
  if (table.Hardcoded) {
    // Exact, case-sensitive ids; a hard-coded id without a class makes nothing.
    if (table.Id == kSummaryTableId) return std::make_unique<CSummaryProcessor>(pool, reportMode);
    if (table.Id == kHostsTableId) return std::make_unique<CHostProcessor>(pool, reportMode);
    if (table.Id == kTrackedFileSummaryTableId) {
      return std::make_unique<CTrackedFileSummaryProcessor>(pool, reportMode, parameter);
    }
    return nullptr;
  }
  auto processor = std::make_unique<CCustomTableProcessor>(pool, reportMode, interactiveMode);
  processor->SetTable(&table);
  processor->SetItem(parameter);
  return processor;
}

std::unique_ptr<CProcessorSet> CTableProcessorFactory::CreateProcessorSet(
    CAnalyzerMemoryManager* pool, bool reportMode) {
  return std::make_unique<CTableProcessorSet>(pool, reportMode);
}

CTableProcessorSet::CTableProcessorSet(CAnalyzerMemoryManager* pool, bool reportMode)
    : CProcessorSet(pool, reportMode, false) {}

CTableProcessorSet::~CTableProcessorSet() {
  // The group points at children: it goes first.
  m_group.reset();
}

void CTableProcessorSet::Configure() {
  CProcessorSet::Configure();
  m_hitChildren.clear();
  for (const auto& child : Children()) {
    if ((child->GetFlags() & kReceivesHits) != 0) m_hitChildren.push_back(child.get());
  }
  m_hitChildrenOf = Children().size();
  m_group.reset();
  m_others.clear();
  // A report-mode set has no group, so its visits take the base class path.
  if (m_reportMode) return;
  auto group = std::make_unique<CCustomTableGroup>();
  for (const auto& child : Children()) {
    auto* table = dynamic_cast<CCustomTableProcessor*>(child.get());
    // Equality, not a bit test: a custom table with any further flag, such as the one for hits,
    // stays outside the group.
    if (table != nullptr && child->GetFlags() == kReceivesVisits) {
      group->Add(*table);
    } else {
      m_others.push_back(child.get());
    }
  }
  // A group is kept only from two tables up. With one such table and three others it is dropped,
  // and the base class feeds all four.
  if (group->GetTables().size() > 1) {
    m_group = std::move(group);
  } else {
    m_others.clear();
  }
}

void CTableProcessorSet::ProcessVisit(const VisitRecord& visit) {
  if (!m_group) {
    CProcessorSet::ProcessVisit(visit);
    return;
  }
  for (CDataProcessor* child : m_others) {
    if (!WantsVisit(child->GetFlags(), visit.spiderVisit)) continue;
    // A refused allocation ends the visit here: neither the remaining children nor the group see
    // it.
    if (!RunGuarded(*this, *child, [&] { child->ProcessVisit(visit); })) return;
  }
  try {
    m_group->ProcessVisit(visit);
  } catch (const std::bad_alloc&) {
    // The tables count together, so no single child can be named and only the set's own handler
    // runs.
    HandleOutOfMemory();
  }
}

bool CTableProcessorSet::FollowOnOneThread(CProcessorSet& first) {
  auto* leader = dynamic_cast<CTableProcessorSet*>(&first);
  // Prevents chains: a set that leads or follows cannot start to follow, and a follower cannot
  // become a leader. One leader may still serve several followers.
  if (leader == nullptr || leader == this || !m_group || !leader->m_group || m_following ||
      m_leading || leader->m_following) {
    return false;
  }
  m_group->FollowKeysOf(*leader->m_group);
  m_following = true;
  leader->m_leading = true;
  return true;
}

bool CTableProcessorSet::TakesHits() const {
  return m_hitChildrenOf != Children().size() || !m_hitChildren.empty();
}

void CTableProcessorSet::ProcessHit(const PackedHit& hit) {
  // With four children at Configure and five now, m_hitChildren could lack the fifth, so the base
  // class takes over.
  if (m_hitChildrenOf != Children().size() || Children().empty()) {
    CProcessorSet::ProcessHit(hit);  // not configured, or children added since
    return;
  }
  if (m_hitChildren.empty()) return;
  const int32_t status = hit.Status();
  const bool spider = hit.IsSpider();
  for (CDataProcessor* child : m_hitChildren) {
    if (!WantsHit(child->GetFlags(), status, spider)) continue;
    if (!RunGuarded(*this, *child, [&] { child->ProcessHit(hit); })) return;
  }
}

}  // namespace qvx
