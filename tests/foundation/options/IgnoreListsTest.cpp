// The host and referrer ignore lists: reading IgnoreLists.cfg, the lookups built from it, the
// two tests, the saved file and the analysis-snapshot form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../common/IgnoreListCases.h"
#include "../../common/TempDir.h"
#include "foundation/files/IniFile.h"
#include "foundation/options/IgnoreLists.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

using Texts = std::vector<std::string>;

Texts Keys(const SimpleList<CStrToStrNode>& masks) {
  Texts keys;
  for (const CStrToStrNode* node = masks.head; node != nullptr; node = node->next) {
    keys.push_back(node->KeyText());
  }
  return keys;
}

class IgnoreListsTest : public test::TempDirTest {
 protected:
  std::string Path() const { return DataRoot() + "Config/" + kIgnoreListsFileName; }
  void WriteFile(const std::string& text) const {
    m_temp.WriteFile(std::string("data/Config/") + kIgnoreListsFileName, text);
  }
  void UseFixtureFile() const {
    WriteFile(test::TempDir::ReadFile(test::FullOptionsRoot() + "Config/IgnoreLists.cfg"));
  }
};

TEST_F(IgnoreListsTest, FixtureFileBuildsExactPrefixAndMaskEntries) {
  UseFixtureFile();
  IgnoreLists lists;
  LoadIgnoreLists(lists);
  EXPECT_EQ(lists.hostEntries,
            (Texts{"192.168.1.1", "10.0.*", "*robot*", "*ROBOT*", "WWW.Example.COM"}));
  EXPECT_EQ(lists.referrerEntries, (Texts{"mysite/*", "*spam*", "MySite/Home"}));
  EXPECT_EQ(lists.hostExact.size(), 2u);
  EXPECT_TRUE(lists.hostExact.contains("www.example.com"));
  // The mask given twice (once in capitals) is kept once; two masks switch the cache on.
  EXPECT_EQ(Keys(lists.hostMasks), (Texts{"10.0.*", "*robot*"}));
  EXPECT_TRUE(lists.hostCacheOn);
  EXPECT_EQ(lists.referrerPrefixLengths, (std::vector<int32_t>{7}));
  EXPECT_TRUE(lists.referrerPrefixes.contains("mysite/"));
  EXPECT_EQ(Keys(lists.referrerMasks), (Texts{"*spam*"}));
  EXPECT_TRUE(lists.referrerExact.contains("mysite/home"));

  for (const test::IgnoreListCase& c : test::kIgnoreListCases) {
    SCOPED_TRACE(std::string(c.host ? "host " : "referrer ") + c.text);
    const bool ignored =
        c.host ? IsHostInIgnoreList(lists, c.text) : IsReferrerInIgnoreList(lists, c.text);
    EXPECT_EQ(ignored, c.ignored);
    // Asked again, the host cache answers the same.
    if (c.host) {
      EXPECT_EQ(IsHostInIgnoreList(lists, c.text), c.ignored);
    }
  }
}

TEST_F(IgnoreListsTest, EntriesAreClassifiedByTheirWildcards) {
  struct Case {
    Texts referrers;
    Texts exact, prefixes, masks;
    std::vector<int32_t> lengths;
  };
  const Case cases[] = {
      // Only a final '*' after a plain text makes a prefix; equal prefixes share one length.
      {{"a/*", "b/*", "abc/*", "a/*"}, {}, {"a/", "abc/", "b/"}, {}, {2, 4}},
      {{"a*b", "*a", "a?", "a?*", "a**"}, {}, {}, {"a*b", "*a", "a?", "a?*", "a**"}, {}},
      // A lone '*' is the empty prefix: every referrer.
      {{"*", "PLAIN"}, {"plain"}, {""}, {}, {0}},
  };
  for (const Case& c : cases) {
    IgnoreLists lists;
    lists.referrerEntries = c.referrers;
    BuildReferrerIgnoreList(lists);
    Texts exact(lists.referrerExact.begin(), lists.referrerExact.end());
    Texts prefixes(lists.referrerPrefixes.begin(), lists.referrerPrefixes.end());
    std::sort(exact.begin(), exact.end());
    std::sort(prefixes.begin(), prefixes.end());
    EXPECT_EQ(exact, c.exact);
    EXPECT_EQ(prefixes, c.prefixes);
    EXPECT_EQ(Keys(lists.referrerMasks), c.masks);
    EXPECT_EQ(lists.referrerPrefixLengths, c.lengths);
  }
  IgnoreLists lists;
  lists.referrerEntries = {"*"};
  BuildReferrerIgnoreList(lists);
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, "x"));
  EXPECT_FALSE(IsReferrerInIgnoreList(lists, ""));
}

