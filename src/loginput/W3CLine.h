// W3C extended (IIS, proxy-server, application-server and CDN) log lines: the header lines that
// declare the columns, and the parser of one line. No shared state: each reader passes its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "loginput/LogParseState.h"
#include "records/HitRecord.h"

namespace qvx {

// Handles a line beginning with '#': a "#Fields:" line (or a "# " comment naming at least three
// known fields) sets the columns and switches the state to W3C mode; a "#Software:" line naming
// ISA Server / Forefront TMG or Apache Tomcat sets the separator and quoting flags. Other lines
// change nothing.
void HandleW3CHeaderLine(LogParseState& state, std::string_view line);

// Parses one data line into rec, which is cleared first. Returns kLineParsed, kLineOutOfRange or
// kLineRejected.
int ParseW3CLine(LogParseState& state, std::string_view line, HitRecord& rec);

// Applies one column's value by the code of the column; false rejects the line.
bool ApplyW3CField(LogParseState& state, int32_t column, std::string_view value, HitRecord& rec);

// "2024-03-01 13:05:09" (taken as UTC) into rec.time, 0 on failure, through the date cache.
void DateTimeW3C(LogParseState& state, std::string_view text, HitRecord& rec);

}  // namespace qvx
