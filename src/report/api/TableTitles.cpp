/*
 * Builds the section, table and chart titles of a report table from the texts in its definition.
 * The three title getters pick a base text and share one helper, which fills in the table name and
 * item name; section titles take a similar path of their own. Translation is partly deferred: a
 * title without an item name only gets a trailing mark for the writer to resolve, while one with
 * an item name is translated here and carries both forms. Nothing is kept between calls.
 */
#include "report/api/TableTitles.h"

#include "foundation/text/TextUtils.h"
#include "report/api/ReportBuilder.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {

namespace {

constexpr char kTableNameMacro[] = "%TableName%";

bool StartsWith(const std::string& text, std::string_view prefix) {
  // A text shorter than the prefix, even an empty one, compares unequal, so no length check is
  // needed.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Without a builder the text stays as it is, so both halves of a marked title come out the same.
std::string TranslateWith(CReportBuilder* builder, const std::string& text) {
  return builder != nullptr ? builder->TranslateReportText(text) : text;
}

// The item title from its base text (table, chart or daily-chart title).
std::string ItemTitle(const CCustomReportTable& table, const std::string& baseText,
                      const std::string& itemName, CReportBuilder* builder, bool translate) {
  // The table's own setting can only switch translation off, never force it on.
  translate = translate && table.Translate;
  // Replaced before the prefix test below, so a base of "%TableName%" with the title "Top Pages"
  // counts as a "Top " table.
  std::string base = ReplaceAllText(baseText, kTableNameMacro, table.Title);
  // A dashboard shows "Top ..." and "Most ..." tables under their section's name.
  if (builder != nullptr && builder->IsDashboard() &&
      (StartsWith(base, "Top ") || StartsWith(base, "Most "))) {
    // Asked for untranslated, which makes the null builder harmless and leaves the mark to be
    // added once, here. The item name is dropped.
    std::string section = FormatTitle(table, nullptr, std::string(), true, false, false);
    return translate ? AppendTitleMark(section) : section;
  }
  if (itemName.empty()) return translate ? AppendTitleMark(base) : base;
  const char* placeholder = table.iTableType == kTablePerTrackedFile ? "%TrackedFile%"
                            : table.iTableType == kTablePerGoal      ? "%Goal%"
                                                                     : "%Item%";
  if (!translate) return ReplaceAllText(base, placeholder, itemName);
  // Translated with the placeholder still in it, so the translation can move it.
  const std::string translated = TranslateWith(builder, base);
  // With base "Details of %Item%" and item "Shop", the key is "Details of Shop" and the display
  // text is the translated pattern with "Shop" filled in.
  return AppendTitleMarkAndText(ReplaceAllText(base, placeholder, itemName),
                                ReplaceAllText(translated, placeholder, itemName));
}

// An ungrouped Activity by date table may show the daily chart's title instead of its own.
bool UsesDailyTitle(const CCustomReportTable& table) {
  // Either flag is enough.
  return table.GroupData == 0 && table.MainData == kDataActivityByDate &&
         (table.AllowActivityByDateReplacement ||
          table.AllowActivityByDateReplacementInDynamicReports);
}

}  // namespace

std::string FormatTitle(const CCustomReportTable& table, CReportBuilder* builder,
                        const std::string& itemName, bool markItemName, bool translate,
                        bool withItemPath) {
  translate = translate && table.Translate;
  if (table.iTableType != kTableOrdinary) {
    // For these table types the item name itself is the section title; translate and withItemPath
    // have no effect.
    return markItemName ? PrependTitleMark(itemName) : itemName;
  }
  std::string section = ReplaceAllText(table.Section, kTableNameMacro, table.Title);
  if (itemName.empty()) return translate ? AppendTitleMark(section) : section;
  // Added after translation to both forms, so the item name in it is never looked up: "Pages" with
  // item "Shop" gives "Pages > Shop".
  const std::string path = withItemPath ? " > " + itemName : std::string();
  if (!translate) return ReplaceAllText(section, "%Item%", itemName) + path;
  const std::string translated = TranslateWith(builder, section);
  return AppendTitleMarkAndText(ReplaceAllText(section, "%Item%", itemName) + path,
                                ReplaceAllText(translated, "%Item%", itemName) + path);
}

std::string GetTableTitle(const CCustomReportTable& table, const std::string& itemName,
                          CReportBuilder* builder, bool translate) {
  const std::string& base = UsesDailyTitle(table) ? table.DailyChartTitle : table.Title;
  return ItemTitle(table, base, itemName, builder, translate);
}

std::string GetChartTitle(const CCustomReportTable& table, const std::string& itemName,
                          CReportBuilder* builder, bool translate) {
  const std::string& base = UsesDailyTitle(table) ? table.DailyChartTitle : table.ChartTitle;
  return ItemTitle(table, base, itemName, builder, translate);
}

std::string GetDailyChartTitle(const CCustomReportTable& table, int32_t period,
                               const std::string& itemName, CReportBuilder* builder,
                               bool translate) {
  // Periods follow ActivityChartMode; 1 and any unlisted value fall to the daily title.
  const std::string& base = period == 2   ? table.WeeklyChartTitle
                            : period == 3 ? table.MonthlyChartTitle
                            : period == 4 ? table.YearlyChartTitle
                                          : table.DailyChartTitle;
  return ItemTitle(table, base, itemName, builder, translate);
}

}  // namespace qvx