TEST_F(IgnoreListsTest, HostCacheIsBoundedAndForgetsOldEntries) {
  IgnoreLists lists;
  lists.hostEntries = {"*.bad.example", "bot-*"};
  BuildHostIgnoreList(lists);
  ASSERT_TRUE(lists.hostCacheOn);
  for (int i = 0; i <= static_cast<int>(IgnoreLists::kHostCacheLimit); ++i) {
    IsHostInIgnoreList(lists, "host" + std::to_string(i));
  }
  EXPECT_EQ(lists.hostResultCache.size(), IgnoreLists::kHostCacheLimit + 1);
  // A remembered host is answered without emptying; a new one empties the full cache first.
  EXPECT_FALSE(IsHostInIgnoreList(lists, "host7"));
  EXPECT_EQ(lists.hostResultCache.size(), IgnoreLists::kHostCacheLimit + 1);
  EXPECT_TRUE(IsHostInIgnoreList(lists, "bot-1"));
  EXPECT_EQ(lists.hostResultCache.size(), 1u);

  // After the entries change, earlier answers no longer hold.
  lists.hostEntries.push_back("host7");
  BuildHostIgnoreList(lists);
  EXPECT_TRUE(IsHostInIgnoreList(lists, "host7"));

  // One mask: nothing is remembered.
  lists.hostEntries = {"bot-*"};
  BuildHostIgnoreList(lists);
  EXPECT_FALSE(lists.hostCacheOn);
  EXPECT_TRUE(IsHostInIgnoreList(lists, "bot-2"));
  EXPECT_TRUE(lists.hostResultCache.empty());
}

TEST_F(IgnoreListsTest, ReferrerCacheAnswersAsTheEntriesAndIsBounded) {
  UseFixtureFile();
  IgnoreLists lists;
  LoadIgnoreLists(lists);
  ASSERT_TRUE(lists.referrerCacheOn);
  // Asked twice (the second answer from the cache) and in other letter case, every referrer of
  // the table gets the answer of the entries.
  for (int round = 0; round < 2; ++round) {
    for (const test::IgnoreListCase& c : test::kIgnoreListCases) {
      if (c.host) continue;
      SCOPED_TRACE(c.text);
      EXPECT_EQ(IsReferrerInIgnoreList(lists, c.text), c.ignored);
      std::string upper = c.text;
      for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
      EXPECT_EQ(IsReferrerInIgnoreList(lists, upper), c.ignored);
    }
  }
  EXPECT_FALSE(lists.referrerResultCache.empty());

  lists.referrerEntries = {"http://spam.example/*", "*casino*", "http://exact.example/"};
  BuildReferrerIgnoreList(lists);
  EXPECT_TRUE(lists.referrerResultCache.empty());
  for (int i = 0; i <= static_cast<int>(IgnoreLists::kReferrerCacheLimit); ++i) {
    IsReferrerInIgnoreList(lists, "http://site/" + std::to_string(i));
  }
  EXPECT_EQ(lists.referrerResultCache.size(), IgnoreLists::kReferrerCacheLimit + 1);
  // A remembered referrer is answered without emptying; a new one empties the full cache first.
  EXPECT_FALSE(IsReferrerInIgnoreList(lists, "http://site/7"));
  EXPECT_EQ(lists.referrerResultCache.size(), IgnoreLists::kReferrerCacheLimit + 1);
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, "http://www.CASINO.example/"));
  EXPECT_EQ(lists.referrerResultCache.size(), 1u);
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, "http://spam.example/x"));
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, "http://exact.example/"));

  // After the entries change, earlier answers no longer hold.
  lists.referrerEntries.push_back("http://site/7");
  BuildReferrerIgnoreList(lists);
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, "http://site/7"));

  // Exact entries only: one lookup each, nothing is remembered.
  lists.referrerEntries = {"http://exact.example/"};
  BuildReferrerIgnoreList(lists);
  EXPECT_FALSE(lists.referrerCacheOn);
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, "http://EXACT.example/"));
  EXPECT_FALSE(IsReferrerInIgnoreList(lists, "http://other.example/"));
  EXPECT_TRUE(lists.referrerResultCache.empty());
}

