#include "loginput/ApacheLine.h"

#include <bit>
#include <cstring>
#include <limits>

#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "loginput/TimeFields.h"
#include "loginput/UrlCleanup.h"

namespace qvx {

const char kAmazonS3LogFormat[] =
    "- %v %t %h %u - - - \\\"%r\\\" %>s - %b - \\\"%{TimeTakenMilliseconds}\\\" - "
    "\\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"";
const char kAmazonELBLogFormat[] =
    "\\\"%{AmazonELBTimeStamp}\\\" - \\\"%{HostWithPort}\\\" - - - - %>s - - %b "
    "\\\"%{AmazonELBFirstLineOfRequest}\\\" \\\"%{User-Agent}i\\\"";

namespace {

using C = LogFieldCode;

// Moves a host name at the start of a file name without a leading '/' into virtualHost:
// "www.example.com/page.htm" becomes host "www.example.com" and file "/page.htm".
void HostFromUri(HitRecord& rec) {
  char* slash = std::strchr(rec.uriStem, '/');
  if (slash == nullptr || slash[1] == '/') return;
  SetField(rec.virtualHost,
           std::string_view(rec.uriStem, static_cast<std::size_t>(slash - rec.uriStem)));
  std::memmove(rec.uriStem, slash, std::strlen(slash) + 1);
}

// Takes the host out of an absolute URL ("http://host:80/index.html") into virtualHost and
// leaves the part from the path on in uriStem.
void SplitAbsoluteUrl(HitRecord& rec) {
  char* text = rec.uriStem;
  char* host = text;
  char* firstSlash = std::strchr(text, '/');
  char* colon = std::strchr(text, ':');
  if (firstSlash != nullptr && colon != nullptr && colon < firstSlash) {
    char* second = std::strchr(firstSlash + 1, '/');
    if (second != nullptr) host = second + 1;
  }
  char* end = host;
  while (*end && *end != ':' && *end != '/' && *end != '?' && *end != '#') ++end;
  if (*end == '\0') return;
  SetField(rec.virtualHost, std::string_view(host, static_cast<std::size_t>(end - host)));
  char* rest = end;
  while (*rest && *rest != '/' && *rest != '?' && *rest != '#') ++rest;
  if (*rest == '\0') return;
  std::memmove(text, rest, std::strlen(rest) + 1);
}

// The name of a "name:port" value, as Apache's "%v:%p" writes the site; empty when the text after
// the first ':' is not a port of one to five digits, or when nothing stands before the ':'.
std::string_view NameBeforePort(std::string_view text) noexcept {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5) return {};
  for (char c : port) {
    if (c < '0' || c > '9') return {};
  }
  return text.substr(0, colon);
}

// True when the text holds only the characters of a host name: ASCII letters, digits, '-', '.'.
bool HostNameCharacters(std::string_view text) noexcept {
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return !text.empty();
}

// True for the forms Apache writes a client address in: dotted IPv4, or IPv6 as hexadecimal
// groups between colons (an IPv4 tail allowed).
bool LooksLikeClientAddress(std::string_view text) noexcept {
  if (ParseIPv4(text, false) != 0) return true;
  if (text.size() < 2 || text.size() > 45) return false;
  int colons = 0;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c == ':') {
      ++colons;
    } else if (!hex && c != '.') {
      return false;
    }
  }
  return colons >= 2;
}

// The position of the first sep in p[from, n), or n. Unquoted values are short (addresses,
// numbers, "-"): eight bytes are tested at a time, which beats both a byte loop and a memchr
// call on them.
inline std::size_t FindSeparator(const char* p, std::size_t from, std::size_t n,
                                 char sep) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(sep);
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const uint64_t x = word ^ pattern;
    // The lowest marked byte is the first separator (bytes above it may be marked falsely).
    const uint64_t marked = (x - kOnes) & ~x & (kOnes * 0x80);
    if (marked != 0) return i + static_cast<std::size_t>(std::countr_zero(marked) >> 3);
  }
  while (i < n && p[i] != sep) ++i;
  return i;
}

