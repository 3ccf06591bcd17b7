/*
 * Reads W3C extended log lines into hit records. Header lines come first: they set the separator,
 * the quote character and the list of column codes in the LogParseState, and every later line is
 * read by these. ParseW3CLine cuts a line into columns, holds back date, time and the parts of the
 * requested file until they can be joined, and passes the other columns straight to ApplyW3CField,
 * which leaves those shared with Apache logs to ApplyCommonField. The state also carries the date
 * cache from line to line.
 */
#include "loginput/W3CLine.h"

#include <cstring>
#include <limits>

#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlUtils.h"
#include "loginput/ApacheLine.h"
#include "loginput/TimeFields.h"
#include "loginput/UrlCleanup.h"

namespace qvx {
namespace {

using C = LogFieldCode;

bool IsSeparator(const LogParseState& state, char c) noexcept {
  // A tab always separates; a blank does so only when the log is not tab-separated, where it
  // belongs to the value.
  return c == '\t' || (!state.tabSeparated && c == ' ');
}

void DecodeIfEscaped(char* text) noexcept {
  char* percent = std::strchr(text, '%');
  if (percent != nullptr) UrlDecode(percent, percent);
}

template <typename F>
void ForEachName(const LogParseState& state, std::string_view names, F&& visit) {
  // Runs of separators are skipped whole, so visit never gets an empty name.
  std::size_t i = 0;
  while (i < names.size()) {
    if (IsSeparator(state, names[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < names.size() && !IsSeparator(state, names[i])) ++i;
    visit(names.substr(start, i - start));
  }
}

void ParseFieldList(LogParseState& state, std::string_view line) {
  const bool certain = line.substr(0, 8) == "#Fields:";
  // In a tab-separated log the blank after "#Fields:" is no separator and would stick to the first
  // name, so it is stepped over here. Without "#Fields:" the names start behind "# ".
  std::size_t start = certain ? 8 + (state.tabSeparated ? 1 : 0) : 2;
  // A bare "#Fields:" in a tab-separated log gives start 9 for 8 bytes, and substr throws beyond
  // the end.
  if (start > line.size()) start = line.size();
  const std::string_view names = line.substr(start);
  if (!certain) {
    int known = 0;
    ForEachName(state, names, [&](std::string_view name) {
      if (W3CFieldCode(name) != C::Ignored) ++known;
    });
    // A "# " line may be any remark; only three or more known names make it a column list.
    if (known < 3) return;
  }
  std::vector<LogFieldCode> codes;
  bool edgeLocation = false;
  ForEachName(state, names, [&](std::string_view name) {
    // Ignored names get a code too, because the index in this list is the column number in the
    // lines.
    codes.push_back(W3CFieldCode(name));
    if (StrICmpAscii(name, std::string_view("x-edge-location")) == 0 &&
        name.size() == std::strlen("x-edge-location")) {
      edgeLocation = true;
    }
  });
  state.mode = kReaderModeW3C;
  state.dateCacheLength = 0;
  state.SetColumns(std::move(codes));
  if (edgeLocation && !state.tabSeparated) state.cloudFront = true;
}

}  // namespace

void HandleW3CHeaderLine(LogParseState& state, std::string_view line) {
  if (line.substr(0, 8) == "#Fields:" || (line.size() > 1 && line[1] == ' ')) {
    ParseFieldList(state, line);
  } else if (line.substr(0, 10) == "#Software:") {
    if (line.find("Internet Security and Acceleration Server") != std::string_view::npos ||
        line.find("Forefront Threat Management Gateway") != std::string_view::npos) {
      // Must be set before the "#Fields:" line is read, since ParseFieldList splits the names by
      // it.
      state.tabSeparated = true;
      state.isaLog = true;
    }
    if (line.find("Apache Tomcat") != std::string_view::npos) state.apostropheQuotes = true;
  }
}

// Leaves rec.time at 0 when the text gives no time. The cache holds the text up to the hour and
// the time at which that hour starts: for "2024-05-01 13:07:09" the base is 13:00:00, and a
// following 13:09:30 needs only 9 * 60 + 30 = 570 added.
void DateTimeW3C(LogParseState& state, std::string_view text, HitRecord& rec) {
  rec.time = 0;
  if (const std::size_t cached = state.DateCacheMatch(text); cached > 0) {
    // Same hour as the line before. Minutes and seconds out of range carry over into other
    // hours, so only in-range values use the cached start; the rest go the full way below.
    TimeFieldReader reader(text, cached, FieldSign::NotAllowed);
    int32_t minute = 0, second = 0;
    if (reader.Next(':', minute) && minute < 60) {
      reader.Next(':', second);
      const int64_t t = int64_t{state.dateCacheBase} + int64_t{minute} * 60 + second;
      if (second < 60 && t <= std::numeric_limits<int32_t>::max()) {
        rec.time = static_cast<int32_t>(t);
        return;
      }
    }
  }
  TimeFieldReader reader(text, 0, FieldSign::NotAllowed);
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool reached = reader.Next('-', year) && reader.Next('-', month) && reader.Next(' ', day);
  bool hourRead = reached && reader.Next(':', hour);
  // Remembers the text before its base is known, so each failing exit below has to reset
  // dateCacheLength; otherwise the next line of that hour would be added to an older base.
  state.CacheDateHour(text, hourRead ? reader.Position() : 0);
  if (!hourRead || !reader.Next(':', minute) || year <= 1970) {
    state.dateCacheLength = 0;
    return;
  }
  reader.Next(':', second);
  const int32_t t = MakeTime(TmFromFields(year, month, day, hour, minute, second));
  if (t == -1) {
    state.dateCacheLength = 0;
    return;
  }
  rec.time = t;
  // Fields out of range carry over, so minute * 60 and second may each be far beyond the time
  // itself: 64-bit arithmetic keeps the base (which lies within the hour) free of overflow.
  state.dateCacheBase = static_cast<int32_t>(int64_t{t} - int64_t{minute} * 60 - second);
}

bool ApplyW3CField(LogParseState& state, int32_t column, std::string_view value, HitRecord& rec) {
  // "-" stands for no value: the field keeps what it has and the line stays accepted.
  if (column < 0 || column >= state.fieldCount || value == "-") return true;
  char buffer[kLineBufferSize];
  if (!state.tabSeparated && std::memchr(value.data(), '+', value.size()) != nullptr) {
    // W3C logs write blanks as '+'.
    std::size_t n = value.size() < kLineBufferSize ? value.size() : kLineBufferSize;
    for (std::size_t i = 0; i < n; ++i) buffer[i] = value[i] == '+' ? ' ' : value[i];
    // value now points into the local buffer, so the fields below have to copy it before the
    // return.
    value = std::string_view(buffer, n);
  }
  LogFieldCode code = state.fieldCodes[static_cast<std::size_t>(column)];
  if (code == C::ClientAddress2) code = C::ClientAddress;  // the second name of the same column
  switch (code) {
    case C::UriStem:
    case C::WholeUri:
      // The text holds stem and query joined by '?'; CleanRequest splits them into their two
      // fields.
      CleanRequest(state, rec, SetField(rec.uriStem, value), LowerCaseRule::Full);
      break;
    case C::User:
      if (state.tabSeparated && value == "anonymous") break;
      SetField(rec.user, value);
      if (state.cleanup.iisLowerCaseUserNames) LowerCaseAscii(rec.user);
      break;
    case C::Status:
      rec.status = FastAtoi(value);
      // A 0 read from anything but "0" means the text was no number, which rejects the line; a
      // number outside 100 to 599 merely becomes 0.
      if (rec.status == 0 && value != "0") return false;
      if (rec.status < 100 || rec.status >= 600) rec.status = 0;
      break;
    case C::VirtualHost:
      // Together with the HostHeader case, which always overwrites, this lets the host header win
      // in either column order.
      if (state.cloudFront && rec.virtualHost[0] != '\0') break;
      SetField(rec.virtualHost, value);
      break;
    case C::HostHeader:
      SetField(rec.virtualHost, value);
      break;
    case C::TimeTakenMs:
      // CloudFront logs this time in seconds.
      rec.timeTaken = state.cloudFront ? SecondsToMilliseconds(value) : FastAtoi64(value);
      break;
    case C::Win32Status:
      rec.win32Status = FastAtoi(value);
      if (rec.win32Status < 0) rec.win32Status = 0;
      break;
    default:
      return ApplyCommonField(code, value, rec);
  }
  return true;
}

int ParseW3CLine(LogParseState& state, std::string_view line, HitRecord& rec) {
  rec.Clear();
  const char quote = state.apostropheQuotes ? '\'' : '"';
  const char* p = line.data();
  const std::size_t n = line.size();
  int32_t column = -1;
  int32_t uriColumn = -1;
  bool uriTaken = false, queryTaken = false;
  UriBuffer uri;
  char unquoted[kLineBufferSize];
  // Date and time, kept in the line (or in dateTime for a quoted value).
  char dateTime[2][128];
  std::string_view date, time;

  std::size_t i = 0;
  for (;;) {
    while (i < n && IsSeparator(state, p[i])) ++i;
    if (i >= n) break;
    // Counted before the value is looked at, so an empty quoted value still takes up its column.
    ++column;
    std::string_view value;
    if (p[i] == quote && !state.tabSeparated) {
      std::size_t out = 0;
      ++i;
      while (i < n) {
        // Inside quotes separators are plain text, and "a ""b""" gives a "b". Without a closing
        // quote the value runs to the end of the line.
        if (p[i] == quote) {
          if (i + 1 < n && p[i + 1] == quote) {
            ++i;  // a doubled quote stands for one
          } else {
            ++i;
            break;
          }
        }
        // Bytes beyond the buffer are dropped, but the walk goes on to the closing quote so that
        // the next column starts in the right place.
        if (out < kLineBufferSize) unquoted[out++] = p[i];
        ++i;
      }
      value = std::string_view(unquoted, out);
    } else {
      const std::size_t start = i;
      while (i < n && !IsSeparator(state, p[i])) ++i;
      value = std::string_view(p + start, i - start);
    }
    if (value.empty() || column >= state.fieldCount) continue;

    const LogFieldCode code = state.fieldCodes[static_cast<std::size_t>(column)];
    switch (code) {
      case C::Date:
      case C::Time: {
        std::string_view& slot = code == C::Date ? date : time;
        // The first date and the first time count; later columns of the same kind are passed over.
        if (!slot.empty()) break;
        if (value.data() == unquoted) {
          // Keep a quoted value: the next quoted column reuses the buffer.
          const std::size_t len = value.size() < 127 ? value.size() : 127;
          char* copy = dateTime[code == C::Date ? 0 : 1];
          std::memcpy(copy, value.data(), len);
          value = std::string_view(copy, len);
        }
        slot = value;
        // The two may come in either order; whichever is second triggers the conversion.
        if (date.empty() || time.empty()) break;
        // Holds at most 140 + 1 + 140 = 281 bytes.
        char text[300];
        std::size_t len = 0;
        const std::size_t dl = date.size() < 140 ? date.size() : 140;
        std::memcpy(text, date.data(), dl);
        len = dl;
        text[len++] = ' ';
        const std::size_t tl = time.size() < 140 ? time.size() : 140;
        std::memcpy(text + len, time.data(), tl);
        len += tl;
        DateTimeW3C(state, std::string_view(text, len), rec);
        if (rec.time == 0) return kLineRejected;
        if (state.OutsideRange(rec.time)) return kLineOutOfRange;
        break;
      }
      case C::WholeUri:
        // A whole URI replaces stem and query gathered so far, and the two flags keep later ones
        // out.
        uri.length = 0;
        uri.Append(value);
        uriColumn = column;
        uriTaken = queryTaken = true;
        break;
      case C::UriStem:
        if (uriTaken) break;
        // A query read first already stands there as "?a=1"; putting "/x" in front gives "/x?a=1".
        uri.Prepend(value);
        uriColumn = column;
        uriTaken = true;
        break;
      case C::Query:
        if (queryTaken || value == "-") break;
        uri.Append("?");
        uri.Append(value);
        queryTaken = true;
        break;
      default:
        if (!ApplyW3CField(state, column, value, rec)) return kLineRejected;
        break;
    }
  }
  // Applied only after the last column, when stem and query are both in. A query without a stem
  // leaves uriColumn at -1 and is dropped.
  if (uriColumn >= 0 && !ApplyW3CField(state, uriColumn, uri.View(), rec)) {
    return kLineRejected;
  }
  // Runs after the query was split off, so a '?' that only appears now stays in the stem: "%253F"
  // became "%3F" in CleanRequest and turns into '?' here.
  if (state.cloudFront) {
    DecodeIfEscaped(rec.clientHost);
    DecodeIfEscaped(rec.uriStem);
    DecodeIfEscaped(rec.user);
    DecodeIfEscaped(rec.referrer);
    DecodeIfEscaped(rec.virtualHost);
    DecodeIfEscaped(rec.query);
    // CloudFront encodes the user agent twice (a blank is logged as %2520).
    DecodeIfEscaped(rec.userAgent);
    DecodeIfEscaped(rec.userAgent);
  }
  return kLineParsed;
}

}  // namespace qvx
