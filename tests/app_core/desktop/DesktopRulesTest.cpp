// The window's rules without a window: when the main program hands over to the window, the
// "Time Range" column, the stored placement, the update-check address and what a link may open.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/core/desktop/DesktopRules.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

// The window needs two things: no profile argument among the tokens, and a display value that is
// neither null nor empty; either of the two will do. A lone quote does not count as a profile
// argument, while a quoted name does even when it begins with a dash, as in the last row.
TEST(DesktopRules, WindowOpensOnlyWithoutProfileArgumentAndWithADisplay) {
  struct Case {
    std::vector<std::string> tokens;
    const char* display;
    const char* wayland;
    bool opens;
  };
  const Case cases[] = {
      {{}, ":0", nullptr, true},
      {{"-ShowAnalysisTime"}, nullptr, "wayland-0", true},
      {{"\""}, ":1", nullptr, true},
      {{}, nullptr, nullptr, false},
      {{}, "", "", false},
      {{"Shop"}, ":0", nullptr, false},
      {{"-s", "\"-odd name\""}, ":0", "wayland-0", false},
  };
  for (const Case& c : cases) {
    // The message reads the first token only when there is one, since indexing an empty vector is
    // undefined.
    EXPECT_EQ(ShouldStartDesktop(c.tokens, c.display, c.wayland), c.opens)
        << (c.tokens.empty() ? "" : c.tokens[0]);
  }
}

// The count matters only for the "Last N" types, where 1 takes the singular; "Today" ignores its
// count of 3. Types 10 and 99 give an empty text.
TEST(DesktopRules, TimeRangeTextOfEachType) {
  COptions options;
  options.SystemDateFormat = false;
  options.DateFormat = "mm/dd/yyyy";
  // The profile is built over these options, and the date format changed further down shows in its
  // text without building it again.
  CProfile profile(options, nullptr);
  struct Case {
    int32_t type;
    int32_t count;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "All activity"},
      {2, 3, "Today"},
      {3, 0, "Yesterday"},
      {4, 1, "Last 1 hour"},
      {4, 7, "Last 7 hours"},
      {7, 1, "Last 1 full day"},
      {7, 7, "Last 7 full days"},
      {5, 0, "This week"},
      {6, 0, "Last week"},
      {15, 1, "Last 1 full week"},
      {8, 0, "This month"},
      {9, 0, "Last month"},
      {16, 7, "Last 7 full months"},
      {11, 0, "This quarter"},
      {12, 0, "Last quarter"},
      {17, 1, "Last 1 full quarter"},
      {13, 0, "This year"},
      {14, 0, "Last year"},
      {18, 7, "Last 7 full years"},
      {10, 0, ""},
      {99, 0, ""},
  };
  for (const Case& c : cases) {
    profile.TimeRangeType = c.type;
    profile.PeriodCount = c.count;
    EXPECT_EQ(ProfileTimeRangeText(profile), c.text) << c.type << " " << c.count;
  }
  // Type 1 prints its two stored times. The end is exactly midnight UTC on 30 November, so the
  // expected day holds only if the seconds are not shifted to a zone west of UTC.
  profile.TimeRangeType = 1;
  profile.StartTime = 1700000000;  // 2023-11-14
  profile.EndTime = 1701302400;    // 2023-11-30
  EXPECT_EQ(ProfileTimeRangeText(profile), "11/14/2023 - 11/30/2023");
  options.DateFormat = "dd.mm.yyyy";
  EXPECT_EQ(ProfileTimeRangeText(profile), "14.11.2023 - 30.11.2023");
}

