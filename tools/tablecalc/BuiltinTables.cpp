/*
 * Computes the Summary, Hosts and tracked-file tables, the raw-record listing and the overlay dump
 * from logs. Analyze first feeds hits and visits to analysis-mode processors the caller owns.
 * Their per-day counts are then printed at once, or Save writes them to a database that is
 * reopened read-only, and a second set of report-mode processors loads it or is fed its raw
 * records. Setup must run on a processor before data reaches it, and Save must have closed the
 * file before OpenForReading opens the same path.
 */
#include "BuiltinTables.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../common/LogVisits.h"
#include "common/RecordingReportBuilder.h"
#include "engine/builtin/HostProcessor.h"
#include "engine/builtin/RawDataProcessor.h"
#include "engine/builtin/RawDataReader.h"
#include "engine/builtin/SummaryProcessor.h"
#include "engine/builtin/TrackedFileSummaryProcessor.h"
#include "engine/builtin/VisualPageProcessor.h"
#include "engine/database/AnalysisDatabase.h"
#include "engine/processors/DataProcLink.h"
#include "engine/processors/DayCounters.h"
#include "engine/processors/ProcessorSet.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "tableengine/CustomTableProcessor.h"
#include "tables/CustomReportTable.h"

namespace qvx::tools {
namespace {

// YYYY-MM-DD of a day's start.
std::string Date(int32_t time) {
  // The eight digits are cut after the year and the month, so 20240305 becomes 2024-03-05.
  const std::string compact = CAnalysisDatabase::DayText(time);  // YYYYMMDD
  return compact.substr(0, 4) + "-" + compact.substr(4, 2) + "-" + compact.substr(6, 2);
}

void PrintDump(const CRecordingReportBuilder& builder) {
  for (const std::string& line : builder.dump) std::printf("%s\n", line.c_str());
}

// Fields are written as they are, so a tab or line break inside one would split the row. Host keys
// and raw texts therefore go through DumpField before they get here.
void PrintLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += '\t';
    line += fields[i];
  }
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

// The database of the run: --db, else a file of its own in the temporary folder, removed at
// the end.
class CRunDatabase {
 public:
  explicit CRunDatabase(const std::string& path) : m_path(path) {
    if (m_path.empty()) {
      // The process id in the name keeps runs going on at the same time from sharing one file.
      // Only the path is chosen here; Save creates the file.
      m_path = (std::filesystem::temp_directory_path() /
                ("tablecalc-" + std::to_string(::getpid()) + ".db"))
                   .string();
      m_temporary = true;
    }
  }
  // A path given by the user is left in place. For a temporary one the lock file goes too, and the
  // error_code form of remove reports failure without throwing, which a destructor must not do.
  ~CRunDatabase() {
    if (!m_temporary) return;
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    std::filesystem::remove(GetDatabaseLockPath(m_path), ignored);
  }
  // A copy would remove the same temporary file a second time, possibly while the other object
  // still needs it.
  CRunDatabase(const CRunDatabase&) = delete;
  CRunDatabase& operator=(const CRunDatabase&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  bool m_temporary = false;
};

// Hands the analyzer's hits and visits to a processor the caller keeps.
class CForward : public CDataProcessor {
 public:
  explicit CForward(CDataProcessor& target)
      : CDataProcessor(nullptr, false, false), m_target(target) {
    // The flags are copied once, so later changes on the target are not seen through the wrapper.
    // Setup has to adjust them before Analyze builds the wrapper.
    m_flags = target.GetFlags();
  }
  void ProcessHit(const PackedHit& hit) override { m_target.ProcessHit(hit); }
  void ProcessVisit(const VisitRecord& visit) override { m_target.ProcessVisit(visit); }

