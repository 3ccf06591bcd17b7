// analyze's report side: after a run, the report pass over the run's database (the report-mode
// processor list, each entry's BuildReport) written through the recording report writer and
// printed in its dump form, and the Summary's stored days. Used by analyze's main thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/RecordingReportBuilder.h"

namespace qvx {
class CAnalyzer;
class ITableProcessorFactory;
}  // namespace qvx

namespace qvx::tools {

struct DumpRequest {
  std::string table;  // --dump: a table id, a table title or "all"; empty: no dump
  std::string first;  // --period FIRST LAST (YYYY-MM-DD); empty: first to last analysed day
  std::string last;
  EscapeMode escape = EscapeMode::kTsv;
};

// Takes one dump option at argv[i] (--dump, --period, --escape), advancing i past its values.
// 1 when it took one, 0 when argv[i] is none of them, -1 for a bad or missing value.
int ParseDumpOption(int argc, char** argv, int& i, DumpRequest& request);

// Writes the tables and charts of request.table over the period; 0, 1 when the database or a
// processor fails, 2 for an unknown table or a wrong period (messages on standard error).
int WriteReportDump(CAnalyzer& analyzer, ITableProcessorFactory& factory,
                    const DumpRequest& request);

// Prints every analysed day the Summary stored, then their sum:
//   YYYY-MM-DD<TAB>hits<TAB>visits<TAB>bytes
//   total<TAB>hits<TAB>visits<TAB>bytes
// 1 when the database cannot be read.
int PrintSummaryTotals(CAnalyzer& analyzer);

}  // namespace qvx::tools
