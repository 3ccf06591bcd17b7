#include "foundation/text/UrlUtils.h"

#include <cstring>

namespace qvx {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

inline bool IsUnreservedByte(unsigned char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

inline int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the encoding of one byte through put(char).
template <typename Put>
inline void EncodeByte(unsigned char c, Put&& put) {
  if (c == ' ') {
    put('+');
  } else if (IsUnreservedByte(c)) {
    put(static_cast<char>(c));
  } else {
    put('%');
    put(kHexDigits[c >> 4]);
    put(kHexDigits[c & 0x0F]);
  }
}

// Decodes text into out (which may be text itself: the write position never passes the read
// position). Returns the decoded length.
std::size_t DecodeInto(const char* text, std::size_t length, char* out) noexcept {
  std::size_t o = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < length) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out[o++] = static_cast<char>((hi << 4) | lo);
        i += 2;
        continue;
      }
    }
    out[o++] = c;
  }
  return o;
}

std::size_t HostStart(std::string_view url) noexcept {
  bool colonSeen = false;
  int slashes = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') {
      colonSeen = true;
    } else if (c == '/') {
      // The count runs from the start of the URL; only the moment it reaches two matters.
      if (++slashes == 2) return colonSeen ? i + 1 : 0;
    }
  }
  return 0;
}

std::size_t HostEnd(std::string_view url, std::size_t start) noexcept {
  for (std::size_t i = start; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '/' || c == '?' || c == '#') return i;
  }
  return url.size();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Only these schemes become links in reports; anything else in a referrer (javascript:, data:,
// a bare host) is shown as text.
bool IsLinkableUrl(std::string_view url) noexcept {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") ||
         StartsWithNoCase(url, "ftp://");
}

}  // namespace

void UrlEncode(std::size_t outSize, std::string_view text, char* out) noexcept {
  if (outSize == 0 || out == nullptr) return;
  std::size_t o = 0;
  for (const char ch : text) {
    if (o + 4 >= outSize) break;
    EncodeByte(static_cast<unsigned char>(ch), [&](char c) { out[o++] = c; });
  }
  out[o] = '\0';
}

std::string UrlEncodeString(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 8);
  for (const char ch : text) {
    EncodeByte(static_cast<unsigned char>(ch), [&](char c) { result.push_back(c); });
  }
  return result;
}

void UrlDecode(const char* text, char* out) noexcept {
  if (out == nullptr) return;
  if (text == nullptr) {
    out[0] = '\0';
    return;
  }
  const std::size_t n = DecodeInto(text, std::strlen(text), out);
  out[n] = '\0';
}

std::string UrlDecode(std::string_view text) {
  std::string result(text);
  result.resize(DecodeInto(result.data(), result.size(), result.data()));
  return result;
}

std::string_view GetUrlHost(std::string_view url) noexcept {
  const std::size_t start = HostStart(url);
  return url.substr(start, HostEnd(url, start) - start);
}

void GetUrlHost(const char* url, char* out) noexcept {
  if (out == nullptr) return;
  const std::string_view host = GetUrlHost(std::string_view(url ? url : ""));
  if (!host.empty()) std::memmove(out, host.data(), host.size());
  out[host.size()] = '\0';
}

std::size_t GetUrlPathStart(std::string_view url) noexcept { return HostEnd(url, HostStart(url)); }

std::string_view GetUrlFileType(std::string_view url) noexcept {
  // Runs for every hit: the end is found with memchr, then only the last segment is walked
  // (backwards, up to its '/'), where the last '.' lies.
  std::size_t end = url.size();
  for (const char stop : {'#', ';', '?'}) {
    if (const void* at = std::memchr(url.data(), stop, end)) {
      end = static_cast<std::size_t>(static_cast<const char*>(at) - url.data());
    }
  }
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = end; i > 0 && url[i - 1] != '/'; --i) {
    if (url[i - 1] == '.' && dot == std::string_view::npos) dot = i - 1;
  }
  if (dot != std::string_view::npos) {
    const std::size_t length = end - dot - 1;
    return url.substr(dot + 1,
                      length < kUrlFileTypeBufferSize ? length : kUrlFileTypeBufferSize - 1);
  }
  if (end > 0 && url[end - 1] == '/') return url.substr(end - 1, 1);
  return {};
}

void GetUrlFileType(const char* url, char* out) noexcept {
  if (out == nullptr) return;
  const std::string_view type = GetUrlFileType(std::string_view(url ? url : ""));
  if (!type.empty()) std::memmove(out, type.data(), type.size());
  out[type.size()] = '\0';
}

std::string HtmlEscape(std::string_view text, bool keepAmpersands) {
  if (text.find_first_of("\"&<>") == std::string_view::npos) return std::string(text);
  std::string result;
  result.reserve(text.size() + 16);
  for (const char c : text) {
    switch (c) {
      case '&':
        if (keepAmpersands) {
          result.push_back(c);
        } else {
          result += "&amp;";
        }
        break;
      case '"':
        result += "&quot;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      default:
        result.push_back(c);
    }
  }
  return result;
}

std::vector<std::size_t> WrapPointPositions(std::string_view text) {
  // counter is the number of characters since the start or since the last wrap point, minus
  // one: 0 at the first character.
  std::vector<std::size_t> positions;
  std::size_t counter = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++counter) {
    const char c = text[i];
    const bool separator = c == '/' || c == '#' || c == '?' || c == '=' || c == '&';
    const std::size_t following = text.size() - i - 1;
    // Never inside a UTF-8 character: the break waits for the byte that ends it.
    const bool midCharacter =
        following > 0 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80;
    if (!midCharacter && ((counter > 20 && separator && following > 5) || counter > 55)) {
      positions.push_back(i);
      counter = 0;  // the loop's increment makes it 1 at the next character
    }
  }
  return positions;
}

void InsertWrapPoints(std::string& text) {
  const std::vector<std::size_t> positions = WrapPointPositions(text);
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) text.insert(*it + 1, 1, ' ');
}

std::string HtmlEscapeWithWrapPoints(std::string_view text, bool keepAmpersands) {
  std::string result;
  std::size_t start = 0;
  for (const std::size_t position : WrapPointPositions(text)) {
    result += HtmlEscape(text.substr(start, position + 1 - start), keepAmpersands);
    result += "<wbr>";
    start = position + 1;
  }
  result += HtmlEscape(text.substr(start), keepAmpersands);
  return result;
}

std::string FormatReferrerLink(std::string_view referrer, const char* display) {
  if (referrer.empty()) return "No Referrer";
  const std::string shown =
      HtmlEscapeWithWrapPoints(display ? std::string_view(display) : referrer, false);
  if (!IsLinkableUrl(referrer)) return shown;

  std::string result = "<a href=\"";
  result += HtmlEscape(referrer, true);
  result += "\" target=\"_blank\" rel=\"nofollow\">";
  result += shown;
  result += "</a>";
  return result;
}

}  // namespace qvx
