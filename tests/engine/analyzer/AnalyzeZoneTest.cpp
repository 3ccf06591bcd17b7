// tools/analyze on a machine in Europe/Berlin: the stored days and the hours of day of generated
// logs in winter, in summer and across both changes of the clocks equal a count of the lines'
// local times made with Python's zoneinfo; a fixed offset stays fixed; a change between summer
// and standard time keeps the stored data while moving the machine to another zone starts over.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::RunShell;
using test::ShellQuote;

constexpr char kHoursTable[] = "A27244F7-8100-4968-BB57-695B7B42AD2E";

// Counts the hits of access logs by local day and hour, independently of the program. Arguments:
// a zone name, or "+SECONDS"/"-SECONDS" for a fixed offset, then the logs. Prints "day
// YYYY-MM-DD N" and "hour HH N" lines.
constexpr char kCounter[] = R"PY(
import collections, datetime, re, sys, zoneinfo
spec = sys.argv[1]
if spec[0] in '+-':
    zone = datetime.timezone(datetime.timedelta(seconds=int(spec)))
else:
    zone = zoneinfo.ZoneInfo(spec)
months = {m: i + 1 for i, m in enumerate('Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec'.split())}
stamp = re.compile(r'\[(\d\d)/(\w{3})/(\d{4}):(\d\d):(\d\d):(\d\d) ([+-])(\d\d)(\d\d)\]')
days, hours = collections.Counter(), collections.Counter()
for path in sys.argv[2:]:
    for line in open(path, encoding='utf-8', errors='replace'):
        m = stamp.search(line)
        d, mon, y, hh, mm, ss, sign, zh, zm = m.groups()
        offset = datetime.timedelta(hours=int(zh), minutes=int(zm)) * (1 if sign == '+' else -1)
        t = datetime.datetime(int(y), months[mon], int(d), int(hh), int(mm), int(ss),
                              tzinfo=datetime.timezone(offset)).astimezone(zone)
        days[t.strftime('%Y-%m-%d')] += 1
        hours['%02d' % t.hour] += 1
for k in sorted(days): print('day', k, days[k])
for k in sorted(hours): print('hour', k, hours[k])
)PY";

using Counts = std::map<std::string, long long>;

class AnalyzeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_temp.Str() + "data");
    m_temp.WriteFile("count.py", kCounter);
  }

  std::string Dir() const { return m_temp.Str(); }

  // A generated log of lines hits from day start over days days.
  std::string MakeLog(const std::string& name, const std::string& start, int days, int seed) {
    const std::string path = Dir() + name;
    const auto [status, out] =
        RunShell("python3 " + ShellQuote(QVX_LOG_GENERATOR) + " --lines 3000 --seed " +
                 std::to_string(seed) + " --days " + std::to_string(days) + " --start " + start +
                 " -o " + ShellQuote(path));
    EXPECT_EQ(status, 0) << "no log made by " << QVX_LOG_GENERATOR;
    return path;
  }

  // A profile over the logs; extra goes into its [General] section.
  std::string Profile(const std::string& name, const std::string& logs,
                      const std::string& general = "") const {
    m_temp.WriteFile(name + ".pfl", "[Profile]\nName=" + name + "\n[General]\n" + general +
                                        "[Logs]\nSource=0\nFilePath=" + logs + "\n");
    return Dir() + name + ".pfl";
  }

  // Runs a tool with the data root, in zone tz, at the faked time when at is not empty.
  std::pair<int, std::string> Tool(const std::string& tool, const std::string& tz,
                                   const std::string& args, const std::string& at = "",
                                   std::string* err = nullptr) const {
    const std::string errPath = Dir() + "stderr";
    // faketime preloads its library ahead of a sanitizer's runtime, which the sanitizer refuses.
    std::string command = "TZ=" + ShellQuote(tz) + " QUORVEX_DATA=" + ShellQuote(Dir() + "data") +
                          " FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0 ";
    if (!at.empty()) command += "faketime " + ShellQuote(at) + " ";
    command += ShellQuote(test::ToolPath(tool)) + " " + args + " 2>" + ShellQuote(errPath);
    auto result = RunShell(command);
    if (err != nullptr) *err = test::TempDir::ReadFile(errPath);
    return result;
  }

  // The program's stored days (--totals) and hours of day (the hours table of --dump) as "day
  // YYYY-MM-DD" and "hour HH" counts.
  Counts Analyzed(const std::string& tz, const std::string& args) const {
    const auto [status, out] =
        Tool("analyze", tz, "--totals --dump " + std::string(kHoursTable) + " " + args);
    EXPECT_EQ(status, 0) << args;
    Counts counts;
    std::istringstream in(out);
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      if (f.size() == 4 && f[0].size() == 10 && f[0][4] == '-') {
        counts["day " + f[0]] = std::stoll(f[1]);
      } else if (!f.empty() && f[0] == "table" && f.size() > 2 && f[1] == kHoursTable) {
        inTable = true;
      } else if (inTable && f.size() > 2 && f[0] == "row") {
        counts["hour " + f[1].substr(0, 2)] = std::stoll(f[2]);
      } else if (inTable && !f.empty() && f[0] == "end") {
        inTable = false;
      }
    }
    for (auto it = counts.begin(); it != counts.end();) {
      it = it->second == 0 ? counts.erase(it) : std::next(it);
    }
    return counts;
  }

  Counts Counted(const std::string& zone, const std::vector<std::string>& logs) const {
    std::string command = "python3 " + ShellQuote(Dir() + "count.py") + " " + ShellQuote(zone);
    for (const std::string& log : logs) command += " " + ShellQuote(log);
    const auto [status, out] = RunShell(command);
    EXPECT_EQ(status, 0) << command;
    Counts counts;
    std::istringstream in(out);
    std::string kind, key;
    long long n = 0;
    while (in >> kind >> key >> n) counts[kind + " " + key] = n;
    return counts;
  }

  test::TempDir m_temp;
};

