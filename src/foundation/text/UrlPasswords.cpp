#include "foundation/text/UrlPasswords.h"

namespace qvx {

namespace {

constexpr char kHidden[] = "***";

bool EndsAuthority(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F || c == '/' || c == '?' || c == '#' || c == ';' || c == '"';
}

}  // namespace

std::string HideUrlPasswords(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text before this offset is in out already
  for (std::size_t marker = text.find("://"); marker != std::string_view::npos;
       marker = text.find("://", marker + 3)) {
    const std::size_t start = marker + 3;
    std::size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    const std::string_view authority = text.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) continue;
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) continue;
    const std::size_t from = start + colon + 1;
    const std::size_t to = start + at;
    if (text.substr(from, to - from) == kHidden) continue;
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, from - copied));
    out += kHidden;
    copied = to;
    marker = end > marker + 3 ? end - 3 : marker;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace qvx
