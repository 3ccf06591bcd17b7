#include "foundation/text/TextUtils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace qvx {

namespace {

int32_t FoldedByte(char c) noexcept { return static_cast<unsigned char>(ToLowerAscii(c)); }

// Shared body of the FastAtoi family. The text ends at a NUL or, for a bounded text, at `end`;
// the pointer form thus never has to measure its text first.
template <typename Unsigned, bool kBounded>
Unsigned ParseWrapping(const char* p, const char* end) noexcept {
  auto atEnd = [&] {
    if constexpr (kBounded) {
      return p == end || *p == '\0';
    } else {
      return *p == '\0';
    }
  };
  // Bytes with a signed value of 32 or less: blanks, control characters and, read as signed
  // bytes, every byte from 0x80 up (so stray non-ASCII bytes before a number are passed over).
  while (!atEnd() && static_cast<signed char>(*p) <= 32) ++p;
  if (atEnd()) return 0;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  Unsigned value = 0;
  while (!atEnd()) {
    const unsigned digit = static_cast<unsigned char>(*p) - '0';
    if (digit > 9) break;
    // Unsigned arithmetic: an over-long number from a log wraps (modulo 2^32 or 2^64, as the
    // header says) instead of being undefined behaviour.
    value = static_cast<Unsigned>(value * 10u + digit);
    ++p;
  }
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

// Shared body of ParseIPv4. The text ends at `end` (bounded) or at its NUL: the form for
// record fields never measures its text first. Runs for every log line: one pass, no library
// calls; the IPv6 form's prefix is compared only when the text starts with ':'.
template <bool kBounded>
uint32_t ParseDottedIPv4(const char* p, const char* end, bool wildcardAllowed) noexcept {
  auto atEnd = [&end](const char* q) {
    if constexpr (kBounded) {
      return q == end;
    } else {
      return *q == '\0';
    }
  };
  if (!atEnd(p) && *p == ':') {
    constexpr std::string_view kMappedPrefix = "::ffff:";
    std::size_t same = 0;
    while (same < kMappedPrefix.size() && !atEnd(p + same) && p[same] == kMappedPrefix[same]) {
      ++same;
    }
    if (same == kMappedPrefix.size()) p += same;
  }
  // The digit at q, or a value above 9 for any other byte and for the end (a NUL is no digit,
  // so the unbounded form needs no test of its own for it).
  auto digitAt = [&end](const char* q) -> unsigned {
    if constexpr (kBounded) {
      if (q == end) return 10;
    }
    return static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
  };
  uint32_t result = 0;
  for (int k = 0;; ++k) {
    const char* const start = p;
    // Numbers have one to three digits: read them without a loop.
    unsigned number = digitAt(p);
    if (number <= 9) {
      const unsigned second = digitAt(++p);
      if (second <= 9) {
        number = number * 10 + second;
        const unsigned third = digitAt(++p);
        if (third <= 9) {
          number = number * 10 + third;
          // Leading zeros make longer runs; capped so that they cannot overflow, anything
          // above 255 being rejected below.
          for (unsigned digit = 0; (digit = digitAt(++p)) <= 9;) {
            if (number <= 255) number = number * 10 + digit;
          }
        }
      }
    }
    if (k == 3) {
      if (atEnd(p)) return p != start && number <= 255 ? result | number << 24 : 0;
      // "a.b.c.x": a range of the first three numbers; digits before the x are ignored.
      return wildcardAllowed && *p == 'x' && atEnd(p + 1) ? result : 0;
    }
    if (p == start || number > 255 || atEnd(p) || *p != '.') return 0;
    result |= number << (8 * k);
    ++p;
  }
}

}  // namespace

std::string TrimCopy(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpaceAscii(text[begin])) ++begin;
  while (end > begin && IsSpaceAscii(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

void AppendLine(std::string_view text, std::string& target) {
  if (!target.empty()) target += '\n';
  target += text;
}

std::unique_ptr<char[]> DuplicateString(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t size = std::strlen(text) + 1;
  auto copy = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(copy.get(), text, size);
  return copy;
}

void SortStringArray(std::vector<std::string>& texts) {
  // std::string compares bytes as unsigned char: bytes 128 to 255 (UTF-8) sort after ASCII, the
  // same on every machine whatever the signedness of char.
  std::sort(texts.begin(), texts.end());
}

int32_t StrICmpAscii(const char* a, const char* b) noexcept {
  for (;; ++a, ++b) {
    const int32_t ca = FoldedByte(*a);
    const int32_t cb = FoldedByte(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int32_t StrICmpAscii(std::string_view a, std::string_view b) noexcept {
  for (std::size_t i = 0;; ++i) {
    const int32_t ca = i < a.size() ? FoldedByte(a[i]) : 0;
    const int32_t cb = i < b.size() ? FoldedByte(b[i]) : 0;
    if (ca != cb || i >= a.size()) return ca - cb;
  }
}

int32_t StrNICmpAscii(const char* a, const char* b, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t ca = FoldedByte(a[i]);
    const int32_t cb = FoldedByte(b[i]);
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

int32_t StrNICmpAscii(std::string_view a, std::string_view b, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t ca = i < a.size() ? FoldedByte(a[i]) : 0;
    const int32_t cb = i < b.size() ? FoldedByte(b[i]) : 0;
    if (ca != cb || i >= a.size()) return ca - cb;
  }
  return 0;
}

namespace {

// Continuation bytes a well-formed UTF-8 sequence with this lead byte has; 0 for ASCII, stray
// continuation bytes and impossible lead bytes.
std::size_t Utf8Continuations(unsigned char lead) noexcept {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// True when the continuations bytes after pos exist and are continuation bytes.
bool HasContinuations(std::string_view text, std::size_t pos, std::size_t continuations) noexcept {
  for (std::size_t k = 1; k <= continuations; ++k) {
    if (pos + k >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[pos + k]);
    if (c < 0x80 || c > 0xBF) return false;
  }
  return true;
}

}  // namespace

bool LooksLikeUtf8(std::string_view text) noexcept {
  bool found = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t continuations = Utf8Continuations(static_cast<unsigned char>(text[i]));
    if (continuations == 0) {
      ++i;  // ASCII, stray continuation bytes and impossible lead bytes decide nothing
      continue;
    }
    if (!HasContinuations(text, i, continuations)) return false;
    found = true;
    i += continuations + 1;
  }
  return found;
}

std::size_t Utf8CharSize(std::string_view text, std::size_t pos) noexcept {
  const std::size_t continuations = Utf8Continuations(static_cast<unsigned char>(text[pos]));
  return HasContinuations(text, pos, continuations) ? continuations + 1 : 1;
}

std::size_t CountUtf8Chars(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += Utf8CharSize(text, i)) ++count;
  return count;
}

int32_t FastAtoi(const char* text) noexcept {
  return static_cast<int32_t>(ParseWrapping<uint32_t, false>(text, nullptr));
}

int32_t FastAtoi(std::string_view text) noexcept {
  return static_cast<int32_t>(
      ParseWrapping<uint32_t, true>(text.data(), text.data() + text.size()));
}

int64_t FastAtoi64(const char* text) noexcept {
  return static_cast<int64_t>(ParseWrapping<uint64_t, false>(text, nullptr));
}

int64_t FastAtoi64(std::string_view text) noexcept {
  return static_cast<int64_t>(
      ParseWrapping<uint64_t, true>(text.data(), text.data() + text.size()));
}

bool TryFastAtoi64(std::string_view text, int64_t& value) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  // The same bytes end and start the number as in ParseWrapping.
  while (p != end && *p != '\0' && static_cast<signed char>(*p) <= 32) ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  uint64_t magnitude = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - '0';
    if (digit > 9) break;
    if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
        __builtin_add_overflow(magnitude, uint64_t{digit}, &magnitude)) {
      return false;
    }
  }
  constexpr uint64_t kMaxPositive = uint64_t{INT64_MAX};
  if (magnitude > kMaxPositive + (negative ? 1 : 0)) return false;
  value =
      negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

std::string ReplaceAllText(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) return std::string(text);
  std::size_t start = 0;
  for (std::size_t pos = text.find(from); pos != std::string_view::npos;
       pos = text.find(from, start)) {
    out.append(text, start, pos - start).append(to);
    start = pos + from.size();
  }
  out.append(text, start);
  return out;
}

std::string Int64ToText(int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Int64ToGroupedText(int64_t value, char separator) {
  const std::string plain = Int64ToText(value);
  const std::size_t signLength = value < 0 ? 1 : 0;
  const std::size_t digits = plain.size() - signLength;
  std::string grouped;
  grouped.reserve(plain.size() + digits / 3);
  grouped.append(plain, 0, signLength);
  for (std::size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) grouped += separator;
    grouped += plain[signLength + i];
  }
  return grouped;
}

std::string FormatByteSize(int64_t bytes) {
  constexpr int64_t kKB = 1024;
  constexpr int64_t kMB = kKB * 1024;
  constexpr int64_t kGB = kMB * 1024;
  if (bytes < kKB) {
    // Only the low 32 bits are shown, as a signed number (matters for negative counts).
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(bytes)));
    return Int64ToText(low) + " B";
  }
  double divisor = 1.0;
  const char* unit = nullptr;
  if (bytes < kMB) {
    divisor = static_cast<double>(kKB);
    unit = " KB";
  } else if (bytes < kGB) {
    divisor = static_cast<double>(kMB);
    unit = " MB";
  } else {
    divisor = static_cast<double>(kGB);
    unit = " GB";
  }
  // to_chars rounds like printf("%.2f") but never uses the process locale's decimal point.
  char buffer[48];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / divisor,
                    std::chars_format::fixed, 2);
  std::string text(buffer, result.ptr);
  text += unit;
  return text;
}

