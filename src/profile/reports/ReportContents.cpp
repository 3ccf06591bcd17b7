/*
 * Keeps a keyed set of report items with their shown state, row counts and column masks, and moves
 * it to and from ini sections. The set of items comes from the tables' defaults: Read, Merge and
 * the setters change only items already there, so SetDefaults has to run before stored choices are
 * applied. Getters answer for an unknown item with a fixed fallback instead of failing. Row limits
 * are fetched through a callback at each query, so an item without a count of its own follows the
 * current options. A separate dashboard list stores plain item ids in the same numbered style.
 */
#include "profile/reports/ReportContents.h"

#include <algorithm>
#include <array>
#include <set>

#include "foundation/files/IniFile.h"
#include "foundation/options/Options.h"
#include "foundation/text/TextUtils.h"

namespace qvx {
namespace {

// The name is compared exactly, including case. The key has the form that MakeReportItemKey
// builds, so it can be looked up among the items without further change.
struct LegacyName {
  const char* name;
  const char* key;
};

// Item names of the older file layout and the items they stand for.
constexpr std::array<LegacyName, 85> kLegacyNames = {{
    {"General_Summary_Summary", "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5_Table"},
    {"Activity_Daily_Visitors", "240D67E1-69B1-42D2-AF9B-BF70A03BD3C9_Chart"},
    {"Activity_Daily_Hits", "B5FA68F9-50BE-43DF-A06B-0F33F5D0AF37_Chart"},
    {"Activity_Daily_Bandwidth", "3DF5565C-49FC-464A-AD66-7AEA555C848B_Chart"},
    {"Activity_Daily_Activity", "E56F893F-0E10-4F15-917B-0F43BA7D860D_Table"},
    {"Activity_Hourly_Chart", "A27244F7-8100-4968-BB57-695B7B42AD2E_Chart"},
    {"Activity_Hourly_Table", "A27244F7-8100-4968-BB57-695B7B42AD2E_Table"},
    {"Activity_WeekDay_Chart", "DD3043F9-14F6-4FED-AAC2-DBA69BE9D1BC_Chart"},
    {"Activity_WeekDay_Table", "DD3043F9-14F6-4FED-AAC2-DBA69BE9D1BC_Table"},
    {"Activity_Monthly_Chart", "AE8BE254-FCFB-401A-AD49-75B1A3B98E8C_Chart"},
    {"Activity_Monthly_Table", "AE8BE254-FCFB-401A-AD49-75B1A3B98E8C_Table"},
    {"Access_Pages_DailyChart", "C27F4A14-1588-48A2-A8C5-402D714BDB63_DailyChart"},
    {"Access_Pages_Chart", "C27F4A14-1588-48A2-A8C5-402D714BDB63_Chart"},
    {"Access_Pages_Table", "C27F4A14-1588-48A2-A8C5-402D714BDB63_Table"},
    {"Access_Files_DailyChart", "021015C6-02BB-47A3-B2BC-AC02356F5DF4_DailyChart"},
    {"Access_Files_Chart", "021015C6-02BB-47A3-B2BC-AC02356F5DF4_Chart"},
    {"Access_Files_Table", "021015C6-02BB-47A3-B2BC-AC02356F5DF4_Table"},
    {"Access_Images_DailyChart", "2E4FAB66-B185-4ACE-B812-E802A57AA516_DailyChart"},
    {"Access_Images_Chart", "2E4FAB66-B185-4ACE-B812-E802A57AA516_Chart"},
    {"Access_Images_Table", "2E4FAB66-B185-4ACE-B812-E802A57AA516_Table"},
    {"Access_Directories_DailyChart", "B4286BC6-90F8-4021-B68C-E6D2B9640497_DailyChart"},
    {"Access_Directories_Chart", "B4286BC6-90F8-4021-B68C-E6D2B9640497_Chart"},
    {"Access_Directories_Table", "B4286BC6-90F8-4021-B68C-E6D2B9640497_Table"},
    {"Access_EntryPages_DailyChart", "4A21C6E7-EEDE-4489-9CE6-3A877DCCD18A_DailyChart"},
    {"Access_EntryPages_Chart", "4A21C6E7-EEDE-4489-9CE6-3A877DCCD18A_Chart"},
    {"Access_EntryPages_Table", "4A21C6E7-EEDE-4489-9CE6-3A877DCCD18A_Table"},
    {"Access_ExitPages_DailyChart", "B334BEB5-E718-41A1-BCA9-76156822A86F_DailyChart"},
    {"Access_ExitPages_Chart", "B334BEB5-E718-41A1-BCA9-76156822A86F_Chart"},
    {"Access_ExitPages_Table", "B334BEB5-E718-41A1-BCA9-76156822A86F_Table"},
    {"Access_Paths_Paths", "E9DF4E58-92AE-40A3-9BD2-AB2BE036C078_Table"},
    {"Access_FileTypes_DailyChart", "D47E92C5-2020-47D7-9A5C-F584F12C63C7_DailyChart"},
    {"Access_FileTypes_Chart", "D47E92C5-2020-47D7-9A5C-F584F12C63C7_Chart"},
    {"Access_FileTypes_Table", "D47E92C5-2020-47D7-9A5C-F584F12C63C7_Table"},
    {"Visitors_Hosts_Hosts", "9C75DA2B-E31E-4E20-B2C8-14F1D11EF36C_Table"},
    {"Visitors_TLD_DailyChart", "FBC65F7C-5745-4E53-9A76-02D8A598E0DD_DailyChart"},
    {"Visitors_TLD_Chart", "FBC65F7C-5745-4E53-9A76-02D8A598E0DD_Chart"},
    {"Visitors_TLD_Table", "FBC65F7C-5745-4E53-9A76-02D8A598E0DD_Table"},
    {"Visitors_Countries_DailyChart", "E53169DB-B34B-4E8C-94FC-D4CE60FA544F_DailyChart"},
    {"Visitors_Countries_Chart", "E53169DB-B34B-4E8C-94FC-D4CE60FA544F_Chart"},
    {"Visitors_Countries_Table", "E53169DB-B34B-4E8C-94FC-D4CE60FA544F_Table"},
    {"Visitors_States_Chart", "C6181A1F-2BC7-44F6-A3BB-35071B5ACA67_Chart"},
    {"Visitors_States_Table", "C6181A1F-2BC7-44F6-A3BB-35071B5ACA67_Table"},
    {"Visitors_Cities_Table", "6B55DA64-CBF5-4E8F-A631-A3A123480667_Table"},
    {"Visitors_Organizations_Table", "9C275160-DAE8-4962-A481-61C9B031322B_Table"},
    {"Visitors_AuthUsers_DailyChart", "CD28E8FD-0789-48FF-A24E-5AA3AD3F3525_DailyChart"},
    {"Visitors_AuthUsers_Chart", "CD28E8FD-0789-48FF-A24E-5AA3AD3F3525_Chart"},
    {"Visitors_AuthUsers_Table", "CD28E8FD-0789-48FF-A24E-5AA3AD3F3525_Table"},
    {"Referrers_Sites_DailyChart", "5B6ADD0C-44FB-4F39-BD50-050E000534A9_DailyChart"},
    {"Referrers_Sites_Chart", "5B6ADD0C-44FB-4F39-BD50-050E000534A9_Chart"},
    {"Referrers_Sites_Table", "5B6ADD0C-44FB-4F39-BD50-050E000534A9_Table"},
    {"Referrers_URLs_DailyChart", "F2AC7D09-AE53-4356-BF15-C372531B054D_DailyChart"},
    {"Referrers_URLs_Chart", "F2AC7D09-AE53-4356-BF15-C372531B054D_Chart"},
    {"Referrers_URLs_Table", "F2AC7D09-AE53-4356-BF15-C372531B054D_Table"},
    {"Referrers_SearchEngines_DailyChart", "D4BA0DF5-B75A-4819-B6EA-F3160029E0DC_DailyChart"},
    {"Referrers_SearchEngines_Chart", "D4BA0DF5-B75A-4819-B6EA-F3160029E0DC_Chart"},
    {"Referrers_SearchEngines_Table", "D4BA0DF5-B75A-4819-B6EA-F3160029E0DC_Table"},
    {"Referrers_EnginesandPhrases_Table", "4A31E281-598D-44BA-B45E-E749F9F6947A_Table"},
    {"Referrers_SearchPhrases_DailyChart", "445A1E6B-9225-4A94-8387-EBC44042A0B2_DailyChart"},
    {"Referrers_SearchPhrases_Chart", "445A1E6B-9225-4A94-8387-EBC44042A0B2_Chart"},
    {"Referrers_SearchPhrases_Table", "445A1E6B-9225-4A94-8387-EBC44042A0B2_Table"},
    {"Referrers_SearchKeywords_DailyChart", "D875C694-987F-4C7C-A1EC-D47D12F18A78_DailyChart"},
    {"Referrers_SearchKeywords_Chart", "D875C694-987F-4C7C-A1EC-D47D12F18A78_Chart"},
    {"Referrers_SearchKeywords_Table", "D875C694-987F-4C7C-A1EC-D47D12F18A78_Table"},
    {"Browsers_Browsers_DailyChart", "C4EFD9CA-055B-453A-AB53-6B06ED95CEE0_DailyChart"},
    {"Browsers_Browsers_Chart", "C4EFD9CA-055B-453A-AB53-6B06ED95CEE0_Chart"},
    {"Browsers_Browsers_Table", "C4EFD9CA-055B-453A-AB53-6B06ED95CEE0_Table"},
    {"Browsers_OS_DailyChart", "B0360E2C-0DCA-46C6-A3FC-3FEFA80C369B_DailyChart"},
    {"Browsers_OS_Chart", "B0360E2C-0DCA-46C6-A3FC-3FEFA80C369B_Chart"},
    {"Browsers_OS_Table", "B0360E2C-0DCA-46C6-A3FC-3FEFA80C369B_Table"},
    {"Browsers_Spiders_DailyChart", "77FF1239-91C0-486A-B1F5-EA87341AAA24_DailyChart"},
    {"Browsers_Spiders_Chart", "77FF1239-91C0-486A-B1F5-EA87341AAA24_Chart"},
    {"Browsers_Spiders_Table", "77FF1239-91C0-486A-B1F5-EA87341AAA24_Table"},
    {"Errors_Types_DailyChart", "07D47BB8-BE17-424E-895E-55DE345EC2EF_DailyChart"},
    {"Errors_Types_Chart", "07D47BB8-BE17-424E-895E-55DE345EC2EF_Chart"},
    {"Errors_Types_Table", "07D47BB8-BE17-424E-895E-55DE345EC2EF_Table"},
    {"Errors_404_Table", "3970E5E7-C7C0-4D85-9FB5-28F0AC4D8E92_Table"},
    {"Errors_Other_Table", "ADA48442-1161-4348-B05D-74BA5B2F1490_Table"},
    {"Tracked_Summary_DailyChart", "0667ED4C-6E87-4029-B554-94601886B68C_DailyChart"},
    {"Tracked_Summary_Chart", "0667ED4C-6E87-4029-B554-94601886B68C_Chart"},
    {"Tracked_Summary_Table", "0667ED4C-6E87-4029-B554-94601886B68C_Table"},
    {"Tracked_File_General", "1BD5CBF3-4C59-4D74-B7B6-1012CCFF0975_Table"},
    {"Tracked_File_ActivityChart", "61A04F1D-587F-42E0-A549-F7342F2C89EA_Chart"},
    {"Tracked_File_ActivityTable", "61A04F1D-587F-42E0-A549-F7342F2C89EA_Table"},
    {"Tracked_File_Referrers", "6648E2DD-902E-4D8A-B9D1-E6A43CED133D_Table"},
    {"Tracked_File_VisitorReferrers", "A89D8C67-8E03-4E64-820A-ABAA81F6DBAE_Table"},
}};

// Scans the table from the start and returns a string literal, which stays valid for the whole
// run, or nullptr for an unknown name. A key found here need not exist among the current items, so
// the caller still has to look it up.
const char* FindLegacyKey(std::string_view name) {
  for (const LegacyName& l : kLegacyNames) {
    if (name == l.name) return l.key;
  }
  return nullptr;
}

// Builds the numbered ini names, counting from 0: "Name" and 3 give "Name3". The second count uses
// the prefix "Count2_" because "Count2" with 3 would give "Count23", the same name as "Count" with
// 23.
std::string Indexed(std::string_view prefix, size_t i) {
  return std::string(prefix) + std::to_string(i);
}

// Drops the space character only; tabs and other white space stay.
std::string RemoveBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

// What follows this prefix in a stored name is taken as the item key as it stands, without a
// search in the older names.
constexpr std::string_view kCustomPrefix = "Custom_";
// The answer of the count and row limit getters when the item does not exist. It equals the
// fallback that the row limit functions use for other kinds.
constexpr int32_t kMissingItemCount = 6;
// Stored list counts beyond this are damage and read as 0 (so a broken file cannot stall us).
constexpr int32_t kMaxListCount = 10000;

}  // namespace

// Every lookup by table and item goes through here, as does AddItem, so blanks in either part
// never matter: "Daily Chart" and "DailyChart" lead to the same item. Code that passes a ready key
// to FindItem must have removed the blanks itself.
std::string MakeReportItemKey(std::string_view tableGuid, std::string_view itemName) {
  return RemoveBlanks(tableGuid) + "_" + RemoveBlanks(itemName);
}

// A positive count of the item wins over the options. Zero and negative counts, such as the -1
// that Read sets for a missing value, fall through to the limit for the item's kind.
int32_t GetReportItemRowLimit(const ReportItem& item, const ReportRowLimits& limits) {
  if (item.Count > 0) return item.Count;
  switch (item.kind) {
    case 0:
    case 1:
    case 4:
    case 11:
    case 13:
      return limits.MaxReportItems;
    case 2:
    case 12:
      return limits.MaxDailyItems;
    case 8:
      return limits.MaxPieSectorsCount;
    case 9:
      return limits.MaxHorizBarCount;
    case 10:
      return limits.MaxLinesCount;
    default:
      return 6;
  }
}

// Only kinds 4, 11, 12 and 13 use a second limit; for others Count2 is ignored. Kinds 12 and 13
// mirror each other: 12 takes the daily limit first and the item limit second, 13 the other way
// round.
int32_t GetReportItemRowLimit2(const ReportItem& item, const ReportRowLimits& limits) {
  switch (item.kind) {
    case 4:
    case 11:
    case 12:
      return item.Count2 > 0 ? item.Count2 : limits.MaxReportItems;
    case 13:
      return item.Count2 > 0 ? item.Count2 : limits.MaxDailyItems;
    default:
      return 6;
  }
}

// The returned function holds a reference to the options and reads them at each call, so later
// changes take effect at once. The options must therefore outlive every copy of the function.
std::function<ReportRowLimits()> RowLimitsOf(const COptions& options) {
  return [&options] {
    return ReportRowLimits{options.MaxReportItems, options.MaxDailyItems,
                           options.MaxPieSectorsCount, options.MaxHorizBarCount,
                           options.MaxLinesCount};
  };
}

// Replaces single old column bits of two particular tables by the groups of bits that took their
// place, so that hiding one old column hides all its successors. Masks of other items come back
// unchanged, and so does a mask without the old bits.
uint64_t UpgradeLegacyHideData(std::string_view name, uint64_t mask) {
  struct Move {
    uint64_t oldBit;
    uint64_t newBits;
  };
  // Moves run one after another on the same mask. They cannot feed each other, because the old
  // bits are 1 to 4 and the new ones start at 22.
  auto apply = [&mask](std::initializer_list<Move> moves) {
    for (const Move& m : moves) {
      if ((mask & m.oldBit) != 0) mask = (mask & ~m.oldBit) | m.newBits;
    }
  };
  // Both ends are included: bits(22, 28) sets seven bits, 0x1FC00000. The shifted 1 has to be 64
  // bits wide because the groups reach up to bit 40.
  auto bits = [](int first, int last) {
    uint64_t v = 0;
    for (int b = first; b <= last; ++b) v |= uint64_t{1} << b;
    return v;
  };
  constexpr uint64_t b1 = 1u << 1, b2 = 1u << 2, b3 = 1u << 3, b4 = 1u << 4;
  if (name == "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5_Table") {
    // For example, mask 6 has bits 1 and 2 set; they become bits 22 to 28 and 29 to 31, which
    // gives 0xFFC00000.
    apply({{b1, bits(22, 28)}, {b2, bits(29, 31)}, {b3, bits(32, 34)}, {b4, bits(35, 40)}});
  } else if (name == "1BD5CBF3-4C59-4D74-B7B6-1012CCFF0975_Table") {
    const uint64_t one = 1;
    apply({{b1, (one << 22) | (one << 25) | (one << 26) | (one << 41)},
           {b3, (one << 32) | (one << 33)},
           {b4, (one << 35) | (one << 38)}});
  }
  return mask;
}

// The tables are kept as a plain pointer and used again by each SetDefaults, so they must live as
// long as this object. They may be null, which makes the default list empty.
CReportContents::CReportContents(const IReportTableDefaults* tables,
                                 std::function<ReportRowLimits()> limits)
    : m_tables(tables), m_limits(std::move(limits)) {}

ReportRowLimits CReportContents::GetRowLimits() const {
  return m_limits ? m_limits() : ReportRowLimits{};
}

// Takes a finished key and does no blank removal. The pointer leads into the container and must
// not be used after the items are cleared or assigned.
const ReportItem* CReportContents::FindItem(std::string_view key) const {
  auto it = m_items.find(key);
  return it == m_items.end() ? nullptr : &it->second;
}

ReportItem* CReportContents::Find(std::string_view guid, std::string_view item) {
  auto it = m_items.find(MakeReportItemKey(guid, item));
  return it == m_items.end() ? nullptr : &it->second;
}

const ReportItem* CReportContents::Find(std::string_view guid, std::string_view item) const {
  return FindItem(MakeReportItemKey(guid, item));
}

// If the key is already present the first item stays untouched, so adding a duplicate neither
// replaces it nor resets its settings. Default sort bits outside the sortable columns are dropped
// here, which lets GetSortColumns return the default unchecked.
void CReportContents::AddItem(std::string_view tableGuid, std::string_view itemName, int32_t kind,
                              uint64_t allColumns, uint64_t sortableColumns, uint64_t defaultSort,
                              bool show) {
  ReportItem item;
  item.Show = show;
  item.kind = kind;
  item.allColumns = allColumns;
  item.sortableColumns = sortableColumns;
  item.defaultSort = defaultSort & sortableColumns;
  m_items.try_emplace(MakeReportItemKey(tableGuid, itemName), item);
}

void CReportContents::SetDefaults() {
  // The clearing is needed because AddItem does not overwrite: without it, changed items would
  // keep their old settings.
  RemoveAll();
  if (m_tables != nullptr) m_tables->AddDefaultContentsItems(*this);
}

// Copies the items only. This object keeps its own tables and limits callback, so later defaults
// and row limits still come from its own sources.
void CReportContents::Assign(const CReportContents& other) {
  if (this != &other) m_items = other.m_items;
}

// Takes over the user's choices for items present on both sides. Items found only in the other
// list are skipped, and kind, available columns and default sort stay those of this list.
void CReportContents::Merge(const CReportContents& other) {
  for (const auto& [key, src] : other.m_items) {
    auto it = m_items.find(key);
    if (it == m_items.end()) continue;
    ReportItem& dst = it->second;
    dst.Show = src.Show;
    dst.Count = src.Count;
    dst.Count2 = src.Count2;
    // The unset marker must be passed on as it is; masking it would turn "no choice made" into a
    // real choice that hides every column.
    dst.HideData = src.HideData == kMaskNotSet ? kMaskNotSet : (src.HideData & dst.allColumns);
    // One shared bit is enough to keep the whole sort mask. With sortable columns 4, a source mask
    // of 5 is kept as 5, while 3 shares no bit and becomes unset.
    dst.SortData = (src.SortData != kMaskNotSet && (src.SortData & dst.sortableColumns) != 0)
                       ? src.SortData
                       : kMaskNotSet;
  }
}

void CReportContents::RemoveAll() { m_items.clear(); }

bool CReportContents::IsItemShown(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i != nullptr && i->Show;
}

// A shown item still counts as invisible when all its columns are hidden: with columns 6, hide
// mask 6 gives false and 2 gives true. Items without columns have nothing to hide, so for them the
// shown flag alone decides.
bool CReportContents::IsItemVisible(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  if (i == nullptr || !i->Show) return false;
  return i->allColumns == 0 || i->HideData != i->allColumns;
}

int32_t CReportContents::GetItemKind(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? 0 : i->kind;
}

// Returns the stored value, which can be -1 or 0 when no count is set. GetItemRowLimit gives the
// number after the options are applied.
int32_t CReportContents::GetItemCount(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? kMissingItemCount : i->Count;
}

int32_t CReportContents::GetItemCount2(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? kMissingItemCount : i->Count2;
}

int32_t CReportContents::GetItemRowLimit(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? kMissingItemCount : GetReportItemRowLimit(*i, GetRowLimits());
}

int32_t CReportContents::GetItemRowLimit2(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? kMissingItemCount : GetReportItemRowLimit2(*i, GetRowLimits());
}

uint64_t CReportContents::GetItemColumns(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? 0 : i->allColumns;
}

uint64_t CReportContents::GetItemSortableColumns(std::string_view guid,
                                                 std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? 0 : i->sortableColumns;
}

// Returns the raw mask, including the unset marker, so the result should not be tested bit by bit.
// GetHiddenColumns resolves the marker to 0.
uint64_t CReportContents::GetItemHideData(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? 0 : i->HideData;
}

uint64_t CReportContents::GetItemSortData(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  return i == nullptr ? 0 : i->SortData;
}

uint64_t CReportContents::GetHiddenColumns(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  if (i == nullptr || i->HideData == kMaskNotSet) return 0;
  return i->HideData & i->allColumns;
}

// A stored choice counts only if it touches a sortable column; otherwise the item's default sort
// applies. This repeats the test made on storing.
uint64_t CReportContents::GetSortColumns(std::string_view guid, std::string_view item) const {
  const ReportItem* i = Find(guid, item);
  if (i == nullptr) return 0;
  if (i->SortData != kMaskNotSet && (i->SortData & i->sortableColumns) != 0) return i->SortData;
  return i->defaultSort;
}

// Like the other setters, this does nothing for an unknown item and never creates one.
void CReportContents::SetItemShown(std::string_view guid, std::string_view item, bool show) {
  if (ReportItem* i = Find(guid, item)) i->Show = show;
}

void CReportContents::SetItemCount(std::string_view guid, std::string_view item, int32_t count) {
  if (ReportItem* i = Find(guid, item)) i->Count = count;
}

void CReportContents::SetItemCount2(std::string_view guid, std::string_view item, int32_t count) {
  if (ReportItem* i = Find(guid, item)) i->Count2 = count;
}

// A mask of 0 is a real choice that hides nothing, and differs from the unset marker. Bits of
// columns the item does not have are dropped.
void CReportContents::SetHideData(std::string_view guid, std::string_view item, uint64_t mask) {
  if (ReportItem* i = Find(guid, item)) {
    i->HideData = mask == kMaskNotSet ? kMaskNotSet : (mask & i->allColumns);
  }
}

// A mask without any sortable column, 0 included, is stored as unset, so the item returns to its
// default sort.
void CReportContents::SetSortData(std::string_view guid, std::string_view item, uint64_t mask) {
  if (ReportItem* i = Find(guid, item)) {
    i->SortData = (mask != kMaskNotSet && (mask & i->sortableColumns) != 0) ? mask : kMaskNotSet;
  }
}

// Starts from the defaults and lays the stored entries over them. Items without an entry keep
// their default settings, and a missing or rejected Count leaves the plain defaults.
void CReportContents::Read(const CIniFile& ini, std::string_view section) {
  SetDefaults();
  int32_t count = ini.GetValueI(section, "Count", 0);
  if (count < 0 || count > kMaxListCount) count = 0;
  // Holds the keys already filled by an entry under their own name. Only entries found by a
  // converted name are checked against it, so among several entries of equal rank the last one
  // wins.
  std::set<std::string, std::less<>> matchedDirectly;
  for (int32_t n = 0; n < count; ++n) {
    const size_t i = static_cast<size_t>(n);
    const std::string name = TrimCopy(ini.GetValue(section, Indexed("Name", i), ""));
    const bool isCustom = name.starts_with(kCustomPrefix);
    std::string key = name;
    // The stored name is tried as a key first, before any prefix is removed or an older name is
    // looked up.
    bool direct = m_items.contains(name);
    if (!direct) {
      if (isCustom) {
        key = name.substr(kCustomPrefix.size());
      } else if (const char* legacy = FindLegacyKey(name)) {
        key = legacy;
      } else {
        continue;
      }
      // An entry under the item's own key wins over older names, wherever it stands.
      if (matchedDirectly.contains(key)) continue;
    }
    auto it = m_items.find(key);
    // A converted key may name an item that the current tables do not offer; its entry is ignored.
    if (it == m_items.end()) continue;
    ReportItem& item = it->second;

    int32_t show = ini.GetValueI(section, Indexed("Show", i), -1);
    // Without a Show value the flag is looked for under Value. If that is missing too, a custom
    // item is off and any other item is on.
    if (show == -1) show = ini.GetValueI(section, Indexed("Value", i), isCustom ? 0 : 1);
    item.Show = show != 0;
    // A missing count becomes -1, which the row limit functions treat as "use the options".
    item.Count = ini.GetValueI(section, Indexed("Count", i), -1);
    item.Count2 = ini.GetValueI(section, Indexed("Count2_", i), -1);
    uint64_t hide = static_cast<uint64_t>(ini.GetValueI64(section, Indexed("HideData", i), -1));
    // The upgrade has to come before the masking, which could otherwise remove the old bits before
    // they are converted. An unset mask skips both steps and stays unset.
    if (hide != kMaskNotSet) hide = UpgradeLegacyHideData(name, hide) & item.allColumns;
    item.HideData = hide;
    uint64_t sort = static_cast<uint64_t>(ini.GetValueI64(section, Indexed("SortData", i), -1));
    if (sort != kMaskNotSet && (sort & item.sortableColumns) == 0) sort = kMaskNotSet;
    item.SortData = sort;
    if (direct) matchedDirectly.insert(key);
  }
}

// The full form is the one Read loads. The short form lists only shown items as single texts and
// writes no Count or Name, so Read finds no entries in it.
void CReportContents::Write(CIniFile& ini, std::string_view section, bool full) const {
  if (full) {
    ini.SetValueI(section, "Count", static_cast<int32_t>(m_items.size()));
    size_t i = 0;
    for (const auto& [key, item] : m_items) {
      ini.SetValue(section, Indexed("Name", i), key);
      ini.SetValueI(section, Indexed("Show", i), item.Show ? 1 : 0);
      // Unset values are left out and read back as unset. Nothing here removes older values, so
      // the section should not hold leftovers from an earlier write.
      if (item.Count != -1) ini.SetValueI(section, Indexed("Count", i), item.Count);
      if (item.Count2 != -1) ini.SetValueI(section, Indexed("Count2_", i), item.Count2);
      if (item.HideData != kMaskNotSet) {
        ini.SetValueI64(section, Indexed("HideData", i), static_cast<int64_t>(item.HideData));
      }
      if (item.SortData != kMaskNotSet) {
        ini.SetValueI64(section, Indexed("SortData", i), static_cast<int64_t>(item.SortData));
      }
      ++i;
    }
    return;
  }
  std::vector<std::string> lines;
  for (const auto& [key, item] : m_items) {
    if (!item.Show) continue;
    // An item with hide mask 6 gives its key followed by "_HideData6".
    lines.push_back(key + "_HideData" + Int64ToText(static_cast<int64_t>(item.HideData)));
  }
  // Sorting comes before numbering, so the Item numbers follow the order of the texts and not that
  // of the container.
  SortStringArray(lines);
  for (size_t i = 0; i < lines.size(); ++i) ini.SetValue(section, Indexed("Item", i), lines[i]);
}

// A missing ItemCount means that nothing was ever stored and brings the default items. A stored 0
// is a list emptied on purpose and stays empty, as does a list whose count is out of range.
void DashboardItemList::Read(const CIniFile& ini, std::string_view section,
                             const IReportTableDefaults* tables) {
  enabled = ini.GetValueI(section, "Enabled", 1) > 0;
  items.clear();
  const int32_t count = ini.GetValueI(section, "ItemCount", -1);
  if (count == -1) {
    if (tables != nullptr) items = tables->GetDefaultDashboardItems();
    return;
  }
  if (count < 0 || count > kMaxListCount) return;
  for (int32_t n = 0; n < count; ++n) {
    std::string id = TrimCopy(ini.GetValue(section, Indexed("Item", static_cast<size_t>(n)), ""));
    // Blank entries are skipped, so the list can be shorter than ItemCount.
    if (!id.empty()) items.push_back(std::move(id));
  }
}

// ItemCount is written even when it is 0; without it the next Read would bring back the default
// items.
void DashboardItemList::Write(CIniFile& ini, std::string_view section) const {
  ini.SetValueI(section, "Enabled", enabled ? 1 : 0);
  ini.SetValueI(section, "ItemCount", static_cast<int32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) ini.SetValue(section, Indexed("Item", i), items[i]);
}

// Without custom settings the contents become a copy of the given defaults. With them, the list is
// rebuilt from its own tables and the earlier choices are merged in, so new items appear with
// their defaults and items the tables no longer offer disappear.
void CompleteReportContents(CReportContents& contents, bool custom,
                            const CReportContents& defaults) {
  if (!custom) {
    contents.Assign(defaults);
    return;
  }
  // The copy has to be made first, because SetDefaults clears the choices that Merge then needs.
  const CReportContents chosen = contents;
  contents.SetDefaults();
  contents.Merge(chosen);
}

}  // namespace qvx
