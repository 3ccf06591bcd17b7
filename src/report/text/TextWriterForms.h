// Text forms that the CSV, tagged-text and PDF writers share: escaping with literal "<br >",
// referrers, links with page titles and grouped integers. Plain functions over a writer: the
// thread that writes the report.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

class CReportBuilder;

// TranslateAndEncode of the text; with breakFlag (data texts) every "<br>" becomes "<br >", so
// a "<br>" inside the data does not break the line.
std::string EscapeForTextWriter(CReportBuilder& writer, const std::string& text, bool breakFlag);

// An empty referrer: "No Referrer" translated; otherwise the display text when given, else the
// referrer, escaped as data.
std::string FormatReferrerForTextWriter(CReportBuilder& writer, const std::string& referrer,
                                        const std::string& displayText);

// A link's text from the URL as shown and the page title (empty: none), both escaped as data:
// the URL alone; with a title "title (URL)" when parenthesised, else "title<br>URL" (two lines
// in the PDF).
std::string ComposeLinkText(CReportBuilder& writer, const std::string& shownUrl,
                            const std::string& title, bool parenthesised);

// Digits grouped by threes with the separator (-1234567 with ',' gives "-1,234,567"); a blank
// separator is written "&nbsp;" so the group never breaks apart.
std::string FormatGroupedInteger(int64_t value, char thousandSeparator);

}  // namespace qvx
