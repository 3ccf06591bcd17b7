#include "loginput/UrlCleanup.h"

#include <cstdint>
#include <cstring>

#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"

namespace qvx {
namespace {

constexpr bool IsUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr char Lower(char c) noexcept { return IsUpper(c) ? char(c + 32) : c; }

bool StartsWithNoCase(const char* text, std::string_view prefix) noexcept {
  for (char p : prefix) {
    if (*text == '\0' || Lower(*text) != p) return false;
    ++text;
  }
  return true;
}

// True when the name (case ignored) is listed in "&a&b&" as a whole item.
bool IsListedParameter(std::string_view list, std::string_view name) noexcept {
  if (name.empty()) return false;
  std::size_t pos = 0;
  while ((pos = list.find('&', pos)) != std::string_view::npos) {
    std::size_t start = pos + 1;
    if (start + name.size() < list.size() && list[start + name.size()] == '&') {
      bool same = true;
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (Lower(name[i]) != list[start + i]) {
          same = false;
          break;
        }
      }
      if (same) return true;
    }
    pos = start;
  }
  return false;
}

// Makes the capitals of text[from, to) small, eight bytes at a time: a referrer's host is
// mostly small letters already, and a byte-by-byte walk cost more than the rest of its clean-up.
void LowerCaseRange(char* text, std::size_t from, std::size_t to) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = kOnes * 0x80;
  std::size_t i = from;
  for (; i + 8 <= to; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text + i, 8);
    // A byte's high bit marks it as 'A' to 'Z': at least 'A', not above 'Z', and below 0x80
    // (the sums stay inside each byte, so no carry reaches the next one).
    const uint64_t low7 = word & ~kHigh;
    const uint64_t capitals =
        (low7 + kOnes * (0x80 - 'A')) & ~(low7 + kOnes * (0x80 - 'Z' - 1)) & ~word & kHigh;
    if (capitals != 0) {
      word |= capitals >> 2;  // 0x80 >> 2 is 0x20, the case bit
      std::memcpy(text + i, &word, 8);
    }
  }
  for (; i < to; ++i) text[i] = Lower(text[i]);
}

}  // namespace

std::size_t NormalizeUrl(char* text, std::size_t length, std::size_t capacity, bool asRequest) {
  if (length == 0) return 0;
  if (!asRequest) {
    // Lower-cases the scheme and host: up to the third '/' once a ':' came, else up to the
    // first '/'.
    bool colon = false;
    std::size_t hostStart = 0;
    if (length >= 8 && std::memcmp(text, "https://", 8) == 0) {
      hostStart = 8;
    } else if (length >= 7 && std::memcmp(text, "http://", 7) == 0) {
      hostStart = 7;
    }
    if (hostStart > 0) {
      // The usual referrer: a small-letter scheme, a ':' and two slashes already passed, so the
      // host runs to the next '/'.
      colon = true;
      const void* slash = std::memchr(text + hostStart, '/', length - hostStart);
      LowerCaseRange(text, hostStart,
                     slash != nullptr ? static_cast<std::size_t>(static_cast<const char*>(slash) - text)
                                      : length);
    } else {
      int slashes = 0;
      for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '/') {
          ++slashes;
          if (!colon || slashes == 3) break;
        } else if (c == ':') {
          colon = true;
        } else if (IsUpper(c)) {
          text[i] = Lower(c);
        }
      }
    }
    if (!colon && length < 2040 && length + 7 < capacity) {
      std::memmove(text + 7, text, length + 1);
      std::memcpy(text, "http://", 7);
      length += 7;
    }
  }
  auto* percent = static_cast<char*>(std::memchr(text, '%', length));
  if (percent == nullptr) return length;
  if (asRequest) {
    UrlDecode(percent, percent);
    return static_cast<std::size_t>(percent - text) + std::strlen(percent);
  }
  auto* question = static_cast<char*>(std::memchr(text, '?', length));
  if (question == nullptr) {
    UrlDecode(percent, percent);
    return static_cast<std::size_t>(percent - text) + std::strlen(percent);
  }
  if (percent > question) return length;
  // Decode only the part before '?', then move the query up behind it.
  *question = '\0';
  UrlDecode(percent, percent);
  const std::size_t head = std::strlen(text);
  *question = '?';
  const std::size_t tail = length - static_cast<std::size_t>(question - text);
  std::memmove(text + head, question, tail + 1);
  return head + tail;
}

