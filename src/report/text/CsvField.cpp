/*
 * Builds a CSV field in one pass by writing the opening quote first and taking it out again if
 * nothing in the text called for it.
 */
#include "report/text/CsvField.h"

namespace qvx {
namespace {

bool IsTrimmedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

void AppendCsvField(std::string& out, std::string_view text) {
  // Most cells are plain words and numbers: nothing to replace, nothing to quote.
  if (text.find_first_of("&<\",\r\n") == std::string_view::npos &&
      (text.empty() || (!IsTrimmedSpace(text.front()) && !IsTrimmedSpace(text.back())))) {
    out.append(text);
    return;
  }
  // out may already hold earlier fields of the row, so the position of this one is remembered.
  const std::size_t start = out.size();
  out += '"';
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
        out += '"';
        quote = true;
      } else if (c == ',' || c == '\n' || c == '\r') {
        quote = true;
      }
      out += c;
    }
  }
  // Tests the converted text, not the input: "&nbsp;5" has become " 5" and "a<br>" has become "a |
  // ", so both are quoted, while "a<br>b" gives a | b without quotes.
  const std::size_t first = start + 1;
  if (out.size() > first && (IsTrimmedSpace(out[first]) || IsTrimmedSpace(out.back()))) {
    quote = true;
  }
  if (quote) {
    out += '"';
  } else {
    out.erase(start, 1);  // the field needs no quotes after all
  }
}

std::string QuoteCsvField(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendCsvField(out, text);
  return out;
}

}  // namespace qvx