// The unquoted value that starts at or after from (separators skipped), up to the next separator.
std::string_view NextPlainValue(std::string_view line, std::size_t from, char sep) noexcept {
  while (from < line.size() && line[from] == sep) ++from;
  std::size_t end = from;
  while (end < line.size() && line[end] != sep) ++end;
  return line.substr(from, end - from);
}

void ApplyRequestLine(LogParseState& state, std::string_view value, LogFieldCode code,
                      HitRecord& rec) {
  // The method is a few letters: a plain loop finds its end sooner than a search call.
  std::size_t blank = 0;
  while (blank < value.size() && value[blank] != ' ') ++blank;
  if (blank == value.size()) blank = std::string_view::npos;
  CopyToField(rec.method, value.substr(0, blank));
  UpperCaseAscii(rec.method);
  std::size_t length = 0;
  if (blank == std::string_view::npos) {
    rec.uriStem[0] = '\0';
  } else {
    std::string_view rest = value.substr(blank + 1);
    length = CopyToField(rec.uriStem, rest.substr(0, rest.find(' ')));
  }
  if (state.fileNameIncludesDomain && rec.uriStem[0] != '/') {
    if (code == C::ElbRequestLine) {
      SplitAbsoluteUrl(rec);
    } else {
      HostFromUri(rec);
    }
    length = std::strlen(rec.uriStem);
  }
  CleanRequest(state, rec, length, LowerCaseRule::Restricted);
}

}  // namespace

std::vector<LogFieldCode> BuiltinApacheColumns() {
  return {C::ClientAddress, C::Ignored,   C::User,     C::Time,      C::RequestLine,
          C::Status,        C::BytesSent, C::Referrer, C::UserAgent, C::VirtualHost};
}

int64_t SecondsToMilliseconds(std::string_view text) noexcept {
  // Unsigned, so an absurdly long number wraps like the other integer readers of log values
  // instead of overflowing.
  uint64_t whole = 0;
  uint64_t fraction = 0;
  int fractionDigits = 0;
  bool dot = false;
  bool roundUp = false;
  for (char c : text) {
    if (c == '.') {
      if (dot) break;
      dot = true;
    } else if (c >= '0' && c <= '9') {
      if (!dot) {
        whole = whole * 10 + static_cast<uint64_t>(c - '0');
      } else if (fractionDigits < 3) {
        fraction = fraction * 10 + static_cast<uint64_t>(c - '0');
        ++fractionDigits;
      } else if (fractionDigits == 3) {
        roundUp = c >= '5';
        ++fractionDigits;
      }
    } else {
      break;
    }
  }
  for (int i = fractionDigits; i < 3; ++i) fraction *= 10;
  return static_cast<int64_t>(whole * 1000 + fraction + (roundUp ? 1 : 0));
}

