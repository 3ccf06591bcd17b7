/*
 * Turns the table definitions and settings of a run into its ordered list of processors.
 * PendingTables picks the definitions, CreateTableProcessorSets deals them out to sets through
 * CSetBuilder, and BuildProcessorList appends the special processors, configures the entries and
 * drops the idle ones. ProcessorListHooks puts this path behind an analyzer callback. The order
 * matters: weights are asked for only after Configure, and sets share work only once the idle ones
 * are gone.
 */
#include "engine/analyzer/ProcessorList.h"

#include <algorithm>

#include "engine/builtin/GoalProcessor.h"
#include "engine/builtin/RawDataProcessor.h"
#include "engine/builtin/TrackingProcessor.h"
#include "engine/builtin/VisualPageProcessor.h"
#include "engine/processors/DataProcLink.h"
#include "engine/processors/DayCounters.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tables/CustomReportTable.h"

namespace qvx {
namespace {

bool IsShown(const CCustomReportTable& table, const CProfile& profile) {
  bool showTable = false;
  bool showChart = false;
  bool showDaily = false;
  table.GetReportItems(profile, showTable, showChart, showDaily, false);
  return showTable || showChart || showDaily;
}

bool IsHardcodedSummary(const CCustomReportTable& table) {
  return table.Hardcoded && table.Id == kSummaryTableId;
}

// The tables definition needs in its set (the Hosts table of a hard-coded Summary while the
// hosts report is on), and whether candidate needs definition.
bool Needs(const CCustomReportTable& needer, const CCustomReportTable& needed, bool hostsOn) {
  // The tie runs one way, from Summary to Hosts; AddTableToSet asks twice with the arguments
  // swapped to catch it from either side.
  return hostsOn && IsHardcodedSummary(needer) && needed.Id == kHostsTableId;
}

class CSetBuilder {
 public:
  CSetBuilder(const ProcessorListInputs& inputs, bool forReport)
      : m_inputs(inputs),
        m_forReport(forReport),
        m_hostsOn(!IsHostsReportOff(inputs.profile, inputs.options)) {}

