// The Time Range page: its list, the specified range read as calendar fields whatever the
// machine's zone, the count ranges and a stored type the list does not offer.
#include <gtest/gtest.h>

#include "../common/ZoneGuard.h"
#include "ProfilePageFixture.h"
#include "settingsui/model/TimeRangePage.h"

namespace qvx {
namespace {

using Page = CTimeRangeProfilePage;
using test::MessageOf;

class TimeRangePageTest : public test::ProfilePageFixture {
 protected:
  // A loaded page with the entry of type chosen.
  std::unique_ptr<Page> PageWith(int32_t type) {
    auto page = std::make_unique<Page>(m_host);
    page->Load();
    const auto& types = page->EntryTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (types[i] == type) page->ChooseEntry(Page::kIdType, static_cast<int>(i));
    }
    return page;
  }
};

TEST_F(TimeRangePageTest, ListOffersEveryTypeButTheAliasAndType10) {
  Page page(m_host);
  const ControlState& list = *page.Find(Page::kIdType);
  ASSERT_EQ(list.entries.size(), 18u);
  EXPECT_EQ(list.entries[0], "All activity");
  EXPECT_EQ(list.entries[1], "Specified time range");
  EXPECT_EQ(list.entries[2], "Today");
  EXPECT_EQ(page.EntryTypes(),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 7, 5, 6, 15, 8, 9, 16, 11, 12, 17, 13, 14, 18}));
}

TEST_F(TimeRangePageTest, CountedTypesShowTheirUnitAndRange) {
  struct Case {
    int32_t type;
    const char* unit;
    const char* count;
    const char* message;
  };
  const Case cases[] = {
      {16, "full months", "101", "Enter an integer between 1 and 100."},
      {16, "full months", "100", ""},
      {18, "full years", "11", "Enter an integer between 1 and 10."},
      {18, "full years", "1", ""},
      {4, "hours", "1000", ""},
      {4, "hours", "1001", "Enter an integer between 1 and 1000."},
      {7, "full days", "0", "Enter an integer between 1 and 1000."},
      {7, "full days", "", "Enter an integer."},
  };
  for (const Case& c : cases) {
    auto page = PageWith(c.type);
    EXPECT_EQ(page->Find(Page::kIdUnit)->text, c.unit);
    EXPECT_TRUE(page->Find(Page::kIdCount)->shown);
    EXPECT_FALSE(page->Find(Page::kIdStartDate)->shown);
    page->TypeText(Page::kIdCount, c.count);
    const auto refusal = page->Save(false);
    EXPECT_EQ(MessageOf(refusal), c.message) << c.type << " " << c.count;
    if (refusal) {
      EXPECT_EQ(refusal->focusId, Page::kIdCount);
    }
  }
  // "Last <n> full days" with 7.
  auto page = PageWith(7);
  page->TypeText(Page::kIdCount, "7");
  ASSERT_FALSE(page->Save(false));
  EXPECT_EQ(page->Type, 7);
  EXPECT_EQ(page->PeriodCount, 7);
}

TEST_F(TimeRangePageTest, StoredCountsAndTypes) {
  // A counted type stored with 0 periods shows 0 and is refused, also when going back.
  Page counted(m_host);
  counted.Type = 16;
  counted.PeriodCount = 0;
  counted.Load();
  EXPECT_EQ(counted.Find(Page::kIdCount)->text, "0");
  EXPECT_EQ(MessageOf(counted.Save(true)), "Enter an integer between 1 and 100.");
  // A type without a count puts "2" in the hidden box and keeps the stored count.
  Page plain(m_host);
  plain.Type = 3;
  plain.PeriodCount = 40;
  plain.Load();
  EXPECT_EQ(plain.Find(Page::kIdCount)->text, "2");
  EXPECT_FALSE(plain.Find(Page::kIdCount)->shown);
  EXPECT_FALSE(plain.Save(false));
  EXPECT_EQ(plain.PeriodCount, 40);
  // A stored type the list does not offer selects nothing and is kept on save.
  for (int32_t stored : {19, 10, -7}) {
    Page odd(m_host);
    odd.Type = stored;
    odd.Load();
    EXPECT_EQ(odd.Find(Page::kIdType)->selection, -1);
    EXPECT_FALSE(odd.Save(false));
    EXPECT_EQ(odd.Type, stored);
  }
}

