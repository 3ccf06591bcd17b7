// CPDFReportBuilder: the PDF report. It writes the tagged report text (PDF dialect) with the PDF
// options in front, joins it into one text and hands that to the PDF renderer. Used by the one
// thread that writes the report.
//
//   [PDFOptions]
//   [PDFPageSize]A4            (left out for page sizes other than Letter and A4)
//   [PDFShowContents]1
//   [PDFEmbedFonts]0
//   [/PDFOptions]
//   [ReportBegin] ...          (then as CFRReportBuilder writes it; every line ends in CR)
#pragma once

#include <functional>
#include <string>

#include "report/builders/FRReportBuilder.h"

namespace qvx {

// Renders the joined text (every line followed by CR) into the PDF file with the report
// template; false when the PDF could not be written. The default hands the text to the chart
// library (CreatePdfFromStream with PdfProgressCallback).
using PdfRenderer = std::function<bool(const std::string& reportText, const std::string& pdfPath,
                                       const std::string& templatePath)>;

// The progress callback handed to the chart library: passes the progress to the current PDF
// writer and answers 1 while it is not cancelled, 0 once it is or when there is no writer.
extern "C" int PdfProgressCallback(const char* text, int percent, int force);

class CPDFReportBuilder : public CFRReportBuilder {
 public:
  CPDFReportBuilder();
  ~CPDFReportBuilder() override;

  // The base behaviour, then the PDF settings of the format (or of the program options).
  void ApplyReportFormat(const CReportFormat* format) override;
  // The PDFOptions block, then the ReportBegin block.
  void WriteReportBegin() override;
  // Ends the text, checks the size limits (throws the too-large text), joins the lines into one
  // text (the line list is emptied) and renders it. Throws "Cannot load libplotvane.so" when the
  // library cannot be bound and "Error saving " + path when rendering fails (a missing or broken
  // template included). A cancel during rendering is no failure: no file, no error.
  void Complete() override;

  // Replaces the chart library as the renderer (tests, tools); an empty one restores it.
  void SetPdfRenderer(PdfRenderer renderer) { m_renderer = std::move(renderer); }

  // The one PDF writer of the process that the library's progress reaches: the newest one
  // created; cleared when it is destroyed.
  static CPDFReportBuilder* Current();

  // Page size: 0 Letter, 1 A4, other values name no standard size.
  int32_t PageSize = 0;
  bool ShowContents = false;
  bool EmbedFonts = false;

 private:
  PdfRenderer m_renderer;
};

}  // namespace qvx
