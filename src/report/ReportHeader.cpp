/*
 * Builds the header lines by translating an English pattern first and then putting the formatted
 * date or period into it, so translators can place the value freely.
 */
#include "report/ReportHeader.h"

#include "report/api/ReportBuilder.h"

namespace qvx {

std::string FormatWithText(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const auto pos = out.find("%s");
  // A pattern without "%s" comes back unchanged, and a "%s" inside value is not replaced again.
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
