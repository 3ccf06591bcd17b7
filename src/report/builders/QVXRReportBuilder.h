// CQVXRReportBuilder: writes the packaged report (.qvxr), a ZIP package whose one entry
// "Report.dat" holds the package dialect of the tagged report text, for the report viewer.
// Lines are streamed as the processors deliver them; charts are skipped. Used by the one thread
// that writes the report.
//
//   [FormatVersion]1.0
//   [ReportBegin]
//   [ReportProfileName]Shop
//   ...
//   [/ReportBegin]
//   [CategoryBegin]  [CategoryTitle]General  [/CategoryBegin]
//   [SectionBegin]   [SectionTitle]Pages     [/SectionBegin]
//   [TableBegin] [TableTitle]Top pages [TableColumnCount]2 [/TableBegin]
//   [TableTitleRow]Page<TAB>Hits
//   [TableRow1]/a%09b<TAB>12
//   [TableEnd]
//   [SectionEnd]  [CategoryEnd]
//   [ReportEnd]
// (one tag per line, each line ended by LF).
#pragma once

#include <span>
#include <string>

#include "platform/zip/SpooledZipWriter.h"
#include "report/api/ReportBuilder.h"

namespace qvx {

inline constexpr char kPackageEntryName[] = "Report.dat";

class CQVXRReportBuilder : public CReportBuilder {
 public:
  CQVXRReportBuilder();
  // Drops a package that was not finished: no half package is ever left.
  ~CQVXRReportBuilder() override;

  void BeginSection(const std::string& title) override;
  void EndSection() override;
  void EndTable() override;
  // Ends the text and puts the package in place. Throws "Error saving " + path when a write
  // failed earlier or the package cannot be written; no package is left then.
  void FinishReport() override;
  // Creates a missing output folder ("Cannot create folder " + folder when that fails), starts
  // the package ("Cannot create file " + path) and writes the header.
  void BeginReport(const std::string& outputPath) override;
  void ApplyReportFormat(const CReportFormat* format) override;
  // strftime in UTC, names not translated.
  std::string FormatDateAlt(int64_t time, const std::string& format) override;
  // TAB, CR and LF as "%09", "%0D" and "%0A"; the break flag has no effect.
  std::string EscapeText(const std::string& text, bool breakFlag) override;
  bool WantsRawValues() override { return true; }
  void WriteSolidRow(const std::string& text, bool breakFlag) override;
  void WriteRow(int32_t rowKind, std::span<const std::string> cells,
                std::span<const std::string> widths, bool breakFlag) override;
  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override;

  // The line (bytes that are not UTF-8 as U+FFFD) and LF into the entry while the package is
  // open; after a failed write every line is dropped and FinishReport reports the failure.
  virtual void WriteLine(const std::string& line);
  // "[" + tag + "]" + value; CR and LF are taken out of the value so it cannot end its line.
  virtual void WriteTag(const std::string& tag, const std::string& value);
  virtual void WriteReportBegin();
  // Closes an open section and category, then the ReportEnd line.
  virtual void WriteReportEnd();

  const std::string& GetHTMLIndexPageName() const { return m_htmlIndexPageName; }

 private:
  // Opens the category and section a table names, closing the ones open before when they
  // differ; with closeOnly the open ones are only closed.
  void OpenCategoryAndSection(const std::string& category, const std::string& section,
                              bool closeOnly);

  platform::CSpooledZipWriter m_package;
  std::string m_outputPath;
  std::string m_htmlIndexPageName;
  bool m_categoryOpen = false;
  std::string m_category;
  std::string m_section;
  std::string m_line;  // reused for every line
};

}  // namespace qvx
