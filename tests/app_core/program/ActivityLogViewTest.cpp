// The log viewer's rows: newest first, the cell texts, lines that are no records skipped, long
// texts cut at 1,000 characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../common/TempDir.h"
#include "../../common/ZoneGuard.h"
#include "app/core/program/ActivityLogView.h"

namespace qvx {
namespace {

TEST(ActivityLogView, NewestFirstWithTheCellTexts) {
  const test::ZoneGuard zone("UTC");
  test::TempDir temp;
  const std::string longText(1500, 'x');
  std::string wide;
  for (int i = 0; i < 1200; ++i) wide += "\xc3\xa4";  // a-umlaut, two bytes each
  temp.WriteFile("Schedule.log",
                 "01/02/2024 10:11:12 | Error | Quorvex | x\r\n"
                 "not a record\n"
                 "01/02/2024 10:11:13 |  | Quorvex | an empty kind reads as Info\n"
                 "01/02/2024 10:11:14 | Info |  | no source\n"
                 "01/03/2024 08:00:00 | Info | Scheduler | " +
                     longText + "\n" + "01/03/2024 09:00:00 | Info | " + wide + " | y\n");
  CActivityLogFile file(temp.Str() + "Schedule.log");
  CActivityLogRows rows(false, "dd.mm.yyyy");
  rows.Load(file);
  ASSERT_EQ(rows.Count(), 4u);
  EXPECT_EQ(rows.CellText(3, 0), "Error");
  EXPECT_EQ(rows.CellText(3, 1), "02.01.2024 10:11:12");
  EXPECT_EQ(rows.CellText(3, 2), "Quorvex");
  EXPECT_EQ(rows.CellText(3, 3), "x");
  EXPECT_EQ(rows.CellText(2, 0), "Information");
  EXPECT_EQ(rows.CellText(2, 3), "an empty kind reads as Info");
  EXPECT_EQ(rows.CellText(1, 1), "03.01.2024 08:00:00");
  EXPECT_EQ(rows.CellText(1, 3), std::string(1000, 'x'));
  // Cut after 1,000 characters, never inside one.
  EXPECT_EQ(rows.CellText(0, 2).size(), 2000u);
  EXPECT_EQ(rows.CellText(0, 3), "y");

  // Cleared (the file deleted): no rows.
  std::filesystem::remove(temp.Str() + "Schedule.log");
  rows.Load(file);
  EXPECT_EQ(rows.Count(), 0u);
}

}  // namespace
}  // namespace qvx