TEST_F(AnalyzeZone, DaysAndHoursEqualTheLinesLocalTimesInEverySeason) {
  struct Season {
    const char* name;
    const char* start;
    int days;
  };
  const Season seasons[] = {
      {"january", "2024-01-10", 2},
      {"july", "2024-07-10", 2},
      {"spring-change", "2024-03-30", 3},  // 31 March has 23 hours
      {"autumn-change", "2024-10-26", 3},  // 27 October has 25 hours
  };
  std::vector<std::string> logs;
  std::string all;
  int seed = 20;
  for (const Season& s : seasons) {
    SCOPED_TRACE(s.name);
    const std::string log = MakeLog(std::string(s.name) + ".log", s.start, s.days, ++seed);
    logs.push_back(log);
    all += (all.empty() ? "" : ";") + log;
    const Counts expected = Counted("Europe/Berlin", {log});
    ASSERT_GT(expected.size(), 24u);
    EXPECT_EQ(Analyzed("Europe/Berlin", ShellQuote(Profile(s.name, log))), expected);
  }
  // All four logs at once, parsed on threads of their own.
  EXPECT_EQ(Analyzed("Europe/Berlin", "--parse-threads 2 " + ShellQuote(Profile("all", all))),
            Counted("Europe/Berlin", logs));
  // A fixed UTC+1 stays UTC+1 in summer, whatever the machine's zone.
  EXPECT_EQ(Analyzed("Europe/Berlin",
                     ShellQuote(Profile("fixed", logs[1],
                                        "CustomAnalysisSettings=1\nAnalysisSettings-iTimeZone=2\n"
                                        "AnalysisSettings-fTimeOffset=1\n"))),
            Counted("+3600", {logs[1]}));
}

// The stored data is kept (continued=1) while only the season changes, and counted again
// (continued=0) when the machine moves to a zone with other rules, here one with Berlin's
// standard offset and no summer time. A fixed offset keeps its data in any zone.
TEST_F(AnalyzeZone, SummerTimeKeepsTheStoredDataAnotherZoneStartsOver) {
  if (RunShell("command -v faketime >/dev/null").first != 0) GTEST_SKIP() << "faketime missing";
  const std::string log = MakeLog("a.log", "2026-01-05", 2, 7);
  const std::string system = ShellQuote(Profile("system", log));
  const std::string fixed =
      ShellQuote(Profile("fixed", log,
                         "CustomAnalysisSettings=1\nAnalysisSettings-iTimeZone=2\n"
                         "AnalysisSettings-fTimeOffset=1\n"));
  const std::string winter = "2026-01-15 12:00:00";
  const std::string summer = "2026-07-15 12:00:00";

  auto continued = [&](const std::string& profile, const char* tz, const std::string& at) {
    std::string err;
    const auto [status, out] = Tool("analyze", tz, profile, at, &err);
    EXPECT_EQ(status, 0) << err;
    const std::size_t pos = err.rfind("continued=");
    return pos == std::string::npos ? -1 : err[pos + 10] - '0';
  };
  auto snapshot = [&](const std::string& profile, const char* tz, const std::string& at) {
    return Tool("pfltool", tz, "snapshot " + profile, at).second;
  };

  EXPECT_EQ(continued(system, "Europe/Berlin", winter), 0);
  EXPECT_EQ(continued(system, "Europe/Berlin", summer), 1);
  EXPECT_EQ(continued(system, "Africa/Lagos", summer), 0);
  EXPECT_EQ(continued(system, "Africa/Lagos", winter), 1);
  EXPECT_EQ(continued(system, "Europe/Berlin", winter), 0);

  EXPECT_EQ(continued(fixed, "Europe/Berlin", winter), 0);
  EXPECT_EQ(continued(fixed, "Europe/Berlin", summer), 1);
  EXPECT_EQ(continued(fixed, "Africa/Lagos", summer), 1);

  const std::string berlinWinter = snapshot(system, "Europe/Berlin", winter);
  EXPECT_NE(berlinWinter.find("AnalysisSettings-nTimeZone=-3600\n"
                              "AnalysisSettings-stSystemTimeZone=Europe/Berlin 3600 7200\n"),
            std::string::npos)
      << berlinWinter;
  EXPECT_EQ(snapshot(system, "Europe/Berlin", summer), berlinWinter);
  EXPECT_NE(snapshot(system, "Africa/Lagos", summer), berlinWinter);
  const std::string fixedText = snapshot(fixed, "Europe/Berlin", summer);
  EXPECT_EQ(fixedText.find("stSystemTimeZone"), std::string::npos) << fixedText;
  EXPECT_EQ(snapshot(fixed, "Africa/Lagos", winter), fixedText);
}

}  // namespace
}  // namespace qvx