 private:
  // Not owned: the target has to outlive the analyzer that holds this wrapper.
  CDataProcessor& m_target;
};

// The first and last day of the hits.
class CDayRange : public CDataProcessor {
 public:
  CDayRange() : CDataProcessor(nullptr, false, false) { m_flags = kReceivesHits; }
  void ProcessHit(const PackedHit& hit) override {
    // Zero also means "no day yet" in first, so a hit without a time must not enter the range.
    if (hit.Time() == 0) return;
    const int32_t day = DayKeyOf(hit.Time());
    if (first == 0 || day < first) first = day;
    last = std::max(last, day);
  }
  // Both stay 0 when no hit carried a time.
  int32_t first = 0;
  int32_t last = 0;
};

// The hits and visits of one tracked file for its summary processor, chosen as the tracking
// processor chooses them: its hits, and the visits that requested it successfully.
class CTrackedFileFeed : public CDataProcessor {
 public:
  CTrackedFileFeed(CTrackedFileSummaryProcessor& inner, bool reportMode)
      : CDataProcessor(nullptr, reportMode, false), m_inner(inner) {}
  void ProcessHit(const PackedHit& hit) override {
    // Status and spider flag are not tested for single hits, so failed requests for the file are
    // passed on as well; only visits need a successful one.
    if (m_inner.GetTrackedFile() == hit.Path()) m_inner.ProcessHit(hit);
  }
  void ProcessVisit(const VisitRecord& visit) override {
    // The visit is handed over at its first matching hit and the loop ends, so a visit that
    // requested the file five times still counts once. The unsigned cast turns a negative status
    // into a huge number, which fails the test: 304 passes, 404 and -1 do not.
    for (const PackedHit* hit = visit.hitList.head; hit != nullptr; hit = hit->next) {
      if (static_cast<uint32_t>(hit->Status()) <= 399 && !hit->IsSpider() &&
          m_inner.GetTrackedFile() == hit->Path()) {
        m_inner.ProcessVisit(visit);
        return;
      }
    }
  }
  // The same choice for records read back from the raw data. The inner processor gets the visit's
  // whole hit list, not just the hits on the tracked file.
  void ProcessStoredVisit(const StoredVisitRecord& visit, StoredHitList hits) override {
    for (const StoredHitRecord& hit : hits) {
      if (static_cast<uint32_t>(hit.status) < 400 && hit.spiderHit == 0 &&
          m_inner.GetTrackedFile() == StoredText(hit.path)) {
        m_inner.ProcessStoredVisit(visit, hits);
        return;
      }
    }
  }
  void ProcessStoredHit(const StoredVisitRecord& visit, const StoredHitRecord& hit) override {
    if (m_inner.GetTrackedFile() == StoredText(hit.path)) m_inner.ProcessStoredHit(visit, hit);
  }

