// tablecalc's built-in processors: the Summary, Hosts and tracked-file summary tables computed
// from logs through the engine's visit building (per day, in total through the database, or as
// the recording writer's dump), the raw per-user data and click-overlay records, and tables
// computed from the raw records the run saved. Used by tablecalc's main thread.
#pragma once

#include <string>
#include <vector>

#include "DbReport.h"

namespace qvx {
class CCustomTableProcessor;
class COptions;
class CProfile;
}  // namespace qvx

namespace qvx::tools {

enum class BuiltinTable { kNone, kSummary, kHosts, kTrackedFile };

// The built-in table of a table id (kNone for the others).
BuiltinTable BuiltinTableOf(const std::string& tableId);

struct BuiltinRun {
  std::vector<std::string> logs;
  CProfile* profile = nullptr;
  COptions* options = nullptr;
  std::string trackedFile;  // --tracked-file
  bool total = false;       // --total
  bool fromRaw = false;     // --from-raw
  DbReportOptions db;       // --db and its options
};

// Computes a built-in table and prints it: per day ("day" then the counts), with --total the
// report-mode totals of the whole period loaded from the database (or computed from the raw
// records with --from-raw), with --db and without --total the written table as dump lines.
// The exit status.
int RunBuiltinTable(BuiltinTable table, const BuiltinRun& run);

// --raw: saves the raw per-user data of the logs and prints each day's records read back:
// "day<TAB>YYYY-MM-DD", then "visit<TAB>fields..." and "hit<TAB>fields..." with the texts
// resolved through the day's string table. The exit status.
int PrintRawData(const BuiltinRun& run);

// --overlay: saves the click-overlay data of the logs, loads it and prints the "VisualReport"
// tables as dump lines. The exit status.
int PrintOverlay(const BuiltinRun& run);

// --from-raw for a custom table: saves the raw per-user data of the logs, reads it back and
// feeds it to the report-mode processor (every day of the store). False with a message on
// standard error when the logs or the store cannot be read.
bool FeedCustomTableFromRaw(const BuiltinRun& run, CCustomTableProcessor& report);

}  // namespace qvx::tools
