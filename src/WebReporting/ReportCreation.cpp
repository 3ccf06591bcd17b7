/*
 * Turns one report request into a processor that supplies the data and a writer that formats it,
 * runs the two against the session's open database and returns a status. CreateSessionReport takes
 * the report mutex first, fits the period and loads the view state, then picks the processor by
 * table id and the writer by callback or file name. From the writer setup on, a failure sets
 * lastError and cancels the run context, and the later stages test that cancel before they start.
 * The database, options, profile and analyzer must already be in place, otherwise the status is 1.
 */
#include "WebReporting/ReportCreation.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "WebReporting/CallbackReportBuilder.h"
#include "WebReporting/ReportingSession.h"
#include "WebReporting/SessionDatabase.h"
#include "WebReporting/SessionLists.h"
#include "WebReporting/ViewState.h"
#include "WebReporting/WebTranslation.h"
#include "WebReporting/rawdata/LastHitsProcessor.h"
#include "WebReporting/rawdata/LastVisitorsProcessor.h"
#include "WebReporting/rawdata/RawDataFilter.h"
#include "WebReporting/rawdata/VisitorDetailsProcessor.h"
#include "engine/builtin/GoalProcessor.h"
#include "engine/builtin/TrackingProcessor.h"
#include "foundation/files/FileUtils.h"
#include "foundation/text/TextUtils.h"
#include "profile/reports/ReportFormat.h"
#include "report/builders/CSVReportBuilder.h"
#include "report/builders/PDFReportBuilder.h"
#include "tableengine/TableProcessorFactory.h"
#include "tables/CustomReportTable.h"

