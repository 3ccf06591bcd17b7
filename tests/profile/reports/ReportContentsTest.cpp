/*
 * Checks how report contents are built from default items, read from and written to an ini
 * section, and merged with older choices. FakeTables supplies five fixed items, and the fixture
 * holds a CReportContents built on them, which tests fill through Read or SetDefaults before
 * asking for results. The masks given to AddItem therefore decide the numbers expected further
 * down, so changing one means recomputing those. DashboardItemList takes its defaults from the
 * same fake and is checked at the end.
 */
#include <gtest/gtest.h>

#include "foundation/files/IniFile.h"
#include "profile/reports/ReportContents.h"

namespace qvx {
namespace {

// Stored names reach these groups in several ways: the group's own key, an older name such as
// "Access_Pages_Table" or "General_Summary_Summary", or a "Custom_" prefix before the key.
constexpr char kPages[] = "C27F4A14-1588-48A2-A8C5-402D714BDB63";
constexpr char kSummary[] = "3FC81B09-E98F-4DCD-84EB-ACFA39AFC8C5";
constexpr char kCustom[] = "11111111-2222-3333-4444-555555555555";

// A stand-in for the table engine's definitions.
class FakeTables : public IReportTableDefaults {
 public:
  // After group and name come the kind, the mask of the item's columns, the mask of the sortable
  // ones, the default sort column and whether it is shown. The pages table has columns 0x1A = 0x10
  // | 0x8 | 0x2 and sorts by 0x2, while the charts have no columns.
  void AddDefaultContentsItems(CReportContents& c) const override {
    c.AddItem(kPages, "Table", 0, 0x1A, 0x1A, 0x2, true);
    c.AddItem(kPages, "Chart", 9, 0, 0, 0, true);
    c.AddItem(kPages, "Daily Chart", 10, 0, 0, 0, false);
    c.AddItem(kSummary, "Table", 5, 0x1FFFFC00000, 0, 0, true);
    c.AddItem(kCustom, "Table", 11, 0x18, 0x18, 0x8, false);
  }
  std::vector<std::string> GetDefaultDashboardItems() const override { return {kSummary, kPages}; }
};

class ReportContentsTest : public ::testing::Test {
 protected:
  // Each call starts again from the defaults, so a choice made by an earlier Read does not leak
  // into the next one. Tests that read twice rely on this.
  void Read(const std::string& text) {
    CIniFile ini;
    ini.ParseText(text);
    m_contents.Read(ini, "ReportContents");
  }
  // Declared before m_contents, which is given its address, so that the tables outlive it.
  FakeTables m_tables;
  CReportContents m_contents{&m_tables};
};

TEST_F(ReportContentsTest, EmptySectionKeepsEveryDefault) {
  Read("[ReportContents]\nCount=0\n");
  EXPECT_TRUE(m_contents.IsItemShown(kPages, "Table"));
  EXPECT_FALSE(m_contents.IsItemShown(kPages, "Daily Chart"));
  EXPECT_EQ(m_contents.GetItemKind(kPages, "Daily Chart"), 10);
  EXPECT_EQ(m_contents.Items().size(), 5u);
}

TEST_F(ReportContentsTest, OwnKeyWinsOverLegacyNameInEitherOrder) {
  // In both rounds the own key says 1 and the older name says 0; only their order changes. The
  // last Read shows that the older name does count when it stands alone.
  for (bool legacyFirst : {true, false}) {
    const std::string legacy = "Access_Pages_Table";
    const std::string own = std::string(kPages) + "_Table";
    const std::string first = legacyFirst ? legacy : own;
    const std::string second = legacyFirst ? own : legacy;
    Read("[ReportContents]\nCount=2\nName0=" + first + "\nShow0=" + (legacyFirst ? "0" : "1") +
         "\nName1=" + second + "\nShow1=" + (legacyFirst ? "1" : "0") + "\n");
    EXPECT_TRUE(m_contents.IsItemShown(kPages, "Table")) << legacyFirst;
  }
  Read("[ReportContents]\nCount=1\nName0=Access_Pages_Table\nShow0=0\n");
  EXPECT_FALSE(m_contents.IsItemShown(kPages, "Table"));
}

TEST_F(ReportContentsTest, ShowFallsBackToValueThenToTheNameKind) {
  // Name0 has no Show, so its Value of 0 hides it. Name1 has neither and is shown, although the
  // default is hidden. Name3 also proves that blanks around a name are dropped and that a nonzero
  // Value shows the item.
  Read(
      "[ReportContents]\nCount=4\nName0=Access_Pages_Chart\nValue0=0\n"
      "Name1=Access_Pages_DailyChart\n"
      "Name2=Custom_" +
      std::string(kPages) +
      "_Table\n"
      "Name3=  Custom_" +
      std::string(kCustom) + "_Table  \nValue3=5\n");
  EXPECT_FALSE(m_contents.IsItemShown(kPages, "Chart"));
  EXPECT_TRUE(m_contents.IsItemShown(kPages, "Daily Chart"));
  EXPECT_FALSE(m_contents.IsItemShown(kPages, "Table"));  // "Custom_" without keys is hidden
  EXPECT_TRUE(m_contents.IsItemShown(kCustom, "Table"));
}

TEST_F(ReportContentsTest, OlderSummaryColumnBitsAreMovedOnlyUnderTheOwnKey) {
  Read("[ReportContents]\nCount=1\nName0=" + std::string(kSummary) + "_Table\nHideData0=2\n");
  EXPECT_EQ(m_contents.GetHiddenColumns(kSummary, "Table"), 0x1FC00000u);  // bits 22-28
  // Under the older name the mask 2 is taken as it stands. Bit 1 is not one of the summary's
  // columns (bits 22 to 40), so nothing ends up hidden.
  Read("[ReportContents]\nCount=1\nName0=General_Summary_Summary\nHideData0=2\n");
  EXPECT_EQ(m_contents.GetHiddenColumns(kSummary, "Table"), 0u);
  EXPECT_EQ(UpgradeLegacyHideData(std::string(kSummary) + "_Table", 0x1E), 0x1FFFFC00000u);
  // The spread of a bit depends on the key: here bit 1 becomes bits 22, 25, 26 and 41, whereas for
  // the summary it becomes 22 to 28. Bit 0 is still set in the result.
  EXPECT_EQ(UpgradeLegacyHideData("1BD5CBF3-4C59-4D74-B7B6-1012CCFF0975_Table", 0x2 | 0x1),
            (1ull << 22) | (1ull << 25) | (1ull << 26) | (1ull << 41) | 1u);
}

TEST_F(ReportContentsTest, SortChoiceOutsideSortableColumnsIsNotSet) {
  // 256 is 0x100, which is not in the sortable mask 0x1A, so the stored choice is dropped and the
  // default 0x2 applies.
  Read("[ReportContents]\nCount=1\nName0=" + std::string(kPages) + "_Table\nSortData0=256\n");
  EXPECT_EQ(m_contents.GetItemSortData(kPages, "Table"), kMaskNotSet);
  EXPECT_EQ(m_contents.GetSortColumns(kPages, "Table"), 0x2u);
  m_contents.SetSortData(kPages, "Table", 0x8);
  EXPECT_EQ(m_contents.GetSortColumns(kPages, "Table"), 0x8u);
  // A rejected choice does not leave the previous 0x8 in force; the sort goes back to the default.
  m_contents.SetSortData(kPages, "Table", 0x4);
  EXPECT_EQ(m_contents.GetSortColumns(kPages, "Table"), 0x2u);
}

TEST_F(ReportContentsTest, RowLimitsFollowTheKind) {
  // The limits all differ from each other and from the fallback of 6, so a result shows which
  // field it came from.
  ReportRowLimits limits{.MaxReportItems = 51,
                         .MaxDailyItems = 52,
                         .MaxPieSectorsCount = 7,
                         .MaxHorizBarCount = 11,
                         .MaxLinesCount = 8};
  // A count above zero wins over the limit of the kind, as 20 does for kind 5. Both -1 and 0 mean
  // no choice: kind 9 with 0 still gives MaxHorizBarCount. Kind 99 is unknown and gets 6 for both
  // lists.
  struct Case {
    int32_t kind, count, count2, limit, limit2;
  } cases[] = {
      {0, -1, -1, 51, 6}, {1, -1, -1, 51, 6}, {2, -1, -1, 52, 6},   {4, -1, -1, 51, 51},
      {5, -1, -1, 6, 6},  {5, 20, -1, 20, 6}, {8, -1, -1, 7, 6},    {9, 0, -1, 11, 6},
      {10, -1, -1, 8, 6}, {11, -1, 3, 51, 3}, {12, -1, -1, 52, 51}, {13, -1, -1, 51, 52},
      {99, -1, -1, 6, 6},
  };
  for (const Case& c : cases) {
    ReportItem item;
    item.kind = c.kind;
    item.Count = c.count;
    item.Count2 = c.count2;
    EXPECT_EQ(GetReportItemRowLimit(item, limits), c.limit) << c.kind;
    EXPECT_EQ(GetReportItemRowLimit2(item, limits), c.limit2) << c.kind;
  }
  CReportContents contents(&m_tables, [&limits] { return limits; });
  contents.SetDefaults();
  EXPECT_EQ(contents.GetItemRowLimit(kPages, "Chart"), 11);
  EXPECT_EQ(contents.GetItemRowLimit("missing", "Table"), 6);
  EXPECT_EQ(contents.GetItemCount("missing", "Table"), 6);
}

TEST_F(ReportContentsTest, VisibilityNeedsAShownColumn) {
  m_contents.SetDefaults();
  // 0x1A hides all three columns. The item stays chosen, so IsItemShown holds, but there is
  // nothing left to display.
  m_contents.SetHideData(kPages, "Table", 0x1A);
  EXPECT_TRUE(m_contents.IsItemShown(kPages, "Table"));
  EXPECT_FALSE(m_contents.IsItemVisible(kPages, "Table"));
  m_contents.SetHideData(kPages, "Table", 0xFF);  // stored within the item's columns
  EXPECT_EQ(m_contents.GetItemHideData(kPages, "Table"), 0x1Au);
  EXPECT_TRUE(m_contents.IsItemVisible(kPages, "Chart"));  // no columns at all
  EXPECT_FALSE(m_contents.IsItemVisible("missing", "Table"));
}

TEST_F(ReportContentsTest, FullFormRoundTrips) {
  m_contents.SetDefaults();
  m_contents.SetItemShown(kCustom, "Table", true);
  m_contents.SetItemCount(kCustom, "Table", 25);
  m_contents.SetItemCount2(kCustom, "Table", 4);
  m_contents.SetHideData(kPages, "Table", 0x10);
  m_contents.SetSortData(kPages, "Table", 0x8);
  CIniFile ini;
  // The true asks for the full form, which keeps counts and sort choices. Comparing the text of a
  // second write covers every stored value at once, not just the two checked below.
  m_contents.Write(ini, "ReportContents", true);
  CReportContents back(&m_tables);
  back.Read(ini, "ReportContents");
  CIniFile again;
  back.Write(again, "ReportContents", true);
  EXPECT_EQ(again.GetText(), ini.GetText());
  EXPECT_EQ(back.GetItemCount2(kCustom, "Table"), 4);
  EXPECT_EQ(back.GetHiddenColumns(kPages, "Table"), 0x10u);
}

TEST_F(ReportContentsTest, SnapshotListsShownItemsSortedAndIgnoresOtherChoices) {
  m_contents.SetDefaults();
  CReportContents other(&m_tables);
  other.SetDefaults();
  other.SetItemCount(kPages, "Table", 9);
  other.SetSortData(kPages, "Table", 0x8);
  // The key of kCustom would sort first, so Item0 being the summary proves that the hidden item is
  // left out.
  other.SetHideData(kCustom, "Table", 0x8);  // not shown, so not listed
  CIniFile a, b;
  m_contents.Write(a, "S", false);
  other.Write(b, "S", false);
  EXPECT_EQ(a.GetText(), b.GetText());
  // The -1 stands for a hide mask that was never set. Entries are ordered by key, so the pages
  // chart precedes the pages table, which is Item2, the last one.
  EXPECT_EQ(a.GetValue("S", "Item0", ""), std::string(kSummary) + "_Table_HideData-1");
  EXPECT_EQ(a.GetValue("S", "Item1", ""), std::string(kPages) + "_Chart_HideData-1");
  EXPECT_EQ(a.FindValue(a.FindSection("S"), "Item3"), -1);
  EXPECT_EQ(a.FindValue(a.FindSection("S"), "Count"), -1);
}

TEST_F(ReportContentsTest, MergeTakesUserChoicesButKeepsDefinitionMasks) {
  CReportContents old(&m_tables);
  old.SetDefaults();
  old.SetItemShown(kPages, "Daily Chart", true);
  old.SetHideData(kPages, "Table", 0x18);
  old.SetSortData(kPages, "Table", 0x10);
  old.AddItem("gone", "Table", 0, 0, 0, 0, true);

  CReportContents fresh(&m_tables);
  fresh.SetDefaults();
  fresh.RemoveAll();
  fresh.AddItem(kPages, "Table", 0, 0x0A, 0x02, 0x2, true);  // the table lost two columns
  fresh.AddItem(kPages, "Daily Chart", 10, 0, 0, 0, false);
  fresh.Merge(old);
  EXPECT_TRUE(fresh.IsItemShown(kPages, "Daily Chart"));
  // The old mask is cut to the new columns: 0x18 & 0x0A = 0x08.
  EXPECT_EQ(fresh.GetItemHideData(kPages, "Table"), 0x08u);
  EXPECT_EQ(fresh.GetItemSortData(kPages, "Table"), kMaskNotSet);  // 0x10 no longer sortable
  EXPECT_EQ(fresh.GetItemColumns(kPages, "Table"), 0x0Au);
  EXPECT_EQ(fresh.FindItem("gone_Table"), nullptr);
}

TEST_F(ReportContentsTest, HugeStoredCountIsIgnored) {
  // The whole list is passed over, including the valid Name0, so the table keeps its default of
  // shown.
  Read("[ReportContents]\nCount=2000000000\nName0=Access_Pages_Table\nShow0=0\n");
  EXPECT_TRUE(m_contents.IsItemShown(kPages, "Table"));
}

TEST(ReportItemKey, BlanksAreRemoved) {
  // This is why "Daily Chart" is found under stored names that end in "DailyChart".
  EXPECT_EQ(MakeReportItemKey("A B", "Daily Chart"), "AB_DailyChart");
}

TEST(DashboardItemList, MissingCountTakesDefaultsAndStoredListsAreKept) {
  FakeTables tables;
  // A missing ItemCount brings the defaults, while a count of 0 is a list the user emptied. Items
  // are trimmed and blank ones dropped, so three stored entries can give two.
  struct Case {
    const char* text;
    std::vector<std::string> expected;
    bool enabled;
  } cases[] = {
      {"[D]\nEnabled=0\n", {kSummary, kPages}, false},
      {"[D]\nItemCount=0\n", {}, true},
      {"[D]\nItemCount=3\nItem0= a \nItem1=  \nItem2=c\n", {"a", "c"}, true},
      {"[D]\nItemCount=-5\nItem0=a\n", {}, true},
  };
  for (const Case& c : cases) {
    CIniFile ini;
    ini.ParseText(c.text);
    DashboardItemList list;
    list.Read(ini, "D", &tables);
    EXPECT_EQ(list.items, c.expected) << c.text;
    EXPECT_EQ(list.enabled, c.enabled) << c.text;
    // An empty list must be written with its count, or reading it back would bring the defaults.
    CIniFile out;
    list.Write(out, "D");
    DashboardItemList back;
    back.Read(out, "D", &tables);
    EXPECT_EQ(back.items, c.expected);
  }
}

}  // namespace
}  // namespace qvx
