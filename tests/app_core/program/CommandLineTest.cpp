// The main program's command line: splitting list-file lines, program arguments as tokens, the
// profile argument, switches and the time-range switch's values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/program/CommandLine.h"
#include "profile/settings/TimeRange.h"

namespace qvx {
namespace {

using Tokens = std::vector<std::string>;

// The argument vector as the program turns it into tokens.
Tokens FromArguments(const Tokens& arguments) {
  Tokens tokens;
  for (const std::string& a : arguments) tokens.push_back(ArgumentToken(a));
  return tokens;
}

TEST(CommandLine, SplitsListLinesLikeTheScheduler) {
  const struct {
    const char* line;
    Tokens tokens;
  } cases[] = {
      {R"(Shop -l"/var/log/a b.log" -t"Last 7 full days")",
       {"Shop", "-l\"/var/log/a b.log", "-t\"Last 7 full days"}},
      {R"("My Site"  -r"/tmp/x y")", {"\"My Site", "-r\"/tmp/x y"}},
      {R"(a"b c"d)", {"a\"b c", "d"}},  // text after a closing quote starts a new token
      {"a\tb", {"a", "b"}},
      {R"("")", {"\""}},
      {R"("unclosed text)", {"\"unclosed text"}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.tokens) << c.line;
}

TEST(CommandLine, ArgumentsAreTokensAsTheyStand) {
  const struct {
    const char* argument;
    const char* token;
  } cases[] = {
      {"\"-x\"", "\"-x"},  // the closing quote goes, as the splitter drops it
      {"-l\"/a b\"", "-l\"/a b"}, {"My Site", "My Site"},  // a blank inside an argument does not
                                                           // split it
      {"a\"b\"c", "a\"b\"c"},     {"\"\"", "\""},         {"\"", "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ArgumentToken(c.argument), c.token) << c.argument;
}

TEST(CommandLine, ProfileArgumentAndSchedulerSwitch) {
  const struct {
    Tokens arguments;
    bool profile;
    bool scheduler;
  } cases[] = {
      {{}, false, false},
      {{"-ShowAnalysisTime"}, false, false},  // switches only: the desktop would start
      {{"\"\""}, false, false},               // an empty quoted text names nothing
      {{"\"  \""}, false, false},
      {{"\"-x\""}, true, false},  // quoted, a leading '-' is part of a profile name
      {{"-s", "Shop"}, true, false},
      {{"@\"list file.txt\""}, true, false},
      {{"Shop", "-FromScheduler"}, true, true},
      {{"-FromScheduler", "Shop"}, true, true},
      {{"Shop", "-FromSchedulerX"}, true, false},  // only the switch as a word of its own
      {{"Shop", "-fromscheduler"}, true, false},   // letter case counts
  };
  for (const auto& c : cases) {
    const Tokens tokens = FromArguments(c.arguments);
    EXPECT_EQ(HasProfileArgument(tokens), c.profile) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(HasFromSchedulerSwitch(tokens), c.scheduler) << ::testing::PrintToString(c.arguments);
  }
  EXPECT_EQ(ProfileArgumentOf("@\"list file.txt"), "@list file.txt");
  EXPECT_EQ(ProfileArgumentOf("\"  My Site "), "My Site");
}

TEST(CommandLine, Switches) {
  const ParsedCommandLine a = ParseCommandLine(
      SplitCommandLine(R"("My Site" Other -nFirst -nSecond -R"/tmp/out dir" -x -FromScheduler)"
                       R"( -l" /logs/a b.log " -dshop.example -iindex.php -ea@b.example -cx.db)"));
  EXPECT_EQ(a.ProfileSpec, "My Site");                // surplus profile arguments are ignored
  EXPECT_EQ(a.NameOverride, "First");                 // the first occurrence wins
  EXPECT_EQ(a.ReportFolderOverride, "/tmp/out dir");  // letters ignore case; quote removed
  EXPECT_EQ(a.LogPathOverride, "/logs/a b.log");      // trimmed
  EXPECT_EQ(a.DomainOverride, "shop.example");
  EXPECT_EQ(a.IndexFileOverride, "index.php");
  EXPECT_EQ(a.EmailOverride, "a@b.example");
  EXPECT_EQ(a.DatabaseOverride, "x.db");
  EXPECT_FALSE(a.TimeRange);
  EXPECT_FALSE(a.QuietSwitch);
  EXPECT_FALSE(a.ShowAnalysisTimeSwitch);

  const struct {
    Tokens arguments;
    bool quiet;
    bool showTime;
  } flags[] = {
      {{"S", "-s"}, true, false},
      {{"S", "-S"}, true, false},
      {{"S", "-sx"}, true, false},
      {{"S", "-ShowAnalysisTime"}, false, true},
      {{"S", "-showAnalysisTime"}, false, true},  // the letter's case is free, the rest not
      {{"S", "-ShowAnalysistime"}, true, false},
      {{"S", "-s", "-ShowAnalysisTime"}, true, true},
  };
  for (const auto& f : flags) {
    const ParsedCommandLine p = ParseCommandLine(FromArguments(f.arguments));
    EXPECT_EQ(p.QuietSwitch, f.quiet) << f.arguments.back();
    EXPECT_EQ(p.ShowAnalysisTimeSwitch, f.showTime) << f.arguments.back();
  }

  // An empty first profile argument does not hold the place of a later one.
  EXPECT_EQ(ParseCommandLine(FromArguments({"\"\"", "B"})).ProfileSpec, "B");
  // The first -t wins even when its value is not recognised.
  EXPECT_FALSE(ParseCommandLine(FromArguments({"S", "-tbogus", "-tToday"})).TimeRange);
  const auto quoted = ParseCommandLine(FromArguments({"S", "-t\"Last 7 full days\""})).TimeRange;
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->Type, kRangeLastDays);
  EXPECT_EQ(quoted->PeriodCount, 7);
}

TEST(CommandLine, TimeRangeValues) {
  struct Expected {
    int32_t type;
    int32_t count;
  };
  const struct {
    const char* value;
    std::optional<Expected> expected;
  } cases[] = {
      {"Last 7 full days", Expected{kRangeLastDays, 7}},
      {"  Last 7 full days ", Expected{kRangeLastDays, 7}},
      {"Last  5  full weeks", Expected{kRangeLastWeeks, 5}},  // the count is trimmed
      {"Last 1000 hours", Expected{kRangeLastHours, 1000}},
      {"Last 1001 hours", std::nullopt},  // above the limit
      {"Last 0 hours", std::nullopt},
      {"Last 1 hours", Expected{kRangeLastHours, 1}},
      {"Last 1 hour", std::nullopt},       // the singular is not a name
      {"last 7 full days", std::nullopt},  // counted names compare with case
      {"Last 7 Full Days", std::nullopt},
      {"Last +7 full days", std::nullopt},  // digits only
      {"Last 7x full days", std::nullopt},
      {"Last  full days", std::nullopt},
      {"Last 100 full months", Expected{kRangeLastMonths, 100}},
      {"Last 101 full months", std::nullopt},
      {"Last 100 full quarters", Expected{kRangeLastQuarters, 100}},
      {"Last 10 full years", Expected{kRangeLastYears, 10}},
      {"Last 11 full years", std::nullopt},
      {"today", Expected{kRangeToday, 0}},  // fixed names ignore case
      {"YESTERDAY", Expected{kRangeYesterday, 0}},
      {"All activity", Expected{kRangeAll, 0}},
      {"all", Expected{kRangeAll, 0}},
      {"This week", Expected{kRangeThisWeek, 0}},
      {"Last week", Expected{kRangeLastWeek, 0}},
      {"this month", Expected{kRangeThisMonth, 0}},
      {"Last month", Expected{kRangeLastMonth, 0}},
      {"This quarter", Expected{kRangeThisQuarter, 0}},
      {"Last quarter", Expected{kRangeLastQuarter, 0}},
      {"This year", Expected{kRangeThisYear, 0}},
      {"Last year", Expected{kRangeLastYear, 0}},
      {"Todays", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto range = ParseTimeRangeArgument(c.value);
    ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.value;
    if (!range) continue;
    EXPECT_EQ(range->Type, c.expected->type) << c.value;
    EXPECT_EQ(range->PeriodCount, c.expected->count) << c.value;
  }
}

TEST(CommandLine, CustomTimeRanges) {
  const struct {
    const char* value;
    int32_t start;
    int32_t end;  // 0: not recognised
  } cases[] = {
      // Dates alone: from the first day's start to the last second of the last day.
      {"03/01/2024 - 03/31/2024", 1709251200, 1711929599},
      {"03/01/2024-03/31/2024", 1709251200, 1711929599},
      {"3/1/2024 - 3/1/2024", 1709251200, 1709337599},
      // With times on both sides no second is added.
      {"03/01/2024:10:00:00 - 03/02/2024:11:30:00", 1709287200, 1709379000},
      {"13/01/2024 - 03/31/2024", 0, 0},
      {"03/01/2024 -", 0, 0},
      {"03/01/1970 - 03/31/2024", 0, 0},
      {"03/01/2024:25:00:00 - 03/02/2024:11:30:00", 0, 0},
  };
  for (const auto& c : cases) {
    const auto range = ParseTimeRangeArgument(c.value);
    ASSERT_EQ(range.has_value(), c.end != 0) << c.value;
    if (!range) continue;
    EXPECT_EQ(range->Type, kRangeCustom) << c.value;
    EXPECT_EQ(range->StartTime, c.start) << c.value;
    EXPECT_EQ(range->EndTime, c.end) << c.value;
  }
}

}  // namespace
}  // namespace qvx
