// Runs the pfltool developer tool: the .pfl corpus round trip, paths, and the time range and
// date macros at faked clock times (Debian's faketime) in several time zones, with GNU date
// working out the expected values in the same time base.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/Shell.h"
#include "../../common/TempDir.h"

namespace qvx {
namespace {

std::string PflTool() { return test::ToolPath("pfltool"); }

using test::RunShell;
std::string Quote(const std::string& text) { return test::ShellQuote(text); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using ProfileTool = test::TempDirTest;

TEST_F(ProfileTool, CorpusResavesByteForByteAndOlderFilesToTheirCurrentForm) {
  namespace fs = std::filesystem;
  const fs::path corpus = test::TestDataPath("profiles");
  const std::string out = m_temp.Str() + "q.pfl";
  // A data root that counts as set up, so the tool copies no default table definitions into
  // it: the corpus profiles were saved without any.
  fs::create_directories(m_temp.Path() / "data/Config");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".pfl") continue;
    ++files;
    const std::string p = Quote(entry.path().string());
    EXPECT_EQ(RunShell(Quote(PflTool()) + " resave " + p + " " + Quote(out) + " && cmp " + p + " " +
                       Quote(out))
                  .first,
              0)
        << entry.path();
  }
  EXPECT_GE(files, 5);
  int older = 0;
  for (const auto& entry : fs::directory_iterator(corpus / "older")) {
    if (entry.path().extension() != ".pfl") continue;
    ++older;
    fs::path expected = entry.path();
    expected.replace_extension(".expected");
    EXPECT_EQ(RunShell(Quote(PflTool()) + " resave " + Quote(entry.path().string()) + " " +
                       Quote(out) + " && cmp " + Quote(expected.string()) + " " + Quote(out))
                  .first,
              0)
        << entry.path();
  }
  EXPECT_GE(older, 2);
}

TEST_F(ProfileTool, PathsUseTheWholeNameBeforeTheFinalExtension) {
  const auto pfl = m_temp.WriteFile("Shop.old.pfl", "[Profile]\nName=Old\n");
  const auto [rc, out] = RunShell(Quote(PflTool()) + " paths " + Quote(pfl.string()));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "Shop.old\t" + DataRoot() + "LogCache/AnalysisCache/Shop.old.db\n");
  EXPECT_EQ(
      RunShell(Quote(PflTool()) + " paths " + Quote(m_temp.Str() + "none.pfl") + " 2>/dev/null")
          .first,
      1);
}

// One faked moment: the profile's 19 range types (3 periods for the counting ones) and a text
// of date macros, by pfltool under faketime and by GNU date. Arguments: zone, local time,
// profile, correction (seconds, UTC minus profile time; "zone" for the offset the zone has in
// force at that moment), Monday-first, macros on UTC fields, tool. Prints the tool's lines,
// "--", then the expected lines.
constexpr char kScript[] = R"SH(
set -u
zone=$1 local=$2 pfl=$3 corr=$4 monday=$5 utcmacros=$6 tool=$7
export TZ=$zone ASAN_OPTIONS=verify_asan_link_order=0
text='%yyyy%-%mm%-%dd% %yy% %dw% %dy% %wy% %Month% %MON% %dayofweek% %Date-1d%%yyyy%-%mm%-%dd% %Date-2w%%dd%.%mm% %Date-1y%%yyyy%%mm%%dd% %AppPath% 100%'
faketime "$local" /bin/sh -c 'for t in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18; do
  "$0" timerange --type $t --count 3 "$1" | head -n 1; done; "$0" expand "$1" "$2"' \
  "$tool" "$pfl" "$text"