namespace {

// DateTimeApache's way for every stamp but the usual one of a cached hour.
[[gnu::noinline]] void ReadApacheTime(LogParseState& state, std::string_view text,
                                      HitRecord& rec) {
  rec.time = 0;
  if (const std::size_t cached = state.DateCacheMatch(text); cached > 0) {
    // Same hour as the line before: read "mm:ss zone" by hand. Anything but a valid minute and
    // second goes the full way below, so a line gets the same answer whatever line came before
    // it.
    const char* p = text.data() + cached;
    const char* const e = text.data() + text.size();
    int32_t minute = 0, second = 0, zone = 0;
    auto number = [&](char terminator, int32_t& value) {
      bool negative = false;
      if (p < e && (*p == '-' || *p == '+')) negative = *p++ == '-';
      int64_t v = 0;
      int digits = 0;
      while (p < e && *p >= '0' && *p <= '9') {
        if (digits++ < 9) v = v * 10 + (*p - '0');
        ++p;
      }
      value = static_cast<int32_t>(negative ? -v : v);
      while (p < e && *p != terminator) ++p;
      if (p == e) return false;
      ++p;
      return true;
    };
    if (number(':', minute) && minute >= 0 && minute <= 59) {
      if (number(' ', second)) number(' ', zone);
      const int64_t local = int64_t{state.dateCacheBase} + int64_t{minute} * 60 + second;
      if (second >= 0 && second <= 59 && local <= std::numeric_limits<int32_t>::max()) {
        rec.time = static_cast<int32_t>(local - int64_t{ZoneToMinutes(zone)} * 60);
        return;
      }
    }
  }

  TimeFieldReader reader(text, 0);
  int32_t day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  std::string_view monthText;
  reader.Next('/', day);
  if (reader.Reached()) monthText = reader.NextText('/');
  if (reader.Reached()) reader.Next(':', year);
  bool hourRead = false;
  if (reader.Reached()) hourRead = reader.Next(':', hour);
  state.CacheDateHour(text, hourRead ? reader.Position() : 0);
  bool secondsReached = false;
  if (hourRead && reader.Next(':', minute)) {
    secondsReached = reader.Reached();
    reader.Next(' ', second);
    if (reader.Reached()) reader.Next(' ', zone);
  }
  const int month = MonthFromText(monthText);
  if (!secondsReached || year <= 1970 || month == 0 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    state.dateCacheLength = 0;
    return;
  }
  const int32_t t = MakeTime(TmFromFields(year, month, day, hour, minute, second));
  if (t == -1) {
    state.dateCacheLength = 0;
    return;
  }
  state.dateCacheBase = t - minute * 60 - second;
  rec.time = static_cast<int32_t>(int64_t{t} - int64_t{ZoneToMinutes(zone)} * 60);
}

}  // namespace

void DateTimeApache(LogParseState& state, std::string_view text, HitRecord& rec) {
  // The hot path of every line: the usual "mm:ss +hhmm" of a cached hour, read at its fixed
  // places. ReadApacheTime reads the same values from it, only more slowly.
  const std::size_t cached = state.DateCacheMatch(text);
  if (cached > 0 && text.size() - cached == 11) {
    const char* const p = text.data() + cached;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto two = [](const char* q) { return (q[0] - '0') * 10 + (q[1] - '0'); };
    if (digit(p[0]) && digit(p[1]) && p[2] == ':' && digit(p[3]) && digit(p[4]) && p[5] == ' ' &&
        (p[6] == '+' || p[6] == '-') && digit(p[7]) && digit(p[8]) && digit(p[9]) &&
        digit(p[10])) {
      const int32_t mm = two(p);
      const int32_t ss = two(p + 3);
      const int32_t hhmm = two(p + 7) * 100 + two(p + 9);
      const int64_t local = int64_t{state.dateCacheBase} + int64_t{mm} * 60 + ss;
      if (mm <= 59 && ss <= 59 && local <= std::numeric_limits<int32_t>::max()) {
        const int32_t stampZone = p[6] == '-' ? -hhmm : hhmm;
        rec.time = static_cast<int32_t>(local - int64_t{ZoneToMinutes(stampZone)} * 60);
        return;
      }
    }
  }
  ReadApacheTime(state, text, rec);
}

void DateTimeELB(std::string_view text, HitRecord& rec) {
  rec.time = 0;
  TimeFieldReader reader(text, 0);
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!reader.Next('-', year) || !reader.Next('-', month) || !reader.Next('T', day) ||
      !reader.Next(':', hour) || !reader.Next(':', minute) || !reader.Reached()) {
    return;
  }
  reader.Next('.', second);
  if (year <= 1970 || month < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return;
  const int32_t t = MakeTime(TmFromFields(year, month, day, hour, minute, second));
  rec.time = t == -1 ? 0 : t;
}

