// Week start: the profile's first day of the week when its custom settings choose one, else the
// program option.
#include <gtest/gtest.h>

#include <cstdint>

#include "../../common/TempDir.h"
#include "foundation/options/Options.h"
#include "profile/settings/WeekStart.h"

namespace qvx {
namespace {

struct WeekStartCase {
  bool custom;
  int32_t iFirstDayOfWeek;  // 0 the program option decides, 1 Sunday, 2+ Monday
  bool optionMonday;
  bool expected;
};

const WeekStartCase kWeekStartCases[] = {
    {false, 0, false, false}, {false, 0, true, true},   // no custom settings: the option
    {false, 2, false, false}, {false, 1, true, true},   // the profile value is ignored
    {true, 0, false, false},  {true, 0, true, true},    // custom, value 0: the option
    {true, -1, true, true},                             // below 0 counts as unset
    {true, 1, true, false},   {true, 1, false, false},  // Sunday wins over the option
    {true, 2, false, true},   {true, 3, false, true},   // 2 and above mean Monday
};

TEST(WeekStart, ProfileValueWinsOnlyWithCustomSettingsAndAChoice) {
  for (const WeekStartCase& c : kWeekStartCases) {
    AnalysisSettings settings;
    settings.iFirstDayOfWeek = c.iFirstDayOfWeek;
    AnalysisOptionValues values;
    values.FirstDayOfWeek = c.optionMonday;
    EXPECT_EQ(IsWeekStartingMonday(c.custom, settings, values), c.expected)
        << "custom " << c.custom << ", iFirstDayOfWeek " << c.iFirstDayOfWeek << ", option "
        << c.optionMonday;
  }
}

class WeekStartOptions : public test::TempDirTest {};

TEST_F(WeekStartOptions, ProgramOptionsGiveTheSameAnswer) {
  COptions options(m_temp.Str() + "prog/");
  for (const WeekStartCase& c : kWeekStartCases) {
    AnalysisSettings settings;
    settings.iFirstDayOfWeek = c.iFirstDayOfWeek;
    options.FirstDayOfWeek = c.optionMonday;
    EXPECT_EQ(IsWeekStartingMonday(c.custom, settings, options), c.expected)
        << "custom " << c.custom << ", iFirstDayOfWeek " << c.iFirstDayOfWeek << ", option "
        << c.optionMonday;
  }
}

}  // namespace
}  // namespace qvx
