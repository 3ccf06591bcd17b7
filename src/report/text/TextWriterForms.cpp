/*
 * Builds shared text pieces for report writers: strings go to the CReportBuilder for translation
 * or escaping first, and separators such as "<br>" or parentheses are put in afterwards, so these
 * do not pass through its escaping.
 */
#include "report/text/TextWriterForms.h"

#include "report/text/TaggedText.h"
#include "report/api/ReportBuilder.h"

namespace qvx {

std::string EscapeForTextWriter(CReportBuilder& writer, const std::string& text, bool breakFlag) {
  std::string out = writer.TranslateAndEncode(text);
  return breakFlag ? KeepBreakTagsLiteral(std::move(out)) : out;
}

std::string FormatReferrerForTextWriter(CReportBuilder& writer, const std::string& referrer,
                                        const std::string& displayText) {
  if (referrer.empty()) return writer.TranslateReportText("No Referrer");
  return writer.EscapeText(displayText.empty() ? referrer : displayText, true);
}

std::string ComposeLinkText(CReportBuilder& writer, const std::string& shownUrl,
                            const std::string& title, bool parenthesised) {
  const std::string url = writer.EscapeText(shownUrl, true);
  // Without a title, parenthesised has no effect.
  if (title.empty()) return url;
  const std::string shownTitle = writer.EscapeText(title, true);
  return parenthesised ? shownTitle + " (" + url + ")" : shownTitle + "<br>" + url;
}

std::string FormatGroupedInteger(int64_t value, char thousandSeparator) {
  // Digits of the magnitude; the unsigned form keeps the most negative value whole.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  const std::string separator =
      thousandSeparator == ' ' ? "&nbsp;" : std::string(1, thousandSeparator);
  std::string out = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever a multiple of three digits is left: 1234567 gets one before
    // index 1 (6 left) and index 4 (3 left). The i > 0 test keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace qvx
