#include <gtest/gtest.h>

#include "loginput/LogPathList.h"

namespace qvx {
namespace {

TEST(LogPathList, ExclusionEntries) {
  struct Case {
    const char* list;
    const char* path;
    bool excluded;
  };
  const Case cases[] = {
      // '#' covers its own folder only; '#@' its subfolders too.
      {"@/logs/*.log;#/logs/old*.log", "/logs/old1.log", true},
      {"@/logs/*.log;#/logs/old*.log", "/logs/sub/old1.log", false},
      {"@/logs/*.log;#@/logs/old*.log", "/logs/old1.log", true},
      {"@/logs/*.log;#@/logs/old*.log", "/logs/sub/old1.log", true},
      {"#@/logs/old*.log", "/other/old1.log", false},
      {"#@/logs/old*.log", "/logs/new1.log", false},
      // Names and folders compare without regard to ASCII case.
      {"#/LOGS/A.LOG", "/logs/a.log", true},
      {"#/logs/a.log", "/logs/ab.log", false},
      // Blanks around the entry and after '#' and '@' do not count.
      {" /logs/*.log ;  # @ /logs/old?.log ", "/logs/sub/old1.log", true},
      // Entries without '#' never exclude, also when they match.
      {"/logs/*.log;@/logs/*.log", "/logs/a.log", false},
      // Remote folder listings: names without a folder match entries without one.
      {"*.log;#old*.log", "old1.log", true},
      {"*.log;#old*.log", "/old1.log", false},
      {"/w3/*.log;#/w3/ex2401*.log", "/w3/ex240101.log", true},
      {"", "/logs/a.log", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchLogFileName(c.list, c.path), c.excluded) << c.list << " | " << c.path;
  }
}

TEST(LogPathList, ExpansionTrimsDropsEmptyEntriesAndKeepsPrefixes) {
  auto expand = [](std::string_view entry) {
    std::string text(entry);
    if (auto at = text.find("%DD%"); at != std::string::npos) text.replace(at, 4, "17");
    if (text == "%Nothing%") return std::string();
    return text;
  };
  EXPECT_EQ(ExpandLogPathList("a.log; ;b.log", expand), "a.log;b.log");
  EXPECT_EQ(ExpandLogPathList(" @/logs/ex%DD%.log ;#/logs/old%DD%.log;%Nothing%;;", expand),
            "@/logs/ex17.log;#/logs/old17.log");
  EXPECT_EQ(ExpandLogPathList("  ;  ", expand), "");
}

}  // namespace
}  // namespace qvx
