// reportdemo: writes one fixed demo report through the real report writer of a format.
//
//   reportdemo --format csv|qvxr|pdftext [--hostile] [--language FILE] OUT
//   reportdemo --format pdf [--page-size letter|a4] [--show-contents 0|1] [--hostile]
//              [--language FILE] OUT
//
// csv writes the CSV report, qvxr the packaged report, pdftext the tagged report text exactly as
// the PDF writer hands it to the PDF renderer (every line ended by CR). --hostile puts markup,
// "javascript:" addresses, quotes, commas, TABs, CR LF before tag lines and bytes that are not
// UTF-8 into every text; pdf renders the PDF through the chart library with the shipped template
// (A4 and show-contents 1 unless asked otherwise); --language translates the report with a language file. The output is
// the same on every run (fixed times, UTC). Exit status 1 when the report fails (its text on
// standard error), 2 for a wrong command line.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "DemoReport.h"
#include "foundation/Options.h"
#include "foundation/PathUtils.h"
#include "foundation/ReportLanguages.h"
#include "foundation/TextException.h"
#include "platform/OutputFile.h"
#include "platform/WholeFile.h"
#include "profile/Profile.h"
#include "profile/ReportFormat.h"
#include "report/CSVReportBuilder.h"
#include "report/ChartLibrary.h"
#include "report/PDFReportBuilder.h"
#include "report/QVXRReportBuilder.h"

namespace {

constexpr const char* kUsage =
    "usage: reportdemo --format csv|qvxr|pdftext|pdf [--page-size letter|a4]\n"
    "                  [--show-contents 0|1] [--hostile] [--language FILE] OUT\n";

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

}  // namespace

int main(int argc, char** argv) {
  std::string format, language, out;
  bool hostile = false;
  std::string pageSize = "a4", showContents = "1";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--format" && i + 1 < argc) {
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
      (format != "csv" && format != "qvxr" && format != "pdftext" && format != "pdf") ||
      (pageSize != "a4" && pageSize != "letter") || (showContents != "0" && showContents != "1")) {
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
    if (!language.empty()) {
      std::string text;
      std::error_code ec;
      if (!platform::ReadWholeFile(language, text, ec)) {
        std::fprintf(stderr, "reportdemo: cannot read %s\n", language.c_str());
        return 1;
      }
      CTranslationTable table;
      ParseReportLanguageText(table, text);
      writer->LoadLanguage(table);
    }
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
