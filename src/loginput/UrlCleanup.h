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

// In place on a NUL-terminated text of length bytes in a buffer of capacity bytes; returns the
// new length. Referrers (asRequest false) get a lower-case scheme and host, "http://" in front
// when written without a scheme, and are percent-decoded before their '?' only; requests are
// percent-decoded whole. Log text is kept as UTF-8 bytes, so no code-page conversion follows.
std::size_t NormalizeUrl(char* text, std::size_t length, std::size_t capacity, bool asRequest);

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

// The whole clean-up of a requested file in rec.uriStem, length bytes long: NormalizeUrl,
// StripTrackerParameter, SplitQuery into rec.query, then the lower-case rule (capitals before the
// '?' only; sets state.urlsLowerCased when it applies).
void CleanRequest(LogParseState& state, HitRecord& rec, std::size_t length, LowerCaseRule rule);

// SetField for the parsers' busiest fields (address, method, file, referrer, user agent): the
// same copy, made by the C library's memcpy. Knowing the field's width, the compiler would
// otherwise inline the copy as a string instruction whose start-up costs more than a whole
// short copy through the library.
template <std::size_t N>
inline std::size_t CopyToField(char (&field)[N], std::string_view text) noexcept {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n > 0) {
    std::size_t length = n;
    asm("" : "+r"(length));  // hides the bound from the optimiser, nothing more
    std::memcpy(field, text.data(), length);
  }
  field[n] = '\0';
  return n;
}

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

// The value of a text of 1 to 18 decimal digits, else -1: status codes and byte counts as
// servers write them, read without the general number readers' blanks, signs and overflow
// checks, which such a text never needs.
inline int64_t PlainDigits(std::string_view text) noexcept {
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (const char c : text) {
    const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
    if (digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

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
      if (rec.clientHost[0] == '\0') CopyToField(rec.clientHost, value);
      break;
    case LogFieldCode::ForwardedClient:
      SetField(rec.clientHost, value);
      CutAt(rec.clientHost, ',');
      break;
    case LogFieldCode::BytesSent:
      // A count beyond the signed 64-bit range is as bad a field as one of letters.
      if (const int64_t plain = PlainDigits(value); plain >= 0) {
        rec.bytes = plain;
      } else if (!TryFastAtoi64(value, rec.bytes)) {
        return false;
      }
      if (rec.bytes == 0 && value != "0") return false;
      break;
    case LogFieldCode::Referrer:
      NormalizeUrl(rec.referrer, CopyToField(rec.referrer, value), sizeof rec.referrer, false);
      break;
    case LogFieldCode::UserAgent:
      CopyToField(rec.userAgent, value);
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
