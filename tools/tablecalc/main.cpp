// tablecalc: computes one report table from log files, as an analysis would, and prints its items.
//
//   tablecalc --table ID|TITLE [--definitions FILE] [--profile FILE.pfl] [--total]
//             [--db FILE [--period FIRST LAST] [--page N] [--rows N] [--sort N]
//             [--escape tsv|html]] LOG...
//
// Options, rule files and built-in tables come from the data root; --definitions takes the table
// from a table file instead. The logs are read with the profile's settings (defaults without
// --profile), their hits built into visits as the analysis does (the visit store) and the visits
// counted by the table. Output: a
// header naming the stored columns, then per day and item
// "YYYY-MM-DD<TAB>key[<TAB>child key]<TAB>value...". With --total the days are merged (sums; the
// Country column keeps the last day's), the derived columns are added and the items come in the
// table's sort order, without the date. Key bytes below 0x20, 0x7F and '\' print as \xNN; the
// Country column prints its two letters ("-" for none). Exit status 1 when a file cannot be read
// or the table is not found, 2 for a wrong command line.
//
// --db saves the per-day lists into FILE (created anew), then a report-mode processor loads the
// period (YYYY-MM-DD dates; default: the days read): with --total the loaded list prints as
// above, else the table is written through the recording report writer (page, rows and sort
// position through a view-state table, --escape choosing its escaping), one dump line per call:
//   table<TAB>id<TAB>item kind<TAB>category<TAB>section<TAB>title
//   head|row|sum<TAB>cell...              (row kinds 1, 5, 2)
//   solid<TAB>text
//   sort<TAB>mask<TAB>position
//   paging<TAB>pages<TAB>page<TAB>items<TAB>rows<TAB>default rows
//   chart<TAB>id<TAB>item kind<TAB>chart kind<TAB>title
//   series<TAB>name
//   point<TAB>x<TAB>y<TAB>label
//   end
// Texts print TAB, CR, LF and '\' as \t, \r, \n and \\.
//
// The built-in Summary, Hosts and tracked-file summary ids (--tracked-file PATH for the last)
// read hits and visits through the engine: per day a header and "YYYY-MM-DD<TAB>count..." (Hosts:
// "YYYY-MM-DD<TAB>host<TAB>hits<TAB>visits<TAB>bytes<TAB>country"), with --total the report-mode
// totals of the period loaded from the database (the Summary with "Unique IPs", Hosts listed by
// hits), with --db the written table as dump lines.
//   tablecalc --raw [--db FILE] LOG...       each day's raw records: "day<TAB>YYYY-MM-DD", then
//                                            "visit<TAB>fields..." and "hit<TAB>fields..."
//   tablecalc --overlay [--db FILE] LOG...   the click-overlay tables as dump lines
//   --from-raw   computes the table (with --total for a custom table) from the raw records the
//                run saved, fed as the web-reporting library feeds them, instead of the visits.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../common/LogVisits.h"
#include "../common/OutputCheck.h"
#include "BuiltinTables.h"
#include "DbReport.h"
#include "app/core/program/ProgramOptions.h"
#include "foundation/lists/DayTable.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "tableengine/CustomTableProcessor.h"
#include "tableengine/ValueLayout.h"
#include "tables/DataTypes.h"
#include "tables/TableDefinitions.h"

