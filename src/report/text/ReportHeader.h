// What the text reports (CSV, tagged text, package) share: their output folder and the header
// texts they open with. Plain functions: the thread that writes the report.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

class CReportBuilder;

// Creates the folder of outputPath with its missing parents; throws "Cannot create folder " +
// folder when that fails.
void EnsureOutputFolder(const std::string& outputPath);

// The first "%s" of pattern replaced by value (once; the rest of the pattern stays as written,
// so a translation holding other '%' signs cannot pull in anything else).
std::string FormatWithText(std::string_view pattern, std::string_view value);

// "Generated on %s" translated, with the writer's generation time as
// "%a %b %d, %Y - %H:%M:%S" (day and month names translated).
std::string GenerationTimeText(CReportBuilder& writer);

// "Time range: %s" translated, with the period's start and end (each with the time of day)
// joined by " - ".
std::string TimeRangeText(CReportBuilder& writer);

}  // namespace qvx
