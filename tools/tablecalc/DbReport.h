// tablecalc's database side: saving a computed table's per-day lists into an analysis database,
// loading a period back with a report-mode processor, and writing the table through the
// recording report writer. Used by tablecalc's main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/RecordingReportBuilder.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/lists/AnalysisUtils.h"
#include "profile/settings/Profile.h"
#include "tableengine/CustomTableProcessor.h"

namespace qvx::tools {

struct DbReportOptions {
  std::string path;   // --db FILE; empty: no database
  std::string first;  // --period FIRST LAST (YYYY-MM-DD); empty: the days read
  std::string last;
  int32_t page = 0;  // --page N, --rows N, --sort N: the view-state table's values
  int32_t rows = 0;
  int32_t sort = 0;
  bool viewState = false;  // one of them was given
  EscapeMode escape = EscapeMode::kTsv;
};

// The first second of a YYYY-MM-DD date (UTC); -1 when the text is no such date.
int64_t ParseDay(const std::string& text);

// Takes one database option at argv[i] (advancing i past its values). Returns 1 when it took
// one, 0 when argv[i] is none of them, -1 for a bad or missing value.
int ParseDbOption(int argc, char** argv, int& i, DbReportOptions& options);

// A profile whose report contents lack the table's items (no profile given, or one that never
// showed the table) gets the table's default items, shown.
void ShowTableItems(const CCustomReportTable& table, CProfile& profile);

// Saves the analysis processor's day lists into the database, then gives a report-mode
// processor of the same table over the period (options.first..last, else the days saved).
class CDbReport {
 public:
  explicit CDbReport(DbReportOptions options) : m_options(std::move(options)) {}
  ~CDbReport();
  CDbReport(const CDbReport&) = delete;
  CDbReport& operator=(const CDbReport&) = delete;

  // False, with a message on standard error, when the period is wrong or the database cannot
  // be written or opened again.
  bool Prepare(CCustomTableProcessor& analysis);
  // Loads the period into the report processor's whole-period list.
  bool LoadTotal();
  // Writes the table (loading the period) through the recording writer and prints one dump line
  // per call. The exit status: 0, or 1 when loading fails.
  int Write();
  CCustomTableProcessor& Processor() { return *m_report; }

 private:
  DbReportOptions m_options;
  TableViewSettingsMap m_view;
  std::unique_ptr<CAnalysisDatabase> m_db;
  std::unique_ptr<CCustomTableProcessor> m_report;
  int32_t m_start = 0;
  int32_t m_end = 0;
};

}  // namespace qvx::tools
