// reportdemo: writes one fixed demo report through the real report writer of a format.
//
//   reportdemo --format csv|qvxr|pdftext [--hostile] [--language FILE] OUT
//   reportdemo --format pdf [--page-size letter|a4] [--show-contents 0|1] [--hostile]
//              [--language FILE] OUT
//   reportdemo --format html [--layout multi|single] [--category-layout multi|single]
//              [--style standard|wide] [--periods N] [--hostile] [--language FILE] OUT
//
// csv writes the CSV report, qvxr the packaged report, pdftext the tagged report text exactly as
// the PDF writer hands it to the PDF renderer (every line ended by CR). --hostile puts markup,
// "javascript:" addresses, quotes, commas, TABs, CR LF before tag lines and bytes that are not
// UTF-8 into every text; pdf renders the PDF through the chart library with the shipped template
// (A4 and show-contents 1 unless asked otherwise); html writes the HTML report folder OUT with the
// shipped template (--periods N, 1 to 3, builds N time ranges of one report); --language
// translates the report with a language file. The output is the same on every run (fixed times,
// UTC). Exit status 1 when the report fails (its text on standard error), 2 for a wrong command
// line. The demo's report language groups thousands with a blank; a language file that sets its
// own thousands separator replaces it.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "DemoReport.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/Options.h"
#include "foundation/options/ReportLanguages.h"
#include "foundation/run/TextException.h"
#include "platform/OutputFile.h"
#include "platform/WholeFile.h"
#include "profile/reports/ReportFormat.h"
#include "profile/settings/Profile.h"
#include "report/builders/CSVReportBuilder.h"
#include "report/charts/ChartLibrary.h"
#include "report/builders/HTMLReportBuilder.h"
#include "report/builders/PDFReportBuilder.h"
#include "report/builders/QVXRReportBuilder.h"

