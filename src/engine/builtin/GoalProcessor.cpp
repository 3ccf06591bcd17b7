/*
 * Keeps a separate group of the shown per-goal tables for each conversion goal and passes the
 * run's records, saving and reporting on to them. Configure settles the goal names and tables and
 * must come first; the nodes are built from them on first use. In an analysis the nodes live on
 * and gather data until SaveData, while the report passes use them up one goal at a time.
 * m_progress adds up the weights of finished processors for the progress text.
 */
#include "engine/builtin/GoalProcessor.h"

#include "foundation/run/RunContext.h"
#include "foundation/run/RunProgress.h"
#include "profile/settings/Profile.h"
#include "tables/CustomReportTable.h"

namespace qvx {
namespace {

// Folds only A to Z; other bytes must match exactly, so accented letters that differ in case stay
// different.
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The first spelling wins and keeps its place: enabled goals "Buy", "Lead" and "buy" give "Buy",
// "Lead".
std::vector<std::string> DistinctGoalNames(const CProfile& profile) {
  std::vector<std::string> names;
  if (!profile.PaidSearchAndGoals) return names;
  for (const CConversionGoal& goal : profile.conversionGoals) {
    if (!goal.Enabled) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || SameIgnoringAsciiCase(name, goal.Name);
    if (!seen) names.push_back(goal.Name);
  }
  return names;
}

CGoalProcessor::CGoalProcessor(bool reportMode, ITableProcessorFactory& factory,
                               const std::vector<CCustomReportTable>* tables, bool interactiveMode)
    : CDataProcessor(nullptr, reportMode, interactiveMode), m_factory(factory), m_tables(tables) {
  m_flags = kReceivesHits | kReceivesVisits | kOnlySuccessfulHits | kNoSpiderHits | kNoSpiderVisits;
}

// The nodes were given a reference to this object, so they are destroyed here, while its members
// still exist.
CGoalProcessor::~CGoalProcessor() { m_nodes.clear(); }

void CGoalProcessor::Configure() {
  m_shown = ShownTablesOfType(m_tables, m_profile, kTablePerGoal, &m_itemCount);
  m_goalNames = m_profile != nullptr ? DistinctGoalNames(*m_profile) : std::vector<std::string>();
  // With m_onlyGoal set, only the goal of that name stays; if none matches, the list is empty and
  // no nodes are built.
  if (!m_onlyGoal.empty()) {
    std::erase_if(m_goalNames, [&](const std::string& name) {
      return !SameIgnoringAsciiCase(name, m_onlyGoal);
    });
  }
}

// m_nodesBuilt, not an empty m_nodes, records that building is done, because RunReportPass empties
// the list. The first call therefore fixes ownPool and the goal names for the object's lifetime.
void CGoalProcessor::BuildNodes(bool ownPool) {
  if (m_nodesBuilt) return;
  m_nodesBuilt = true;
  if (m_shown.empty()) return;
  for (const std::string& name : m_goalNames) {
    auto node = std::make_unique<CTrackingNode>(name, *this, ownPool);
    node->BuildProcessors(m_factory, m_shown);
    m_nodes.push_back(std::move(node));
  }
}

template <class Work>
void CGoalProcessor::ForEachNodeProcessor(Work&& work) {
  BuildNodes(false);
  for (const auto& node : m_nodes) {
    for (const auto& processor : node->Processors()) work(*processor);
  }
}

// Whether the visit reached a goal is not tested here; every goal's processors receive it.
void CGoalProcessor::ProcessVisit(const VisitRecord& visit) {
  ForEachNodeProcessor([&](CDataProcessor& p) { p.ProcessVisit(visit); });
}

void CGoalProcessor::ProcessHit(const PackedHit& hit) {
  ForEachNodeProcessor([&](CDataProcessor& p) { p.ProcessHit(hit); });
}

void CGoalProcessor::ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) {
  ForEachNodeProcessor([&](CDataProcessor& p) { p.ProcessStoredVisit(visit, hits); });
}

void CGoalProcessor::ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) {
  ForEachNodeProcessor([&](CDataProcessor& p) { p.ProcessStoredHit(visit, hit); });
}

