/*
 * Turns a report cell into a CSV field, replacing two HTML marks by plain text and quoting only
 * where a CSV reader would otherwise split or trim it.
 */
#include "report/CsvField.h"

namespace qvx {
namespace {

bool IsTrimmedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string QuoteCsvField(std::string_view text) {
  // Most cells are plain words and numbers: nothing to replace, nothing to quote.
  if (text.find_first_of("&<\",\r\n") == std::string_view::npos &&
      (text.empty() || (!IsTrimmedSpace(text.front()) && !IsTrimmedSpace(text.back())))) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 2);
  bool quote = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("&nbsp;")) {
      out += ' ';
      i += 6;
    } else if (rest.starts_with("<br>")) {
      out += " | ";
      i += 4;
    } else {
      const char c = text[i++];
      if (c == '"') {
        // The quote is doubled: this one and the one added below. So 5" disk ends as "5"" disk"
        // with its outer quotes.
        out += '"';
        quote = true;
      } else if (c == ',' || c == '\n' || c == '\r') {
        quote = true;
      }
      out += c;
    }
  }
  // Tested on the replaced text, since "&nbsp;x" gains its leading blank only in the loop.
  if (!out.empty() && (IsTrimmedSpace(out.front()) || IsTrimmedSpace(out.back()))) quote = true;
  if (!quote) return out;
  std::string quoted;
  quoted.reserve(out.size() + 2);
  quoted += '"';
  quoted += out;
  quoted += '"';
  return quoted;
}

}  // namespace qvx