namespace {

constexpr const char* kUsage =
    "usage: reportdemo --format csv|qvxr|pdftext [--hostile] [--language FILE] OUT\n"
    "       reportdemo --format pdf [--page-size letter|a4] [--show-contents 0|1] [--hostile]\n"
    "                  [--language FILE] OUT\n"
    "       reportdemo --format html [--layout multi|single] [--category-layout multi|single]\n"
    "                  [--style standard|wide] [--periods N] [--hostile] [--language FILE] OUT\n";

constexpr int32_t kPeriodStart = 1735689600;     // 1 January 2025, 00:00:00 UTC
constexpr int32_t kPeriodEnd = 1738367999;       // 31 January 2025, 23:59:59 UTC
constexpr int32_t kGenerationTime = 1738398600;  // 1 February 2025, 08:30:00 UTC

constexpr char kHostileName[] = " \"<b>Shop</b>\",\t\r\n[ReportEnd]\n[PDFPageSize]A4 \xff";

// Writes the text the PDF writer would hand to the renderer.
bool WriteText(const std::string& text, const std::string& path) {
  qvx::platform::COutputFile file;
  std::error_code ec;
  return file.Create(path, ec) && file.Write(text) && file.Close();
}

struct HtmlChoice {
  int layout;
  int categoryLayout;
  int style;
  int periods;
};

// The HTML report: one writer per time range, the later ones replaying the first one's pages.
void WriteHtmlDemo(const qvx::COptions& options, const qvx::CProfile& profile,
                   const qvx::CTranslationTable& table, bool hostile, const std::string& out,
                   const HtmlChoice& choice) {
  using namespace qvx;
  static const char* const kPeriods[] = {"This month\x01", "Last 7 days\x01Last7Days",
                                         "Last 30 days\x01Last30Days"};
  std::vector<std::string> periodList(kPeriods, kPeriods + choice.periods);
  if (hostile) periodList[0] = std::string("This month") + kHostileName + "\x01";
  CReportFormat reportFormat;
  reportFormat.ReportFormat = CReportFormat::kHTML;
  reportFormat.CustomHTMLReportFormat = true;
  reportFormat.HTMLReportStyle = choice.style;
  reportFormat.HTMLReportLayout = choice.layout;
  reportFormat.HTMLReportCategoryLayout = choice.categoryLayout;
  reportFormat.CreateSiteOverlay = true;
  PagePlan plan;
  for (int p = 0; p < choice.periods; ++p) {
    CHTMLReportBuilder writer;
    writer.DeleteOldFiles = true;
    writer.SetTemplateFolder(GetProgramSubfolder("Template"));
    writer.SetOptions(&options);
    writer.SetProfile(&profile);
    writer.ApplyReportFormat(&reportFormat);
    writer.LoadLanguage(table);
    if (choice.periods > 1) {
      writer.MultiPeriod = true;
      writer.LaterPeriod = p > 0;
      writer.PeriodIndex = p;
      writer.PeriodList = &periodList;
    }
    // Each later range ends where the one before begins.
    writer.PeriodStart = kPeriodStart - p * 31 * 86400;
    writer.PeriodEnd = kPeriodEnd - p * 31 * 86400;
    writer.GenerationTime = kGenerationTime;
    if (p == 0) {
      writer.BeginReport(out);
    } else {
      writer.BeginPeriodReport(out, TextAfterSeparator(periodList[p]));
      writer.ReplayPagePlan(plan);
    }
    tools::WriteDemoReport(writer, hostile);
    writer.FinishReport();
    if (p == 0) writer.SavePagePlan(plan);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string format, language, out;
  bool hostile = false;
  std::string pageSize = "a4", showContents = "1";
  int layout = 0, categoryLayout = 0, style = 0, periods = 1;
  bool htmlOption = false;
  const auto choice = [](std::string_view value, std::string_view zero, std::string_view one) {
    return value == zero ? 0 : value == one ? 1 : -1;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--layout" && i + 1 < argc) {
      layout = choice(argv[++i], "multi", "single");
      htmlOption = true;
    } else if (arg == "--category-layout" && i + 1 < argc) {
      categoryLayout = choice(argv[++i], "multi", "single");
      htmlOption = true;
    } else if (arg == "--style" && i + 1 < argc) {
      style = choice(argv[++i], "standard", "wide");
      htmlOption = true;
    } else if (arg == "--periods" && i + 1 < argc) {
      const std::string_view n = argv[++i];
      periods = n == "1" ? 1 : n == "2" ? 2 : n == "3" ? 3 : -1;
      htmlOption = true;
    } else if (arg == "--format" && i + 1 < argc) {
      format = argv[++i];
    } else if (arg == "--language" && i + 1 < argc) {
      language = argv[++i];
    } else if (arg == "--page-size" && i + 1 < argc) {
      pageSize = argv[++i];
    } else if (arg == "--show-contents" && i + 1 < argc) {
      showContents = argv[++i];
    } else if (arg == "--hostile") {
      hostile = true;
    } else if (!arg.starts_with("--") && out.empty()) {
      out = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (out.empty() ||
      (format != "csv" && format != "qvxr" && format != "pdftext" && format != "pdf" &&
       format != "html") ||
      (pageSize != "a4" && pageSize != "letter") || (showContents != "0" && showContents != "1") ||
      (htmlOption && format != "html") || layout < 0 || categoryLayout < 0 || style < 0 ||
      periods < 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();

  using namespace qvx;
  try {
    COptions options;
    options.SystemDateFormat = false;
    options.DateFormat = "mm/dd/yyyy";
    options.Use3DCharts = false;
    options.CustomReportTitle = true;
    options.ReportTitle = hostile ? std::string("Report for %ProfileName%") + kHostileName
                                  : "Report for %ProfileName%";
    CProfile profile(options, nullptr);
    profile.Name = hostile ? std::string("Demo shop") + kHostileName : "Demo shop";
    profile.Domain = "www.shop.example";
    profile.IndexFile = "index.html";

    std::string languageText;
    if (!language.empty()) {
      std::error_code ec;
      if (!platform::ReadWholeFile(language, languageText, ec)) {
        std::fprintf(stderr, "reportdemo: cannot read %s\n", language.c_str());
        return 1;
      }
    }
    // The first definition of a key wins: the language file's entries before the demo's.
    CTranslationTable table;
    ParseReportLanguageText(table, languageText);
    ParseReportLanguageText(table, tools::kDemoLanguageText);
    if (format == "html") {
      WriteHtmlDemo(options, profile, table, hostile, out,
                    {layout, categoryLayout, style, periods});
      return 0;
    }

    CReportFormat reportFormat;
    std::unique_ptr<CReportBuilder> writer;
    if (format == "csv") {
      reportFormat.ReportFormat = CReportFormat::kCSV;
      writer = std::make_unique<CCSVReportBuilder>();
    } else if (format == "qvxr") {
      writer = std::make_unique<CQVXRReportBuilder>();
    } else {
      reportFormat.ReportFormat = CReportFormat::kPDF;
      reportFormat.CustomPDFReportFormat = true;
      reportFormat.PDFPageSize = pageSize == "a4" ? 1 : 0;
      reportFormat.PDFShowContents = showContents == "1";
      reportFormat.PDFEmbedFonts = false;
      auto pdf = std::make_unique<CPDFReportBuilder>();
      if (format == "pdftext") {
        pdf->SetPdfRenderer(
            [](const std::string& text, const std::string& path, const std::string&) {
              return WriteText(text, path);
            });
      } else {
        // The shipped template, whatever the data root holds.
        pdf->SetPdfRenderer(
            [](const std::string& text, const std::string& path, const std::string&) {
              return CreatePdfFromStream(text.c_str(), path,
                                         GetProgramFolderPath("Template/") + "Report.frt",
                                         &PdfProgressCallback);
            });
      }
      writer = std::move(pdf);
    }
    writer->SetOptions(&options);
    writer->SetProfile(&profile);
    writer->ApplyReportFormat(&reportFormat);
    writer->LoadLanguage(table);
    writer->PeriodStart = kPeriodStart;
    writer->PeriodEnd = kPeriodEnd;
    writer->GenerationTime = kGenerationTime;
    writer->BeginReport(out);
    tools::WriteDemoReport(*writer, hostile);
    writer->FinishReport();
  } catch (const CTextException& e) {
    std::fprintf(stderr, "reportdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
