// The cached writer: the category, section and item tree, the layout taken from the table
// definitions, emission in report order, direct mode and the size of the collected output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "report/text/CachedLines.h"
#include "report/text/CachedReportBuilder.h"
#include "tables/CustomReportTable.h"

namespace qvx {
namespace {

// Renders each back-end call as one collected line and records the emitted tree.
class CRecordingCachedBuilder : public CCachedReportBuilder {
 public:
  std::vector<std::string> out;

  void WriteTableBegin(const std::string& category, const std::string& section,
                       const std::string& title, const std::string& tableGuid,
                       const std::string& itemKind) override {
    RegisterItem(category, section, MakeItemKey(tableGuid, itemKind));
    AppendLine("table " + TranslateAndEncode(title));
  }
  void WriteRow(int32_t rowKind, std::span<const std::string> cells, std::span<const std::string>,
                bool) override {
    std::string line = "row";
    for (const std::string& c : cells) line += " " + c;
    AppendLine(line);
    if (rowKind != kRowTitle) MarkItemUsed();  // a heading alone leaves the table unused
  }
  void EndTable() override { AppendLine("end"); }
  void WriteCategoryBegin(CachedCategory* category) override {
    out.push_back("category " + TranslateAndEncode(category->key));
  }
  void WriteCategoryEnd(CachedCategory*) override { out.push_back("/category"); }
  void WriteSectionBegin(CachedSection* section) override {
    out.push_back("section " + TranslateAndEncode(section->key));
  }
  void WriteSectionEnd(CachedSection*) override { out.push_back("/section"); }
  void WriteItem(CachedCategory*, std::string_view line) override {
    out.push_back("  " + std::string(line));
  }

  // A table as a processor writes it: heading, data rows, end.
  void Table(const std::string& category, const std::string& section, const std::string& guid,
             int rows) {
    BeginTable(category, section, "T " + guid, guid, kItemTable, 1, {});
    const std::vector<std::string> heading = {"h"};
    AddRow(kRowTitle, heading, {}, false);
    for (int i = 0; i < rows; ++i) {
      const std::vector<std::string> cells = {guid + std::to_string(i)};
      AddRow(kRowAlternating, cells, {}, false);
    }
    EndTable();
  }
};

CCustomReportTable Definition(const std::string& id, const std::string& category,
                              const std::string& title, bool translate = true) {
  CCustomReportTable table;
  table.Id = id;
  table.Category = category;
  table.Title = title;
  table.Translate = translate;
  return table;
}

class CachedReportBuilderTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    // Top Pages and Entry Pages share the Pages category; Most Pages has the section of Top
    // Pages; the Never table is not shown by the report contents; the per-file table is
    // never pre-registered.
    m_tables = {Definition("A1", "Pages", "Top Pages"),  Definition("A2", "Pages", "Entry Pages"),
                Definition("A3", "Pages", "Most Pages"), Definition("B1", "Visitors", "Countries"),
                Definition("C1", "Hidden", "Never"),     Definition("D1", "", "Downloads")};
    m_tables[2].Section = "Top Pages";
    m_tables[5].iTableType = kTablePerTrackedFile;
    for (const char* id : {"A1", "A2", "A3", "B1", "D1"}) {
      m_profile->reportContents.AddItem(id, kItemTable, 0, 0, 0, 0, true);
    }
  }
  void SetUp(CRecordingCachedBuilder& b) {
    b.SetProfile(m_profile.get());
    b.SetTableDefinitions(&m_tables);
  }

  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  TableDefinitionList m_tables;
};

// Tables arrive in any order and come out in the order of the definitions: categories and
// sections as pre-registered, tables within a section in arrival order, unregistered
// categories after the others, and nothing of a category no table was written into.
TEST_F(CachedReportBuilderTest, TablesComeOutInReportOrder) {
  CRecordingCachedBuilder b;
  SetUp(b);
  b.BeginReport("");
  b.Table("Tracked Files\x05", "\x06/file.zip", "D1", 1);
  b.Table("Visitors\x05", "Countries\x05", "B1", 1);
  b.Table("Pages\x05", "Entry Pages\x05", "A2", 1);
  b.Table("Pages\x05", "Top Pages\x05", "A3", 1);
  b.Table("Pages\x05", "Top Pages\x05", "A1", 2);
  b.FinishReport();
  const std::vector<std::string> expected = {"category Pages",
                                             "section Top Pages",
                                             "  table T A3",
                                             "  row h",
                                             "  row A30",
                                             "  end",
                                             "  table T A1",
                                             "  row h",
                                             "  row A10",
                                             "  row A11",
                                             "  end",
                                             "/section",
                                             "section Entry Pages",
                                             "  table T A2",
                                             "  row h",
                                             "  row A20",
                                             "  end",
                                             "/section",
                                             "/category",
                                             "category Visitors",
                                             "section Countries",
                                             "  table T B1",
                                             "  row h",
                                             "  row B10",
                                             "  end",
                                             "/section",
                                             "/category",
                                             "category Tracked Files",
                                             "section /file.zip",
                                             "  table T D1",
                                             "  row h",
                                             "  row D10",
                                             "  end",
                                             "/section",
                                             "/category"};
  EXPECT_EQ(b.out, expected);
  // Emission empties the lines; the tree stays for the writer's own use until it is deleted.
  EXPECT_EQ(b.GetCategories().size(), 3u);  // the unshown table registered nothing
  EXPECT_TRUE(b.GetCategories()[0]->sections[0]->items.back()->lines.IsEmpty());
  // The pre-registered items come first in their section and stay empty.
  EXPECT_EQ(b.FindItem("A1_Table")->section->items.front()->key, "A1_Table");
  EXPECT_TRUE(b.FindItem("A1_Table")->lines.IsEmpty());
}

