/*
 * Collects the report as tagged lines through CFRReportBuilder, with a block of PDF options in
 * front, and turns them into a PDF at the end. ApplyReportFormat has to run before
 * WriteReportBegin, which writes the option values out. Complete joins the lines held in m_lines
 * into one text and passes it to the renderer. Progress comes back through a plain C callback that
 * finds its writer through one process-wide pointer.
 */
#include "report/builders/PDFReportBuilder.h"

#include "foundation/options/Options.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/run/TextException.h"
#include "profile/reports/ReportFormat.h"
#include "report/charts/ChartLibrary.h"
#include "report/text/TaggedText.h"

namespace qvx {

namespace {

CPDFReportBuilder*& CurrentWriter() {
  static CPDFReportBuilder* writer = nullptr;
  return writer;
}

}  // namespace

// The callback has no context argument, so the writer comes from the process-wide pointer.
// Cancellation is asked after the progress is passed on, so a cancel raised during that report
// already gives 0.
extern "C" int PdfProgressCallback(const char* text, int percent, int force) {
  CPDFReportBuilder* writer = CurrentWriter();
  if (writer == nullptr) return 0;
  writer->ReportProgress(text != nullptr ? text : "", percent, force != 0);
  return writer->IsCancelled() ? 0 : 1;
}

CPDFReportBuilder::CPDFReportBuilder() { CurrentWriter() = this; }

// A newer writer may have taken the pointer: with A created before B, destroying A leaves B
// current.
CPDFReportBuilder::~CPDFReportBuilder() {
  if (CurrentWriter() == this) CurrentWriter() = nullptr;
}

CPDFReportBuilder* CPDFReportBuilder::Current() { return CurrentWriter(); }

void CPDFReportBuilder::ApplyReportFormat(const CReportFormat* format) {
  CFRReportBuilder::ApplyReportFormat(format);
  const COptions* options = GetOptions();
  if (options == nullptr) return;
  PDFReportFormat pdf;
  if (format != nullptr) {
    pdf = format->GetEffectivePDFFormat(*options);
  } else {
    pdf = {options->PDFPageSize, options->PDFEmbedFonts, options->PDFShowContents};
  }
  PageSize = pdf.pageSize;
  ShowContents = pdf.showContents;
  EmbedFonts = pdf.embedFonts;
}

void CPDFReportBuilder::WriteReportBegin() {
  WriteTag("PDFOptions", "");
  if (PageSize == 0) WriteTag("PDFPageSize", "Letter");
  if (PageSize == 1) WriteTag("PDFPageSize", "A4");
  WriteTag("PDFShowContents", FormatInteger(ShowContents ? 1 : 0));
  WriteTag("PDFEmbedFonts", FormatInteger(EmbedFonts ? 1 : 0));
  WriteTag("/PDFOptions", "");
  CFRReportBuilder::WriteReportBegin();
}

void CPDFReportBuilder::Complete() {
  CFRReportBuilder::Complete();
  uint64_t size = 0;
  // The extra byte is the line end: lines of 12 and 5 bytes give 19. The limits are checked before
  // the joined text is allocated.
  for (const std::string& line : m_lines) size += line.size() + 1;
  if (IsPdfTextTooLarge(size, GetCountedLines())) {
    throw CTextException(TextErrorKind::Other, kReportTooLargeText);
  }
  // One text, built once; each line is freed as soon as it is copied so the report is never
  // held twice while the renderer works.
  std::string text;
  text.reserve(size);
  for (std::string& line : m_lines) {
    text += line;
    text += kPdfLineEnd;
    std::string().swap(line);
  }
  m_lines.clear();
  m_lines.shrink_to_fit();
  const std::string templatePath = GetDataPath("Template") + "Report.frt";
  const bool saved = m_renderer ? m_renderer(text, m_outputPath, templatePath)
                                : CreatePdfFromStream(text.c_str(), m_outputPath, templatePath,
                                                      &PdfProgressCallback);
  if (!saved) {
    throw CTextException(TextErrorKind::Other, "Error saving " + m_outputPath);
  }
}

}  // namespace qvx
