/*
 * Checks the table that turns lines of the form "pattern, markers, =, name" into rules and names
 * user-agent texts by them. Lines are parsed first; Lookup then scans the rules in their order,
 * remembers the answer for each text, null included, and hands out pointers to texts the table
 * owns until ClearCache. These tests set the table's options and its lock before the first lookup.
 * The version marker helpers and the key and value node are checked too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../common/TempDir.h"
#include "foundation/files/IniFile.h"
#include "foundation/rules/AgentTable.h"

namespace qvx {
namespace {

// Makes results comparable by content and null visible in a failure message; building a
// std::string from a null pointer would be undefined.
std::string Str(const char* result) { return result ? std::string(result) : std::string("<null>"); }

TEST(AgentTable, ParsesMarkersAndSplitPosition) {
  struct Case {
    const char* line;
    int32_t kind;
    const char* pattern;
    const char* name;
    bool stop;
    bool negate;
  };
  // The kind is 0 for a plain substring, 1 for a wildcard ($) and 2 for a regular expression (~);
  // # sets stop and ! sets negate, and markers may be combined as in "spider#!$". Patterns are
  // stored in lower case, while names keep theirs. The first '=' is not always the split: "a=b =
  // c" divides at the one between blanks, giving "a=b" and "c", yet "a= b=c" divides at its first.
  const Case cases[] = {
      {"msie=Internet Explorer", 0, "msie", "Internet Explorer", false, false},
      {"*bot*$=Robot", 1, "*bot*", "Robot", false, false},
      {"Mozilla/(\\d)~=Mozilla \\1", 2, "mozilla/(\\d)", "Mozilla \\1", false, false},
      {"mobile!=Desktop", 0, "mobile", "Desktop", false, true},
      {"spider#=Spider", 0, "spider", "Spider", true, false},
      {"spider#!$=Other", 1, "spider", "Other", true, true},
      {"a=b = c", 0, "a=b", "c", false, false},
      {"a= b=c", 0, "a", "b=c", false, false},
      {"  Windows NT 10.0   =   Windows 10  ", 0, "windows nt 10.0", "Windows 10", false, false},
      {"x=", 0, "x", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CAgentTable table;
    ASSERT_TRUE(table.ParseLine(c.line));
    ASSERT_EQ(table.GetRuleCount(), 1u);
    const COptionsAgentNode& rule = table.GetRule(0);
    EXPECT_EQ(rule.kind, c.kind);
    EXPECT_STREQ(rule.KeyText(), c.pattern);
    EXPECT_STREQ(rule.ValueText(), c.name);
    EXPECT_EQ(rule.stop, c.stop);
    EXPECT_EQ(rule.negate, c.negate);
  }
}

TEST(AgentTable, RejectsLinesThatAreNotRules) {
  // A rule needs an '=' and a pattern that is not empty once its markers are taken off, so
  // "~=Name" and "#!=Name" fail; an expression that does not compile is refused as well. A refused
  // line must leave the table unchanged.
  for (const char* line : {"=Name", "no equals sign here", "", "   ", "~=Name", "#!=Name",
                           "(unclosed~=Name", "[a-~=Name"}) {
    SCOPED_TRACE(line);
    CAgentTable table;
    EXPECT_FALSE(table.ParseLine(line));
    EXPECT_EQ(table.GetRuleCount(), 0u);
  }
}

TEST(AgentTable, LoadSkipsBadLinesAndKeepsTheRest) {
  test::TempDir dir;
  // Four of the six lines are no rules: one without '=', one starting with it, an empty one and an
  // expression with an unclosed group. Both CRLF and plain LF line ends occur.
  const auto path = dir.WriteFile("Rules.cfg",
                                  "This comment line has no equals sign\r\n"
                                  "=starts with equals\r\n"
                                  "\r\n"
                                  "(broken~=Broken\r\n"
                                  "firefox/(\\d+)~=Firefox%VersionSep%\\1\r\n"
                                  "windows nt 6.1=Windows 7\n");
  CAgentTable table;
  EXPECT_TRUE(table.Load(path.string()));
  EXPECT_EQ(table.GetRuleCount(), 2u);
  // The text fits both remaining rules, and the expression wins because it stands first in the
  // file. The version marker is left in the result for the caller to replace or cut.
  EXPECT_EQ(Str(table.Lookup("Mozilla/5.0 (Windows NT 6.1) Firefox/115.0")),
            "Firefox%VersionSep%115");

  CAgentTable missing;
  EXPECT_FALSE(missing.Load((dir.Path() / "nope.cfg").string()));
  EXPECT_EQ(missing.GetRuleCount(), 0u);
}

TEST(AgentTable, SubstringAndWildcardMatchIgnoreCase) {
  CAgentTable table;
  // The last line has no line end and must still count. The trailing asterisk in the second rule
  // covers whatever follows "(X11".
  ASSERT_TRUE(table.ParseText("Windows NT 6.1=Windows 7\r\nMOZILLA/5.0 (X11*$=Unix-like"));
  EXPECT_EQ(Str(table.Lookup("Mozilla/5.0 (Windows NT 6.1)")), "Windows 7");
  EXPECT_EQ(Str(table.Lookup("mozilla/5.0 (x11; Linux)")), "Unix-like");
  // A wildcard must cover the whole text.
  EXPECT_EQ(Str(table.Lookup("xx Mozilla/5.0 (X11")), "<null>");
}

TEST(AgentTable, NegatedRules) {
  CAgentTable table;
  // The rule applies to texts that lack "mobile", so a text containing it in any letter case gets
  // no name.
  ASSERT_TRUE(table.ParseLine("mobile!=Desktop"));
  EXPECT_EQ(Str(table.Lookup("Mozilla/5.0 (X11)")), "Desktop");
  EXPECT_EQ(Str(table.Lookup("Mozilla/5.0 Mobile Safari/537")), "<null>");

  // A negated expression that finds nothing yields its name unexpanded.
  CAgentTable rx;
  ASSERT_TRUE(rx.ParseLine("bot(\\d)!~=No bot \\1"));
  EXPECT_EQ(Str(rx.Lookup("plain browser")), "No bot \\1");
  EXPECT_EQ(Str(rx.Lookup("somebot1")), "<null>");
}

TEST(AgentTable, GroupReferencesInRegexNames) {
  struct Case {
    const char* rule;
    const char* text;
    const char* expected;
  };
  // A reference to group 0 inserts the whole match, and a doubled backslash gives a single one. A
  // backslash before another character stays, as in \x. A group that took no part, like 2, or does
  // not exist, like 7, adds nothing, so "IE\2\7 \1" on "MSIE 9" becomes "IE 9".
  const Case cases[] = {
      {"msie (\\d+)~=IE \\1", "Mozilla/4.0 (compatible; MSIE 8.0)", "IE 8"},
      {"msie (\\d+)~=IE \\0", "Mozilla/4.0 (compatible; MSIE 8.0)", "IE MSIE 8"},
      {"msie (\\d+)~=a\\\\b", "MSIE 8", "a\\b"},
      {"msie (\\d+)~=\\x\\1", "MSIE 8", "\\x8"},
      {"msie (\\d+)(z)?~=IE\\2\\7 \\1", "MSIE 9", "IE 9"},
      // The expression searches the original text, so group text keeps its case.
      {"(Chrome)/(\\d+)~=\\1 \\2", "Mozilla chrome/120.0", "chrome 120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    CAgentTable table;
    ASSERT_TRUE(table.ParseLine(c.rule));
    EXPECT_EQ(Str(table.Lookup(c.text)), c.expected);
  }
}

// Expressions are skipped when the text lacks the literal they start with; optional
// characters, alternatives and escapes must not make that skip wrong.
TEST(AgentTable, RegexLiteralShortcutKeepsMatches) {
  struct Case {
    const char* rule;
    const char* text;
    const char* expected;
  };
  // Each rule tries to mislead the choice of the literal. In "abc{0,1}d" the c may be absent, so
  // only "ab" can be demanded and "ABD" must match; in "foo|barbaz" the text need not hold "foo";
  // and words inside a lookahead such as (?!foo|bar) are not required text at all. "absent!" shows
  // the reverse: a missing literal makes a negated rule apply. "Trident/720" must fail because the
  // escaped dot stands for a real dot.
  const Case cases[] = {
      {"\\bSnapchat/?(\\d+)~=S\\1", "x snapchat12", "S12"},
      {"abc{0,1}d~=X", "ABD", "X"},
      {"abcd*e~=X", "abce", "X"},
      {"foo|barbaz~=X", "barbaz", "X"},
      {"^Mozilla/\\d\\.\\d$~=X", "Mozilla/5.0", "X"},
      {"\\bLinks \\(~=X", "links (text)", "X"},
      {"\\bTrident/7\\.0.*\\brv:(\\d+)~=IE \\1", "Trident/7.0; rv:11.0", "IE 11"},
      {"\\bTrident/7\\.0~=X", "Trident/720", "<null>"},
      {"absent!~=Negated", "present", "Negated"},
      {"(?<![^a-z])-google\\b~=X", "Feed-Google/1", "X"},
      {"^(?>.*?\\bAndroid)(?>.*?; wv\\)).*?Chrome/(\\d+)~=W \\1", "android 14; wv) x Chrome/120",
       "W 120"},
      {"(?<![\\w.-])([\\w.-]*(?:bot|crawler|robots?))(?:[/ ;]|$)~=\\1", "x Foo-ROBOT/1",
       "Foo-ROBOT"},
      {"x(ab|cd)?y~=X", "xy", "X"},
      {"x(ab|cd)*y~=X", "xy", "X"},
      {"(?:x|(ab|cd))y~=X", "xy", "X"},
      {"(ab|c[d])y~=X", "cdy", "X"},
      {"(?!foo|bar)baz~=X", "baz", "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    CAgentTable table;
    ASSERT_TRUE(table.ParseLine(c.rule));
    EXPECT_EQ(Str(table.Lookup(c.text)), c.expected);
  }
}

TEST(AgentTable, FirstMatchWinsAndEmptyNameBlocksFallback) {
  CAgentTable table;
  // With this flag a text that fits no rule is returned itself; a rule with an empty name still
  // ends the scan and gives null, which is how a rule keeps a text out of the results.
  table.keepUnmatched = true;
  ASSERT_TRUE(table.ParseText("edg/=Microsoft Edge\nchrome/=Google Chrome\nignored=\n"));
  // Both browser rules fit this text, so the order of the lines decides.
  EXPECT_EQ(Str(table.Lookup("Chrome/120 Edg/120")), "Microsoft Edge");
  EXPECT_EQ(Str(table.Lookup("Chrome/120")), "Google Chrome");
  EXPECT_EQ(Str(table.Lookup("something ignored")), "<null>");
  EXPECT_EQ(Str(table.Lookup("Unknown Agent")), "Unknown Agent");
}

TEST(AgentTable, CollectAllJoinsDistinctNamesAndStops) {
  CAgentTable table;
  table.collectAll = true;
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and B is one.
  ASSERT_TRUE(
      table.ParseText("msie=IE\nwindows=Windows\nwin=Windows\nsep=A\x01"
                      "B\n"
                      "halt#=Halt\nafter=After\nnever#=Never\n"));
  // The rules "windows" and "win" both apply here and give the same name, which is kept once.
  EXPECT_EQ(Str(table.Lookup("MSIE 8; Windows")), std::string("IE\x01Windows"));
  // The byte 1 separates joined names, so one inside a name is turned into byte 2 to keep the two
  // apart.
  EXPECT_EQ(Str(table.Lookup("sep")), std::string("A\x02"
                                                  "B"));
  // A stop rule that matches ends the scan; one that does not, does not.
  EXPECT_EQ(Str(table.Lookup("halt after")), "Halt");
  EXPECT_EQ(Str(table.Lookup("msie after")), std::string("IE\x01"
                                                         "After"));

  CAgentTable custom;
  custom.collectAll = true;
  // The separator between joined names can be changed; with 2 the names X and Y are joined by byte
  // 2 instead of 1.
  custom.separator = 2;
  ASSERT_TRUE(custom.ParseText("a=X\r\nb=Y\r\n"));
  EXPECT_EQ(Str(custom.Lookup("ab")), std::string("X\x02Y"));
}

TEST(AgentTable, CachedResultsAreStableIncludingNull) {
  CAgentTable table;
  ASSERT_TRUE(table.ParseLine("chrome/(\\d+)~=Google Chrome%VersionSep%\\1"));
  const char* a = table.Lookup("Chrome/120");
  const char* b = table.Lookup("Chrome/120");
  // Comparing two char pointers checks the address, not the text: a repeated lookup must hand out
  // the very same stored text.
  EXPECT_EQ(a, b);
  // Different texts with the same name share one stored text.
  EXPECT_EQ(table.Lookup("x Chrome/120 y"), a);
  EXPECT_EQ(table.Lookup("nothing"), nullptr);
  EXPECT_EQ(table.Lookup("nothing"), nullptr);
  // The three entries are the two Chrome texts and "nothing", so an answer of null is remembered
  // too, and repeats add no entry.
  EXPECT_EQ(table.GetCacheSize(), 3u);
  EXPECT_EQ(table.Lookup(static_cast<const char*>(nullptr)), nullptr);
}

TEST(AgentTable, CacheLimitKeepsHandedOutResultsValid) {
  CAgentTable table;
  ASSERT_TRUE(table.ParseLine("agent (\\d+)~=Agent \\1"));
  const char* first = table.Lookup("agent 0");
  // Together with "agent 0" this looks up one text more than the limit, which the cache still
  // holds: the limit is tested before a new entry is added.
  for (int i = 1; i <= static_cast<int>(CAgentTable::kCacheLimit); ++i) {
    table.Lookup("agent " + std::to_string(i));
  }
  EXPECT_EQ(table.GetCacheSize(), CAgentTable::kCacheLimit + 1);
  table.Lookup("agent new");  // the 16,006th distinct text empties the cache first
  EXPECT_EQ(table.GetCacheSize(), 1u);
  EXPECT_STREQ(first, "Agent 0");
  // The cache entry is gone and the name is worked out again, but it resolves to the text already
  // stored, so the pointer is unchanged.
  EXPECT_EQ(table.Lookup("agent 0"), first);
}

// Locked or not, every distinct result text is stored once and lives until ClearCache: looking
// the same texts up again past several cache limits adds nothing, and a result handed out in
// the first round is still the one handed out at the end.
TEST(AgentTable, StoredTextsOnePerDistinctTextUntilClearCache) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    std::mutex lock;
    CAgentTable table;
    table.keepUnmatched = true;
    if (locked) table.SetLock(&lock);
    ASSERT_TRUE(table.ParseLine("agent (\\d+)~=Agent \\1"));
    // More distinct texts than the cache can hold, so each round empties it at least once.
    const std::size_t distinct = CAgentTable::kCacheLimit + 2000;
    auto text = [](std::size_t i) {
      // Odd numbers give texts the rule names, and even ones give unmatched texts that are stored
      // as they are. As 3000 is even, i % 3000 keeps the parity of i, so the odd texts share 1,500
      // names while each even text stays distinct through the "/i" at its end.
      return (i % 2 ? "agent " : "unknown ") + std::to_string(i % 3000) + "/" + std::to_string(i);
    };
    const char* firstUnmatched = table.Lookup(text(0));
    const char* firstNamed = table.Lookup(text(1));
    std::size_t stored = 0;
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < distinct; ++i) table.Lookup(text(i));
      // The count after the first round is the reference; the two later rounds ask for the same
      // texts and may not raise it.
      if (round == 0) stored = table.GetStoredTextCount();
    }
    EXPECT_EQ(table.GetStoredTextCount(), stored);
    EXPECT_EQ(table.Lookup(text(0)), firstUnmatched);
    EXPECT_EQ(table.Lookup(text(1)), firstNamed);
    EXPECT_EQ(Str(firstUnmatched), text(0));
    // This ends the life of the stored texts, so the pointers held from the first lookups must not
    // be read below this point.
    table.ClearCache();
    EXPECT_EQ(table.GetStoredTextCount(), 0u);
  }
}

// A group reference takes at most 32 bytes of its group, so invented version numbers cannot
// become long names.
TEST(AgentTable, CapturedVersionKeepsAtMost32Bytes) {
  CAgentTable table;
  ASSERT_TRUE(table.ParseLine("crawler/([\\d.]+)~=Crawler%VersionSep%\\1"));
  // Of the 5,000 digits only the first kMaxGroupLength reach the name; the shorter "1.2.3" passes
  // whole.
  EXPECT_EQ(Str(table.Lookup("Crawler/" + std::string(5000, '9'))),
            "Crawler%VersionSep%" + std::string(CAgentTable::kMaxGroupLength, '9'));
  EXPECT_EQ(Str(table.Lookup("Crawler/1.2.3")), "Crawler%VersionSep%1.2.3");
}

TEST(AgentTable, MemoAnswersRepeatsAndIsEmptiedByClearCache) {
  CAgentTable table;
  table.keepUnmatched = true;
  table.SetMemoCapacity(8);
  ASSERT_TRUE(table.ParseLine("ab=X"));
  const char* r = table.Lookup("abc");
  EXPECT_EQ(table.Lookup("abc"), r);
  // A text too long for the memo still works through the cache.
  EXPECT_EQ(Str(table.Lookup("a very long text")), "a very long text");
  EXPECT_EQ(Str(table.Lookup("a very long text")), "a very long text");
  table.ClearCache();
  EXPECT_EQ(table.GetCacheSize(), 0u);
  // Compared by content, since the old pointer ended with ClearCache; a memo that kept its entry
  // would hand out that dead pointer here.
  EXPECT_EQ(Str(table.Lookup("abc")), "X");
}

TEST(AgentTable, WritesSnapshotToIni) {
  CAgentTable table;
  ASSERT_TRUE(table.ParseText("MSIE=IE\nspider#!$=Other\nx(\\d)~=Y\\1"));
  CIniFile ini;
  table.WriteToIni(ini, "Browsers");
  // Fields are separated by byte 1: pattern, name, two flags and last the kind, which is 2 for the
  // expression rule below. The literals are split because a digit right after \x01 would be read
  // as part of the escape.
  EXPECT_EQ(ini.GetValue("Browsers", "Agent0", ""), std::string("msie\x01IE\x01"
                                                                "0\x01"
                                                                "0\x01"
                                                                "0"));
  EXPECT_EQ(ini.GetValue("Browsers", "Agent1", ""), std::string("spider\x01Other\x01"
                                                                "1\x01"
                                                                "1\x01"
                                                                "1"));
  EXPECT_EQ(ini.GetValue("Browsers", "Agent2", ""), std::string("x(\\d)\x01Y\\1\x01"
                                                                "0\x01"
                                                                "0\x01"
                                                                "2"));
}

TEST(AgentTable, VersionMarkerHelpers) {
  // With true the marker becomes a blank, and with false the text is cut off where the marker
  // starts. The overload for a char array edits it in place, which works because neither change
  // makes the text longer.
  std::string kept = "Name%VersionSep%3.6";
  FindVersionSeparator(kept, true);
  EXPECT_EQ(kept, "Name 3.6");
  char cut[] = "Name%VersionSep%3.6";
  FindVersionSeparator(cut, false);
  EXPECT_STREQ(cut, "Name");
  char keptC[] = "Name%VersionSep%3.6";
  FindVersionSeparator(keptC, true);
  EXPECT_STREQ(keptC, "Name 3.6");
  std::string plain = "Plain";
  FindVersionSeparator(plain, false);
  EXPECT_EQ(plain, "Plain");

  // The version part is dropped before the word is added. An empty, null or overlong name, here
  // 498 characters, gives the bare word.
  EXPECT_EQ(MakePrefetcherName("Name%VersionSep%1.5"), "Name Prefetcher");
  EXPECT_EQ(MakePrefetcherName(""), "Prefetcher");
  EXPECT_EQ(MakePrefetcherName(nullptr), "Prefetcher");
  EXPECT_EQ(MakePrefetcherName(std::string(498, 'a').c_str()), "Prefetcher");
}

TEST(AgentTable, StrToStrNodeOwnsCopies) {
  CStrToStrNode node;
  EXPECT_EQ(node.key, nullptr);
  std::string k = "key";
  node.SetKey(k.c_str());
  node.SetValue("value");
  // Changing the source afterwards proves that the node holds its own copy of the key.
  k[0] = 'X';
  EXPECT_STREQ(node.KeyText(), "key");
  // Setting null removes the value: the field becomes null, yet ValueText still gives an empty
  // text, so callers need no null check.
  node.SetValue(static_cast<const char*>(nullptr));
  EXPECT_EQ(node.value, nullptr);
  EXPECT_STREQ(node.ValueText(), "");
  CStrToStrNode a("abc", ""), b("abd", "");
  EXPECT_LT(a.CompareKey(b), 0);
}

// Many threads look up past the cache limit on a locked table: every result they get stays
// readable and right while other threads empty the cache.
TEST(AgentTable, ConcurrentLookupsPastCacheLimit) {
  // Declared before the table, so it is destroyed after it; the table only gets a pointer to the
  // mutex.
  std::mutex lock;
  CAgentTable table;
  table.SetLock(&lock);
  ASSERT_TRUE(table.ParseText("crawler(\\d+)~=Crawler %VersionSep%\\1\nmsie=IE\n"));
  constexpr int kThreads = 4;
  constexpr int kPerThread = 12000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<const char*> held;
      for (int i = 0; i < kPerThread; ++i) {
        const int n = (i * 7 + t * 13) % 500;
        // The number after '#' differs for each thread and step, giving 48,000 distinct texts,
        // about three times the cache limit, while only 500 different names come out.
        const std::string text =
            "x crawler" + std::to_string(n) + " #" + std::to_string(t * kPerThread + i);
        const char* r = table.Lookup(text);
        if (r == nullptr || std::string(r) != "Crawler %VersionSep%" + std::to_string(n)) ++wrong;
        // Some pointers are kept and read again after the loop, when the cache has been emptied in
        // between.
        if (i % 1000 == 0) held.push_back(r);
      }
      for (const char* r : held) {
        if (r == nullptr || std::strncmp(r, "Crawler ", 8) != 0) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The cache may stand one entry above the limit, as it is emptied only when a further text
  // arrives.
  EXPECT_LE(table.GetCacheSize(), CAgentTable::kCacheLimit + 1);
}

}  // namespace
}  // namespace qvx