echo --
now=$(date -d "$local" +%s)
if [ "$corr" = zone ]; then
  z=$(date -d @$now +%z); corr=$(( 10#${z:1:2} * 3600 + 10#${z:3:2} * 60 ))
  if [ "${z:0:1}" = + ]; then corr=$((-corr)); fi
fi
h=$((now - corr))
read d hh u <<< "$(date -u -d @$h '+%F %H %u')"
y=${d:0:4}; m=${d:5:2}; qm=$(printf %02d $(( (10#$m - 1) / 3 * 3 + 1 )))
if [ "$monday" = 1 ]; then wb=$((u - 1)); else wb=$((u % 7)); fi
n=3; day=86400; week=604800
# Calendar boundaries, all worked out by one date process.
read D H W M Q Y Mn Mp Qn Qp Yn Yp Mb Qb Yb <<< $(printf '%s\n' "$d" "$d $hh:00:00" \
  "$d $wb days ago" "$y-$m-01" "$y-$qm-01" "$y-01-01" "$y-$m-01 +1 month" \
  "$y-$m-01 1 month ago" "$y-$qm-01 +3 months" "$y-$qm-01 3 months ago" "$((y + 1))-01-01" \
  "$((y - 1))-01-01" "$y-$m-01 $n months ago" "$y-$qm-01 $((3 * n)) months ago" \
  "$((y - n))-01-01" | date -u -f - +%s | tr '\n' ' ')
printf '%s\t%s\n' 0 2147483647 1000 2000 $D $((D + day - 1)) $((D - day)) $((D - 1)) \
  $((H + 3600 - n * 3600)) $((H + 3599)) $W $((W + week - 1)) $((W - week)) $((W - 1)) \
  $((D - n * day)) $((D - 1)) $M $((Mn - 1)) $Mp $((M - 1))
echo none
printf '%s\t%s\n' $Q $((Qn - 1)) $Qp $((Q - 1)) $Y $((Yn - 1)) $Yp $((Y - 1)) \
  $((W - n * week)) $((W - 1)) $Mb $((M - 1)) $Qb $((Q - 1)) $Yb $((Y - 1))
# The macros: the profile's wall-clock time, and one day, two weeks and one year back.
if [ "$utcmacros" = 1 ]; then z=-u; base="$(date -u -d @$h '+%F %T')"; else z=; base="$(date -d @$now '+%F %T')"; fi
{ read F yy dwm dws dy wm ws B b A _ _ _; read F1 _; read _ _ _ _ _ _ _ _ _ _ dm2 _; read _ _ _ _ _ _ _ _ _ _ _ ymd; } \
  <<< "$(printf '%s\n' "$base" "$base 1 day ago" "$base 2 weeks ago" "$base 1 year ago" |
         date $z -f - '+%F %y %u %w %j %W %U %B %^b %A %d.%m %Y%m%d')"
if [ "$monday" = 1 ]; then dw=$dwm; wy=$wm; else dw=$((dws + 1)); wy=$ws; fi
echo "$F $yy $dw $dy $(printf %02d $((10#$wy + 1))) $B $b ${A,,} $F1 $dm2 $ymd %AppPath% 100"
)SH";

TEST_F(ProfileTool, TimeRangeAndDateMacrosAtFakedTimesInSeveralZones) {
  if (RunShell("command -v faketime >/dev/null").first != 0) GTEST_SKIP() << "faketime missing";
  const std::string script = m_temp.WriteFile("case.sh", kScript).string();
  // The profile on the machine's zone with Monday-first weeks, and on a fixed UTC-3:30 with
  // Sunday-first weeks; both with a custom range for type 1.
  const std::string common =
      "[TimeRange]\nType=1\nStartTime=1000\nEndTime=2000\n[General]\n"
      "CustomAnalysisSettings=1\n";
  const std::string system = m_temp
                                 .WriteFile("sys.pfl", common +
                                                           "AnalysisSettings-iTimeZone=1\n"
                                                           "AnalysisSettings-iFirstDayOfWeek=2\n")
                                 .string();
  const std::string fixed = m_temp
                                .WriteFile("fixed.pfl", common +
                                                            "AnalysisSettings-iTimeZone=2\n"
                                                            "AnalysisSettings-fTimeOffset=-3.5\n"
                                                            "AnalysisSettings-iFirstDayOfWeek=1\n")
                                .string();
  // On the machine's zone the ranges follow the offset in force at the moment, so in summer
  // "Today" starts at the local midnight, not an hour late.
  struct Moment {
    const char* zone;
    const char* local;
    bool onSystemZone;
    bool onFixedOffset;
  };
  const Moment moments[] = {
      {"UTC", "2026-06-17 10:20:30", true, false},               // an ordinary Wednesday
      {"UTC", "2026-12-31 23:50:00", false, true},               // month, quarter, year end
      {"Asia/Kolkata", "2026-06-14 00:20:00", true, true},       // Sunday after midnight
      {"Asia/Kolkata", "2027-01-01 01:00:00", true, false},      // new year, not yet in UTC
      {"Europe/Berlin", "2026-03-29 03:30:00", true, true},      // after the clocks go forward
      {"Europe/Berlin", "2026-10-26 00:30:00", true, true},      // the day after they go back
      {"Europe/Berlin", "2026-07-01 00:30:00", true, false},     // month start in summer time
      {"America/New_York", "2026-03-08 03:30:00", true, false},  // after the clocks go forward
      {"America/New_York", "2026-11-01 00:30:00", true, false},  // before they go back
  };
  struct Job {
    std::string label;
    std::future<std::pair<int, std::string>> result;
  };
  std::vector<Job> jobs;
  for (const Moment& m : moments) {
    for (const bool onSystemZone : {true, false}) {
      if (!(onSystemZone ? m.onSystemZone : m.onFixedOffset)) continue;
      const std::string correction = onSystemZone ? "zone" : "12600";
      const std::string command = "bash " + Quote(script) + " " + Quote(m.zone) + " " +
                                  Quote(m.local) + " " + Quote(onSystemZone ? system : fixed) +
                                  " " + correction + (onSystemZone ? " 1 0 " : " 0 1 ") +
                                  Quote(PflTool());
      jobs.push_back({std::string(m.zone) + " " + m.local + (onSystemZone ? " system" : " fixed"),
                      std::async(std::launch::deferred, RunShell, command)});
    }
  }
  // Six at a time: each job starts about twenty short processes.
  for (std::size_t start = 0; start < jobs.size(); start += 6) {
    std::vector<std::future<std::pair<int, std::string>>> running;
    for (std::size_t i = start; i < jobs.size() && i < start + 6; ++i) {
      running.push_back(
          std::async(std::launch::async, [&job = jobs[i]] { return job.result.get(); }));
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
      const auto [rc, out] = running[i].get();
      const std::string& label = jobs[start + i].label;
      const std::vector<std::string> lines = Lines(out);
      const auto split = std::find(lines.begin(), lines.end(), "--");
      ASSERT_NE(split, lines.end()) << label << "\n" << out;
      const std::vector<std::string> got(lines.begin(), split);
      const std::vector<std::string> want(split + 1, lines.end());
      ASSERT_EQ(got.size(), 20u) << label << "\n" << out;
      ASSERT_EQ(want.size(), 20u) << label << "\n" << out;
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k], want[k])
            << label << (k < 19 ? ", type " + std::to_string(k) : ", macros");
      }
    }
  }
}

TEST_F(ProfileTool, SnapshotOfAFixedRangeWithADayMacroPathIsEqualOnTwoDays) {
  if (RunShell("command -v faketime >/dev/null").first != 0) GTEST_SKIP() << "faketime missing";
  const std::string pfl = m_temp
                              .WriteFile("day.pfl",
                                         "[Logs]\nFilePath=/logs/ex%yy%%mm%%dd%.log\n"
                                         "[TimeRange]\nType=1\nStartTime=5\nEndTime=9\n")
                              .string();
  const std::string plain =
      m_temp.WriteFile("plain.pfl", "[Logs]\nFilePath=/logs/a.log\n[TimeRange]\nType=2\n").string();
  auto snapshot = [&](const char* day, const std::string& file) {
    return RunShell("TZ=UTC ASAN_OPTIONS=verify_asan_link_order=0 faketime " + Quote(day) + " " +
                    Quote(PflTool()) + " snapshot " + Quote(file));
  };
  const auto first = snapshot("2026-05-01 12:00:00", pfl);
  const auto second = snapshot("2026-05-02 12:00:00", pfl);
  ASSERT_EQ(first.first, 0);
  EXPECT_NE(first.second.find("FilePath=/logs/ex%yy%%mm%%dd%.log\n"), std::string::npos);
  EXPECT_NE(first.second.find("StartTime=5\nEndTime=9\n"), std::string::npos);
  EXPECT_EQ(first.second, second.second);
  // A relative range is worked out at the time of the snapshot.
  EXPECT_NE(snapshot("2026-05-01 12:00:00", plain).second,
            snapshot("2026-05-02 12:00:00", plain).second);
}

}  // namespace
}  // namespace qvx
