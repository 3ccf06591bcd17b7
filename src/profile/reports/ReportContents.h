// CReportContents: which items (table, chart, daily chart) of each report table a report
// holds, with row limits and chosen columns, keyed by table GUID and stored in an INI section.
// Not thread-safe: each owner (options, profile, analyzer, settings page) uses its own copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

class CIniFile;
class COptions;
class CReportContents;

// All 64 bits set: a HideData or SortData mask the user has not set.
inline constexpr uint64_t kMaskNotSet = ~uint64_t{0};

// The report table definitions as the report contents and the dashboard list see them. The
// table engine implements it over its definition list; it must outlive the objects using it.
class IReportTableDefaults {
 public:
  virtual ~IReportTableDefaults() = default;
  // Adds the default items of every enabled definition through CReportContents::AddItem.
  virtual void AddDefaultContentsItems(CReportContents& contents) const = 0;
  // GUIDs of the tables on the default dashboard, in dashboard order.
  virtual std::vector<std::string> GetDefaultDashboardItems() const = 0;
};

// The program options that give the default row limits (Main.cfg defaults).
struct ReportRowLimits {
  int32_t MaxReportItems = 50;
  int32_t MaxDailyItems = 50;
  int32_t MaxPieSectorsCount = 6;
  int32_t MaxHorizBarCount = 10;
  int32_t MaxLinesCount = 6;
};

// A row-limit source that reads the options' current values at each call; the options must
// outlive its use.
std::function<ReportRowLimits()> RowLimitsOf(const COptions& options);

struct ReportItem {
  bool Show = false;
  int32_t kind = 0;  // 0 to 13, selects the default row limits
  int32_t Count = -1;
  int32_t Count2 = -1;
  uint64_t allColumns = 0;
  uint64_t sortableColumns = 0;
  uint64_t defaultSort = 0;
  uint64_t HideData = kMaskNotSet;
  uint64_t SortData = kMaskNotSet;
};

// The GUID, "_" and the item name, blanks removed from both ("Daily Chart" -> "DailyChart").
std::string MakeReportItemKey(std::string_view tableGuid, std::string_view itemName);

// Row limit of an item: its Count when above 0, else the option its kind selects.
int32_t GetReportItemRowLimit(const ReportItem& item, const ReportRowLimits& limits);
// Second-level row limit (kinds 4, 11, 12, 13; 6 for the others).
int32_t GetReportItemRowLimit2(const ReportItem& item, const ReportRowLimits& limits);

// Moves hidden-column bits of the older Summary and tracked-file-summary numbering to the
// current one; other names and bits are returned unchanged.
uint64_t UpgradeLegacyHideData(std::string_view name, uint64_t mask);

class CReportContents {
 public:
  // tables supplies the defaults (no items when null); limits supplies the current row-limit
  // options (the Main.cfg defaults when empty). Both must outlive the object.
  explicit CReportContents(const IReportTableDefaults* tables = nullptr,
                           std::function<ReportRowLimits()> limits = {});
  CReportContents(const CReportContents& other) = default;
  CReportContents& operator=(const CReportContents& other) = default;

  void SetTableDefaults(const IReportTableDefaults* tables) { m_tables = tables; }
  void SetRowLimitSource(std::function<ReportRowLimits()> limits) { m_limits = std::move(limits); }
  ReportRowLimits GetRowLimits() const;

  // Adds an item when its key is new; an existing item is left unchanged.
  void AddItem(std::string_view tableGuid, std::string_view itemName, int32_t kind,
               uint64_t allColumns, uint64_t sortableColumns, uint64_t defaultSort, bool show);
  // Deletes all items, then adds the defaults of every enabled table definition.
  void SetDefaults();
  // Replaces every item by a copy of other's items.
  void Assign(const CReportContents& other);
  // Takes other's user choices for items that exist here; definition masks stay.
  void Merge(const CReportContents& other);
  void RemoveAll();

  // A missing item (a table added after the contents were stored) reads as not shown: false and
  // kind 0, and 6 for counts and limits, the small default a table starts with, so turning it on
  // later never shows an unbounded list.
  bool IsItemShown(std::string_view guid, std::string_view item) const;
  bool IsItemVisible(std::string_view guid, std::string_view item) const;
  int32_t GetItemKind(std::string_view guid, std::string_view item) const;
  int32_t GetItemCount(std::string_view guid, std::string_view item) const;
  int32_t GetItemCount2(std::string_view guid, std::string_view item) const;
  int32_t GetItemRowLimit(std::string_view guid, std::string_view item) const;
  int32_t GetItemRowLimit2(std::string_view guid, std::string_view item) const;
  uint64_t GetItemColumns(std::string_view guid, std::string_view item) const;
  uint64_t GetItemSortableColumns(std::string_view guid, std::string_view item) const;
  uint64_t GetItemHideData(std::string_view guid, std::string_view item) const;
  uint64_t GetItemSortData(std::string_view guid, std::string_view item) const;
  uint64_t GetHiddenColumns(std::string_view guid, std::string_view item) const;
  uint64_t GetSortColumns(std::string_view guid, std::string_view item) const;

  // Setters do nothing for a missing item.
  void SetItemShown(std::string_view guid, std::string_view item, bool show);
  void SetItemCount(std::string_view guid, std::string_view item, int32_t count);
  void SetItemCount2(std::string_view guid, std::string_view item, int32_t count);
  void SetHideData(std::string_view guid, std::string_view item, uint64_t mask);
  void SetSortData(std::string_view guid, std::string_view item, uint64_t mask);

  // Replaces the set from a section: defaults first, then the stored choices; entries under
  // older item names and "Custom_" names are understood, unknown names ignored. Never fails.
  void Read(const CIniFile& ini, std::string_view section);
  // full: every item with its choices (Main.cfg, profiles). Otherwise the snapshot form: only
  // shown items with their hidden columns, sorted, so equal choices give equal text.
  void Write(CIniFile& ini, std::string_view section, bool full) const;

  const std::map<std::string, ReportItem, std::less<>>& Items() const { return m_items; }
  const ReportItem* FindItem(std::string_view key) const;

 private:
  ReportItem* Find(std::string_view guid, std::string_view item);
  const ReportItem* Find(std::string_view guid, std::string_view item) const;

  const IReportTableDefaults* m_tables;
  std::function<ReportRowLimits()> m_limits;
  // Ordered by key, so the written section is the same for equal sets.
  std::map<std::string, ReportItem, std::less<>> m_items;
};

// Completes a profile's report contents as an analysis uses them: without custom contents the
// defaults are copied; with them, items of removed tables go, new tables get their defaults and
// the user's choices stay.
void CompleteReportContents(CReportContents& contents, bool custom,
                            const CReportContents& defaults);

// Dashboard list: which tables the dynamic report's dashboard shows, in order. Stored in
// Main.cfg's [DynamicReportDashboard] and in profiles.
struct DashboardItemList {
  bool enabled = true;
  std::vector<std::string> items;

  // enabled from "Enabled"; the items from "ItemCount" and "Item<n>" (blank ones skipped), or
  // the defaults of tables (none when null) when no list was stored yet.
  void Read(const CIniFile& ini, std::string_view section, const IReportTableDefaults* tables);
  void Write(CIniFile& ini, std::string_view section) const;
};

}  // namespace qvx
