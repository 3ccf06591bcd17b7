/*
 * Reduces a domain, as it may be typed or stored, to its bare form on a private copy and compares
 * it with kSampleDomains.
 */
#include "profile/sources/SampleDomains.h"

#include <string>

#include "foundation/text/TextUtils.h"

namespace qvx {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StrNICmpAscii(a, b, a.size()) == 0;
}

}  // namespace

bool IsSampleDomain(std::string_view domain) {
  std::string text(domain);
  static constexpr std::string_view kHttp = "http://";
  for (std::size_t at = text.find(kHttp); at != std::string::npos; at = text.find(kHttp, at)) {
    text.erase(at, kHttp.size());
  }
  // rest views text, so text must not change from here on.
  std::string_view rest = text;
  while (!rest.empty() && IsSpaceAscii(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsSpaceAscii(rest.back())) rest.remove_suffix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.size() > 4 && EqualsNoCase(rest.substr(0, 4), "www.")) {
    // "www." followed by a sample domain names the same site.
    for (std::string_view sample : kSampleDomains) {
      if (EqualsNoCase(rest.substr(4), sample)) return true;
    }
  }
  for (std::string_view sample : kSampleDomains) {
    if (EqualsNoCase(rest, sample)) return true;
  }
  return false;
}

}  // namespace qvx
