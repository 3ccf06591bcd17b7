// Text, number and IPv4 helpers: trimming, ASCII case-insensitive comparison, fast number
// parsing, report number texts. Stateless and locale-independent; safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// White space as the C locale classifies it: blank, tab, LF, vertical tab, form feed, CR.
constexpr bool IsSpaceAscii(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Folds only 'A' to 'Z' into 'a' to 'z'; every other byte is returned as it is.
constexpr char ToLowerAscii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ---------------------------------------------------------------------------------------------
// Text

// Copy of the text without leading and trailing white space.
std::string TrimCopy(std::string_view text);

// Appends the text to target, preceded by a single LF when target is not empty.
void AppendLine(std::string_view text, std::string& target);

// New NUL-terminated copy of a NUL-terminated text; the caller owns it. Null gives null.
std::unique_ptr<char[]> DuplicateString(const char* text);

// Sorts ascending by exact byte comparison (bytes as 0 to 255, case-sensitive). The order of
// equal texts is not kept.
void SortStringArray(std::vector<std::string>& texts);

// Compares byte by byte after folding A-Z to lower case; stops at the first difference or at
// the end of the first text. Returns the folded byte of a minus that of b (bytes as 0 to 255):
// 0 when equal, negative when a sorts first. The pointer form needs NUL-terminated texts and
// allocates nothing (log-reader hot path); the view form treats the end of a view like a NUL.
int32_t StrICmpAscii(const char* a, const char* b) noexcept;
int32_t StrICmpAscii(std::string_view a, std::string_view b) noexcept;

// As StrICmpAscii, looking at no more than n bytes; n of 0 gives 0.
int32_t StrNICmpAscii(const char* a, const char* b, std::size_t n) noexcept;
int32_t StrNICmpAscii(std::string_view a, std::string_view b, std::size_t n) noexcept;

// True when the text holds at least one well-formed UTF-8 multi-byte sequence and no broken
// one. Plain ASCII gives false. Overlong and surrogate forms pass when their continuation bytes
// are in range. The end of the text counts as a missing continuation byte.
bool LooksLikeUtf8(std::string_view text) noexcept;

// Byte length of the character that starts at pos (below text.size()): a well-formed UTF-8
// sequence counts whole; any other byte (ASCII, a stray or broken byte) counts alone, so text
// that is not UTF-8 is measured byte by byte and never cut inside a character.
std::size_t Utf8CharSize(std::string_view text, std::size_t pos) noexcept;
// Number of characters of the text, as Utf8CharSize counts them.
std::size_t CountUtf8Chars(std::string_view text) noexcept;

// ---------------------------------------------------------------------------------------------
// Numbers

// The log reader's field parser: skips leading bytes whose signed value is at most 32 (blanks,
// control characters and every byte from 0x80 up), takes one optional '-' or '+', then decimal
// digits up to the first non-digit. No overflow check: the value wraps modulo 2^32 (2^64).
// Text without digits gives 0. Allocates nothing, ignores the locale. The pointer form reads a
// NUL-terminated text; the view form stops at the end of the view.
int32_t FastAtoi(const char* text) noexcept;
int32_t FastAtoi(std::string_view text) noexcept;
int64_t FastAtoi64(const char* text) noexcept;
int64_t FastAtoi64(std::string_view text) noexcept;
// As FastAtoi64 of the view, but false (value unchanged) when the number does not fit in a
// signed 64-bit value, so a count from a log is never taken wrapped.
bool TryFastAtoi64(std::string_view text, int64_t& value) noexcept;

// a + b held at the nearer end of the signed 64-bit range instead of wrapping, so a sum of
// counts from logs (hits, bytes, visits, times) stays the largest value rather than turning
// small or negative.
inline int64_t AddSaturated(int64_t a, int64_t b) noexcept {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
// The same for unsigned counters that are stored as signed 64-bit values: held at INT64_MAX.
inline uint64_t AddSaturated(uint64_t a, uint64_t b) noexcept {
  uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum) || sum > uint64_t{INT64_MAX}) return INT64_MAX;
  return sum;
}
// Adds v to a total that holds the bits of a signed 64-bit sum, held as AddSaturated holds it.
inline void AddToTotal(uint64_t& total, int64_t v) noexcept {
  total = static_cast<uint64_t>(AddSaturated(static_cast<int64_t>(total), v));
}

// The text with every occurrence of from replaced by to, left to right; an empty from changes
// nothing.
std::string ReplaceAllText(std::string_view text, std::string_view from, std::string_view to);

// Signed decimal text: "-" for negative values, no leading zeros, no grouping.
std::string Int64ToText(int64_t value);

// Decimal text with the separator between groups of three digits counted from the right:
// 1234567 with ',' gives "1,234,567"; -123456 with '.' gives "-123.456".
std::string Int64ToGroupedText(int64_t value, char separator);

// Byte count as the reports show it: "1023 B", "1.50 KB", "2.00 MB", "5120.00 GB" (GB is the
// largest unit). A negative count prints its low 32 bits as a signed number with " B".
std::string FormatByteSize(int64_t bytes);

// Seconds as "mm:ss", or "hh:mm:ss" when there is at least one hour (hours take as many digits
// as they need: 360000 gives "100:00:00"). A negative count is shown as "00:00".
std::string FormatDuration(int64_t seconds);

// A quick hash of a text for a memo slot: the length and four 8-byte words spread over the text
// (the texts such memos see, user agents and paths, share long prefixes and suffixes and differ
// in between); a short text is mixed byte by byte. The high bits are the best mixed.
uint64_t QuickTextHash(std::string_view text) noexcept;

// Number of zero bits below the lowest one bit; 0 for the value 0. Turns a one-bit mask into its
// bit number.
uint8_t CountTrailingZeroBits64(uint64_t value) noexcept;

// ---------------------------------------------------------------------------------------------
// IPv4 addresses
//
// An address is a uint32_t whose least significant byte is the first number of the dotted text:
// 192.168.1.10 is 0x0A01A8C0 (network byte order in memory, read as little-endian). Hit records,
// filters and the DNS cache hold addresses this way. Code that needs numeric order (geolocation
// ranges) reverses the four bytes after ParseIPv4 and before IPv4ToText.

// Buffer size IPv4ToText needs: "255.255.255.255" and the NUL.
inline constexpr std::size_t kIPv4TextSize = 16;

// Writes the dotted text, NUL-terminated, into out (at least kIPv4TextSize bytes).
void IPv4ToText(uint32_t address, char* out) noexcept;
std::string IPv4ToText(uint32_t address);

// Parses dotted text ("::ffff:" in front is dropped): four decimal numbers 0 to 255 (leading
// zeros allowed) separated by exactly three dots and nothing after. With wildcardAllowed the
// text may instead end in "x" after the third dot ("10.0.0.x"); the top byte is then 0 and any
// digits between the third dot and the x are ignored. Returns 0 for text that is not an address
// (0.0.0.0 also gives 0). Allocates nothing.
uint32_t ParseIPv4(std::string_view text, bool wildcardAllowed) noexcept;
// The same for a NUL-terminated text (a record field), which it reads once without measuring.
uint32_t ParseIPv4(const char* text, bool wildcardAllowed) noexcept;

// True when the text is longer than 4 characters and ends with ".x" (lower-case x only): the
// address-range form of ignore lists and filters ("10.0.x").
bool IsPartialIPAddress(std::string_view text) noexcept;

}  // namespace qvx