TEST_F(IgnoreListsTest, LastAnswerIsForgottenWhenTheListsAreRebuilt) {
  IgnoreLists lists;
  lists.hostEntries = {"*.a.example", "*.b.example"};
  lists.referrerEntries = {"http://a.example/*"};
  BuildHostIgnoreList(lists);
  BuildReferrerIgnoreList(lists);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(IsHostInIgnoreList(lists, "X.C.example"));
    EXPECT_FALSE(IsReferrerInIgnoreList(lists, "http://C.example/"));
  }
  EXPECT_TRUE(IsHostInIgnoreList(lists, "x.a.example"));
  EXPECT_FALSE(IsHostInIgnoreList(lists, "x.c.EXAMPLE"));
  // The same texts right after the entries changed get the new answers.
  lists.hostEntries.push_back("x.c.example");
  lists.referrerEntries.push_back("http://c.example/");
  BuildHostIgnoreList(lists);
  BuildReferrerIgnoreList(lists);
  EXPECT_TRUE(IsHostInIgnoreList(lists, "x.c.example"));
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, "http://c.example/"));
  lists.hostEntries.clear();
  lists.referrerEntries.clear();
  BuildHostIgnoreList(lists);
  BuildReferrerIgnoreList(lists);
  EXPECT_FALSE(IsHostInIgnoreList(lists, "x.c.example"));
  EXPECT_FALSE(IsReferrerInIgnoreList(lists, "http://c.example/"));
}

TEST_F(IgnoreListsTest, LongTextsAreTestedByTheirBeginning) {
  IgnoreLists lists;
  lists.hostEntries = {std::string(255, 'h')};
  lists.referrerEntries = {"http://long/*", std::string(2047, 'r')};
  BuildHostIgnoreList(lists);
  BuildReferrerIgnoreList(lists);
  EXPECT_TRUE(IsHostInIgnoreList(lists, std::string(300, 'h')));
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, std::string(3000, 'r')));
  EXPECT_TRUE(IsReferrerInIgnoreList(lists, "http://long/" + std::string(5000, 'x')));
}

TEST_F(IgnoreListsTest, SaveAndLoadRoundTrip) {
  IgnoreLists empty;
  ASSERT_TRUE(SaveIgnoreLists(empty));
  EXPECT_EQ(test::TempDir::ReadFile(Path()), "[Hit.Host]\r\n\r\n[Hit.Referrer]\r\n");
  IgnoreLists loaded;
  loaded.hostEntries = {"stale"};
  LoadIgnoreLists(loaded);
  EXPECT_TRUE(loaded.hostEntries.empty());
  EXPECT_TRUE(loaded.referrerEntries.empty());

  IgnoreLists lists;
  lists.hostEntries = {"B.example", "10.0.*", "B.example"};
  // A line break inside an entry must not start a line (or a section) of its own.
  lists.referrerEntries = {"mysite/*", "evil\r\n[Hit.Host]\nx"};
  ASSERT_TRUE(SaveIgnoreLists(lists));
  EXPECT_EQ(test::TempDir::ReadFile(Path()),
            "[Hit.Host]\r\nB.example\r\n10.0.*\r\nB.example\r\n\r\n"
            "[Hit.Referrer]\r\nmysite/*\r\nevil  [Hit.Host] x\r\n");
  LoadIgnoreLists(loaded);
  EXPECT_EQ(loaded.hostEntries, lists.hostEntries);
  EXPECT_EQ(loaded.referrerEntries, (Texts{"mysite/*", "evil  [Hit.Host] x"}));
  EXPECT_TRUE(IsHostInIgnoreList(loaded, "b.example"));
}