// Walks m_nodes directly, so unlike the record methods it does not build nodes: with none built
// there is nothing to collect.
void CGoalProcessor::CollectItems(StringMap& items) {
  for (const auto& node : m_nodes) {
    for (const auto& processor : node->Processors()) processor->CollectItems(items);
  }
}

bool CGoalProcessor::SaveData(CAnalysisDatabase& db) {
  if (m_nodes.empty()) return true;
  m_progress = 0;
  for (const auto& node : m_nodes) {
    for (const auto& processor : node->Processors()) {
      if (!processor->SaveData(db)) return false;
      m_progress += processor->GetSaveWeight();
      if (m_context != nullptr) ReportProgressText(*m_context, m_progress);
    }
  }
  return true;
}

// Each node is moved out of the list and destroyed at the end of its round, so one goal's
// processors are freed before the next goal's run. Cancelling is noticed between goals and still
// returns true; a failed pass returns false at once. pass must add its weight to m_progress
// itself, before the progress text is reported.
template <class Pass>
bool CGoalProcessor::RunReportPass(Pass&& pass) {
  m_progress = 0;
  BuildNodes(true);
  while (!m_nodes.empty() && !IsCancelled()) {
    std::unique_ptr<CTrackingNode> node = std::move(m_nodes.front());
    m_nodes.erase(m_nodes.begin());
    for (const auto& processor : node->Processors()) {
      if (!pass(*processor)) return false;
      if (m_context != nullptr) ReportProgressText(*m_context, m_progress);
    }
  }
  return true;
}

bool CGoalProcessor::PrepareReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                   StringMap& items, bool& damaged, std::string& message) {
  SetPeriod(periodStart, periodEnd);
  return RunReportPass([&](CDataProcessor& processor) {
    if (!processor.PrepareReport(db, periodStart, periodEnd, items, damaged, message)) return false;
    m_progress += processor.GetPrepareWeight(db);
    return true;
  });
}

bool CGoalProcessor::BuildReport(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                 CReportBuilder& builder, bool& damaged, std::string& message) {
  SetPeriod(periodStart, periodEnd);
  return RunReportPass([&](CDataProcessor& processor) {
    if (!processor.BuildReport(db, periodStart, periodEnd, builder, damaged, message)) {
      return false;
    }
    m_progress += processor.GetWriteWeight();
    return true;
  });
}

// Unlike RunReportPass this keeps the nodes. After a cancel the walk goes on, but each remaining
// processor is skipped.
void CGoalProcessor::WriteReportOnly(CReportBuilder& builder, int32_t periodStart,
                                     int32_t periodEnd) {
  SetPeriod(periodStart, periodEnd);
  m_progress = 0;
  ForEachNodeProcessor([&](CDataProcessor& processor) {
    if (IsCancelled()) return;
    processor.WriteReportOnly(builder, periodStart, periodEnd);
    m_progress += processor.GetWriteWeight();
    if (m_context != nullptr) ReportProgressText(*m_context, m_progress);
  });
}

// Valid only after Configure, which sets m_itemCount. 3 goals and 4 items give 12; if either is 0
// the weight is 0 and BuildProcessorList removes the processor.
int32_t CGoalProcessor::GetWriteWeight() { return CountGoals() * m_itemCount; }

int32_t CGoalProcessor::GetLoadWeight(CAnalysisDatabase&) { return GetSaveWeight(); }

// Counts tables, not report items: 3 goals with 2 shown tables weigh 6. Loading and preparing use
// the same figure.
int32_t CGoalProcessor::GetSaveWeight() {
  return CountGoals() * static_cast<int32_t>(m_shown.size());
}

int32_t CGoalProcessor::GetPrepareWeight(CAnalysisDatabase&) { return GetSaveWeight(); }

}  // namespace qvx
