// The per-file state that the line parsers read and change: column codes, separators, the W3C
// header flags, the date cache and the clean-up settings. One object per log reader; used by
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "records/LogFieldCode.h"

namespace qvx {

// Reader modes.
inline constexpr int32_t kReaderModeAuto = 0;
inline constexpr int32_t kReaderModeApache = 1;
inline constexpr int32_t kReaderModeW3C = 2;

// Results of the line parsers.
inline constexpr int kLineParsed = 0;
inline constexpr int kLineOutOfRange = 1;
inline constexpr int kLineRejected = 2;

// Size of the parsers' buffers for one value put together or unescaped (longer values are cut).
inline constexpr std::size_t kLineBufferSize = 8192;

// The settings of the request and referrer clean-up, fixed for one reader.
struct UrlCleanupSettings {
  // Query parameters kept in requested file names: 1 all, 2 listed, 3 none, 4 all but listed.
  int32_t queryParameterMode = 3;
  // "&name&name&" in lower case for modes 2 and 4 (set through SetQueryParameterNames).
  std::string queryParamList;
  bool hasQueryParamList = false;
  bool keepSessionId = false;            // ";jsessionid=..." path segments stay
  bool lowerCaseQueries = false;         // query parts of file names are lower-cased
  bool fullLowerCaseRule = false;        // URI stems and whole URIs are lower-cased
  bool restrictedLowerCaseRule = false;  // request lines are lower-cased
  bool iisLowerCaseUserNames = false;    // W3C user names are lower-cased
  bool useTrackingCode = false;          // strip "r" from tracking-image requests
  std::string trackingImagePath;         // compared exactly, followed by '?'
};

struct LogParseState {
  int32_t mode = kReaderModeAuto;
  std::vector<LogFieldCode> fieldCodes;  // code of each column of the current log
  int32_t fieldCount = 0;
  int32_t fieldSeparator = 0;  // Apache lines: 1 tab, other values blank
  bool fileNameIncludesDomain = true;
  bool autoFormat = false;    // the built-in Apache column list is in use
  bool tabSeparated = false;  // W3C values separated by tabs only (proxy-server logs)
  bool cloudFront = false;    // content-delivery-network W3C log
  bool apostropheQuotes = false;
  bool isaLog = false;
  bool urlsLowerCased = false;
  bool allTime = true;
  // Inclusive bounds in log time (UTC), wide enough for every line whose hit time lies in
  // hitRangeStart..hitRangeEnd, so the parsers may stop reading a line outside them early.
  int32_t rangeStart = 0;
  int32_t rangeEnd = 0;
  // The analysed period itself, inclusive, in hit time (the profile's wall-clock time).
  int32_t hitRangeStart = 0;
  int32_t hitRangeEnd = 0;

  // Date cache: lines of one hour share the converted start of that hour. Length 0 is empty.
  static constexpr std::size_t kDateCacheSize = 64;
  char dateCacheText[kDateCacheSize] = {};
  int32_t dateCacheLength = 0;
  int32_t dateCacheBase = 0;

  UrlCleanupSettings cleanup;

  void SetColumns(std::vector<LogFieldCode> codes) {
    fieldCodes = std::move(codes);
    fieldCount = static_cast<int32_t>(fieldCodes.size());
  }
  LogFieldCode CodeAt(int32_t column) const noexcept {
    return (column >= 0 && column < fieldCount) ? fieldCodes[static_cast<std::size_t>(column)]
                                                : LogFieldCode::Ignored;
  }
  // True when a line of that log time falls outside the analysed period, whatever the zone.
  bool OutsideRange(int32_t time) const noexcept {
    return !allTime && (time < rangeStart || time > rangeEnd);
  }
  // True when a hit time falls outside the analysed period.
  bool OutsideHitRange(int32_t time) const noexcept {
    return !allTime && (time < hitRangeStart || time > hitRangeEnd);
  }
  // The length of the cached hour when text begins with it, else 0.
  std::size_t DateCacheMatch(std::string_view text) const noexcept {
    const auto cached = static_cast<std::size_t>(dateCacheLength);
    if (cached == 0 || text.size() < cached) return 0;
    if (cached >= 8 && cached <= 16) {
      // The usual "dd/Mon/yyyy:hh:" (15 bytes): two overlapping 8-byte words, compared here
      // rather than through a library call on every line.
      uint64_t a = 0, b = 0, c = 0, d = 0;
      std::memcpy(&a, text.data(), 8);
      std::memcpy(&b, dateCacheText, 8);
      std::memcpy(&c, text.data() + cached - 8, 8);
      std::memcpy(&d, dateCacheText + cached - 8, 8);
      return ((a ^ b) | (c ^ d)) == 0 ? cached : 0;
    }
    return std::memcmp(text.data(), dateCacheText, cached) == 0 ? cached : 0;
  }
  // Caches the first length bytes of text (at most its size) as the text of the current hour; a
  // length of 0 or one too long for the cache empties it.
  void CacheDateHour(std::string_view text, std::size_t length) noexcept {
    if (length == 0 || length > kDateCacheSize) {
      dateCacheLength = 0;
      return;
    }
    std::memcpy(dateCacheText, text.data(), length);
    dateCacheLength = static_cast<int32_t>(length);
  }
};

}  // namespace qvx
