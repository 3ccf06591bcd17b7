/*
 * Runs after an analysis: it builds the reports of the profile from the analysis database,
 * delivers them, updates the publishing state and may open the result. Control goes from the
 * installed hook through AfterAnalysis and BuildReports to BuildFormat, and from there to
 * BuildReportsFromCache, which creates a fresh writer for each period and lets the processors fill
 * it. The steps share the run context, whose cancel flag stops the later ones and whose progress
 * state carries the format name and suffix into the messages. Formats must be collected before
 * building when there are several destinations, and delivery has to come before the run's folder
 * is removed.
 */
#include "report/run/ReportRun.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>

#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/ProcessorList.h"
#include "engine/database/AnalysisDatabase.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/options/ReportLanguages.h"
#include "foundation/run/TextException.h"
#include "foundation/text/TextUtils.h"
#include "profile/settings/Profile.h"
#include "report/builders/CSVReportBuilder.h"
#include "report/builders/HTMLReportBuilder.h"
#include "report/run/OpenReport.h"
#include "report/builders/PDFReportBuilder.h"
#include "report/run/PageTitles.h"
#include "report/builders/QVXRReportBuilder.h"
#include "report/run/ReportDelivery.h"
#include "report/run/ReportPeriods.h"
#include "report/run/ReportRunSupport.h"
#include "tableengine/TableProcessorFactory.h"