namespace {

// ApplyApacheField for a value other than "-" in a column of the given code, inlined into the
// line loop: it runs for every column of every line, and the call alone cost about a twelfth
// of the parse.
[[gnu::always_inline]] inline bool ApplyField(LogParseState& state, std::string_view value,
                                              LogFieldCode code, HitRecord& rec) {
  switch (code) {
    case C::UriStem: {
      std::size_t length = CopyToField(rec.uriStem, value);
      if (state.fileNameIncludesDomain && rec.uriStem[0] != '/') {
        HostFromUri(rec);
        length = std::strlen(rec.uriStem);
      }
      CleanRequest(state, rec, length, LowerCaseRule::Full);
      break;
    }
    case C::User:
      SetField(rec.user, value);
      break;
    case C::Status: {
      // Up to nine digits read as FastAtoi reads them; anything else goes its way.
      const int64_t plain = value.size() <= 9 ? PlainDigits(value) : -1;
      rec.status = plain >= 0 ? static_cast<int32_t>(plain) : FastAtoi(value);
      if (rec.status == 0 && value != "0") return false;
      break;
    }
    case C::Time:
      DateTimeApache(state, value, rec);
      if (rec.time == 0) return false;
      break;
    case C::VirtualHost: {
      if (rec.virtualHost[0] != '\0') break;
      // "%v:%p" logs the site with its port: the port is dropped, the name kept.
      const std::string_view name = NameBeforePort(value);
      const std::string_view host = name.empty() ? value : name;
      if (IsHostName(host)) SetField(rec.virtualHost, host);
      break;
    }
    case C::TimeTakenMs:
      if (rec.timeTaken == 0) rec.timeTaken = FastAtoi64(value);
      break;
    case C::TimeTakenSeconds:
      if (rec.timeTaken == 0) rec.timeTaken = SecondsToMilliseconds(value);
      break;
    case C::TimeTakenMicros: {
      const int64_t micros = FastAtoi64(value);
      rec.timeTaken = micros / 1000 + ((micros % 1000) >= 500 ? 1 : 0);
      break;
    }
    case C::RequestLine:
    case C::ElbRequestLine:
      ApplyRequestLine(state, value, code, rec);
      break;
    case C::ElbTimeStamp:
      DateTimeELB(value, rec);
      if (rec.time == 0) return false;
      break;
    case C::ClientWithPort:
      if (rec.clientHost[0] == '\0') {
        SetField(rec.clientHost, value);
        CutAt(rec.clientHost, ':');
      }
      break;
    default:
      return ApplyCommonField(code, value, rec);
  }
  return true;
}

}  // namespace

bool ApplyApacheField(LogParseState& state, std::string_view value, int32_t column,
                      HitRecord& rec) {
  if (value == "-" || column >= state.fieldCount || column < 0) return true;
  return ApplyField(state, value, state.fieldCodes[static_cast<std::size_t>(column)], rec);
}

