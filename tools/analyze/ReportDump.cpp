/*
 * Prints two views of an analysed database on standard output: chosen report tables and charts,
 * and daily Summary totals. For a dump, ParseDumpOption fills a DumpRequest, and WriteReportDump
 * resolves the table and period, lets each report processor write into one recording builder, then
 * filters the recorded lines by block id. PrintSummaryTotals instead derives the days from stream
 * names and loads each day separately. Both open the database read-only, and days are handled as
 * their first UTC second throughout.
 */
#include "ReportDump.h"

#include <cstdio>
#include <ctime>
#include <set>
#include <vector>

#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/ProcessorList.h"
#include "engine/builtin/SummaryProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/files/FileUtils.h"
#include "tables/CustomReportTable.h"

namespace qvx::tools {
namespace {

// The first second (UTC) of a YYYY-MM-DD date, or -1.
int64_t DayStart(const std::string& text) {
  std::tm parts{};
  const char* end = strptime(text.c_str(), "%Y-%m-%d", &parts);
  // strptime also accepts short forms such as 2024-3-5; the length test leaves only the
  // ten-character form.
  if (end == nullptr || *end != '\0' || text.size() != 10) return -1;
  // Saved first because timegm normalizes parts in place.
  const int wantedDay = parts.tm_mday;
  const int64_t t = timegm(&parts);
  std::tm back{};
  const auto check = static_cast<std::time_t>(t);
  gmtime_r(&check, &back);
  // A day the month lacks comes back changed: 2024-02-30 becomes March 1, and 1 differs from 30,
  // so the result is -1. The upper bound leaves room to add 86399 and still fit an int32_t.
  return back.tm_mday == wantedDay && t >= 0 && t < INT32_MAX - 86400 ? t : -1;
}

std::string DateOf(int32_t day) {
  // The value is a time in seconds, not a number of days.
  const time_t t = day;
  struct tm parts {};
  gmtime_r(&t, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

// The ids of the chosen tables; empty when nothing matches.
std::set<std::string> ChosenIds(const CAnalyzer& analyzer, const std::string& wanted) {
  std::set<std::string> ids;
  const std::vector<CCustomReportTable>* tables = analyzer.Services().tables;
  if (tables == nullptr) return ids;
  for (const CCustomReportTable& table : *tables) {
    // Several tables may share a title, and then all of them are chosen.
    if (wanted == "all" || table.Id == wanted || table.Title == wanted) ids.insert(table.Id);
  }
  return ids;
}

// The id field of a "table" or "chart" dump line, else empty.
std::string BlockId(const std::string& line) {
  if (line.rfind("table\t", 0) != 0 && line.rfind("chart\t", 0) != 0) return {};
  // For "table<TAB>T1<TAB>Hosts" the id is "T1"; without a second tab it is the rest of the line.
  const std::size_t start = line.find('\t') + 1;
  const std::size_t end = line.find('\t', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool OpenForReading(CAnalyzer& analyzer, CAnalysisDatabase& db) {
  const std::string& path = analyzer.DatabasePath();
  if (path.empty() || !FileExists(path)) {
    std::fprintf(stderr, "analyze: no analysis database\n");
    return false;
  }
  if (!db.Open(path, CAnalysisDatabase::kModeReadOnly, nullptr)) {
    std::fprintf(stderr, "analyze: %s: %s\n", path.c_str(), db.GetLastError().c_str());
    return false;
  }
  return true;
}

}  // namespace

int ParseDumpOption(int argc, char** argv, int& i, DumpRequest& request) {
  const std::string arg = argv[i];
  // The number of values the option takes; 0 also marks an argument that is not a dump option.
  const int values = arg == "--period" ? 2 : arg == "--dump" || arg == "--escape" ? 1 : 0;
  if (values == 0) return 0;
  if (i + values >= argc) return -1;
  bool ok = true;
  if (arg == "--dump") {
    request.table = argv[i + 1];
    ok = !request.table.empty();
  } else if (arg == "--period") {
    // The dates are stored unchecked here; WriteReportDump tests them and reports a bad period.
    request.first = argv[i + 1];
    request.last = argv[i + 2];
  } else {
    ok = ParseEscapeMode(argv[i + 1], request.escape);
  }
  // Leaves i on the last value, since the caller's loop steps past it.
  i += values;
  return ok ? 1 : -1;
}

int WriteReportDump(CAnalyzer& analyzer, ITableProcessorFactory& factory,
                    const DumpRequest& request) {
  const std::set<std::string> ids = ChosenIds(analyzer, request.table);
  if (ids.empty()) {
    std::fprintf(stderr, "analyze: no table %s\n", request.table.c_str());
    return 2;
  }
  // Widens the hit times to whole UTC days, both ends inclusive: a first hit at 100000 gives
  // 86400, and a last hit at 200000 gives 172800 + 86399 = 259199.
  int64_t start = analyzer.FirstHitTime() / 86400 * 86400;
  int64_t end = analyzer.LastHitTime() / 86400 * 86400 + 86399;
  if (!request.first.empty()) {
    start = DayStart(request.first);
    const int64_t last = DayStart(request.last);
    // An invalid last date is -1 and so lies below any valid start, which lets this test cover
    // both dates and their order.
    if (start < 0 || last < start) {
      std::fprintf(stderr, "analyze: bad period %s %s\n", request.first.c_str(),
                   request.last.c_str());
      return 2;
    }
    end = last + 86399;
  }
  CAnalysisDatabase db;
  if (!OpenForReading(analyzer, db)) return 1;

  CRecordingReportBuilder builder(request.escape);
  builder.SetOptions(&analyzer.Options());
  builder.SetProfile(&analyzer.Profile());
  builder.PeriodStart = static_cast<int32_t>(start);
  builder.PeriodEnd = static_cast<int32_t>(end);
  int status = 0;
  {
    // The enclosing block destroys the processors before the database they read from is closed.
    ProcessorListEntries list = BuildProcessorList(ProcessorListInputsOf(analyzer, factory), true);
    for (const auto& processor : list) {
      bool damaged = false;
      std::string message;
      if (processor->BuildReport(db, static_cast<int32_t>(start), static_cast<int32_t>(end),
                                 builder, damaged, message)) {
        // A failing processor only sets the status; the others still run, and what was recorded is
        // still printed.
        continue;
      }
      std::fprintf(stderr, "analyze: %s\n",
                   !message.empty() ? message.c_str()
                   : damaged        ? "the stored data is damaged"
                                    : "a report table failed");
      status = 1;
    }
  }
  db.Close();

  bool keep = false;
  for (const std::string& line : builder.dump) {
    const std::string id = BlockId(line);
    // Only a line opening a table or chart changes the choice here; the lines after it carry no id
    // and follow their block.
    if (!id.empty()) keep = ids.count(id) != 0;
    if (keep) {
      std::fputs(line.c_str(), stdout);
      std::fputc('\n', stdout);
    }
    // Tested after printing, so a kept block includes its own "end" line, and nothing between
    // blocks gets through.
    if (line == "end") keep = false;
  }
  return status;
}

int PrintSummaryTotals(CAnalyzer& analyzer) {
  SummaryCounts sum;
  const std::string& path = analyzer.DatabasePath();
  // Without a database file there are no day lines, just a total of zeros and status 0.
  if (!path.empty() && FileExists(path)) {
    CAnalysisDatabase db;
    if (!OpenForReading(analyzer, db)) return 1;
    // The stored days: day streams "YYYYMMDD.dat", month streams "YYYYMMXX.dat" (each day of
    // the month).
    std::vector<std::string> streams;
    db.ListStreams({kSummaryFolder}, streams, 0, 0);
    // Ordered and free of duplicates, so a day found in both a day stream and a month stream is
    // printed and summed once, by date.
    std::set<int32_t> days;
    for (const std::string& stream : streams) {
      const std::string name = stream.substr(stream.find_last_of("\\/") + 1);
      if (name.size() < 8) continue;
      const std::string month = name.substr(0, 4) + "-" + name.substr(4, 2) + "-";
      const bool wholeMonth = name.compare(6, 2, "XX") == 0;
      for (int d = 1; d <= 31; ++d) {
        const std::string dd =
            wholeMonth ? (d < 10 ? "0" : "") + std::to_string(d) : name.substr(6, 2);
        // A month stream tries 01 to 31 and DayStart refuses the days that do not exist:
        // "202402XX.dat" gives 29 days, while "20240327.dat" gives just March 27.
        const int64_t day = DayStart(month + dd);
        if (day >= 0) days.insert(static_cast<int32_t>(day));
        if (!wholeMonth) break;
      }
    }
    for (const int32_t day : days) {
      // A new processor for each day keeps one day's totals out of the next.
      CSummaryProcessor summary(nullptr, true);
      bool damaged = false;
      std::string message;
      if (!summary.LoadData(db, day, day + 86399, damaged, message)) {
        std::fprintf(stderr, "analyze: the stored Summary is damaged\n");
        return 1;
      }
      const auto& counts = summary.GetTotals().counts;
      // A month stream names every day of its month, so days without hits and visits are dropped
      // here.
      if (counts[SummaryStats::kHits] == 0 && counts[SummaryStats::kVisits] == 0) continue;
      std::printf("%s\t%llu\t%llu\t%llu\n", DateOf(day).c_str(),
                  static_cast<unsigned long long>(counts[SummaryStats::kHits]),
                  static_cast<unsigned long long>(counts[SummaryStats::kVisits]),
                  static_cast<unsigned long long>(counts[SummaryStats::kBytes]));
      sum.Add(summary.GetTotals());
    }
    db.Close();
  }
  std::printf("total\t%llu\t%llu\t%llu\n",
              static_cast<unsigned long long>(sum.counts[SummaryStats::kHits]),
              static_cast<unsigned long long>(sum.counts[SummaryStats::kVisits]),
              static_cast<unsigned long long>(sum.counts[SummaryStats::kBytes]));
  return 0;
}

}  // namespace qvx::tools
