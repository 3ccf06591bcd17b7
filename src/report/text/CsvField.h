// The field form of a text in the CSV report. Plain function: any thread.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// "&nbsp;" becomes a blank and "<br>" becomes " | "; double quotes are doubled. The field is
// enclosed in double quotes when it held a double quote, a comma, a line feed or a carriage
// return anywhere (a bare CR splits the row for CSV readers), or begins or ends with white
// space:
//   Top pages -> Top pages      1,234 -> "1,234"      say "hi" -> "say ""hi"""
std::string QuoteCsvField(std::string_view text);

// Appends QuoteCsvField(text) to out (one copy less for writers that build whole lines).
void AppendCsvField(std::string& out, std::string_view text);

}  // namespace qvx