namespace qvx {

namespace {

constexpr int32_t kDay = 86400;

// Integer division drops the time of day: 100,000 / 86,400 is 1, which gives 86,400.
int32_t DayOf(int32_t time) { return time / kDay * kDay; }

bool EndsWithPdf(const std::string& name) {
  // Without this test size() - 4 would wrap around for a shorter name and substr would throw.
  if (name.size() < 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = ToLowerAscii(c);
  return ending == ".pdf";
}

// The id text cut at each ';'; a trailing ';' ends the list, an empty part elsewhere stays.
std::vector<std::string> SplitTableIds(const std::string& ids) {
  // "A;;B;" gives "A", "" and "B": after the last ';' begin equals the size, so no fourth part is
  // added.
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t semicolon = ids.find(';', begin);
    if (semicolon == std::string::npos) {
      if (begin < ids.size()) parts.push_back(ids.substr(begin));
      return parts;
    }
    parts.push_back(ids.substr(begin, semicolon - begin));
    begin = semicolon + 1;
  }
}

// The first table whose id matches wins. The pointer leads into the caller's list, so it is good
// only while that list is left unchanged.
const CCustomReportTable* FindTable(const TableDefinitionList& tables, const std::string& id) {
  for (const CCustomReportTable& table : tables) {
    if (table.Id == id) return &table;
  }
  return nullptr;
}

// The visitor ID of a parameter: its leading decimal number with its sign, 0 when it has none.
int64_t ParseVisitorId(const std::string& text) {
  // strtoll stops at the first character that is not a digit, so "12abc" gives 12. A number too
  // large for 64 bits gives the largest value instead of wrapping.
  return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// The failure text of a report run as its status.
int32_t StatusOfRunFailure(const std::string& text) {
  // StatusOfFailureText can also give 4 and 6, which belong to opening a database; in a report run
  // they become 1.
  const int32_t status = StatusOfFailureText(text);
  return status == 3 || status == 5 || status == 7 ? status : 1;
}

// Everything one run makes, freed in this order on every way out.
struct ReportRun {
  // C++ destroys members from last to first, so on an early return the factory outlives the
  // processors that were handed a reference to it.
  CTableProcessorFactory factory;
  std::unique_ptr<CDataProcessor> processor;
  std::unique_ptr<CReportBuilder> writer;
};

}  // namespace

// With stored days 864,000 to 1,036,800, a request from 0 to 2,000,000 becomes exactly those two
// days. A request wholly before the data shrinks to the first day, one wholly after it to the last
// day. A start later than the end is not swapped.
void FitReportPeriod(int32_t firstTime, int32_t lastTime, int32_t& start, int32_t& end) {
  const int32_t firstDay = DayOf(firstTime);
  const int32_t lastDay = DayOf(lastTime);
  start = std::min(std::max(DayOf(start), firstDay), lastDay);
  end = std::max(std::min(DayOf(end), lastDay), firstDay);
}

int32_t CreateSessionReport(CReportingSession& session, const std::string& tableId,
                            const std::string& parameter, int32_t periodStart, int32_t periodEnd,
                            const char* viewState, QvxReportCallback callback,
                            const std::string& fileName) {
  // The time limit counts from the call, so waiting for the mutex counts against it.
  const int64_t startTime = static_cast<int64_t>(std::time(nullptr));
  // Held until the function returns, so the callback also runs under it. A call made from inside a
  // callback is refused at once and ends with 7 instead of waiting for itself.
  CReportLock reportLock(session.timeout);
  if (!reportLock.Held()) return session.lastError = 7;
  // The cancelled flag stays set, so each later report of this session ends here as well.
  if (session.cancelled) return session.lastError = 9;
  session.lastError = 0;
  CSessionData& data = *session.data;
  if (!data.database || !data.options || !data.profile || !data.analyzer) {
    return session.lastError = 1;
  }
  CProgramOptions& programOptions = *data.options;
  const CProfile& profile = *data.profile;
  CReportAnalyzer& analyzer = *data.analyzer;
  CRunContext& context = analyzer.Context();

  int32_t start = periodStart;
  int32_t end = periodEnd;
  FitReportPeriod(data.firstTime, data.lastTime, start, end);

  // The context belongs to the analyzer and serves one report after another, so progress and
  // limits left by the previous run are overwritten here.
  context.progress = RunProgressState{};
  context.limits.startTime = startTime;
  context.limits.timeLimit = std::max<int32_t>(session.timeout, 0);
  context.limits.memoryLimit = kWebReportingMemoryLimit;

  CReportViewState view;
  LoadReportViewState(view, viewState != nullptr ? viewState : "", programOptions.options);

  const bool dashboard = tableId == kDashboardTableId;
  const CReportDest* server = profile.GetServerDest();
  const bool rawDataKept = server != nullptr && server->SaveRawData;
  // Filters work on raw visits and hits only, so without stored raw data the request fails here,
  // before a processor is made.
  if (!view.filters.empty() && !rawDataKept) return session.lastError = 1;
  // Filtered reports and the live tables are rebuilt from the stored raw visits and hits.
  const bool rawDataMode = !view.filters.empty() || tableId == kLastHitsTableId ||
                           tableId == kLastVisitorsTableId || tableId == kVisitorDetailsTableId;

  // Clearing the flag must not lose a cancel that came since the session was checked.
  context.Reset();
  // CReportingSession::Cancel sets the session's flag before it cancels the context. A cancel that
  // came just before Reset is therefore seen here, and one that comes after it reaches the context
  // directly.
  if (session.cancelled) context.Cancel();

  const TableDefinitionList& tables = programOptions.tableDefinitions.tables;
  ReportRun run;
  if (dashboard) {
    std::unique_ptr<CProcessorSet> set = run.factory.CreateProcessorSet(nullptr, true);
    const DashboardItemList& list = server != nullptr && server->CustomDashboardSettings
                                        ? server->dashboard
                                        : programOptions.dashboardItems;
    if (list.enabled) {
      // The outer loop runs over the dashboard's items, so the children follow the item order and
      // not that of the table definitions. An item without a matching table adds nothing, and a
      // disabled list leaves an empty set, which still counts as a processor.
      for (const std::string& item : list.items) {
        for (const CCustomReportTable& table : tables) {
          if (table.Id != item || !IsDashboardTable(table, profile)) continue;
          std::unique_ptr<CDataProcessor> child =
              run.factory.CreateTableProcessor(true, parameter, nullptr, table, rawDataMode);
          if (child) set->AddChild(std::move(child));
        }
      }
    }
    run.processor = std::move(set);
  } else if (tableId == kLastHitsTableId) {
    run.processor = std::make_unique<CLastHitsProcessor>();
  } else if (tableId == kLastVisitorsTableId) {
    run.processor = std::make_unique<CLastVisitorsProcessor>();
  } else if (tableId == kVisitorDetailsTableId) {
    const std::string item = TrimCopy(parameter);
    // Tested after trimming, so a parameter of blanks counts as missing.
    if (item.empty()) return session.lastError = 2;
    // The ID is read as 64 bits: a day's 32,768th and later visits have IDs past the 32-bit
    // range, and their links must open them too. The ID's low 16 bits are its day.
    const int64_t visitorId = ParseVisitorId(item);
    // Replaces the fitted period by the visitor's own day. ID 150,795 is 2 * 65,536 + 19,723, so
    // its low 16 bits are 19,723 and the day starts at 19,723 * 86,400 = 1,704,067,200.
    start = end = static_cast<int32_t>((visitorId & 0xFFFF) * kDay);
    run.processor = std::make_unique<CVisitorDetailsProcessor>(visitorId);
  } else if (tableId == kTrackedFileTableId || tableId == kGoalTableId) {
    const std::string item = TrimCopy(parameter);
    if (item.empty()) return session.lastError = 2;
    if (tableId == kTrackedFileTableId) {
      auto tracking = std::make_unique<CTrackingProcessor>(true, run.factory, &tables, rawDataMode);
      tracking->RestrictToFile(item);
      run.processor = std::move(tracking);
    } else {
      auto goals = std::make_unique<CGoalProcessor>(true, run.factory, &tables, rawDataMode);
      goals->RestrictToGoal(item);
      run.processor = std::move(goals);
    }
  } else if (tableId.find(';') != std::string::npos) {
    // The fixed ids were compared with the whole text above, so one of them inside a joined list
    // is looked up here like an ordinary table id.
    const std::vector<std::string> ids = SplitTableIds(tableId);
    std::unique_ptr<CProcessorSet> set = run.factory.CreateProcessorSet(nullptr, true);
    for (const std::string& id : ids) {
      const CCustomReportTable* table = FindTable(tables, id);
      if (table == nullptr) return session.lastError = 1;
      std::unique_ptr<CDataProcessor> child =
          run.factory.CreateTableProcessor(true, parameter, nullptr, *table, rawDataMode);
      // Unlike the dashboard, a joined list is all or nothing: one unknown id or one table without
      // a processor fails the whole report.
      if (!child) return session.lastError = 1;
      set->AddChild(std::move(child));
    }
    run.processor = std::move(set);
  } else {
    const CCustomReportTable* table = FindTable(tables, tableId);
    if (table == nullptr) return session.lastError = 1;
    run.processor = run.factory.CreateTableProcessor(true, parameter, nullptr, *table, rawDataMode);
  }
  // Catches the single-table branch, where the factory's result has not been tested yet.
  if (!run.processor) return session.lastError = 1;

  CDataProcessor& processor = *run.processor;
  CAnalysisDatabase& database = *data.database;
  processor.SetContext(&context);
  processor.SetOptions(&programOptions.options);
  processor.SetProfile(&profile);
  processor.SetViewStateTable(&view.tables);
  processor.Configure();
  // Asked for after Configure and with the final period, which for visitor details is the single
  // day set above. A negative weight counts as 0.
  context.progress.total = std::max(processor.GetBuildWeight(database, start, end), 0);

  const bool pdf = callback == nullptr && EndsWithPdf(fileName);
  // Must be asked before BeginReport gets the name. Afterwards a file made by this run could not
  // be told from an older one, and the cleanup at the end removes only the former.
  const bool fileExisted = callback == nullptr && FileExists(fileName);
  CCallbackReportBuilder* events = nullptr;
  if (callback != nullptr) {
    auto writer = std::make_unique<CCallbackReportBuilder>();
    writer->SetCallback(callback);
    writer->SetRawDataAvailable(rawDataKept);
    // A second pointer that owns nothing, kept because the chart mode and view style events are
    // sent through the derived type. It stays null for files.
    events = writer.get();
    run.writer = std::move(writer);
  } else if (pdf) {
    // The PDF writer the chart library reports its progress to: the only one, under the mutex.
    run.writer = std::make_unique<CPDFReportBuilder>();
    programOptions.options.Use3DCharts = false;
  } else {
    run.writer = std::make_unique<CCSVReportBuilder>();
  }
  CReportBuilder& writer = *run.writer;

  // An exception during setup becomes status 1. The cancel in the handler then skips both the
  // build and FinishReport, while the cleanup at the end still runs.
  try {
    writer.SetOptions(&programOptions.options);
    writer.SetProfile(&profile);
    writer.SetReportRun(&context);
    writer.SetTableDefinitions(&tables);
    if (pdf) {
      CReportFormat format;
      format.ReportFormat = CReportFormat::kPDF;
      format.CustomPDFReportFormat = true;
      format.PDFPageSize = 0;
      format.PDFShowContents = false;
      format.PDFEmbedFonts = false;
      format.CustomHTMLReportFormat = true;
      format.HTMLReportStyle = data.viewStyle;
      writer.ApplyReportFormat(&format);
    }
    CTranslationTable translations;
    CopyWebTranslation(translations);
    writer.LoadLanguage(translations);
    writer.SetDashboard(dashboard);
    writer.SetDirectMode(callback == nullptr);
    writer.NoPageTitles = analyzer.LogFlagA();
    writer.LowerCaseUrls = analyzer.LogFlagB();
    writer.ActivityChartMode = GetStrStatsValue5(view.tables, "*");
    writer.PeriodStart = start;
    // end is the start of the last day, so its last second is added: 1,036,800 becomes 1,123,199.
    writer.PeriodEnd = end + (kDay - 1);
    writer.BeginReport(callback != nullptr ? std::string() : fileName);
    // These two events follow BeginReport and go out before the processor writes its first table.
    if (events != nullptr) {
      events->SendChartMode(data.chartMode);
      events->SendViewStyle(data.viewStyle);
    }
  } catch (...) {
    session.lastError = 1;
    context.Cancel();
  }

  if (!context.IsCancelled()) {
    try {
      bool damaged = false;
      std::string message;
      bool built = true;
      // In raw-data mode reading and writing are separate steps; otherwise BuildReport gets the
      // writer and does both in one call.
      if (rawDataMode) {
        built = RunReportProcessors(processor, database, context, programOptions.options, profile,
                                    start, end, view, damaged, message);
        // A cancelled read writes nothing.
        if (built && !context.IsCancelled()) processor.WriteReportOnly(writer, start, end);
      } else {
        built = processor.BuildReport(database, start, end, writer, damaged, message);
      }
      if (!built) {
        // A processor that stopped for a cancel has nothing to report.
        if (damaged || !context.IsCancelled()) {
          // Damage outranks the message and a cancel: its fixed text maps to 5 whatever else
          // happened during the run.
          session.lastError = StatusOfRunFailure(damaged ? "Database corrupted" : message);
          context.Cancel();
        }
      }
    } catch (const std::bad_alloc&) {
      // Caught ahead of std::exception, its base class, because its what() text need not match a
      // known failure text and status 3 would then be lost.
      session.lastError = 3;
      context.Cancel();
    } catch (const std::exception& e) {
      session.lastError = StatusOfRunFailure(e.what());
      context.Cancel();
    }
  }
  // The processor has done its work, so its memory is released before the writer finishes the
  // report.
  run.processor.reset();
  if (!context.IsCancelled()) {
    try {
      writer.FinishReport();
    } catch (...) {
      session.lastError = 1;
      context.Cancel();
    }
  }
  // The writer must be gone before the removal below, since some systems refuse to delete a file
  // that is still open.
  run.writer.reset();
  if (context.IsCancelled()) {
    // A zero here means that no failure was recorded, so the cancel itself is the result.
    if (session.lastError == 0) session.lastError = 9;
    // No cut-off file is left behind.
    if (callback == nullptr && !fileExisted) {
      // With an error_code, remove does not throw, and a failed removal leaves the status as it
      // is.
      std::error_code error;
      std::filesystem::remove(fileName, error);
    }
  }
  return session.lastError;
}

}  // namespace qvx