int ParseApacheLine(LogParseState& state, std::string_view line, HitRecord& rec) {
  rec.Clear();
  const char sep = state.fieldSeparator == 1 ? '\t' : ' ';
  const char* p = line.data();
  const std::size_t n = line.size();
  // Held in locals: every byte written into the record could alias the state's members, so
  // reading them through the state would load them again after each field.
  const LogFieldCode* const codes = state.fieldCodes.data();
  const int32_t fieldCount = state.fieldCount;
  const bool autoFormat = state.autoFormat;
  auto codeAt = [&](int32_t c) { return c >= 0 && c < fieldCount ? codes[c] : C::Ignored; };
  int32_t column = -1;
  int32_t uriColumn = -1;
  bool requestLineSeen = false, uriTaken = false, queryTaken = false;
  bool sitePrefixRead = false;
  UriBuffer uri;
  char unescaped[kLineBufferSize];

  std::size_t i = 0;
  for (;;) {
    while (i < n && p[i] == sep) ++i;
    if (i >= n) break;
    ++column;
    const LogFieldCode code = codeAt(column);
    std::string_view value;
    bool quoted = false;
    bool endedAtSeparator = false;
    if (p[i] == '"') {
      quoted = true;
      const std::size_t start = ++i;
      bool escaped = false;
      // The value ends at the first quote that has no backslash right before it.
      for (;;) {
        const void* q = std::memchr(p + i, '"', n - i);
        if (q == nullptr) {
          i = n;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(q) - p);
        if (i == start || p[i - 1] != '\\') break;
        escaped = true;
        ++i;
      }
      value = std::string_view(p + start, i - start);
      if (i < n) ++i;  // the closing quote
      if (escaped) {
        std::size_t out = 0;
        for (std::size_t k = 0; k < value.size() && out < kLineBufferSize; ++k) {
          if (value[k] == '\\' && k + 1 < value.size() && value[k + 1] == '"') ++k;
          unescaped[out++] = value[k];
        }
        value = std::string_view(unescaped, out);
      }
    } else if (p[i] == '[') {
      const std::size_t start = ++i;
      const void* close = std::memchr(p + start, ']', n - start);
      const std::size_t end =
          close ? static_cast<std::size_t>(static_cast<const char*>(close) - p) : n;
      value = std::string_view(p + start, end - start);
      i = end < n ? end + 1 : n;
    } else {
      const std::size_t start = i;
      const std::size_t end = FindSeparator(p, start, n, sep);
      endedAtSeparator = end < n;
      value = std::string_view(p + start, end - start);
      i = end;
      // A user name with blanks runs up to the bracketed time that follows it.
      if (endedAtSeparator && code == C::User && codeAt(column + 1) == C::Time) {
        // Mostly the '[' follows the one separator at once.
        const void* bracket = end + 1 < n && p[end + 1] == '['
                                  ? static_cast<const void*>(p + end + 1)
                                  : std::memchr(p + end, '[', n - end);
        if (bracket != nullptr) {
          std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(bracket) - p);
          i = stop;
          while (stop > start && p[stop - 1] == sep) --stop;
          value = std::string_view(p + start, stop - start);
        }
      }
    }
    if (column == 0 && autoFormat && !quoted && !sitePrefixRead) {
      // Apache's virtual-host layout ("%v:%p %h ..."): the site and its port in front of the
      // client address. The site goes to the virtual host and the client address that follows
      // becomes the first column, so the columns after it keep their meaning.
      const std::string_view site = NameBeforePort(value);
      if (HostNameCharacters(site) && LooksLikeClientAddress(NextPlainValue(line, i, sep))) {
        if (IsHostName(site)) SetField(rec.virtualHost, site);
        sitePrefixRead = true;
        column = -1;
        continue;
      }
    }
    if (value.empty() || column >= fieldCount) continue;

    if (code == C::UriStem) {
      if (requestLineSeen || uriTaken) continue;
      uri.Prepend(value);
      uriColumn = column;
      uriTaken = true;
    } else if (code == C::Query) {
      if (requestLineSeen || queryTaken || value == "-") continue;
      if (value.front() != '?') uri.Append("?");
      uri.Append(value);
      queryTaken = true;
    } else {
      if (code == C::RequestLine) requestLineSeen = true;
      LogFieldCode applyCode = code;
      if (autoFormat && code == C::Referrer && !quoted && rec.virtualHost[0] == '\0' &&
          IsHostName(value)) {
        // A bare host name where the referrer should stand: the server name was logged after
        // the byte count. Read it as the virtual host and let the following columns keep their
        // meaning.
        --column;
        applyCode = codeAt(column + 3);
      }
      if (value != "-" && !ApplyField(state, value, applyCode, rec)) return kLineRejected;
      if (applyCode == C::Time && state.OutsideRange(rec.time)) return kLineOutOfRange;
    }
  }
  if (!requestLineSeen && uriColumn >= 0) {
    if (!ApplyApacheField(state, uri.View(), uriColumn, rec)) {
      return kLineRejected;
    }
  }
  return kLineParsed;
}

}  // namespace qvx