  // Expects table to be out of pending already. Tied tables leave pending before the recursion
  // adds them, so none is added twice and the recursion ends.
  void AddTableToSet(CProcessorSet& set, const CCustomReportTable& table,
                     std::vector<const CCustomReportTable*>& pending) {
    CAnalyzerMemoryManager* pool = m_forReport ? nullptr : set.GetMemoryManager();
    std::unique_ptr<CDataProcessor> processor =
        m_inputs.factory->CreateTableProcessor(m_forReport, std::string(), pool, table, false);
    if (processor) set.AddChild(std::move(processor));
    // Tables that exchange named values with this one join the same set.
    std::vector<const CCustomReportTable*> linked;
    // Tied tables are gathered first and added after the loop, because the recursive call erases
    // from pending too and would invalidate the iterator.
    for (auto it = pending.begin(); it != pending.end();) {
      if (Needs(table, **it, m_hostsOn) || Needs(**it, table, m_hostsOn)) {
        linked.push_back(*it);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    for (const CCustomReportTable* other : linked) AddTableToSet(set, *other, pending);
  }

 private:
  const ProcessorListInputs& m_inputs;
  bool m_forReport;
  bool m_hostsOn;
};

}  // namespace

std::vector<const CCustomReportTable*> PendingTables(const ProcessorListInputs& inputs) {
  std::vector<const CCustomReportTable*> pending;
  if (inputs.tables == nullptr || inputs.profile == nullptr) return pending;
  for (const CCustomReportTable& table : *inputs.tables) {
    if (table.iTableType == kTableOrdinary && IsShown(table, *inputs.profile)) {
      // The address points into inputs.tables, so that vector must not reallocate while the result
      // is in use.
      pending.push_back(&table);
    }
  }
  const bool hostsOn = !IsHostsReportOff(inputs.profile, inputs.options);
  // Repeats until a full pass adds nothing, so the needs of added tables are met too. The search
  // by address prevents duplicates and so bounds the loop. With a hard-coded Summary shown, Hosts
  // hidden and the hosts report on, the first pass appends Hosts and the second ends the loop.
  for (bool added = true; added;) {
    added = false;
    for (std::size_t i = 0; i < pending.size() && !added; ++i) {
      for (const CCustomReportTable& table : *inputs.tables) {
        if (table.iTableType != kTableOrdinary || !Needs(*pending[i], table, hostsOn)) continue;
        if (std::find(pending.begin(), pending.end(), &table) != pending.end()) continue;
        pending.push_back(&table);
        added = true;
        break;
      }
    }
  }
  return pending;
}

ProcessorListEntries CreateTableProcessorSets(const ProcessorListInputs& inputs, bool forReport) {
  ProcessorListEntries sets;
  if (inputs.factory == nullptr) return sets;
  std::vector<const CCustomReportTable*> pending = PendingTables(inputs);
  const int64_t n = static_cast<int64_t>(pending.size());
  const int64_t c = std::max<int32_t>(inputs.processorCount, 1);
  int64_t groups = n < 2 * c ? n : 2 * c;
  CSetBuilder builder(inputs, forReport);
  while (!pending.empty() && groups > 0) {
    std::unique_ptr<CProcessorSet> set = inputs.factory->CreateProcessorSet(nullptr, forReport);
    // Rounded up over the sets still to fill. Ten untied tables with c = 2 make 4 groups:
    // ceil(10/4) = 3, ceil(7/3) = 3, ceil(4/2) = 2, ceil(2/1) = 2.
    const auto size =
        static_cast<std::size_t>((static_cast<int64_t>(pending.size()) + groups - 1) / groups);
    // The size is tested before adding, so tied tables may push a set past it; the next round
    // divides what is left. A table for which the factory gives no processor does not count.
    while (set->Children().size() < size && !pending.empty()) {
      const CCustomReportTable* table = pending.front();
      pending.erase(pending.begin());
      builder.AddTableToSet(*set, *table, pending);
    }
    sets.push_back(std::move(set));
    --groups;
  }
  return sets;
}

ProcessorListEntries BuildProcessorList(const ProcessorListInputs& inputs, bool forReport) {
  ProcessorListEntries list = CreateTableProcessorSets(inputs, forReport);
  std::vector<CProcessorSet*> sets;
  // The cast holds because the list contains only the sets at this point; other processor types
  // join below.
  for (const auto& entry : list) sets.push_back(static_cast<CProcessorSet*>(entry.get()));
  if (inputs.factory != nullptr) {
    list.push_back(std::make_unique<CGoalProcessor>(forReport, *inputs.factory, inputs.tables));
    list.push_back(std::make_unique<CTrackingProcessor>(forReport, *inputs.factory, inputs.tables));
  }
  if (inputs.profile != nullptr && inputs.profile->HasSiteOverlayReport()) {
    list.push_back(std::make_unique<CVisualPageProcessor>(nullptr, forReport));
  }
  if (inputs.profile != nullptr) {
    const CReportDest* server = inputs.profile->GetServerDest();
    if (server != nullptr && server->SaveRawData) {
      list.push_back(std::make_unique<CRawDataProcessor>(nullptr, forReport, inputs.options));
    }
  }
  const bool spidersAreVisitors = SpidersCountAsVisitors(inputs.profile, inputs.options);
  // The setters come before Configure, which depends on them: CGoalProcessor::Configure reads the
  // profile for its goal names.
  for (const auto& processor : list) {
    processor->SetContext(inputs.context);
    processor->SetOptions(inputs.options);
    processor->SetProfile(inputs.profile);
    processor->SetLink(inputs.link);
    processor->Configure();
    processor->PublishNamedValues();
    if (spidersAreVisitors) {
      processor->SetFlags(processor->GetFlags() & ~(kNoSpiderHits | kNoSpiderVisits));
    }
  }
  // Must follow Configure, since weights such as CGoalProcessor's rest on counts made there.
  // Erasing an entry deletes its processor.
  std::erase_if(list, [](const std::unique_ptr<CDataProcessor>& processor) {
    return processor->GetWriteWeight() == 0;
  });
  // Without workers the analyzer runs the list on its own thread, entry after entry, so the two
  // table sets left (c = 1) may share the work they would each do for a visit.
  if (inputs.processorCount == 1 && inputs.oneThread && !forReport) {
    // Drops the pointers to sets deleted just above; only addresses are compared, so a deleted set
    // is not touched.
    std::erase_if(sets, [&list](const CProcessorSet* set) {
      return std::none_of(list.begin(), list.end(),
                          [set](const auto& entry) { return entry.get() == set; });
    });
    ShareWorkOnOneThread(sets);
  }
  return list;
}

ProcessorListInputs ProcessorListInputsOf(CAnalyzer& analyzer, ITableProcessorFactory& factory) {
  ProcessorListInputs inputs;
  inputs.profile = &analyzer.Profile();
  inputs.options = &analyzer.MutableOptions();
  inputs.tables = analyzer.Services().tables;
  inputs.context = &analyzer.Context();
  inputs.link = &analyzer.Link();
  inputs.factory = &factory;
  const COptions& options = analyzer.Options();
  // With MultithreadedAnalysis off the count is 1 whatever processorCount says; with it on, 0
  // becomes 1 and 4 allows up to 8 table sets.
  inputs.processorCount = options.MultithreadedAnalysis ? std::max(options.processorCount, 1) : 1;
  inputs.oneThread = !analyzer.IsMultithreaded();
  return inputs;
}

CAnalyzer::Hooks ProcessorListHooks(ITableProcessorFactory& factory) {
  CAnalyzer::Hooks hooks;
  // The inputs are gathered anew at each call, so the list follows the analyzer's options at that
  // moment.
  hooks.buildProcessors = [&factory](CAnalyzer& analyzer) {
    return BuildProcessorList(ProcessorListInputsOf(analyzer, factory), false);
  };
  return hooks;
}

}  // namespace qvx