 private:
  CTrackedFileSummaryProcessor& m_inner;
};

// Options, profile, Configure and the spider rule of the processor list.
void Setup(CDataProcessor& p, const BuiltinRun& run, CDataProcLink* link) {
  // Options, profile and link are in place before Configure runs, and the flags are changed last,
  // on top of what the processor has set for itself by then. A null link means the processor
  // shares no named values with another.
  p.SetOptions(run.options);
  p.SetProfile(run.profile);
  p.SetLink(link);
  p.Configure();
  p.PublishNamedValues();
  if (SpidersCountAsVisitors(run.profile, run.options)) {
    p.SetFlags(p.GetFlags() & ~(kNoSpiderHits | kNoSpiderVisits));
  }
}

// Reads the logs through the engine's visit building into the processors. False with a
// message on standard error when a log cannot be read or the analysis fails.
bool Analyze(const BuiltinRun& run, const std::vector<CDataProcessor*>& processors) {
  try {
    CAnalyzer analyzer(*run.profile, *run.options);
    // The analyzer owns the processors in its list through unique_ptr. Handing it wrappers lets
    // them be destroyed with it, while the real processors and their counts stay with the caller
    // for printing and saving.
    analyzer.SetHooks({[&](CAnalyzer&) {
                         CAnalyzer::ProcessorList list;
                         for (CDataProcessor* p : processors) {
                           list.push_back(std::make_unique<CForward>(*p));
                         }
                         return list;
                       },
                       {}});
    analyzer.StartProcessing();
    // The error callback throws, so a log error breaks off the feeding instead of being passed
    // over with incomplete counts.
    FeedLogHits(analyzer, *run.profile, *run.options, run.logs,
                [](const CTextException& e) { throw e; });
    analyzer.FinishProcessing();
    // A failure can also be recorded in the context without an exception, so it is looked up once
    // processing has finished.
    if (analyzer.Context().HasError()) {
      std::fprintf(stderr, "tablecalc: %s\n", analyzer.GetErrorMessage().c_str());
      return false;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tablecalc: %s\n", e.what());
    return false;
  }
  return true;
}

// Saves the processors in list order into one database. After the first failure the remaining ones
// are skipped, but Close still runs because it stands on the left of its &&. A failed Close also
// fails the save.
bool Save(const std::string& path, const std::vector<CDataProcessor*>& processors) {
  CAnalysisDatabase db;
  bool ok = db.Open(path, CAnalysisDatabase::kModeCreate, nullptr);
  for (CDataProcessor* p : processors) ok = ok && p->SaveData(db);
  ok = db.Close() && ok;
  if (!ok)
    std::fprintf(stderr, "tablecalc: cannot save into %s: %s\n", path.c_str(),
                 db.GetLastError().c_str());
  return ok;
}

bool OpenForReading(CAnalysisDatabase& db, const std::string& path) {
  if (db.Open(path, CAnalysisDatabase::kModeReadOnly, nullptr)) return true;
  std::fprintf(stderr, "tablecalc: cannot open %s: %s\n", path.c_str(), db.GetLastError().c_str());
  return false;
}

// Reads every raw-data day of the database in [start, end] (all days when end is 0).
bool ReadRawDays(CAnalysisDatabase& db, int32_t start, int32_t end,
                 std::map<int32_t, RawDataDay>& days) {
  std::vector<std::string> streams;
  db.ListStreams({kRawDataFolder}, streams, 0, 0);
  // Sorting makes the reading order independent of the order in which the database lists its
  // streams.
  std::sort(streams.begin(), streams.end());
  std::string error;
  for (const std::string& stream : streams) {
    if (!ReadRawDataStream(db, stream, days, error)) {
      std::fprintf(stderr, "tablecalc: %s\n", error.c_str());
      return false;
    }
  }
  // Day keys are day starts and end is the last second of a day, so both limits are inclusive.
  // With start 86400 and end 172799, the day 86400 stays and the day 172800 is dropped.
  if (end != 0)
    std::erase_if(days, [&](const auto& d) { return d.first < start || d.first > end; });
  return true;
}

// The processor's own message wins; the damaged flag only chooses between the two general texts
// when there is none.
void LoadFailed(bool damaged, const std::string& message) {
  std::fprintf(stderr, "tablecalc: %s\n",
               !message.empty() ? message.c_str()
               : damaged        ? "the stored table is damaged"
                                : "cannot load the stored table");
}

// The code may fill both characters without a terminating zero, so the length is given explicitly
// and never exceeds two. An empty code prints as "-", which keeps the column filled.
std::string Country(const char* two) {
  if (two[0] == '\0') return "-";
  return std::string(two, two[1] != '\0' ? 2 : 1);
}

// Prints one list of hosts. An empty day leaves out the day column, so the caller's header has to
// match. The cast requires that the list's nodes really are CHostNode objects, as those of the
// hosts processor are taken to be.
void PrintHosts(const CAnalyzerStrList& list, const std::string& day, bool listedOnly) {
  std::vector<const CHostNode*> nodes;
  for (const CAnalyzerStrNode* n = list.Head(); n != nullptr; n = n->next) {
    const auto* node = static_cast<const CHostNode*>(n);
    // With listedOnly set, nodes whose value is -1 are left out; the per-day output prints them
    // too.
    if (!listedOnly || node->value != -1) nodes.push_back(node);
  }
  if (listedOnly) {
    // Most hits first, and the stable sort keeps list order among equals: hits of 5, 9 and 5 come
    // out as 9, then the two fives in their earlier order.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const CHostNode* a, const CHostNode* b) { return a->nHits > b->nHits; });
  }
  for (const CHostNode* node : nodes) {
    std::vector<std::string> fields;
    if (!day.empty()) fields.push_back(day);
    fields.insert(fields.end(), {DumpField(node->text), std::to_string(node->nHits),
                                 std::to_string(node->nVisits), std::to_string(node->nBytes),
                                 Country(node->szCountry)});
    PrintLine(fields);
  }
}

// These names are matched to the counters by position alone, because CountFields prints the array
// from front to back. A counter that is added or moved needs the same change here.
const std::vector<std::string> kSummaryColumns = {
    "Hits",       "Spider Hits", "Failed Requests", "Cached Requests",
    "Page Views", "Visits",      "Bytes",           "Spider Bytes"};
// The order has to follow the fields PrintHosts builds. Per-day output puts "day" in front of it.
const std::vector<std::string> kHostColumns = {"key", "Hits", "Visitors", "Bandwidth", "Country"};
const std::vector<std::string> kTrackedColumns = {"Hits", "Incomplete Requests", "Visitors",
                                                  "Bandwidth"};

template <std::size_t N>
std::vector<std::string> CountFields(const DayCounts<N>& counts) {
  std::vector<std::string> fields;
  for (const uint64_t c : counts.counts) fields.push_back(std::to_string(c));
  return fields;
}

// Takes the keys of a day map and sorts them, so rows come out by date even if the map itself has
// no order.
template <class Map>
std::vector<int32_t> SortedDays(const Map& map) {
  std::vector<int32_t> days;
  for (const auto& entry : map) days.push_back(entry.first);
  std::sort(days.begin(), days.end());
  return days;
}

}  // namespace

BuiltinTable BuiltinTableOf(const std::string& tableId) {
  if (tableId == kSummaryTableId) return BuiltinTable::kSummary;
  if (tableId == kHostsTableId) return BuiltinTable::kHosts;
  if (tableId == kTrackedFileSummaryTableId) return BuiltinTable::kTrackedFile;
  return BuiltinTable::kNone;
}

int RunBuiltinTable(BuiltinTable table, const BuiltinRun& run) {
  // Checked before any log is read. Status 2 marks wrong arguments, while a run that fails later
  // returns 1.
  if (table == BuiltinTable::kTrackedFile && run.trackedFile.empty()) {
    std::fputs("tablecalc: the tracked-file summary needs --tracked-file PATH\n", stderr);
    return 2;
  }
  // The analysis: the table's processor (Hosts beside the Summary, for "Unique IPs"), the raw
  // data when the table is to come from it, and the days the hits cover.
  CDataProcLink liveLink;
  CSummaryProcessor summary(nullptr, false);
  CHostProcessor hosts(nullptr, false);
  CTrackedFileSummaryProcessor tracked(nullptr, false, run.trackedFile);
  CTrackedFileFeed trackedFeed(tracked, false);
  CRawDataProcessor raw(nullptr, false, run.options);
  CDayRange range;
  // The two lists differ on purpose: live gets the log data, saved is written to the database. The
  // day range is fed but has nothing to save, and for a tracked file the feed receives the data
  // while the processor behind it is saved.
  std::vector<CDataProcessor*> live = {&range};
  std::vector<CDataProcessor*> saved;
  if (table == BuiltinTable::kSummary) {
    Setup(summary, run, &liveLink);
    live.push_back(&summary);
    saved.push_back(&summary);
  }
  // This branch serves both the Summary and the Hosts table. For the Summary, hosts shares
  // liveLink with it and is saved beside it, so the report side can load both.
  if (table != BuiltinTable::kTrackedFile) {
    Setup(hosts, run, &liveLink);
    live.push_back(&hosts);
    saved.push_back(&hosts);
  } else {
    // The analyzer sees only the feed, so the feed gets the full Setup with the spider rule on its
    // flags. The inner processor just needs its own options, profile and configuration.
    tracked.SetOptions(run.options);
    tracked.SetProfile(run.profile);
    tracked.Configure();
    Setup(trackedFeed, run, nullptr);
    live.push_back(&trackedFeed);
    saved.push_back(&tracked);
  }
  if (run.fromRaw) {
    Setup(raw, run, nullptr);
    live.push_back(&raw);
    saved.push_back(&raw);
  }
  if (!Analyze(run, live)) return 1;

  // Per-day output needs no stored data, so it is printed straight from the analysis processors
  // and no database is created. Any of --total, --db or --from-raw leads to the save and load
  // below.
  const bool perDay = !run.total && run.db.path.empty() && !run.fromRaw;
  if (perDay) {
    if (table == BuiltinTable::kSummary) {
      std::vector<std::string> header = {"day"};
      header.insert(header.end(), kSummaryColumns.begin(), kSummaryColumns.end());
      PrintLine(header);
      for (const int32_t day : SortedDays(summary.GetDays().Days())) {
        std::vector<std::string> fields = {Date(day)};
        const auto counts = CountFields(*summary.GetDays().Days().at(day));
        fields.insert(fields.end(), counts.begin(), counts.end());
        PrintLine(fields);
      }
    } else if (table == BuiltinTable::kHosts) {
      std::vector<std::string> header = {"day"};
      header.insert(header.end(), kHostColumns.begin(), kHostColumns.end());
      PrintLine(header);
      // Day lists are put into an ordered map to print by date. The pointers are borrowed from
      // hosts, which outlives the loop.
      std::map<int32_t, const CAnalyzerStrList*> days;
      for (const auto& [day, list] : hosts.GetDayLists()) days[day] = list.get();
      for (const auto& [day, list] : days) PrintHosts(*list, Date(day), false);
    } else {
      std::vector<std::string> header = {"day"};
      header.insert(header.end(), kTrackedColumns.begin(), kTrackedColumns.end());
      PrintLine(header);
      for (const int32_t day : SortedDays(tracked.GetDays().Days())) {
        std::vector<std::string> fields = {Date(day)};
        const auto counts = CountFields(*tracked.GetDays().Days().at(day));
        fields.insert(fields.end(), counts.begin(), counts.end());
        PrintLine(fields);
      }
    }
    return 0;
  }

  // The period: the given dates, else the days read.
  int32_t start = range.first;
  // The period ends at the last second of the last day. Without any dated hit it is 0 to 86399.
  int32_t end = range.last + 86399;
  if (!run.db.first.empty()) {
    const int64_t first = ParseDay(run.db.first);
    const int64_t last = ParseDay(run.db.last);
    // ParseDay returns -1 for a bad date. A bad last date needs no test of its own, since -1 is
    // below any valid first date.
    if (first < 0 || last < first) {
      std::fprintf(stderr, "tablecalc: bad period %s %s\n", run.db.first.c_str(),
                   run.db.last.c_str());
      return 1;
    }
    start = static_cast<int32_t>(first);
    // This cannot overflow: ParseDay accepts no day above the 32-bit maximum minus 86400.
    end = static_cast<int32_t>(last + 86399);
  }
  // Declared before db, so on each return db is destroyed first and the temporary file is removed
  // only after that.
  CRunDatabase file(run.db.path);
  if (!Save(file.Path(), saved)) return 1;
  CAnalysisDatabase db;
  if (!OpenForReading(db, file.Path())) return 1;

  // The report side: report-mode processors loaded from the database or fed from the raw data.
  CDataProcLink link;
  // reportHosts is given the address of this map, so it is declared first and destroyed after the
  // processor.
  TableViewSettingsMap view;
  if (run.db.viewState) {
    TableViewSettings& settings = view[table == BuiltinTable::kHosts ? kHostsTableId : ""];
    settings.Page = run.db.page;
    settings.ItemsPerPage = run.db.rows;
    settings.SortColumn = run.db.sort;
  }
  CSummaryProcessor reportSummary(nullptr, true);
  CHostProcessor reportHosts(nullptr, true);
  CTrackedFileSummaryProcessor reportTracked(nullptr, true, run.trackedFile);
  CTrackedFileFeed reportFeed(reportTracked, true);
  // The view state is set before Setup, so it is already there when Configure runs.
  if (run.db.viewState) reportHosts.SetViewStateTable(&view);
  Setup(reportHosts, run, &link);
  Setup(reportSummary, run, &link);
  Setup(reportTracked, run, nullptr);
  Setup(reportFeed, run, nullptr);
  std::vector<CDataProcessor*> report;
  CDataProcessor* written = &reportTracked;
  if (table == BuiltinTable::kSummary) {
    // Hosts comes before the Summary so that it is loaded or fed first. Both share link, where the
    // total looks up the unique IP count.
    report = {&reportHosts, &reportSummary};
    written = &reportSummary;
  } else if (table == BuiltinTable::kHosts) {
    report = {&reportHosts};
    written = &reportHosts;
  } else {
    // The feed is listed, not reportTracked, because raw records cover every path and have to be
    // filtered first.
    report = {&reportFeed};
  }
  if (run.fromRaw) {
    std::map<int32_t, RawDataDay> days;
    if (!ReadRawDays(db, start, end, days)) return 1;
    for (const auto& [day, data] : days) {
      for (CDataProcessor* p : report) FeedRawDataDay(data, *p);
    }
    // Feeding raw records tells a processor nothing about the period, so it is set here. On the
    // other path LoadData is given it.
    for (CDataProcessor* p :
         {static_cast<CDataProcessor*>(&reportHosts), static_cast<CDataProcessor*>(&reportSummary),
          static_cast<CDataProcessor*>(&reportTracked)}) {
      p->SetPeriod(start, end);
    }
  } else {
    for (CDataProcessor* p : report) {
      // The feed only filters events and holds no counts, so stored data is loaded into the
      // tracked-file processor itself.
      CDataProcessor* target = p == &reportFeed ? &reportTracked : p;
      bool damaged = false;
      std::string message;
      if (!target->LoadData(db, start, end, damaged, message)) {
        LoadFailed(damaged, message);
        return 1;
      }
    }
  }

  if (run.total) {
    if (table == BuiltinTable::kSummary) {
      std::vector<std::string> header = kSummaryColumns;
      std::vector<std::string> fields = CountFields(reportSummary.GetTotals());
      int64_t unique = 0;
      // The column appears only if the link holds the value. Name and number are added together,
      // so header and row stay the same length.
      if (link.GetValue(kUniqueIPsName, unique)) {
        header.push_back(kUniqueIPsName);
        fields.push_back(std::to_string(unique));
      }
      PrintLine(header);
      PrintLine(fields);
    } else if (table == BuiltinTable::kHosts) {
      PrintLine(kHostColumns);
      PrintHosts(reportHosts.GetTotals(), "", true);
    } else {
      PrintLine(kTrackedColumns);
      PrintLine(CountFields(reportTracked.GetTotals()));
    }
    return 0;
  }

  CRecordingReportBuilder builder(run.db.escape);
  builder.SetOptions(run.options);
  builder.SetProfile(run.profile);
  builder.PeriodStart = start;
  builder.PeriodEnd = end;
  // The data is already in the processor, from the database or the raw records, so only the
  // writing is left to do.
  written->WriteReportOnly(builder, start, end);
  PrintDump(builder);
  return 0;
}

// The report processor must be configured by the caller; this function only feeds it, day by day
// in ascending order.
bool FeedCustomTableFromRaw(const BuiltinRun& run, CCustomTableProcessor& report) {
  CRawDataProcessor raw(nullptr, false, run.options);
  Setup(raw, run, nullptr);
  if (!Analyze(run, {&raw})) return false;
  CRunDatabase file(run.db.path);
  if (!Save(file.Path(), {&raw})) return false;
  CAnalysisDatabase db;
  if (!OpenForReading(db, file.Path())) return false;
  std::map<int32_t, RawDataDay> days;
  // An end of 0 switches off the day filter, so the whole store is read.
  if (!ReadRawDays(db, 0, 0, days)) return false;
  for (const auto& [day, data] : days) FeedRawDataDay(data, report);
  return true;
}

int PrintRawData(const BuiltinRun& run) {
  CRawDataProcessor raw(nullptr, false, run.options);
  Setup(raw, run, nullptr);
  if (!Analyze(run, {&raw})) return 1;
  CRunDatabase file(run.db.path);
  if (!Save(file.Path(), {&raw})) return 1;
  CAnalysisDatabase db;
  if (!OpenForReading(db, file.Path())) return 1;
  std::map<int32_t, RawDataDay> days;
  if (!ReadRawDays(db, 0, 0, days)) return 1;
  // Record texts are references into stored strings, so StoredText resolves them before DumpField
  // prepares them for a tab-separated line.
  auto text = [](const char* t) { return DumpField(StoredText(t)); };
  for (const auto& [day, data] : days) {
    PrintLine({"day", Date(day)});
    // Each visit line is followed by its own hits, so a hit belongs to the nearest visit line
    // above it. There is no header: readers depend on the field order, and a new field in the
    // middle shifts those after it.
    for (const RawDataVisit& v : data.visits) {
      const StoredVisitRecord& r = v.visit;
      PrintLine({"visit", std::to_string(r.firstTime), std::to_string(r.lastTime), text(r.referrer),
                 text(r.searchEngine), text(r.searchPhrase), std::to_string(r.searchRanking),
                 text(r.visitorKey), text(r.country), text(r.city), text(r.region),
                 text(r.organization), text(r.entryPage), text(r.exitPage),
                 std::to_string(r.clientAddress), std::to_string(r.spiderVisit),
                 std::to_string(r.continuation)});
      for (const StoredHitRecord& h : v.hits) {
        PrintLine({"hit",
                   std::to_string(h.time),
                   text(h.path),
                   text(h.user),
                   text(h.referrer),
                   text(h.userAgent),
                   text(h.method),
                   text(h.virtualHost),
                   text(h.query),
                   text(h.browser),
                   text(h.os),
                   text(h.spider),
                   text(h.server),
                   std::to_string(h.status),
                   std::to_string(h.fileKind),
                   std::to_string(h.windowsStatus),
                   std::to_string(h.bytes),
                   std::to_string(h.timeTaken),
                   std::to_string(h.viewDuration),
                   std::to_string(h.spiderHit),
                   std::to_string(h.otherDay),
                   text(h.deviceType),
                   std::to_string(h.port)});
      }
    }
  }
  return 0;
}

// Uses two processors, one that collects from the logs and one in report mode that sees only what
// was saved, so the dump shows the stored data and not the counts in memory.
int PrintOverlay(const BuiltinRun& run) {
  CVisualPageProcessor overlay(nullptr, false);
  Setup(overlay, run, nullptr);
  if (!Analyze(run, {&overlay})) return 1;
  CRunDatabase file(run.db.path);
  if (!Save(file.Path(), {&overlay})) return 1;
  CAnalysisDatabase db;
  if (!OpenForReading(db, file.Path())) return 1;
  CVisualPageProcessor report(nullptr, true);
  Setup(report, run, nullptr);
  bool damaged = false;
  std::string message;
  if (!report.LoadData(db, 0, 0, damaged, message)) {
    LoadFailed(damaged, message);
    return 1;
  }
  CRecordingReportBuilder builder(run.db.escape);
  builder.SetOptions(run.options);
  builder.SetProfile(run.profile);
  report.WriteReport(builder);
  PrintDump(builder);
  return 0;
}

}  // namespace qvx::tools