TEST_F(TimeRangePageTest, SpecifiedRangeIsCalendarSecondsAsIfUtc) {
  for (const char* zone : {"America/New_York", "Asia/Kolkata"}) {
    test::ZoneGuard guard(zone);
    auto page = PageWith(1);
    EXPECT_TRUE(page->Find(Page::kIdStartDate)->enabled);
    // 02:30 on 2024-03-10 does not exist in New York (the clocks jump from 02:00 to 03:00).
    page->TypeText(Page::kIdStartDate, "2024-03-10");
    page->TypeText(Page::kIdStartTime, "02:30:00");
    page->TypeText(Page::kIdEndDate, "2024-03-10");
    page->TypeText(Page::kIdEndTime, "02:30:00");
    ASSERT_FALSE(page->Save(false)) << zone;
    EXPECT_EQ(page->StartTime, 1710037800) << zone;
    EXPECT_EQ(page->EndTime, 1710037800) << zone;
    // Shown back the same way.
    page->Load();
    EXPECT_EQ(page->Find(Page::kIdStartDate)->text, "2024-03-10");
    EXPECT_EQ(page->Find(Page::kIdStartTime)->text, "02:30:00");
  }
}

TEST_F(TimeRangePageTest, SpecifiedRangeChecks) {
  struct Case {
    const char* startDate;
    const char* startTime;
    const char* endDate;
    const char* endTime;
    const char* message;
    int focus;
  };
  const Case cases[] = {
      {"2024-05-01", "10:00:00", "2024-05-01", "09:00:00",
       "Start time cannot be greater than end time", Page::kIdStartDate},
      {"2024-05-01", "10:00:00", "2024-05-01", "10:00:00", "", PageRefusal::kNoFocus},
      {"1969-12-31", "00:00:00", "2024-05-01", "10:00:00", "Please enter valid date",
       Page::kIdStartDate},
      {"2024-05-01", "00:00:00", "2038-01-20", "00:00:00", "Please enter valid date",
       Page::kIdEndDate},
      {"2038-01-19", "03:14:07", "2038-01-19", "03:14:07", "", PageRefusal::kNoFocus},
      {"2038-01-19", "03:14:08", "2038-01-19", "04:00:00", "Please enter valid date",
       Page::kIdStartDate},
      {"2023-02-29", "00:00:00", "2024-05-01", "00:00:00", "Please enter valid date",
       Page::kIdStartDate},
      {"1970-01-01", "00:00:00", "2024-02-29", "23:59:59", "", PageRefusal::kNoFocus},
  };
  for (const Case& c : cases) {
    auto page = PageWith(1);
    page->TypeText(Page::kIdStartDate, c.startDate);
    page->TypeText(Page::kIdStartTime, c.startTime);
    page->TypeText(Page::kIdEndDate, c.endDate);
    page->TypeText(Page::kIdEndTime, c.endTime);
    const auto refusal = page->Save(false);
    EXPECT_EQ(MessageOf(refusal), c.message) << c.startDate << " " << c.endDate;
    EXPECT_EQ(refusal ? refusal->focusId : PageRefusal::kNoFocus, c.focus) << c.startDate;
  }
  // Another type keeps the stored range and resets the time pickers.
  Page page(m_host);
  page.Type = 1;
  page.StartTime = 100;
  page.EndTime = 200;
  page.Load();
  page.ChooseEntry(Page::kIdType, 0);
  EXPECT_FALSE(page.Find(Page::kIdStartDate)->enabled);
  ASSERT_FALSE(page.Save(false));
  EXPECT_EQ(page.Type, 0);
  EXPECT_EQ(page.StartTime, 100);
  page.Load();
  EXPECT_EQ(page.Find(Page::kIdStartTime)->text, "00:00:00");
  EXPECT_EQ(page.Find(Page::kIdEndTime)->text, "23:59:59");
}

}  // namespace
}  // namespace qvx
