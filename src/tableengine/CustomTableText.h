// The texts a custom table shows for its items and values: an item key as a cell, chart label or
// item title, a stored column value as a cell, an item as a filter expression, and the chart
// label truncation of the main data type. Every text is made through the report writer the
// caller hands in, so one item reads as plain text in one format and as a link in another.
// Functions over one processor; the processor's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

class CCustomTableProcessor;
class CReportBuilder;

// The text with the translation mark appended when the processor's table asks for translation.
std::string MarkTranslatable(const CCustomTableProcessor& processor, std::string_view text);

// The display text of an item key of dataType. link asks for writer markup; mainSide selects
// the main-side (true) or group-side options; requestMode 1 forces the request-and-referrer form
// of status and error codes; placeholder makes missing values read "No Referrer", "Phrase Not
// Provided" or "Others" even without a link. plain is set when the text is plain text the caller
// still has to escape, cleared when it already is writer output. Activity types take the
// decimal period index as key.
std::string FormatItemText(bool& plain, CReportBuilder& builder, CCustomTableProcessor& processor,
                           uint64_t dataType, std::string_view key, bool link, bool mainSide,
                           int32_t requestMode, bool placeholder);

// A search engine key: '!' first reads "<name> Organic", '"' first "<name> Paid", any other
// first byte the name alone. With a builder the text also carries the translated form.
std::string FormatSearchEngineName(std::string_view key, CReportBuilder* builder);

// The cell text of a value of column number slot (0..20; others as integers).
std::string FormatCellValue(const CCustomTableProcessor& processor, CReportBuilder& builder,
                            int64_t value, int32_t slot);

// 2 (keep the start of long labels) for agents, file types, referrers, search engines, phrases,
// keywords, paths and device types as main data; else 0.
int32_t GetChartLabelTruncation(const CCustomTableProcessor& processor);

// The title of the main column: the table's own field name or its main data type's name.
std::string GetMainFieldTitle(const CCustomTableProcessor& processor);

// The display text of the processor's item (tracked file, goal, or the item of an item-activity
// table, whose key is shown as its former main data type reads it).
std::string GetItemTitle(CCustomTableProcessor& processor, CReportBuilder& builder);

// "field;value" selecting the item in a filter, or "" when the data type has no filter field.
std::string MakeItemFilterText(const CCustomTableProcessor& processor, uint64_t dataType,
                               std::string_view key);

}  // namespace qvx
