// ITableProcessorFactory: turns one report table definition into the processor that computes it,
// and makes the processor sets that carry table processors. The engine builds its processor list
// through it; the table engine implements it and the caller passes it in. Used by the thread that
// builds the list (the analysis or report thread); an implementation keeps no run state.
#pragma once

#include <memory>
#include <string>

#include "engine/processors/DataProcessor.h"
#include "engine/processors/ProcessorSet.h"

namespace qvx {

class CCustomReportTable;

class ITableProcessorFactory {
 public:
  virtual ~ITableProcessorFactory() = default;

  // The processor of table: for a hard-coded definition the class its id names (exact text),
  // null for an id without one; any other definition gets the generic table processor.
  // parameter: the tracked file or goal the table reports on, or empty. pool: the pool to
  // share, null for one of the processor's own. The table must outlive the processor.
  virtual std::unique_ptr<CDataProcessor> CreateTableProcessor(bool reportMode,
                                                               const std::string& parameter,
                                                               CAnalyzerMemoryManager* pool,
                                                               const CCustomReportTable& table,
                                                               bool interactiveMode) = 0;

  // An empty processor set for table processors made here (dispatch flags 3).
  virtual std::unique_ptr<CProcessorSet> CreateProcessorSet(CAnalyzerMemoryManager* pool,
                                                            bool reportMode) {
    return std::make_unique<CProcessorSet>(pool, reportMode, false);
  }
};

}  // namespace qvx