namespace {

constexpr const char* kUsage =
    "usage: tablecalc --table ID|TITLE [--definitions FILE] [--profile FILE.pfl] [--total]\n"
    "                 [--db FILE [--period FIRST LAST] [--page N] [--rows N] [--sort N]\n"
    "                 [--escape tsv|html]] [--tracked-file PATH] [--from-raw] LOG...\n"
    "       tablecalc --raw|--overlay [--db FILE] [--profile FILE.pfl] LOG...\n";

std::string EscapeKey(std::string_view key) {
  std::string out;
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Day(int32_t dayStart) {
  const time_t t = dayStart;
  struct tm parts {};
  gmtime_r(&t, &parts);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &parts);
  return buf;
}

std::string ColumnTitle(int32_t slot, uint64_t mainData) {
  if (slot == qvx::kSlotRankingSum) return "Ranking Sum";
  if (slot == qvx::kSlotRankingCount) return "Ranking Count";
  return qvx::GetCustomColumnTitle(qvx::GetSlotCode(slot), mainData, false);
}

std::string Value(int32_t slot, int64_t value) {
  if (slot != qvx::kSlotCountry) return std::to_string(value);
  if (value <= 1) return "-";
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// One merged row: its values and, for a grouped table, its rows by main key.
struct Row {
  std::vector<int64_t> values;
  std::map<std::string, Row> children;
};

void AddValues(Row& row, const int64_t* values, const qvx::ValueLayout& layout) {
  if (row.values.empty()) row.values.assign(qvx::ValueCount(layout), 0);
  for (int32_t slot = 0; slot < qvx::kSlotCount; ++slot) {
    if (!layout[slot].present) continue;
    const int32_t i = layout[slot].index;
    if (slot == qvx::kSlotCountry) {
      if (values[i] != 0) row.values[i] = values[i];
    } else {
      row.values[i] += values[i];
    }
  }
}

const qvx::CCustomReportTable* FindTable(const qvx::TableDefinitionList& list,
                                         const std::string& wanted) {
  for (const auto& table : list) {
    if (table.Id == wanted || table.Title == wanted) return &table;
  }
  for (const auto& table : list) {
    if (qvx::StrICmpAscii(table.Id, wanted) == 0 || qvx::StrICmpAscii(table.Title, wanted) == 0) {
      return &table;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tableName;
  std::string definitions;
  std::string profilePath;
  bool total = false;
  bool raw = false;
  bool overlay = false;
  bool fromRaw = false;
  std::string trackedFile;
  std::vector<std::string> logs;
  qvx::tools::DbReportOptions dbOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (const int taken = qvx::tools::ParseDbOption(argc, argv, i, dbOptions); taken != 0) {
      if (taken < 0) {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else if (arg == "--table" && hasValue) {
      tableName = argv[++i];
    } else if (arg == "--definitions" && hasValue) {
      definitions = argv[++i];
    } else if (arg == "--profile" && hasValue) {
      profilePath = argv[++i];
    } else if (arg == "--total") {
      total = true;
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg == "--overlay") {
      overlay = true;
    } else if (arg == "--from-raw") {
      fromRaw = true;
    } else if (arg == "--tracked-file" && hasValue) {
      trackedFile = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return qvx::tools::OutputWritten("tablecalc") ? 0 : 1;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      logs.push_back(arg);
    }
  }
  if ((tableName.empty() == !(raw || overlay)) || (raw && overlay) || logs.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  qvx::CProgramOptions program;
  program.LoadAll();
  qvx::tools::BuiltinRun run{logs,  nullptr, &program.options, trackedFile,
                             total, fromRaw, dbOptions};
  if (raw || overlay) {
    qvx::CProfile profile(program.options, &program.tableDefinitions);
    if (!profilePath.empty()) profile.LoadFromFile(profilePath);
    run.profile = &profile;
    const int status = raw ? qvx::tools::PrintRawData(run) : qvx::tools::PrintOverlay(run);
    return qvx::tools::OutputWritten("tablecalc") ? status : 1;
  }
  qvx::TableDefinitionList fromFile;
  const qvx::TableDefinitionList* list = &program.tableDefinitions.tables;
  if (!definitions.empty()) {
    if (!qvx::LoadTableDefinitionsFromFile(definitions, fromFile, nullptr, false, true, false)) {
      std::fprintf(stderr, "tablecalc: cannot read %s\n", definitions.c_str());
      return 1;
    }
    list = &fromFile;
  }
  const qvx::CCustomReportTable* table = FindTable(*list, tableName);
  qvx::TableDefinitionList builtin;
  if (table == nullptr && definitions.empty() &&
      qvx::LoadBuiltinTableDefinitions(builtin, nullptr)) {
    table = FindTable(builtin, tableName);  // a data root whose table files lack it
  }
  if (table == nullptr) {
    std::fprintf(stderr, "tablecalc: no table %s\n", tableName.c_str());
    return 1;
  }
  qvx::CProfile profile(program.options, &program.tableDefinitions);
  if (!profilePath.empty()) profile.LoadFromFile(profilePath);
  if (!dbOptions.path.empty() || fromRaw) qvx::tools::ShowTableItems(*table, profile);
  if (const auto which = qvx::tools::BuiltinTableOf(table->Id);
      which != qvx::tools::BuiltinTable::kNone) {
    run.profile = &profile;
    const int status = qvx::tools::RunBuiltinTable(which, run);
    return qvx::tools::OutputWritten("tablecalc") ? status : 1;
  }
  if (fromRaw && !total) {
    std::fputs("tablecalc: --from-raw computes a custom table with --total only\n", stderr);
    return 2;
  }

  qvx::CCustomTableProcessor processor(nullptr, fromRaw, false);
  processor.SetOptions(&program.options);
  processor.SetProfile(&profile);
  processor.SetTable(table);
  processor.Configure();
  run.profile = &profile;
  if (fromRaw && !qvx::tools::FeedCustomTableFromRaw(run, processor)) return 1;
  const std::vector<std::string> liveLogs = fromRaw ? std::vector<std::string>() : logs;
  try {
    qvx::tools::AnalyzeLogVisits(
        liveLogs, profile, program.options,
        [&](const qvx::VisitRecord& visit) { processor.ProcessVisit(visit); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tablecalc: %s\n", e.what());
    return 1;
  }
  if (processor.IsOutOfMemory()) {
    std::fprintf(stderr, "tablecalc: %s\n", qvx::kOutOfMemoryText);
    return 1;
  }
  const qvx::CCustomTableCounter& counter = processor.Counter();
  std::unique_ptr<qvx::tools::CDbReport> dbReport;
  if (!dbOptions.path.empty()) {
    dbReport = std::make_unique<qvx::tools::CDbReport>(dbOptions);
    if (!dbReport->Prepare(processor)) return 1;
    if (!total) {
      const int status = dbReport->Write();
      return qvx::tools::OutputWritten("tablecalc") ? status : 1;
    }
    if (!dbReport->LoadTotal()) return 1;
  }

  const qvx::ValueLayout& layout = counter.GetLayout();
  const bool grouped = counter.IsGrouped();
  std::vector<int32_t> columns;
  for (int32_t slot = 0; slot < qvx::kSlotCount; ++slot) {
    if (layout[slot].present && (total || !qvx::IsDerivedSlot(slot))) columns.push_back(slot);
  }
  std::string out = total ? "key" : "day\tkey";
  if (grouped) out += "\tchild key";
  for (const int32_t slot : columns) out += "\t" + ColumnTitle(slot, table->MainData);
  out += "\n";
  std::fputs(out.c_str(), stdout);
  auto printRow = [&](const std::string& prefix, const int64_t* values) {
    std::string line = prefix;
    for (const int32_t slot : columns) line += "\t" + Value(slot, values[layout[slot].index]);
    line += "\n";
    std::fputs(line.c_str(), stdout);
  };

  std::vector<std::pair<int32_t, const qvx::CAnalyzerStrList*>> days;
  for (const auto& [day, dayList] : counter.GetDayLists()) days.emplace_back(day, dayList.get());
  std::sort(days.begin(), days.end());
  if (dbReport != nullptr) days = {{0, &dbReport->Processor().Counter().GetTotalList()}};
  std::map<std::string, Row> merged;
  for (const auto& [day, dayList] : days) {
    for (qvx::CAnalyzerStrNode* node = dayList->Head(); node != nullptr; node = node->next) {
      const std::string key = node->text;
      if (!grouped) {
        const int64_t* values = dynamic_cast<qvx::CCustomDataNode*>(node)->values;  // any node kind
        if (total) {
          AddValues(merged[key], values, layout);
        } else {
          printRow(Day(day) + "\t" + EscapeKey(key), values);
        }
        continue;
      }
      auto* top = static_cast<qvx::CCustomTableGroupedNode*>(node);
      Row& row = merged[key];
      if (total) AddValues(row, top->values, layout);
      for (qvx::CAnalyzerStrNode* c = top->children.Head(); c != nullptr; c = c->next) {
        const int64_t* values = static_cast<qvx::CCustomTableNode*>(c)->values;
        if (total) {
          AddValues(row.children[c->text], values, layout);
        } else {
          printRow(Day(day) + "\t" + EscapeKey(key) + "\t" + EscapeKey(c->text), values);
        }
      }
    }
  }
  if (total) {
    // The table's sort order: activity keys by their bytes, others by the sort column.
    bool ascending = false;
    int32_t sortSlot = qvx::GetSortColumn(table->DefaultSort, table->SortOrder, ascending);
    if (sortSlot >= 0 && !layout[sortSlot].present) sortSlot = -1;
    auto finish = [&](std::map<std::string, Row>& rows, uint64_t keyType, int64_t visitorTotal) {
      std::vector<std::pair<std::string, Row*>> order;
      for (auto& [key, row] : rows) {
        qvx::ComputeDerivedValues(row.values.data(), layout);
        if (layout[qvx::kSlotPercentOfVisitors].present) {
          row.values[layout[qvx::kSlotPercentOfVisitors].index] =
              qvx::DivRound64(row.values[layout[qvx::kSlotVisitors].index] * 10000, visitorTotal);
        }
        order.emplace_back(key, &row);
      }
      if (!qvx::IsActivityDataType(keyType) && sortSlot >= 0) {
        const int32_t i = layout[sortSlot].index;
        std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
          return ascending ? a.second->values[i] < b.second->values[i]
                           : a.second->values[i] > b.second->values[i];
        });
      }
      return order;
    };
    auto visitorsOf = [&](const std::map<std::string, Row>& rows) {
      int64_t sum = 0;
      if (!layout[qvx::kSlotVisitors].present) return sum;
      for (const auto& [key, row] : rows) sum += row.values[layout[qvx::kSlotVisitors].index];
      return sum;
    };
    const uint64_t outerType = grouped ? table->GroupData : table->MainData;
    for (auto& [key, row] : finish(merged, outerType, visitorsOf(merged))) {
      if (!grouped) {
        printRow(EscapeKey(key), row->values.data());
        continue;
      }
      const int64_t groupVisitors =
          layout[qvx::kSlotVisitors].present ? row->values[layout[qvx::kSlotVisitors].index] : 0;
      for (auto& [child, childRow] : finish(row->children, table->MainData, groupVisitors)) {
        printRow(EscapeKey(key) + "\t" + EscapeKey(child), childRow->values.data());
      }
    }
  }
  return qvx::tools::OutputWritten("tablecalc") ? 0 : 1;
}