TEST_F(IgnoreListsTest, FailedSaveKeepsTheEntriesAndSaysWhy) {
  fs::create_directories(Path() + "/in-the-way");
  IgnoreLists lists;
  lists.hostEntries = {"a.example"};
  std::string error;
  EXPECT_FALSE(SaveIgnoreLists(lists, &error));
  EXPECT_EQ(error.rfind("Cannot write file " + Path() + ": ", 0), 0u) << error;
  EXPECT_EQ(lists.hostEntries, Texts{"a.example"});
  // Unreadable (a folder) reads as empty lists.
  LoadIgnoreLists(lists);
  EXPECT_TRUE(lists.hostEntries.empty());
}

TEST_F(IgnoreListsTest, DamagedFilesGiveWhatTheyHoldAndNeverFail) {
  // A section name ends at the first ']'; "[]" names a section of its own.
  static constexpr char kBinary[] =
      "\0\xff[Hit.Host]\0\n\x01\x02\n[\n]\n[]\nx\n[Hit.Referrer]x]\nr\n";
  const std::string binary(kBinary, sizeof kBinary - 1);
  const struct {
    std::string text;
    Texts hosts, referrers;
  } cases[] = {
      {"", {}, {}},
      {binary, {}, {"r"}},
      // Whitespace around section names and entries is trimmed; CR LF and LF both end lines.
      {"  [Hit.Host]  \r\n\t a \r\n[Hit.Referrer]\nb\r\n[Hit.Host]\nc", {"a", "c"}, {"b"}},
      {"[Hit.Host]\n" + std::string(100000, '*') + "a\n", {std::string(100000, '*') + "a"}, {}},
  };
  for (const auto& c : cases) {
    WriteFile(c.text);
    IgnoreLists lists;
    LoadIgnoreLists(lists);
    EXPECT_EQ(lists.hostEntries, c.hosts);
    EXPECT_EQ(lists.referrerEntries, c.referrers);
    IsHostInIgnoreList(lists, std::string(300, '*'));
  }
}

TEST(IgnoreLists, SnapshotJoinsEntriesWithControlOne) {
  IgnoreLists lists;
  lists.hostEntries = {"a", "b"};
  const struct {
    bool host, referrer;
    const char* hosts;  // null: no section
    const char* referrers;
  } cases[] = {{true, true,
                "a\x01"
                "b\x01",
                ""},
               {true, false,
                "a\x01"
                "b\x01",
                nullptr},
               {false, false, nullptr, nullptr}};
  for (const auto& c : cases) {
    CIniFile ini;
    WriteIgnoreListSettings(lists, ini, c.host, c.referrer);
    EXPECT_EQ(ini.FindSection("IgnoreList.Hit.Host") >= 0, c.hosts != nullptr);
    EXPECT_EQ(ini.FindSection("IgnoreList.Hit.Referrer") >= 0, c.referrers != nullptr);
    if (c.hosts != nullptr) {
      EXPECT_EQ(ini.GetValue("IgnoreList.Hit.Host", "Hosts", "missing"), c.hosts);
    }
    if (c.referrers != nullptr) {
      EXPECT_EQ(ini.GetValue("IgnoreList.Hit.Referrer", "Referrers", "missing"), c.referrers);
    }
  }
}

}  // namespace
}  // namespace qvx