namespace qvx {
namespace {

// Report type of the packaged click-overlay report (beside the format kinds HTML, PDF, CSV).
constexpr int32_t kPackagedReport = 3;
constexpr char kPackagedReportName[] = "Report.qvxr";
constexpr int32_t kDaySeconds = 86400;

bool IsOverlayHtml(const CReportFormat& format) {
  return format.ReportFormat == CReportFormat::kHTML && format.CreateSiteOverlay;
}

// Works on a copy, so the profile's own format keeps its type.
CReportFormat WithType(const CReportFormat& format, int32_t type) {
  CReportFormat copy = format;
  copy.ReportFormat = type;
  return copy;
}

// Any type without a case of its own, HTML included, gets the HTML writer.
std::unique_ptr<CReportBuilder> CreateWriter(int32_t type) {
  switch (type) {
    case CReportFormat::kPDF:
      return std::make_unique<CPDFReportBuilder>();
    case CReportFormat::kCSV:
      return std::make_unique<CCSVReportBuilder>();
    case kPackagedReport:
      return std::make_unique<CQVXRReportBuilder>();
    default:
      return std::make_unique<CHTMLReportBuilder>();
  }
}

// Publishing through the program's publisher; without one a profile is neither published nor
// unpublished, and its server is never running.
bool PublishProfile(IProfilePublisher* publisher, const CProfile& profile) {
  // No publisher counts as success, so a run without one isn't failed for a profile with a server
  // destination.
  return publisher == nullptr || publisher->PublishProfile(profile);
}
void UnpublishProfile(IProfilePublisher* publisher, const CProfile& profile) {
  if (publisher != nullptr) (void)publisher->UnpublishProfile(profile);
}
bool GetProfileReportUrl(IProfilePublisher* publisher, const CProfile& profile, std::string& url) {
  if (publisher == nullptr) return false;
  bool running = false;
  publisher->GetProfileReportUrl(profile, url, running);
  return running;
}

}  // namespace

void InstallReportRun(CAnalyzer& analyzer, const ReportRunSettings& settings,
                      ReportRunOutcome* outcome) {
  // The hook holds its own copy of the settings, and the CReportRun inside refers to that copy.
  // The outcome is copied after AfterAnalysis has returned, when the folder named in runFolder may
  // already be gone.
  analyzer.SetAfterAnalysis([settings, outcome](CAnalyzer& run) {
    CReportRun reportRun(run, settings);
    reportRun.AfterAnalysis();
    if (outcome != nullptr) *outcome = reportRun.Outcome();
  });
}

CReportRun::CReportRun(CAnalyzer& analyzer, const ReportRunSettings& settings)
    : m_analyzer(analyzer), m_settings(settings) {}

// Each stage starts only if the run isn't cancelled, so one failure skips everything after it. The
// early returns still pass through the folder removal, because that sits in a destructor.
void CReportRun::AfterAnalysis() {
  // The run's folder goes at the end, also after a failure or cancel: the database keeps the
  // data and the next run builds the reports again.
  struct FolderRemoval {
    CReportRun& run;
    ~FolderRemoval() { run.RemoveRunFolder(); }
  } removal{*this};
  CRunContext& run = m_analyzer.Context();
  if (!CheckReportData(run, m_analyzer.FirstHitTime(), m_analyzer.LastHitTime())) return;
  const CProfile& profile = m_analyzer.Profile();

  if (m_settings.pageTitleCache != nullptr) {
    // Declared in this block so that the fallback factory outlives the retrieval that uses it.
    CTableProcessorFactory ownFactory;
    ITableProcessorFactory& factory =
        m_settings.factory != nullptr ? *m_settings.factory : ownFactory;
    RetrievePageTitles(m_analyzer, factory, *m_settings.pageTitleCache);
    if (run.IsCancelled()) return;
  }
  // BuildReports reads m_formats for several destinations and would build nothing from an empty
  // list.
  if (profile.mainReportDest.Dest == CReportDest::kSeveral) CollectReportFormats();

  try {
    BuildReports(m_outcome.reportPath, m_outcome.webPage);
  } catch (const std::exception& e) {
    // The exception stops here: it becomes the run's error, and the cancel keeps an incomplete
    // report from being delivered, published or opened.
    run.SetError(e.what(), "Report", "");
    run.Cancel();
  }
  if (!run.IsCancelled()) {
    DeliverReport(m_analyzer, m_settings, m_outcome.runFolder, m_formats,
                  m_outcome.destinationPassedOver);
  }

  // Found through the profile, so a web server that is one entry of a destination list counts as
  // well as a web server on its own.
  const bool toServer = profile.GetServerDest() != nullptr;
  if (!run.IsCancelled()) {
    if (toServer) {
      if (!PublishProfile(m_settings.publisher, profile)) {
        run.SetError("Cannot publish profile", "Report", "");
        run.Cancel();
      }
    } else {
      // A profile without a server destination loses the marker an earlier run may have left. The
      // result is ignored, so a failed removal doesn't fail the run.
      UnpublishProfile(m_settings.publisher, profile);
    }
  }

  if (!profile.ShowReport || run.IsCancelled() || m_settings.commandLineMode) return;
  m_analyzer.SetProgress("Opening report...", 100, true);
  bool otherDest = false;
  if (profile.mainReportDest.Dest == CReportDest::kSeveral) {
    for (const CReportDest& dest : profile.reportDests) {
      if (dest.DestEnabled && dest.Dest != CReportDest::kWebServer) otherDest = true;
    }
  }
  // With the web server as the only target there is no report file to open, so the server's
  // address replaces the path. If another enabled destination exists, the first report built is
  // opened instead.
  if (toServer && !otherDest) {
    m_outcome.webPage = true;
    if (!GetProfileReportUrl(m_settings.publisher, profile, m_outcome.reportPath)) {
      run.SetError("Cannot open the report as the web server is stopped", "Report", "");
      run.Cancel();
      return;
    }
  }
  OpenReport(run, m_analyzer.Options(), m_outcome.reportPath, m_outcome.webPage);
}

void CReportRun::CollectReportFormats() {
  m_formats.clear();
  for (const CReportDest& dest : m_analyzer.Profile().reportDests) {
    if (!dest.DestEnabled || dest.Dest == CReportDest::kWebServer) continue;
    // Only the format part of the destination is kept, since two destinations may differ in where
    // they deliver and still share one report.
    const CReportFormat format = dest;
    // Compares by the output produced under the current options. Two e-mail destinations asking
    // for the same PDF therefore lead to one build, and the order of first appearance is kept.
    const bool same = std::any_of(m_formats.begin(), m_formats.end(), [&](const CReportFormat& f) {
      return CReportFormat::IsSameOutput(m_analyzer.Options(), f, format);
    });
    if (!same) m_formats.push_back(format);
  }
}

void CReportRun::SetFormatSuffix(int32_t r, int32_t n) {
  // The second of three reports gets " (format 2 of 3)"; a single report gets an empty suffix,
  // which also clears the one before.
  m_analyzer.Context().progress.suffix =
      n > 1 ? " (format " + std::to_string(r) + " of " + std::to_string(n) + ")" : std::string();
}

void CReportRun::ReportWritten(const std::string& path) {
  // A report in a folder that the run removes is never named.
  if (!m_outcome.runFolder.empty() && !KeepsRunFolder()) return;
  if (m_settings.reportWritten && !m_analyzer.IsCancelled()) m_settings.reportWritten(path);
}

bool CReportRun::KeepsRunFolder() const {
  if (m_settings.keepRunFolder) return true;
  const CProfile& profile = m_analyzer.Profile();
  // The report is opened from the folder.
  return profile.ShowReport && !m_settings.commandLineMode;
}

void CReportRun::RemoveRunFolder() {
  // An empty name means the reports went straight to the user's folder, which must never be
  // removed here.
  if (m_outcome.runFolder.empty() || KeepsRunFolder()) return;
  RemoveRunReportFolder(GetDataPath(""), m_outcome.runFolder);
}

// Advances r once per report, so the caller's counter runs on across formats. An overlay report
// followed by a PDF gives n = 3: pages 1, package 2, PDF 3.
void CReportRun::BuildFormat(const CReportFormat& format, const std::string& output, int32_t& r,
                             int32_t n) {
  RunProgressState& progress = m_analyzer.Context().progress;
  const COptions& options = m_analyzer.Options();
  if (IsOverlayHtml(format)) {
    progress.name = "HTML";
    SetFormatSuffix(r, n);
    const CReportFormat pages = WithType(format, CReportFormat::kHTML);
    BuildReportsFromCache(pages, output);
    ReportWritten(WrittenReportPath(pages, options, output));
    ++r;
    // A cancel during the pages leaves the package unbuilt, and r then stands at the package's
    // number.
    if (m_analyzer.IsCancelled()) return;
    progress.name = "click overlay";
    SetFormatSuffix(r, n);
    const std::string package = AddBackslash(output) + kPackagedReportName;
    BuildReportsFromCache(WithType(format, kPackagedReport), package);
    ReportWritten(package);
    ++r;
    return;
  }
  // A format after an overlay pair is no click-overlay report.
  progress.name.clear();
  SetFormatSuffix(r, n);
  BuildReportsFromCache(format, output);
  ReportWritten(WrittenReportPath(format, options, output));
  ++r;
}

void CReportRun::ReportPathOf(const CReportFormat& format, const std::string& output,
                              std::string& path, bool& webPage) const {
  // An overlay report is opened through its package, so it doesn't count as a browser page
  // although its pages are HTML.
  webPage = format.ReportFormat == CReportFormat::kHTML && !format.CreateSiteOverlay;
  path = IsOverlayHtml(format) ? AddBackslash(output) + kPackagedReportName
                               : WrittenReportPath(format, m_analyzer.Options(), output);
}

void CReportRun::BuildReports(std::string& reportPath, bool& webPage) {
  RunProgressState& progress = m_analyzer.Context().progress;
  progress.name.clear();
  progress.suffix.clear();
  const CProfile& profile = m_analyzer.Profile();
  const CReportDest& dest = profile.mainReportDest;
  int32_t r = 1;

  // The only destination that is written in place. runFolder stays empty, so ReportWritten names
  // the report and the cleanup has nothing to remove.
  if (dest.Dest == CReportDest::kFolder) {
    const std::string output = profile.ExpandDateMacros(dest.DirPath);
    BuildFormat(dest, output, r, 1);
    ReportPathOf(dest, output, reportPath, webPage);
    return;
  }

  // The web server alone gets no report files: it builds its reports from the database.
  const bool list = dest.Dest == CReportDest::kSeveral || dest.Dest == CReportDest::kWebServer;
  const std::vector<CReportFormat> formats =
      dest.Dest == CReportDest::kSeveral ? m_formats : std::vector<CReportFormat>();
  // Leaves before a folder is created, with reportPath and webPage unchanged.
  if (list && formats.empty()) return;

  // Every other destination builds in a folder of the run's own, so two runs never delete
  // each other's reports.
  const std::string folder = CreateRunReportFolder(GetDataPath(""));
  if (folder.empty()) {
    // AfterAnalysis catches this and turns it into the run's error.
    throw CTextException(TextErrorKind::Other,
                         "Cannot create folder " + GetDataPath(kTempReportFolderName));
  }
  // Recorded before the first build, so the cleanup finds the folder even when a build fails.
  m_outcome.runFolder = folder;
  if (dest.Dest == CReportDest::kFTP || dest.Dest == CReportDest::kEmail) {
    const std::string output = folder + dest.GetReportFileName();
    BuildFormat(dest, output, r, 1);
    ReportPathOf(dest, output, reportPath, webPage);
    return;
  }

  int32_t n = 0;
  // An overlay format yields two reports, so n can be larger than the number of formats.
  for (const CReportFormat& format : formats) n += IsOverlayHtml(format) ? 2 : 1;
  for (size_t i = 0; i < formats.size() && !m_analyzer.IsCancelled(); ++i) {
    // The numbered sub-folder keeps apart formats that share a file name; the second format goes
    // to "2/" under the run's folder.
    const std::string output =
        folder + std::to_string(i + 1) + "/" + formats[i].GetReportFileName();
    BuildFormat(formats[i], output, r, n);
    if (i == 0) ReportPathOf(formats[i], output, reportPath, webPage);
  }
}

// Opens the database anew for each format and resets the progress state, so every format counts
// from zero. Errors don't leave as exceptions from the period loop: they are stored in the run,
// and the cancel flag ends the loop.
void CReportRun::BuildReportsFromCache(const CReportFormat& format, const std::string& outputPath) {
  CRunContext& run = m_analyzer.Context();
  RunProgressState& progress = run.progress;
  progress.kind = kProgressReportCreation;
  progress.total = 0;
  progress.offset = 0;
  progress.lastText.clear();
  ReportProgressText(run, 0);

  const std::string& path = m_analyzer.DatabasePath();
  CAnalysisDatabase database;
  // A lock the run already holds must be announced, as opposed to being tested for.
  if (!OpenReportDatabase(run, path, database,
                          m_analyzer.HoldsDatabaseLock() ? ReportDatabaseLock::kHeldByRun
                                                         : ReportDatabaseLock::kTest)) {
    return;
  }
  if (!m_analyzer.LoadCacheInfo(database, true, nullptr)) {
    run.SetError("Cannot load data from cache file " + path, "Analysis", "");
    // A cache that can't be loaded is deleted, so the next run doesn't meet the same damaged file.
    DeleteDamagedDatabase(database, path);
    run.Cancel();
    return;
  }

  const CProfile& profile = m_analyzer.Profile();
  const COptions& options = m_analyzer.Options();
  const int32_t firstTime = m_analyzer.FirstHitTime();
  const int32_t lastTime = m_analyzer.LastHitTime();
  std::vector<SubTimeRangeInfo> periods;
  bool multiPeriod = false;
  if (profile.bMultipleTimeRangeHTMLReports && format.ReportFormat == CReportFormat::kHTML &&
      format.GetEffectiveHTMLFormat(options).layout != 1) {
    // This first pass has no writer yet and serves to count the periods and fix their bounds. The
    // titles come later, once a writer with its language loaded exists.
    BuildReportPeriods(firstTime, lastTime, periods, nullptr);
    multiPeriod = periods.size() > 1;
  }
  // Data within a single day also ends up here, as one untitled period over the whole span.
  if (!multiPeriod) periods.assign(1, SubTimeRangeInfo{firstTime, lastTime, "", ""});
  // Taken once, so the pages of all periods carry the same creation time.
  const int32_t generationTime = static_cast<int32_t>(std::time(nullptr));

  CTableProcessorFactory ownFactory;
  ITableProcessorFactory& factory =
      m_settings.factory != nullptr ? *m_settings.factory : ownFactory;
  CTranslationTable translations;
  bool translationsRead = false;
  std::vector<std::string> periodEntries;
  PagePlan plan;
  int64_t periodTotal = 0;

  for (size_t p = 0; p < periods.size() && !run.IsCancelled(); ++p) {
    std::unique_ptr<CReportBuilder> writer = CreateWriter(format.ReportFormat);
    // Null when the writer isn't an HTML one. Multi-period runs are limited to the HTML format, so
    // the uses below under multiPeriod always have a valid pointer.
    auto* html = dynamic_cast<CHTMLReportBuilder*>(writer.get());
    try {
      if (html != nullptr) html->DeleteOldFiles = profile.mainReportDest.DeleteOldReport;
      writer->SetOptions(&options);
      writer->SetProfile(&profile);
      writer->SetReportRun(&run);
      writer->ApplyReportFormat(&format);
      writer->SetPageTitleCache(m_settings.pageTitleCache);
      writer->SetTableDefinitions(m_analyzer.Services().tables);
      // The language is read once per format, before the period titles are translated.
      if (!translationsRead && !writer->GetLanguage().empty()) {
        LoadReportLanguage(translations, GetDataPath("Languages"), writer->GetLanguage());
      }
      // Set even when no language was loaded, so later periods don't try again; they reuse the
      // table read for the first.
      translationsRead = true;
      if (translations.Head() != nullptr) writer->LoadLanguage(translations);

      const int32_t start = multiPeriod ? periods[p].start : firstTime;
      const int32_t end = multiPeriod ? periods[p].end : lastTime;
      // Processors are asked for whole days, so both ends are cut to midnight: 100000 becomes
      // 86400. The writer gets the exact seconds.
      const int32_t dayStart = start / kDaySeconds * kDaySeconds;
      const int32_t dayEnd = end / kDaySeconds * kDaySeconds;
      writer->PeriodStart = start;
      writer->PeriodEnd = end;
      writer->NoPageTitles = m_analyzer.LogFlagA();
      writer->LowerCaseUrls = m_analyzer.LogFlagB();
      writer->GenerationTime = generationTime;
      writer->ActivityChartMode = profile.ReplaceDailyChart ? profile.DailyChartReplacementType : 1;
      // Year titles have four characters, as in "2026". Later periods with a title of another
      // length fall back to mode 1, while the first period keeps the profile's choice.
      if (p > 0 && periods[p].title.size() != 4) writer->ActivityChartMode = 1;

      if (multiPeriod) {
        if (p == 0) {
          // Same times as before, so the number and order of entries don't change; only the titles
          // are now translated. start and end were read above and stay valid although the list is
          // refilled.
          BuildReportPeriods(firstTime, lastTime, periods, writer.get());
          for (const SubTimeRangeInfo& period : periods) {
            // Title and key travel in one string, parted by a control character that isn't
            // expected in a title.
            periodEntries.push_back(period.title + '\x01' + period.key);
          }
        }
        html->MultiPeriod = true;
        html->LaterPeriod = p > 0;
        html->PeriodIndex = static_cast<int32_t>(p);
        html->PeriodList = &periodEntries;
      }
      if (p == 0) {
        writer->BeginReport(outputPath);
      } else {
        html->BeginPeriodReport(AddBackslash(outputPath), periods[p].key);
        // Repeats the page plan saved after the first period, so that period has to be finished
        // before any later one begins.
        html->ReplayPagePlan(plan);
      }

      ProcessorListEntries processors;
      if (!run.IsCancelled()) {
        // A new list is made for each period, since the loop below uses up its processors.
        processors = BuildProcessorList(ProcessorListInputsOf(m_analyzer, factory), true);
        // Measured on the first period, which covers all the data, and multiplied by the number of
        // periods: weights of 400 over six periods give 2400. Negative weights count as 0.
        if (progress.total == 0) {
          int64_t total = 0;
          for (const auto& processor : processors) {
            if (processor->GetReportKind() == writer->WantsRawValues()) {
              total += std::max(processor->GetBuildWeight(database, dayStart, dayEnd), 0);
            }
          }
          periodTotal = total;
          progress.total = ClampProgressWeight(total * static_cast<int64_t>(periods.size()));
        }
      }
      // Summed in 64 bits and clamped on each store, so large weights can't overflow the progress
      // field.
      int64_t offset = progress.offset;
      for (auto& processor : processors) {
        if (run.IsCancelled()) break;
        // Processors of the other kind are skipped here as they were in the total, which keeps
        // offset and total in step.
        if (processor->GetReportKind() == writer->WantsRawValues()) {
          const int32_t weight = std::max(processor->GetBuildWeight(database, dayStart, dayEnd), 0);
          bool damaged = false;
          std::string message;
          if (!processor->BuildReport(database, dayStart, dayEnd, *writer, damaged, message)) {
            // A processor that stopped for the user's cancel has nothing to report.
            if (run.IsCancelled() && !damaged) break;
            // Deletion is limited to reported damage; any other failure leaves the database in
            // place. The throw goes to the catch below, which cancels the run.
            if (damaged) DeleteDamagedDatabase(database, path);
            throw CTextException(TextErrorKind::Other,
                                 "Cannot load data from cache file " + path +
                                     (message.empty() ? std::string() : "\n\n" + message));
          }
          offset += weight;
          progress.offset = ClampProgressWeight(offset);
        }
        // Frees the processor and its data at once, skipped ones too, so that the whole list isn't
        // held until the period ends.
        processor.reset();
      }
      processors.clear();

      // Moves to the exact end of this period's share, because a short period weighs less than the
      // first. With 400 per period, a second one weighing 60 stops at 460 and is then set to 800.
      progress.offset = ClampProgressWeight(static_cast<int64_t>(p + 1) * periodTotal);
      if (!run.IsCancelled()) ReportProgressText(run, 0);
      if (!run.IsCancelled()) {
        if (writer->IsOutputLarge() && !multiPeriod) {
          m_analyzer.SetProgress("Saving " + (progress.name.empty() ? "" : progress.name + " ") +
                                     "report" + progress.suffix + "...",
                                 100, true);
        }
        // Not reached after a cancel, so a cancelled report is left unfinished.
        writer->FinishReport();
      }
      // Saved after FinishReport, and only for the first period, whose plan the later ones replay.
      if (multiPeriod && p == 0 && !run.IsCancelled()) html->SavePagePlan(plan);
    } catch (const std::exception& e) {
      run.SetError(e.what(), "Report", "");
      run.Cancel();
    }
  }
  // Reached after a normal end, a cancel and a caught failure alike.
  database.Close();
}

}  // namespace qvx
