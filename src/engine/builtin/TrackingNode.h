// CTrackingNode: one tracked file or one goal of a tracking or goal processor, with one table
// processor per shown table definition of its kind, each reporting on the node's text (the file
// path or goal name). Driven by the thread of its container.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/processors/DataProcessor.h"

namespace qvx {

class CCustomReportTable;
class ITableProcessorFactory;

// The definitions of a kind (per tracked file, per goal) whose Table, Chart or Daily Chart the
// profile's report shows, in definition order; items (may be null) receives the number of shown
// items over them.
std::vector<const CCustomReportTable*> ShownTablesOfType(
    const std::vector<CCustomReportTable>* tables, const CProfile* profile, int32_t tableType,
    int32_t* items);

class CTrackingNode {
 public:
  // container: the processor whose options, profile, context, view-state table, report mode and
  // interactive mode the node's processors get. ownPool: the processors share a pool of the
  // node's own (262,144-byte blocks), else the container's.
  CTrackingNode(std::string text, CDataProcessor& container, bool ownPool);
  ~CTrackingNode() { Destroy(); }
  CTrackingNode(const CTrackingNode&) = delete;
  CTrackingNode& operator=(const CTrackingNode&) = delete;

  // Creates, sets up and configures one processor per shown table; a table whose processor the
  // factory cannot make is left out. Node processors get no link.
  void BuildProcessors(ITableProcessorFactory& factory,
                       const std::vector<const CCustomReportTable*>& shown);
  // Deletes the processors, then an own pool.
  void Destroy();

  const std::string& Text() const { return m_text; }
  const std::vector<std::unique_ptr<CDataProcessor>>& Processors() const { return m_processors; }

 private:
  std::string m_text;
  CDataProcessor& m_container;
  std::unique_ptr<CAnalyzerMemoryManager> m_ownPool;
  std::vector<std::unique_ptr<CDataProcessor>> m_processors;
};

}  // namespace qvx
