/*
 * Prepares the output folder and fills the translated header patterns with the writer's times; the
 * pattern is translated first and the value put in afterwards.
 */
#include "report/text/ReportHeader.h"

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/run/TextException.h"
#include "report/api/ReportBuilder.h"

namespace qvx {

// A path without a folder part passes without creating anything.
void EnsureOutputFolder(const std::string& outputPath) {
  const std::string folder = GetFolderPart(outputPath);
  if (!folder.empty() && !FolderExists(folder) && !CreateFolderPath(folder)) {
    throw CTextException(TextErrorKind::Other, "Cannot create folder " + folder);
  }
}

std::string FormatWithText(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  // A pattern without "%s" comes back unchanged and the value is dropped. A "%s" inside the value
  // is not replaced again, as the search runs once.
  const auto pos = out.find("%s");
  if (pos != std::string::npos) out.replace(pos, 2, value);
  return out;
}

std::string GenerationTimeText(CReportBuilder& writer) {
  return FormatWithText(writer.TranslateReportText("Generated on %s"),
                        writer.FormatDate(writer.GenerationTime, "%a %b %d, %Y - %H:%M:%S"));
}

std::string TimeRangeText(CReportBuilder& writer) {
  return FormatWithText(writer.TranslateReportText("Time range: %s"),
                        writer.FormatDateTime(writer.PeriodStart, true) + " - " +
                            writer.FormatDateTime(writer.PeriodEnd, true));
}

}  // namespace qvx
