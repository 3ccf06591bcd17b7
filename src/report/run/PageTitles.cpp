/*
 * Finds the report pages that have no cached title and fetches their titles one after another.
 * CollectPagesForTitles runs the report processors over the analysis database and gathers the URLs
 * they produce; RetrievePageTitles then requests each one and stores the result in the cache. Both
 * watch the run's cancel state, which is also how a failed load in the first step stops the
 * second.
 */
#include "report/run/PageTitles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/ProcessorList.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/text/TextUtils.h"
#include "loginput/PageTitleCache.h"
#include "loginput/PageTitleRetriever.h"
#include "profile/settings/Profile.h"
#include "report/run/ReportRunSupport.h"

namespace qvx {

void CollectPagesForTitles(CAnalyzer& analyzer, ITableProcessorFactory& factory,
                           CPageTitleCache& cache, std::set<std::string>& pages) {
  CRunContext& run = analyzer.Context();
  run.progress.kind = kProgressPageList;
  run.progress.total = 0;
  run.progress.offset = 0;
  ReportProgressText(run, 0);
  ProcessorListEntries processors =
      BuildProcessorList(ProcessorListInputsOf(analyzer, factory), true);

  const std::string& path = analyzer.DatabasePath();
  CAnalysisDatabase database;
  if (!OpenReportDatabase(run, path, database,
                          analyzer.HoldsDatabaseLock() ? ReportDatabaseLock::kHeldByRun
                                                       : ReportDatabaseLock::kTest)) {
    return;
  }

  // Summed in 64 bits with negative weights taken as 0, then clamped to fit the progress field.
  int64_t total = 0;
  for (const auto& processor : processors)
    total += std::max(processor->GetPrepareWeight(database), 0);
  run.progress.total = ClampProgressWeight(total);
  // Integer division rounds down to the start of a day: 200000 becomes 172800. dayEnd is thus the
  // start of the last day, not its end.
  const int32_t dayStart = analyzer.FirstHitTime() / 86400 * 86400;
  const int32_t dayEnd = analyzer.LastHitTime() / 86400 * 86400;

  StringMap items;
  int64_t offset = 0;
  for (auto& processor : processors) {
    if (analyzer.IsCancelled()) break;
    bool damaged = false;
    std::string message;
    const int32_t weight = std::max(processor->GetPrepareWeight(database), 0);
    if (!processor->PrepareReport(database, dayStart, dayEnd, items, damaged, message)) {
      run.SetError("Cannot load data from cache file " + path +
                       (message.empty() ? std::string() : "\n\n" + message),
                   "Analysis", "");
      if (damaged) DeleteDamagedDatabase(database, path);
      // Cancelling is how the failure reaches the caller, as this function returns nothing. URLs
      // gathered so far still go into pages, but RetrievePageTitles stops before using them.
      analyzer.Context().Cancel();
      break;
    }
    // Uses the same weight rule as the total, so the offset arrives at the total after the last
    // processor.
    offset += weight;
    run.progress.offset = ClampProgressWeight(offset);
    // Lets go of each processor once its URLs are in items, not at the end of the loop.
    processor.reset();
  }
  processors.clear();
  database.Close();
  // The processors share items, so a URL found by several of them is requested once.
  for (const auto& [url, unused] : items) {
    if (!cache.HasTitle(url)) pages.insert(url);
  }
  if (!analyzer.IsCancelled()) ReportProgressText(run, 0);
}

void RetrievePageTitles(CAnalyzer& analyzer, ITableProcessorFactory& factory,
                        CPageTitleCache& cache) {
  const CProfile& profile = analyzer.Profile();
  if (!profile.bRetrievePageTitles || !profile.HasNonServerDest() || analyzer.LogFlagA()) return;
  // Must come before the collection, which leaves out URLs the cache already knows.
  if (!cache.IsLoaded()) cache.Load();

  std::set<std::string> pages;
  CollectPagesForTitles(analyzer, factory, cache, pages);
  // The test for no pages also protects show below, which divides by their number.
  if (analyzer.IsCancelled() || pages.empty()) return;

  // A stage of its own, so a slow site shows where the run waits; the report creation that
  // follows belongs to the analysis stage again.
  analyzer.SetStage(kPageTitleStage);
  CPageTitleRetriever retriever(analyzer.Options(), &analyzer.Context().CancelFlag(),
                                profile.MakeFullURL("/"));
  const int64_t n = static_cast<int64_t>(pages.size());
  auto show = [&](int64_t i) {
    // Multiplied before dividing, in 64 bits: page 1 of 3 gives 33.
    const int percent = static_cast<int>(i * 100 / n);
    char text[96];
    std::snprintf(text, sizeof text, "Retrieving page titles: %lld of %lld (%d%%)",
                  static_cast<long long>(i), static_cast<long long>(n), percent);
    analyzer.SetProgress(text, percent, true);
  };
  int64_t i = 0;
  for (const std::string& url : pages) {
    show(i);
    std::string title;
    // A page whose title cannot be fetched is passed over and the loop goes on.
    if (retriever.RetrieveTitle(url, title)) cache.SetTitle(url, TrimCopy(title));
    ++i;
    // Titles stored so far stay in the cache, and the stage is not set back.
    if (analyzer.IsCancelled()) return;
  }
  // The loop shows the count before each page and so stops at n - 1; this call brings it to 100%.
  show(n);
  analyzer.SetStage("Analysis");
}

}  // namespace qvx
