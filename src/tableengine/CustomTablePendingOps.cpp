// The storage and output operations of CCustomTableProcessor before their own source files exist:
// each keeps the data processor's base behaviour or does nothing. Deleted when the table storage
// and output files implement them.

#include "tableengine/CustomTableProcessor.h"

namespace qvx {

// The base class name in the call turns off virtual dispatch. Without it the call would come
// straight back to this override and recurse until the stack ran out. The same holds for the other
// forwarding methods below.
bool CCustomTableProcessor::PrepareReport(CAnalysisDatabase& db, int32_t periodStart,
                                          int32_t periodEnd, StringMap& items, bool& damaged,
                                          std::string& message) {
  return CDataProcessor::PrepareReport(db, periodStart, periodEnd, items, damaged, message);
}

void CCustomTableProcessor::CollectItems(StringMap& items) { CDataProcessor::CollectItems(items); }

bool CCustomTableProcessor::SaveData(CAnalysisDatabase& db) { return CDataProcessor::SaveData(db); }

bool CCustomTableProcessor::LoadData(CAnalysisDatabase& db, int32_t periodStart, int32_t periodEnd,
                                     bool& damaged, std::string& message) {
  return CDataProcessor::LoadData(db, periodStart, periodEnd, damaged, message);
}

bool CCustomTableProcessor::BuildReport(CAnalysisDatabase& db, int32_t periodStart,
                                        int32_t periodEnd, CReportBuilder& builder, bool& damaged,
                                        std::string& message) {
  return CDataProcessor::BuildReport(db, periodStart, periodEnd, builder, damaged, message);
}

void CCustomTableProcessor::WriteReport(CReportBuilder& builder) {
  CDataProcessor::WriteReport(builder);
}

// Reports success while no day reaches the whole-period list, and damaged and message keep
// whatever the caller put in them. A true result therefore says nothing about rows having been
// loaded.
bool CCustomTableProcessor::LoadDataPass(CAnalysisDatabase&, bool&, std::string&, bool,
                                         const std::set<std::string>*, bool) {
  return true;
}

// Answers false whatever the definition says, which agrees with the empty list from
// GetGroupColumnItems.
bool CCustomTableProcessor::IsGoalGroupedInColumns() const { return false; }

void CCustomTableProcessor::AddValuesForDay(const int64_t*, int32_t, int32_t) {}

void CCustomTableProcessor::WriteTable(const CAnalyzerStrListSorter&, CReportBuilder&, bool) {}

void CCustomTableProcessor::WriteItemActivity(CReportBuilder&) {}

void CCustomTableProcessor::WriteRatioTable(const CAnalyzerStrListSorter&, CReportBuilder&) {}

// Clearing matters when the caller reuses its vector: names from an earlier call would otherwise
// pass for this table's group columns.
void CCustomTableProcessor::GetGroupColumnItems(std::vector<std::string>& goals) { goals.clear(); }

// The last argument is left as passed, here and in the three chart methods that follow, so a
// caller has to initialise its flag before the call and reads the same value afterwards.
void CCustomTableProcessor::WriteBarChart(CReportBuilder&, const CAnalyzerStrListSorter&, bool,
                                          bool&) {}

void CCustomTableProcessor::WritePieChart(CReportBuilder&, const CAnalyzerStrListSorter&, bool,
                                          bool&) {}

void CCustomTableProcessor::WriteHourOrWeekdayChart(CReportBuilder&, const CAnalyzerStrListSorter&,
                                                    bool, bool&) {}

void CCustomTableProcessor::WriteTimelineChart(CReportBuilder&, const CAnalyzerStrListSorter&, bool,
                                               bool&) {}

// Takes no map flag, so unlike the charts above it has no result to hand back.
void CCustomTableProcessor::WriteDailyChart(CReportBuilder&, const CAnalyzerStrListSorter&) {}

void CCustomTableProcessor::WriteMapData(CReportBuilder&, const CAnalyzerStrListSorter&) {}

}  // namespace qvx
