// Apache/NCSA log lines: the built-in column list, the Amazon S3 and ELB presets, and the parser
// of one line against the reader's columns. No shared state: each reader passes its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "loginput/LogParseState.h"
#include "records/HitRecord.h"

namespace qvx {

// The columns Auto sources start with: the combined format with the server name appended.
std::vector<LogFieldCode> BuiltinApacheColumns();

// The format strings of the two cloud presets.
extern const char kAmazonS3LogFormat[];
extern const char kAmazonELBLogFormat[];

// Parses one line (no line end) into rec, which is cleared first. Returns kLineParsed,
// kLineOutOfRange (a time outside the state's range: later columns are not read) or
// kLineRejected.
int ParseApacheLine(LogParseState& state, std::string_view line, HitRecord& rec);

// Applies one column's value by the code of the column; false rejects the line.
bool ApplyApacheField(LogParseState& state, std::string_view value, int32_t column, HitRecord& rec);

// "10/Oct/2000:13:55:36 -0700" into rec.time (0 on failure), through the state's date cache.
void DateTimeApache(LogParseState& state, std::string_view text, HitRecord& rec);
// "2015-05-13T23:39:43.945958Z" into rec.time (0 on failure).
void DateTimeELB(std::string_view text, HitRecord& rec);

// Seconds with up to three fraction digits (the fourth rounds) into milliseconds: "2" -> 2000,
// "0.5" -> 500, "1.2345" -> 1235. Reading stops at the first other character.
int64_t SecondsToMilliseconds(std::string_view text) noexcept;

}  // namespace qvx