// The stored values are left, top, right, bottom and state, so 10, 20, 810, 620 gives a width of
// 810 - 10 = 800 and a height of 620 - 20 = 600. A missing edge or a zero width (10 to 10) falls
// back to the default placement. Only state 3 means maximised, and it counts even when the edges
// are unusable.
TEST(DesktopRules, PlacementNeedsAllFourEdges) {
  struct Case {
    StoredPlacement stored;
    bool useDefault;
    bool maximised;
  };
  const Case cases[] = {
      {{10, 20, 810, 620, 1}, false, false},
      {{10, 20, 810, 620, 3}, false, true},
      {{10, 20, 810, 620, 0}, false, false},
      {{10, 20, 810, 620, 2}, false, false},
      {{10, 20, 810, 620, std::nullopt}, false, false},
      {{10, 20, 810, std::nullopt, 1}, true, false},
      {{std::nullopt, 20, 810, 620, 3}, true, true},
      {{10, 20, 10, 620, 1}, true, false},
      {{}, true, false},
  };
  for (const Case& c : cases) {
    const PlacementDecision decision = DecidePlacement(c.stored);
    EXPECT_EQ(decision.useDefault, c.useDefault);
    EXPECT_EQ(decision.maximised, c.maximised);
    // Position and size are compared only when the stored edges are used; those rows all share the
    // same four edges, hence the constants.
    if (!decision.useDefault) {
      EXPECT_EQ(decision.x, 10);
      EXPECT_EQ(decision.y, 20);
      EXPECT_EQ(decision.width, 800);
      EXPECT_EQ(decision.height, 600);
    }
  }
  // The stored values are ones that DecidePlacement reads back with the same meaning.
  EXPECT_EQ(PlacementStateToStore(true), 3);
  EXPECT_EQ(PlacementStateToStore(false), 1);
}

// An empty base address gives an empty result. The version is lower-cased and written twice, the
// second time in parentheses.
TEST(DesktopRules, UpdateCheckAddress) {
  EXPECT_EQ(UpdateCheckAddress("", "1.2.0", ""), "");
  EXPECT_EQ(UpdateCheckAddress("https://updates.example/check", "1.2.0-RC", ""),
            "https://updates.example/check?quorvex=1.2.0-rc+(1.2.0-rc)");
  // Each section with a non-empty Version adds a name=version pair, lower-cased and with blanks as
  // plus signs; the other two sections add nothing.
  EXPECT_EQ(UpdateCheckAddress("https://u.example/c", "1.0",
                               "[Geo Pack]\nVersion=2.A\n[NoVersion]\nName=x\n[Empty]\nVersion=\n"),
            "https://u.example/c?quorvex=1.0+(1.0)&geo+pack=2.a");
}

// Blanks in the folder are escaped and a fragment after the topic is kept. An empty topic, or one
// that climbs out of the folder, becomes index.htm.
TEST(DesktopRules, HelpTopicAddressStaysInTheHelpFolder) {
  EXPECT_EQ(HelpTopicAddress("/opt/q b/Help/", "nodata.htm"), "file:///opt/q%20b/Help/nodata.htm");
  EXPECT_EQ(HelpTopicAddress("/h/", "options.htm#dns"), "file:///h/options.htm#dns");
  EXPECT_EQ(HelpTopicAddress("/h/", "../../etc/passwd"), "file:///h/index.htm");
  EXPECT_EQ(HelpTopicAddress("/h/", ""), "file:///h/index.htm");
}

// The scheme is matched without regard to letter case but must start the text, and something must
// follow it: a host for web addresses, so three slashes fail. A blank, tab or line break anywhere
// refuses the whole address.
TEST(DesktopRules, LinksOpenOnlyWebAndMailAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"http://example.com", true},
      {"HTTPS://example.com/a?b=c#d", true},
      {"mailto:support@example.com", true},
      {"MailTo:a@b?subject=Hello%20there", true},
      {"", false},
      {"http://", false},
      {"https:///etc/passwd", false},
      {"http:example.com", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"smb://server/share", false},
      {"example.com", false},
      {"-http://example.com", false},
      {" http://example.com", false},
      {"http://example.com/a b", false},
      {"http://example.com/\nX-Header", false},
      {"mailto:a@b\tc", false},
  };
  for (const auto& [address, opens] : cases) {
    EXPECT_EQ(IsOpenableLinkAddress(address), opens) << address;
  }
}

}  // namespace
}  // namespace qvx
