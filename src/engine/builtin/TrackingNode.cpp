/*
 * Picks the table definitions of one kind that a profile's report shows and gives a node one
 * processor for each. The result of ShownTablesOfType feeds BuildProcessors, which passes the
 * container's settings on to the processors it creates. The chosen definitions are pointers into
 * the caller's vector, so that vector must stay unchanged while they are in use.
 */
#include "engine/builtin/TrackingNode.h"

#include "engine/processors/TableProcessorFactory.h"
#include "profile/settings/Profile.h"
#include "tables/CustomReportTable.h"

namespace qvx {

std::vector<const CCustomReportTable*> ShownTablesOfType(
    const std::vector<CCustomReportTable>* tables, const CProfile* profile, int32_t tableType,
    int32_t* items) {
  std::vector<const CCustomReportTable*> shown;
  if (items != nullptr) *items = 0;
  if (tables == nullptr || profile == nullptr) return shown;
  for (const CCustomReportTable& table : *tables) {
    if (table.iTableType != tableType) continue;
    bool showTable = false;
    bool showChart = false;
    bool showDaily = false;
    table.GetReportItems(*profile, showTable, showChart, showDaily, false);
    // A definition with Table and Daily Chart shown adds one entry and 2 to items; one with
    // nothing shown adds neither.
    if (!showTable && !showChart && !showDaily) continue;
    shown.push_back(&table);
    if (items != nullptr) *items += int32_t{showTable} + int32_t{showChart} + int32_t{showDaily};
  }
  return shown;
}

CTrackingNode::CTrackingNode(std::string text, CDataProcessor& container, bool ownPool)
    : m_text(std::move(text)), m_container(container) {
  if (ownPool) m_ownPool = std::make_unique<CAnalyzerMemoryManager>(0x40000, 32);
}

void CTrackingNode::BuildProcessors(ITableProcessorFactory& factory,
                                    const std::vector<const CCustomReportTable*>& shown) {
  CAnalyzerMemoryManager* pool = m_ownPool ? m_ownPool.get() : m_container.GetMemoryManager();
  for (const CCustomReportTable* table : shown) {
    std::unique_ptr<CDataProcessor> processor = factory.CreateTableProcessor(
        m_container.IsReportMode(), m_text, pool, *table, m_container.IsInteractiveMode());
    if (!processor) continue;
    processor->SetOptions(m_container.GetOptions());
    processor->SetContext(m_container.GetContext());
    processor->SetProfile(m_container.GetProfile());
    processor->SetViewStateTable(m_container.GetViewStateTable());
    // Comes last because a processor may read the settings handed over above, as
    // CTrackingProcessor::Configure reads its profile.
    processor->Configure();
    m_processors.push_back(std::move(processor));
  }
}

void CTrackingNode::Destroy() {
  // The processors were created on the pool, so they must go before it.
  m_processors.clear();
  m_ownPool.reset();
}

}  // namespace qvx