std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t secs = seconds % 60;
  const int64_t minutes = (seconds / 60) % 60;
  const int64_t hours = seconds / 3600;
  auto twoDigits = [](std::string& out, int64_t v) {
    if (v < 10) out += '0';
    out += Int64ToText(v);
  };
  std::string text;
  if (hours != 0) {
    twoDigits(text, hours);
    text += ':';
  }
  twoDigits(text, minutes);
  text += ':';
  twoDigits(text, secs);
  return text;
}

uint64_t QuickTextHash(std::string_view text) noexcept {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15u;
  const std::size_t n = text.size();
  uint64_t h = n * kMix;
  if (n >= 8) {
    for (const std::size_t at : {std::size_t{0}, n / 3, (n - 8) * 2 / 3, n - 8}) {
      uint64_t word = 0;
      std::memcpy(&word, text.data() + std::min(at, n - 8), sizeof word);
      h = (h ^ word) * kMix;
    }
  } else {
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * kMix;
  }
  return h;
}

uint8_t CountTrailingZeroBits64(uint64_t value) noexcept {
  return value == 0 ? 0 : static_cast<uint8_t>(std::countr_zero(value));
}

void IPv4ToText(uint32_t address, char* out) noexcept {
  char* p = out;
  for (int k = 0; k < 4; ++p, ++k) {
    const unsigned byte = (address >> (8 * k)) & 0xFFu;
    if (byte >= 100) *p++ = static_cast<char>('0' + byte / 100);
    if (byte >= 10) *p++ = static_cast<char>('0' + byte / 10 % 10);
    *p++ = static_cast<char>('0' + byte % 10);
    *p = k < 3 ? '.' : '\0';
  }
}

std::string IPv4ToText(uint32_t address) {
  char buffer[kIPv4TextSize];
  IPv4ToText(address, buffer);
  return std::string(buffer);
}

uint32_t ParseIPv4(std::string_view text, bool wildcardAllowed) noexcept {
  return ParseDottedIPv4<true>(text.data(), text.data() + text.size(), wildcardAllowed);
}

uint32_t ParseIPv4(const char* text, bool wildcardAllowed) noexcept {
  return ParseDottedIPv4<false>(text, nullptr, wildcardAllowed);
}

bool IsPartialIPAddress(std::string_view text) noexcept {
  return text.size() > 4 && text.ends_with(".x");
}

}  // namespace qvx
