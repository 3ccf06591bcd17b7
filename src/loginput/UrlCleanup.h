// Clean-up of requested files and referrers shared by the Apache and W3C line parsers: one form
// for referrers, percent-decoding, session ids, the tracking parameter, query splitting and
// filtering, lower-casing. Works in place on NUL-terminated record fields; no shared state.
#pragma once

#include <cstddef>
#include <string_view>

#include "loginput/LogParseState.h"
#include "records/HitRecord.h"

namespace qvx {

// In place on a NUL-terminated text in a buffer of capacity bytes. Referrers (asRequest false)
// get a lower-case scheme and host, "http://" in front when written without a scheme, and are
// percent-decoded before their '?' only; requests are percent-decoded whole. Log text is kept
// as UTF-8 bytes, so no code-page conversion follows.
void NormalizeUrl(char* text, std::size_t capacity, bool asRequest);

// Removes the tracking script's "r" parameter from a request for the tracking image.
void StripTrackerParameter(const UrlCleanupSettings& settings, char* uriStem);

// Removes ";jsessionid" segments (unless kept) and the fragment, copies the query (without '?')
// into query (capacity querySize) and keeps in uriStem only the parameters the settings ask for.
void SplitQuery(const UrlCleanupSettings& settings, char* uriStem, char* query,
                std::size_t querySize);

// True for a non-empty text of ASCII letters, digits, '-' and '.', holding a '.', neither
// beginning nor ending with '-' or '.'.
bool IsHostName(std::string_view text) noexcept;

enum class LowerCaseRule { Full, Restricted };

// The whole clean-up of a requested file in rec.uriStem: NormalizeUrl, StripTrackerParameter,
// SplitQuery into rec.query, then the lower-case rule (capitals before the '?' only; sets
// state.urlsLowerCased when it applies).
void CleanRequest(LogParseState& state, HitRecord& rec, LowerCaseRule rule);

}  // namespace qvx