void StripTrackerParameter(const UrlCleanupSettings& settings, char* uriStem) {
  if (!settings.useTrackingCode || settings.trackingImagePath.empty()) return;
  const std::string& path = settings.trackingImagePath;
  if (std::strncmp(uriStem, path.c_str(), path.size()) != 0 || uriStem[path.size()] != '?') {
    return;
  }
  char* query = uriStem + path.size() + 1;
  if (query[0] == 'r' && query[1] == '=') {
    char* amp = std::strchr(query, '&');
    if (amp == nullptr) {
      *query = '\0';
    } else {
      std::memmove(query, amp + 1, std::strlen(amp + 1) + 1);
    }
  } else if (char* found = std::strstr(query, "&r="); found != nullptr) {
    char* next = std::strchr(found + 1, '&');
    if (next == nullptr) {
      *found = '\0';
    } else {
      std::memmove(found, next, std::strlen(next) + 1);
    }
  }
  if (*query == '\0') query[-1] = '\0';
}

void SplitQuery(const UrlCleanupSettings& settings, char* uriStem, char* query,
                std::size_t querySize) {
  query[0] = '\0';
  char* question = nullptr;
  // Jump from one ';', '#' or '?' to the next: most requests hold none of them.
  for (char* p = std::strpbrk(uriStem, ";#?"); p != nullptr && *p;) {
    if (*p == '?') {
      question = p;
      // Only a fragment ends the walk inside the query.
      char* hash = std::strchr(p, '#');
      if (hash != nullptr) *hash = '\0';
      break;
    }
    if (*p == '#') {
      *p = '\0';
      break;
    }
    if (*p == ';' && StartsWithNoCase(p + 1, "jsessionid") && (p[11] == '=' || p[11] == '\0') &&
        !settings.keepSessionId) {
      char* end = p + 1;
      while (*end && *end != ';' && *end != '#' && *end != '?') ++end;
      std::memmove(p, end, std::strlen(end) + 1);
      if (*p != ';' && *p != '#' && *p != '?') p = std::strpbrk(p, ";#?");
      continue;
    }
    p = std::strpbrk(p + 1, ";#?");
  }
  if (question == nullptr) return;
  if (settings.lowerCaseQueries) LowerCaseAscii(question + 1);
  SetFieldN(query, querySize, question + 1);
  const int32_t mode = settings.queryParameterMode;
  if (mode == 1) return;
  *question = '\0';
  if (mode == 3 || !settings.hasQueryParamList || (mode != 2 && mode != 4)) return;

  // Keep the listed parameters (mode 2) or all others (mode 4), as they stand in the query.
  const bool keepListed = mode == 2;
  std::string_view all(query);
  char* out = question;
  bool any = false;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find('&', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view param = all.substr(start, end - start);
    std::string_view name = param.substr(0, param.find('='));
    if (!param.empty() && IsListedParameter(settings.queryParamList, name) == keepListed) {
      *out++ = any ? '&' : '?';
      std::memcpy(out, param.data(), param.size());
      out += param.size();
      any = true;
    }
    start = end + 1;
  }
  *out = '\0';
}

bool IsHostName(std::string_view text) noexcept {
  if (text.empty()) return false;
  char first = text.front(), last = text.back();
  if (first == '-' || first == '.' || last == '-' || last == '.') return false;
  bool dot = false;
  for (char c : text) {
    if (c == '.') {
      dot = true;
    } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-')) {
      return false;
    }
  }
  return dot;
}

void CleanRequest(LogParseState& state, HitRecord& rec, std::size_t length, LowerCaseRule rule) {
  NormalizeUrl(rec.uriStem, length, sizeof rec.uriStem, true);
  StripTrackerParameter(state.cleanup, rec.uriStem);
  SplitQuery(state.cleanup, rec.uriStem, rec.query, sizeof rec.query);
  bool lower = rule == LowerCaseRule::Full ? state.cleanup.fullLowerCaseRule
                                           : state.cleanup.restrictedLowerCaseRule;
  if (lower) {
    state.urlsLowerCased = true;
    for (char* p = rec.uriStem; *p && *p != '?'; ++p) *p = Lower(*p);
  }
}

}  // namespace qvx
