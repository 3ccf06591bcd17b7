// The main program's command line: tokens, the profile argument, the switches of a batch run and
// the time-range switch's values. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// The switch by which the scheduling service marks the runs it starts.
inline constexpr char kFromSchedulerSwitch[] = "-FromScheduler";

// Splits one command-line text (a line of a list file) into tokens. Blanks separate tokens; a
// double quote opens a quoted stretch in which blanks do not separate, and the next double quote
// ends both the stretch and the token. The opening quote stays part of the token, the closing one
// does not, and text right after a closing quote starts a new token:
//   Shop -l"/logs/a b.log" -tToday  ->  Shop | -l"/logs/a b.log | -tToday
std::vector<std::string> SplitCommandLine(std::string_view text);

// The token of one program argument: every argument is one token as it stands, except that a
// double quote closing a quoted stretch as the argument's last character is dropped, as the
// splitter drops it (the argument "-x" written with its quotes gives the token "-x).
std::string ArgumentToken(std::string_view argument);

// The profile argument a token names: empty for a switch (a token starting with '-'); otherwise
// the token without a leading double quote, then without the quote of a leading at sign and
// double quote, trimmed. An empty result names no profile.
std::string ProfileArgumentOf(std::string_view token);

// True when a token names a profile, a mask or a list file: a non-switch token that is not
// empty once quotes are removed and blanks trimmed. A command line of switches only, or of an
// empty quoted text, holds none.
bool HasProfileArgument(const std::vector<std::string>& tokens);

// True when one token is exactly the scheduler's switch (letter case counts).
bool HasFromSchedulerSwitch(const std::vector<std::string>& tokens);

// A recognised value of the time-range switch.
struct TimeRangeOverride {
  int32_t Type = 0;
  int32_t PeriodCount = 0;
  int32_t StartTime = 0;  // custom ranges only, hit-time base (the wall clock read as UTC)
  int32_t EndTime = 0;
};

// One parsed command line. Every switch with a value takes its first occurrence; texts are
// trimmed; an empty text means the switch was not given.
struct ParsedCommandLine {
  std::string ProfileSpec;                     // the first profile argument
  std::string NameOverride;                    // -n
  std::string DomainOverride;                  // -d
  std::string IndexFileOverride;               // -i
  std::string LogPathOverride;                 // -l
  std::string ReportFolderOverride;            // -r
  std::string EmailOverride;                   // -e
  std::optional<TimeRangeOverride> TimeRange;  // -t, when its value was recognised
  std::string DatabaseOverride;                // -c
  bool QuietSwitch = false;                    // -s with any other value
  bool ShowAnalysisTimeSwitch = false;         // -ShowAnalysisTime
};

// Reads the tokens: a switch is '-', its letter (case ignored) and its value, the rest of the
// token with a double quote as its third character removed, trimmed. Unknown letters (such as
// the scheduler's switch) and surplus profile arguments are ignored.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& tokens);

// A value of the time-range switch, trimmed: a custom range "M/D/YYYY[:H:M:S] - M/D/YYYY[:H:M:S]"
// (without any time the end moves to the last second of its day), or a time-range name of the
// profile list, a fixed name compared without case ("today"), a counted one with its prefix and
// suffix as written and a count of 1 up to the type's limit ("Last 7 full days"). Nothing for
// any other value.
std::optional<TimeRangeOverride> ParseTimeRangeArgument(std::string_view value);

// One row of the profile list's time-range vocabulary: a type and its text; "<n>" stands for
// the period count in the counted rows, whose count may be at most limit.
struct TimeRangeName {
  int32_t type;
  const char* text;
  int32_t limit;
};

// The 18 rows in their fixed order ("All activity" first, then "All", "Today", ...).
const std::vector<TimeRangeName>& TimeRangeNames();

}  // namespace qvx
