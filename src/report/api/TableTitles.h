// Titles of a report table's section and of its table, chart and daily-chart items, with the
// title marks the report writer resolves. Stateless; any thread (the builder's rule applies).
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

class CCustomReportTable;
class CReportBuilder;

// The builder may be null (no dashboard test, no translation now); a translating call with a
// non-empty itemName translates through it. itemName is the tracked file, goal or drill-down
// item the table is shown for, empty for an ordinary table.

// The title of the table's report section.
std::string FormatTitle(const CCustomReportTable& table, CReportBuilder* builder,
                        const std::string& itemName, bool markItemName, bool translate,
                        bool withItemPath);
// The title of the table item.
std::string GetTableTitle(const CCustomReportTable& table, const std::string& itemName,
                          CReportBuilder* builder, bool translate);
// The title of the chart item.
std::string GetChartTitle(const CCustomReportTable& table, const std::string& itemName,
                          CReportBuilder* builder, bool translate);
// The title of the daily chart item for a period kind: 2 weekly, 3 monthly, 4 yearly, any
// other value daily.
std::string GetDailyChartTitle(const CCustomReportTable& table, int32_t period,
                               const std::string& itemName, CReportBuilder* builder,
                               bool translate);

}  // namespace qvx
