// The header texts every text report (CSV, tagged text, package) opens with. Plain functions
// over a writer: the thread that writes the report.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

class CReportBuilder;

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
