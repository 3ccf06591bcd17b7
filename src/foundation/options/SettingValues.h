// Value forms shared by the settings files (Main.cfg, profiles): multi-line texts kept on one
// INI line, and hour offsets written with three decimals. Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// Replaces every occurrence of from (not empty) by to, left to right.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// A multi-line text as one INI value: every line break (CR LF, or a lone CR or LF) becomes
// "%NL%", so the text stays on one line and keeps its breaks, and the whole text is enclosed in
// "%$%" markers that keep blanks at both ends from the INI reader's trimming.
//   ReportEmailBody=%$%  Hello%NL%  the report is attached.%$%
std::string EncodeMultiLine(std::string_view text);
// The stored form back: every "%NL%" becomes CR LF, then every "%$%" is removed.
std::string DecodeMultiLine(std::string text);

// Hours as the C library reads a number: leading white space, an optional sign, digits and a
// fraction, whatever follows ignored; no number gives 0. The decimal point is always '.'. An
// offset that is not finite or lies beyond a day reads as 0 (it cannot be applied to hit times).
double ParseHours(std::string_view text);
// The hours with three decimals ("%.3f" in the C locale): 5.5 gives "5.500".
std::string FormatHours(double value);

}  // namespace qvx
