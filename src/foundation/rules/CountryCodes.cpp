/*
 * Turns a geolocated country or the last label of a host into one upper-case country code, and
 * such a code into a display name. The domain and alias tables have lower-case keys, so text is
 * lowered before it is searched there and raised only at the end. The domain table has to be
 * loaded first, since an empty one drops every two-letter host domain.
 */
#include "foundation/rules/CountryCodes.h"

#include <cstring>

#include "foundation/rules/Domains.h"
#include "foundation/text/TextUtils.h"

namespace qvx {

namespace {

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The top-level domain of a host name, or "" (see GetCountryCode).
std::string_view HostDomainCandidate(std::string_view host) {
  const std::size_t dot = host.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  for (std::size_t i = dot + 1; i < host.size(); ++i) {
    if (host[i] >= '0' && host[i] <= '9') return {};
  }
  return host.substr(dot + 1);
}

}  // namespace

bool GetCountryCode(const char* geoCountry, const char* host, char* out, const CDomains& domains) {
  out[0] = '\0';
  std::size_t length = 0;
  if (geoCountry != nullptr && geoCountry[0] != '\0') {
    length = strnlen(geoCountry, kCountryCodeBufferSize - 1);
    std::memcpy(out, geoCountry, length);
  } else if (host != nullptr) {
    const std::string_view candidate = HostDomainCandidate(host);
    if (candidate.size() > 2) {
      std::memcpy(out, "us", 2);
      length = 2;
    } else if (candidate.size() == 2) {
      const char lowered[3] = {ToLowerAscii(candidate[0]), ToLowerAscii(candidate[1]), '\0'};
      if (!domains.GetDomainName(std::string_view(lowered, 2)).empty()) {
        std::memcpy(out, lowered, 2);
        length = 2;
      }
    }
  }
  // The copies above bring no terminator, and the alias step and the last loop both read up to
  // one.
  out[length] = '\0';
  if (length == 0) return false;
  for (std::size_t i = 0; i < length; ++i) out[i] = ToLowerAscii(out[i]);
  // The text must still be lower case here, like the alias keys: "GB" became "gb", turns into "uk"
  // and leaves as "UK".
  if (length == 2) domains.TranslateDomainCode(out);
  for (char* p = out; *p != '\0'; ++p) *p = ToUpperAscii(*p);
  return true;
}

std::string GetCountryName(const char* code, const SectionLookup* translate,
                           const CDomains& domains) {
  if (code == nullptr) return {};
  std::string upper(code);
  std::string lower(code);
  for (char& c : upper) c = ToUpperAscii(c);
  for (char& c : lower) c = ToLowerAscii(c);
  if (translate != nullptr && *translate) {
    std::string name = (*translate)("Domains", upper);
    if (!name.empty()) return name;
  }
  return domains.GetDomainName(lower);
}

}  // namespace qvx
