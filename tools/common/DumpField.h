// The developer tools' field escaping: one field of a tab-separated output line.
#pragma once

#include <string>
#include <string_view>

namespace qvx::tools {

// A text for one field of a dump line: TAB, CR, LF and '\' as \t, \r, \n and \\.
inline std::string DumpField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace qvx::tools