TEST_F(CachedReportBuilderTest, CategoriesMatchByIdentifierAndCustomSectionsFollowBuiltIn) {
  CRecordingCachedBuilder b;
  b.RegisterItem("Top Pages\x05", "Built-in\x05", "k1");
  b.RegisterItem("Top pages",
                 "\x06"
                 "Custom",
                 "k2");
  b.RegisterItem("TOP PAGES", "Later", "k3");
  b.RegisterItem("top-pages",
                 "\x06"
                 "Custom",
                 "k4");
  b.RegisterItem("", "", "k5");  // empty names are a category and section of their own
  b.RegisterItem("Top\nPages", "Two\nLines", "k6");
  ASSERT_EQ(b.GetCategories().size(), 2u);
  const CachedCategory& pages = *b.GetCategories()[0];
  EXPECT_EQ(pages.key, "Top Pages\x05");
  std::vector<std::string> sections;
  for (const auto& s : pages.sections) {
    sections.push_back(s->key + ":" + std::to_string(s->items.size()));
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"Built-in\x05:1", "Later:1", "Two\rLines:1",
                                                "\x06"
                                                "Custom:2"}));
  EXPECT_EQ(b.GetCurrentItem()->key, "k6");
  EXPECT_EQ(b.GetCategories()[1]->sections[0]->items[0]->key, "k5");
}

TEST_F(CachedReportBuilderTest, DirectModeWritesInArrivalOrderWithHeadingOnlyTables) {
  for (const bool direct : {false, true}) {
    CRecordingCachedBuilder b;
    SetUp(b);
    b.SetDirectMode(direct);
    b.BeginReport("");
    b.Table("Visitors\x05", "Countries\x05", "B1", 0);  // heading only
    b.Table("Pages\x05", "Top Pages\x05", "A1", 1);
    b.FinishReport();
    if (direct) {
      EXPECT_EQ(b.out,
                (std::vector<std::string>{
                    "category Visitors", "section Countries", "  table T B1", "  row h", "  end",
                    "/section", "/category", "category Pages", "section Top Pages", "  table T A1",
                    "  row h", "  row A10", "  end", "/section", "/category"}));
    } else {
      EXPECT_EQ(b.out, (std::vector<std::string>{"category Pages", "section Top Pages",
                                                 "  table T A1", "  row h", "  row A10", "  end",
                                                 "/section", "/category"}));
    }
  }
}

TEST_F(CachedReportBuilderTest, KeysSizesAndCallsWithoutAnItem) {
  CRecordingCachedBuilder b;
  EXPECT_EQ(b.MakeItemKey("ABC", kItemDailyChart), "ABC_DailyChart");
  EXPECT_EQ(b.MakeItemKey(" 9C 75 ", kItemTable), "9C75_Table");
  EXPECT_EQ(b.FindItem("ABC_DailyChart"), nullptr);
  // Without an item nothing is collected or counted.
  b.AppendLine("lost");
  b.MarkItemUsed();
  b.FinishReport();
  EXPECT_EQ(b.GetTotalSize(), 0u);
  EXPECT_TRUE(b.out.empty());

  b.RegisterItem("c", "s", "k");
  b.AppendLine(std::string(CCachedReportBuilder::kLargeOutputBytes - 1, 'x'));
  b.AppendLine("y");
  EXPECT_EQ(b.GetTotalSize(), 4194304u);
  EXPECT_FALSE(b.IsOutputLarge());
  b.AppendLine("z");
  EXPECT_TRUE(b.IsOutputLarge());
}

// The line store keeps every line whole, whatever its length or bytes, and frees as it drains.
TEST(CachedLines, LinesOfEveryLengthComeBackInOrder) {
  std::vector<std::string> lines = {"",
                                    "a",
                                    std::string(127, 'b'),
                                    std::string(128, 'c'),
                                    std::string("z\0z", 3),
                                    std::string(16384, 'd'),
                                    std::string(70000, 'e')};
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i));
  CCachedLines store;
  for (const std::string& line : lines) store.Append(line);
  EXPECT_EQ(store.GetCount(), lines.size());
  std::vector<std::string> back;
  store.Drain([&](std::string_view line) { back.emplace_back(line); });
  EXPECT_EQ(back, lines);
  EXPECT_TRUE(store.IsEmpty());
  EXPECT_EQ(store.GetCapacity(), 0u);
  store.Append("again");
  back.clear();
  store.Drain([&](std::string_view line) { back.emplace_back(line); });
  EXPECT_EQ(back, std::vector<std::string>{"again"});
}

}  // namespace
}  // namespace qvx
