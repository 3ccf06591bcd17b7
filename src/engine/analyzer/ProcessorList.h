// The processor list of an analysis or a report run: processor sets of table processors (about
// two per processor of the machine, tables that exchange values in one set), then the goal and
// tracking processors and, when the profile asks for them, the click-overlay and raw-data
// processors; processors with nothing to write are left out. Runs on the analysis (or report)
// thread while no worker exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/analyzer/Analyzer.h"
#include "engine/processors/DataProcessor.h"
#include "engine/processors/TableProcessorFactory.h"

namespace qvx {

class CCustomReportTable;
class CDataProcLink;
class COptions;
class CProfile;
class CRunContext;

// What the list is built from; each pointer must outlive the list (context and link may be null).
struct ProcessorListInputs {
  const CProfile* profile = nullptr;
  COptions* options = nullptr;
  const std::vector<CCustomReportTable>* tables = nullptr;
  CRunContext* context = nullptr;
  CDataProcLink* link = nullptr;
  ITableProcessorFactory* factory = nullptr;
  // c: the processors of the machine with multithreaded analysis, else 1.
  int32_t processorCount = 1;
  // The entries receive each visit one after another on one thread (no workers), so table sets
  // may share the work they would each do for it.
  bool oneThread = false;
};

using ProcessorListEntries = std::vector<std::unique_ptr<CDataProcessor>>;

// The definitions of ordinary tables whose report items are shown, in definition order, with the
// Hosts table added for a hard-coded Summary unless the hosts report is off.
std::vector<const CCustomReportTable*> PendingTables(const ProcessorListInputs& inputs);

// The processor sets: min(n, 2c) sets over the n pending tables, each filled up to
// ceil(pending / sets left); the Summary and the Hosts table share a set.
ProcessorListEntries CreateTableProcessorSets(const ProcessorListInputs& inputs, bool forReport);

// The whole list, configured (named values published, spider bits cleared when spiders count
// as visitors), idle processors (write weight 0) removed.
ProcessorListEntries BuildProcessorList(const ProcessorListInputs& inputs, bool forReport);

// The inputs of an analyzer's run: its profile, options, table definitions, context and link;
// c from the options (MultithreadedAnalysis, processorCount); oneThread unless it runs
// multithreaded.
ProcessorListInputs ProcessorListInputsOf(CAnalyzer& analyzer, ITableProcessorFactory& factory);

// The analyzer hook that builds the analysis list (forReport false) through factory, which
// must outlive the analyzer.
CAnalyzer::Hooks ProcessorListHooks(ITableProcessorFactory& factory);

}  // namespace qvx
