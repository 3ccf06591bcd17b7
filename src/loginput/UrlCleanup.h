// Record-field handling shared by the Apache and W3C line parsers: the requested file put
// together from its columns, the columns both formats read alike, and the clean-up of requested
// files and referrers (one form for referrers, percent-decoding, session ids, the tracking
// parameter, query splitting and filtering, lower-casing). Works in place on NUL-terminated
// record fields; no shared state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "foundation/text/TextUtils.h"
#include "loginput/LogParseState.h"
#include "records/HitRecord.h"
#include "records/LogFieldCode.h"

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

// Upper-cases the letters a to z of a NUL-terminated text in place; other bytes stay.
inline void UpperCaseAscii(char* text) noexcept {
  for (; *text; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - ('a' - 'A'));
  }
}

// Ends a NUL-terminated text at the first c, unless the text begins with it.
inline void CutAt(char* text, char c) noexcept {
  char* found = std::strchr(text, c);
  if (found != nullptr && found != text) *found = '\0';
}

// The requested file put together from a stem column and a query column, which a log may write
// in either order. Holds at most kLineBufferSize - 1 bytes (the rest is cut); not terminated.
struct UriBuffer {
  char text[kLineBufferSize];
  std::size_t length = 0;

  // Puts value in front of what is there: the stem goes before a query read first.
  void Prepend(std::string_view value) noexcept {
    const std::size_t take = std::min(value.size(), kLineBufferSize - 1 - length);
    std::memmove(text + take, text, length);
    std::memcpy(text, value.data(), take);
    length += take;
  }
  void Append(std::string_view value) noexcept {
    const std::size_t take = std::min(value.size(), kLineBufferSize - 1 - length);
    std::memcpy(text + length, value.data(), take);
    length += take;
  }
  std::string_view View() const noexcept { return {text, length}; }
};

// Applies a column that Apache and W3C lines read alike: client address (only while none is
// set), forwarded client (up to its first comma), bytes sent, referrer (through NormalizeUrl),
// user agent, method (upper-cased), server port (negative gives 0), server address (only while
// none is set) and server name; other codes change nothing. Returns false, rejecting the line,
// when the bytes sent are not a number or do not fit in 64 bits. Always inlined: it runs for most
// columns of every line, and a call here costs the W3C parser a fifth of its speed.
[[gnu::always_inline]] inline bool ApplyCommonField(LogFieldCode code, std::string_view value,
                                                    HitRecord& rec) {
  switch (code) {
    case LogFieldCode::ClientAddress:
      if (rec.clientHost[0] == '\0') SetField(rec.clientHost, value);
      break;
    case LogFieldCode::ForwardedClient:
      SetField(rec.clientHost, value);
      CutAt(rec.clientHost, ',');
      break;
    case LogFieldCode::BytesSent:
      // A count beyond the signed 64-bit range is as bad a field as one of letters.
      if (!TryFastAtoi64(value, rec.bytes)) return false;
      if (rec.bytes == 0 && value != "0") return false;
      break;
    case LogFieldCode::Referrer:
      SetField(rec.referrer, value);
      NormalizeUrl(rec.referrer, sizeof rec.referrer, false);
      break;
    case LogFieldCode::UserAgent:
      SetField(rec.userAgent, value);
      break;
    case LogFieldCode::Method:
      SetField(rec.method, value);
      UpperCaseAscii(rec.method);
      break;
    case LogFieldCode::ServerPort:
      rec.port = FastAtoi(value);
      if (rec.port < 0) rec.port = 0;
      break;
    case LogFieldCode::ServerAddress:
      if (rec.server[0] == '\0') SetField(rec.server, value);
      break;
    case LogFieldCode::ServerName:
      SetField(rec.server, value);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace qvx
