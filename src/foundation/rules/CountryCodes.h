// Country codes of visitors and their display names: the code of a geolocated country or of a
// host name's top-level domain, and the name a report shows for a code. Pure functions over the
// read-only domain table; safe on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qvx {

class CDomains;

// Size of the buffer GetCountryCode writes (the longest geolocated country text plus its NUL).
inline constexpr std::size_t kCountryCodeBufferSize = 128;

// The country code of a visitor, upper case, into out (kCountryCodeBufferSize bytes,
// NUL-terminated): the geolocated country when it is not empty; else from the host text's
// top-level domain (the text after its last '.', when that dot is not the first byte and no
// digit follows it): a domain of three or more characters gives "us", a two-character one
// stays only when Domains.cfg lists it, any other is dropped. The code is then mapped through
// the domain aliases ("gb" -> "uk"). True when a code was found; out is "" otherwise.
// Either text may be null.
bool GetCountryCode(const char* geoCountry, const char* host, char* out, const CDomains& domains);

// Looks a key up in a section of the report language; "" when the language has no entry.
using SectionLookup = std::function<std::string(std::string_view section, std::string_view key)>;

// The name a report shows for a country code: "" for a null code; else, with a lookup, its
// entry for the upper-cased code in section "Domains", and when that is empty (or without a
// lookup) the name Domains.cfg gives the code.
std::string GetCountryName(const char* code, const SectionLookup* translate,
                           const CDomains& domains);

}  // namespace qvx
