// What the Options command does after its dialog ended with OK and the pages' values are back in
// the options: lookups and caches brought in step with the new values, the report tables and the
// program's report contents taken over, everything saved. UI thread only, while no analysis runs.
#pragma once

#include <string>

#include "profile/reports/ReportContents.h"
#include "tables/TableDefinitions.h"

namespace qvx {

class COptions;
class CProgramOptions;

// The settings that shape how the profile list writes its time ranges.
struct DateTimeOptions {
  bool SystemTimeZone = false;
  double TimeOffset = 0;
  bool SystemDateFormat = false;
  std::string DateFormat;
  bool FirstDayOfWeek = false;

  bool operator==(const DateTimeOptions& other) const = default;
};

DateTimeOptions DateTimeOptionsOf(const COptions& options);

// The copies the Options dialog's Tables and Contents pages edit (the other pages copy plain
// option values).
struct OptionsTableCopies {
  TableDefinitionList tables;
  CReportContents contents;
};

// Copies of the program's table definitions and report contents.
OptionsTableCopies CopyOptionsTables(const CProgramOptions& program);

struct OptionsChangeResult {
  // A date or time setting differs from before: the profile list re-labels its time ranges.
  bool dateTimeChanged = false;
  // Empty, or "Cannot save program options" when the files could not be written (the new
  // values stay in effect for the running program).
  std::string error;
};

// After the pages' values were copied back into program.options (before: the date and time
// settings as they were before that copy): the host and referrer ignore lookups rebuilt from the
// lists' lines, the remembered host results emptied after each; the time-range cache emptied and
// its loaded state forgotten when UseTimeRangeCache is off (nothing of it is saved at exit, and
// it is read again once switched on); both cache sizes applied and the page-title expiry set (0
// when titles do not expire); the Tables page's definitions taken, the program's report contents
// reset to their defaults from them and the Contents page's choices merged on; SaveAll.
OptionsChangeResult ApplyOptionsChanges(CProgramOptions& program, const DateTimeOptions& before,
                                        const OptionsTableCopies& pages);

}  // namespace qvx
