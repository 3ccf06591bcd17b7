/*
 * Turns command-line text into tokens and tokens into the settings of one run. A list file's line
 * is split at blanks, while a program argument is already one token and only loses its closing
 * quote; both forms then go through the same parser. The parser takes the first profile argument
 * and the first use of each valued switch, and passes the time-range value on to be matched
 * against a custom range or the table of range names. Nothing here reports an error: what is not
 * recognised is skipped.
 */
#include "app/core/program/CommandLine.h"

#include "foundation/text/DateUtils.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/TimeRange.h"

namespace qvx {

namespace {

// The switches whose value is a text, by letter.
struct TextSwitch {
  char letter;
  // A pointer to member, so one loop in ParseCommandLine can fill any of the text fields. A new
  // text switch needs only a row in the table below and its field.
  std::string ParsedCommandLine::*field;
};
constexpr TextSwitch kTextSwitches[] = {
    {'n', &ParsedCommandLine::NameOverride},         {'d', &ParsedCommandLine::DomainOverride},
    {'i', &ParsedCommandLine::IndexFileOverride},    {'l', &ParsedCommandLine::LogPathOverride},
    {'r', &ParsedCommandLine::ReportFolderOverride}, {'e', &ParsedCommandLine::EmailOverride},
    {'c', &ParsedCommandLine::DatabaseOverride},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The whole text as a count of digits only, 1 to limit; 0 otherwise.
int32_t CountOf(std::string_view text, int32_t limit) {
  // At most nine digits, so n stays below 1,000,000,000 and cannot overflow 32 bits.
  if (text.empty() || text.size() > 9) return 0;
  int32_t n = 0;
  for (char c : text) {
    if (!IsDigit(c)) return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= limit ? n : 0;
}

// A custom range "start - end"; both sides must be valid dates (times optional).
std::optional<TimeRangeOverride> ParseCustomRange(std::string_view value) {
  // The caller has checked that a '-' is present. The first one divides the value, so the dates
  // themselves cannot contain one.
  const std::size_t dash = value.find('-');
  const std::string start = TrimCopy(value.substr(0, dash));
  const std::string end = TrimCopy(value.substr(dash + 1));
  // Hit times are the site's wall clock read as UTC, so the fields are read as UTC.
  const int32_t first = ParseDateTimeText(start, ':', false);
  int32_t last = ParseDateTimeText(end, ':', false);
  if (first == 0 || last == 0) return std::nullopt;
  // The whole value is searched, so a time on either side leaves the end as written:
  // "1/1/2026:08:00:00 - 1/2/2026" is not stretched to the end of January 2.
  if (value.find(':') == std::string_view::npos) {
    // Dates alone: the range ends with the last second of its last day.
    if (last > INT32_MAX - 86399) return std::nullopt;
    last += 86399;
  }
  TimeRangeOverride range;
  range.Type = kRangeCustom;
  range.StartTime = first;
  range.EndTime = last;
  return range;
}

}  // namespace

// Quotes may open in the middle of a token, as in -l"a b", which gives the token -l"a b without
// its closing quote. An unclosed quote takes the rest of the text, and an empty quoted text still
// gives a token, holding just the opening quote.
std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) break;
    std::string token;
    bool quoted = false;
    while (i < text.size()) {
      const char c = text[i++];
      if (c == '"') {
        if (quoted) break;  // the closing quote ends the token and is dropped
        quoted = true;
        token += c;
      } else if (!quoted && IsBlank(c)) {
        break;
      } else {
        token += c;
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// The quote is dropped only when the argument's second quote is also its last character. An
// argument with a third quote, or with text after the second, stays as it is.
std::string ArgumentToken(std::string_view argument) {
  const std::size_t open = argument.find('"');
  if (open != std::string_view::npos && argument.size() >= 2 &&
      argument.find('"', open + 1) == argument.size() - 1) {
    argument.remove_suffix(1);
  }
  return std::string(argument);
}

std::string ProfileArgumentOf(std::string_view token) {
  if (!token.empty() && token[0] == '-') return {};
  if (!token.empty() && token[0] == '"') token.remove_prefix(1);
  std::string text(token);
  // Turns @"my list.txt into @my list.txt, so a quoted list file reads the same as an unquoted
  // one.
  if (text.size() >= 2 && text[0] == '@' && text[1] == '"') text.erase(1, 1);
  return TrimCopy(text);
}

// Uses the same reading of a token as ParseCommandLine, so it is true exactly when that would fill
// ProfileSpec.
bool HasProfileArgument(const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) {
    if (!ProfileArgumentOf(token).empty()) return true;
  }
  return false;
}

bool HasFromSchedulerSwitch(const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) {
    if (token == kFromSchedulerSwitch) return true;
  }
  return false;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& tokens) {
  ParsedCommandLine parsed;
  bool seen[26] = {};
  for (const std::string& token : tokens) {
    if (token.empty() || token[0] != '-') {
      // An empty quoted token leaves ProfileSpec empty, so a later token can still supply the
      // profile.
      if (parsed.ProfileSpec.empty()) parsed.ProfileSpec = ProfileArgumentOf(token);
      continue;
    }
    if (token.size() < 2) continue;
    // Only the letter is folded to lower case. The rest keeps its case, so -showAnalysisTime is
    // the timing switch but -showanalysistime counts as the quiet one.
    const char letter = ToLowerAscii(token[1]);
    std::string raw = token.substr(2);
    if (letter == 's') {
      // -ShowAnalysisTime is the letter s with this exact text; any other -s is the quiet switch.
      if (raw == "howAnalysisTime") {
        parsed.ShowAnalysisTimeSwitch = true;
      } else {
        parsed.QuietSwitch = true;
      }
      continue;
    }
    // The range test comes first because it keeps the index into seen within 0 to 25.
    if (letter < 'a' || letter > 'z' || seen[letter - 'a']) continue;
    std::string* target = nullptr;
    for (const TextSwitch& textSwitch : kTextSwitches) {
      if (textSwitch.letter == letter) target = &(parsed.*textSwitch.field);
    }
    // Other letters (the scheduler's switch among them) pass through.
    if (target == nullptr && letter != 't') continue;
    // Marked before the value is looked at, so an empty or unrecognised first value still uses up
    // the switch: after -tfoo, a later -tToday is ignored.
    seen[letter - 'a'] = true;
    // A value with blanks is written -l"path with blanks": the opening quote goes.
    if (!raw.empty() && raw[0] == '"') raw.erase(0, 1);
    const std::string value = TrimCopy(raw);
    if (target != nullptr) {
      *target = value;
    } else {
      parsed.TimeRange = ParseTimeRangeArgument(value);
    }
  }
  return parsed;
}

std::optional<TimeRangeOverride> ParseTimeRangeArgument(std::string_view text) {
  const std::string value = TrimCopy(text);
  // No range name starts with a digit, so a value that does and holds a '-' is decided as a custom
  // range alone.
  if (!value.empty() && IsDigit(value[0]) && value.find('-') != std::string::npos) {
    return ParseCustomRange(value);
  }
  for (const TimeRangeName& name : TimeRangeNames()) {
    const std::string_view pattern = name.text;
    const std::size_t slot = pattern.find("<n>");
    TimeRangeOverride range;
    range.Type = name.type;
    if (slot == std::string_view::npos) {
      if (StrICmpAscii(std::string_view(value), pattern) == 0 && value.size() == pattern.size()) {
        return range;
      }
      continue;
    }
    const std::string_view prefix = pattern.substr(0, slot);
    const std::string_view suffix = pattern.substr(slot + 3);
    const std::string_view v = value;
    // The length test keeps prefix and suffix from sharing characters. "Last hours" starts with
    // "Last " and ends with " hours", but has 10 characters against 5 + 6, and the subtraction
    // below would wrap around.
    if (v.size() < prefix.size() + suffix.size() || !v.starts_with(prefix) ||
        !v.ends_with(suffix)) {
      continue;
    }
    const std::string count =
        TrimCopy(v.substr(prefix.size(), v.size() - prefix.size() - suffix.size()));
    // "Last 7 full days" leaves "7" between "Last " and " full days". A count outside 1 to the
    // row's limit gives 0, and the search goes on with the next row, so "Last 5000 hours" ends up
    // matching none.
    range.PeriodCount = CountOf(count, name.limit);
    if (range.PeriodCount != 0) return range;
  }
  return std::nullopt;
}

// Built once on first use and never changed, so the returned reference stays valid. A limit of 0
// marks a fixed name and is not read by the parser; a row with "<n>" needs a limit of at least 1
// to match at all.
const std::vector<TimeRangeName>& TimeRangeNames() {
  static const std::vector<TimeRangeName> kNames = {
      {kRangeAll, "All activity", 0},
      {kRangeAll, "All", 0},
      {kRangeToday, "Today", 0},
      {kRangeYesterday, "Yesterday", 0},
      {kRangeLastHours, "Last <n> hours", 1000},
      {kRangeLastDays, "Last <n> full days", 1000},
      {kRangeThisWeek, "This week", 0},
      {kRangeLastWeek, "Last week", 0},
      {kRangeLastWeeks, "Last <n> full weeks", 1000},
      {kRangeThisMonth, "This month", 0},
      {kRangeLastMonth, "Last month", 0},
      {kRangeLastMonths, "Last <n> full months", 100},
      {kRangeThisQuarter, "This quarter", 0},
      {kRangeLastQuarter, "Last quarter", 0},
      {kRangeLastQuarters, "Last <n> full quarters", 100},
      {kRangeThisYear, "This year", 0},
      {kRangeLastYear, "Last year", 0},
      {kRangeLastYears, "Last <n> full years", 10},
  };
  return kNames;
}

}  // namespace qvx
