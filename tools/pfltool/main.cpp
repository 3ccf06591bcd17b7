// pfltool: reads a profile (.pfl) with the program's options of the data root in QUORVEX_DATA
// and
//   resave IN.pfl OUT.pfl      loads IN and saves it as OUT
//   snapshot IN.pfl            prints the analysis snapshot text
//   paths IN.pfl               prints "id<TAB>analysis database path"
//   timerange [--type N] [--count N] IN.pfl
//                              prints "first<TAB>last" in seconds, then both as
//                              "YYYY-MM-DD HH:MM:SS" (UTC fields), or "none"
//   expand IN.pfl TEXT         prints TEXT with its date macros expanded
//   items IN.pfl               prints "GUID<TAB>table<TAB>chart<TAB>daily chart" (0 or 1) per
//                              enabled table definition
// Exit status: 0 done, 1 IN missing or a failed save, 2 wrong arguments.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/core/program/ProgramOptions.h"
#include "foundation/files/FileUtils.h"
#include "foundation/files/IniFile.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"

namespace {

int Usage() {
  std::fputs(
      "usage: pfltool resave IN.pfl OUT.pfl\n"
      "       pfltool snapshot IN.pfl\n"
      "       pfltool paths IN.pfl\n"
      "       pfltool timerange [--type N] [--count N] IN.pfl\n"
      "       pfltool expand IN.pfl TEXT\n"
      "       pfltool items IN.pfl\n",
      stderr);
  return 2;
}

std::string UtcText(int32_t time) {
  const std::time_t t = time;
  std::tm fields{};
  char buffer[64] = "";
  if (gmtime_r(&t, &fields) != nullptr) {
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &fields);
  }
  return buffer;
}

bool IsNumber(const std::string& text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);

  bool typeGiven = false;
  bool countGiven = false;
  int32_t type = 0;
  int32_t count = 0;
  if (command == "timerange") {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if ((args[i] == "--type" || args[i] == "--count") && i + 1 < args.size() &&
          IsNumber(args[i + 1])) {
        const int32_t value = qvx::FastAtoi(args[i + 1]);
        if (args[i] == "--type") {
          type = value, typeGiven = true;
        } else {
          count = value, countGiven = true;
        }
        ++i;
      } else if (!args[i].empty() && args[i][0] == '-') {
        return Usage();
      } else {
        rest.push_back(args[i]);
      }
    }
    args = rest;
  }
  const std::size_t wanted = command == "resave" || command == "expand" ? 2 : 1;
  if (args.size() != wanted) return Usage();
  if (command != "resave" && command != "snapshot" && command != "paths" &&
      command != "timerange" && command != "expand" && command != "items") {
    return Usage();
  }
  const std::string& in = args[0];
  if (!qvx::FileExists(in)) {
    std::fprintf(stderr, "pfltool: cannot read %s\n", in.c_str());
    return 1;
  }

  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  profile.LoadFromFile(in);

  if (command == "resave") {
    std::string error;
    if (!profile.SaveToFile(args[1], &error)) {
      std::fprintf(stderr, "pfltool: %s\n", error.c_str());
      return 1;
    }
  } else if (command == "snapshot") {
    qvx::CIniFile ini;
    profile.WriteToIni(ini, false);
    std::fputs(ini.GetText().c_str(), stdout);
  } else if (command == "paths") {
    std::printf("%s\t%s\n", profile.GetId().c_str(), profile.GetAnalysisCachePath().c_str());
  } else if (command == "timerange") {
    if (typeGiven) profile.TimeRangeType = type;
    if (countGiven) profile.PeriodCount = count;
    int32_t first = 0;
    int32_t last = 0;
    if (!qvx::ComputeTimeRange(profile.TimeRangeType, profile.PeriodCount, profile.StartTime,
                               profile.EndTime, profile.IsWeekStartingMonday(),
                               profile.GetHitTimeNow(), first, last)) {
      std::puts("none");
    } else {
      std::printf("%d\t%d\n%s\t%s\n", first, last, UtcText(first).c_str(), UtcText(last).c_str());
    }
  } else if (command == "expand") {
    std::printf("%s\n", profile.ExpandDateMacros(args[1]).c_str());
  } else if (command == "items") {
    for (const qvx::CCustomReportTable& table : program.tableDefinitions.tables) {
      if (!table.Enabled) continue;
      bool showTable = false, showChart = false, showDailyChart = false;
      table.GetReportItems(profile, showTable, showChart, showDailyChart, false);
      std::printf("%s\t%d\t%d\t%d\n", table.Id.c_str(), showTable ? 1 : 0, showChart ? 1 : 0,
                  showDailyChart ? 1 : 0);
    }
  }
  return 0;
}
