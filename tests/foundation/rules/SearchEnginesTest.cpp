/*
 * Checks how search engine definitions are parsed and how a referrer URL is turned into an engine,
 * a search phrase and a result position. Six made-up engines, parsed afresh for each fixture test,
 * cover the definition forms, and tables of referrers run through GetSearchPhrase against them.
 * The plain tests need no fixture: one tries the origin-only check alone, and two load the shipped
 * configuration and compare it with known referrers, the last reading these from a tab-separated
 * data file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "foundation/rules/SearchEngines.h"

namespace qvx {
namespace {

class SearchEnginesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each definition is a name, "=", a host pattern and then fields split by ";": a query key
    // such as "q", a path key such as "search/", or bracketed options. ParsesEngineKinds relies on
    // this order, so add new engines at the end.
    for (const char* line : {
             "Engine A=enginea;q",
             "Engine B = engineb ; P ; [Non-UTF-8] ; [Position=Start]",
             "Engine C=enginec;search/",
             "Engine D=engined;[originsslreferrer]",
             "Engine E=enginee.com/images;[allreferrers]",
             "Engine F=enginef;[allreferrers]",
         }) {
      // A fatal failure here makes GoogleTest skip the test body, so no test runs on a partly
      // filled list.
      ASSERT_TRUE(m_engines.ParseLine(line)) << line;
    }
  }

  // Engine name and decoded phrase, "-" for no engine, "!" appended when the phrase is void.
  std::string Classify(const std::string& referrer, int32_t* position = nullptr) {
    // Starts as null so that an unmatched referrer can be told from an engine with an empty
    // phrase: "-" against "Engine D|".
    const CSearchEngineNode* engine = nullptr;
    std::string phrase;
    const bool ok = GetSearchPhrase(m_engines, referrer, &engine, position, phrase);
    if (engine == nullptr) return "-";
    return engine->name + "|" + phrase + (ok ? "" : "!");
  }

  CSearchEngines m_engines;
};

TEST_F(SearchEnginesTest, ParsesEngineKinds) {
  const CSearchEngineNode* e = m_engines.Head();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->phraseKey, "&q=");
  EXPECT_TRUE(e->IsQueryEngine());
  // The walk follows the order of SetUp and checks only the head for null; the later steps count
  // on all six lines having been accepted.
  e = e->next;
  EXPECT_EQ(e->name, "Engine B");
  EXPECT_EQ(e->hostPattern, "engineb");
  EXPECT_EQ(e->phraseKey, "&p=");
  EXPECT_EQ(e->positionKey, "&start=");
  EXPECT_TRUE(e->nonUtf8);
  e = e->next;
  // A key ending in a slash is looked for in the path, so "search/" is stored as "/search/", while
  // "q" becomes "&q=".
  EXPECT_EQ(e->phraseKey, "/search/");
  EXPECT_EQ(e->phraseInPath, 1);
  e = e->next;
  EXPECT_TRUE(e->originSslReferrer);
  EXPECT_TRUE(e->phraseKey.empty());
  e = e->next;
  EXPECT_TRUE(e->allReferrers);
  EXPECT_EQ(e->hostHasPath, 1);

  // A separate empty list, since IsEmpty at the end could not hold for the fixture's filled one.
  CSearchEngines none;
  for (const char* line : {"No Param=host;", "No semicolon=host", "=host;q", "Empty Host=;q",
                           "Marker Only=host;[non-utf-8]", "comment line"}) {
    EXPECT_FALSE(none.ParseLine(line)) << line;
  }
  EXPECT_TRUE(none.IsEmpty());
}

TEST_F(SearchEnginesTest, FindsEngineAndPhrase) {
  struct Case {
    const char* referrer;
    const char* expected;
  };
  // Phrases are expected in lower case with runs of blanks collapsed: in "a%20b++c%2Bd" the "%20",
  // the "++" and even the encoded plus each end as one space, giving "a b c d". A "cache:" phrase
  // loses everything up to its first blank, and with nothing after that the engine is dropped too.
  const Case cases[] = {
      {"http://enginea.com/search?hl=en&Q=Red+Shoes", "Engine A|red shoes"},
      {"http://www.enginea.co.uk/?q=a%20b++c%2Bd", "Engine A|a b c d"},
      {"http://notenginea.com/?q=x", "-"},
      {"http://enginea-images.com/?q=x", "-"},
      {"http://enginea.com/search", "-"},  // query engine without a query
      {"http://enginea.com/?q=cache:abc:page+blue+car", "Engine A|blue car"},
      {"http://enginea.com/?q=cache:abc", "-"},
      {"http://enginea.com/?q=%E4%BD%A0", "Engine A|\xE4\xBD\xA0"},
      {"http://enginea.com/?q=%C3%A9t%C3%A9#frag", "Engine A|\xC3\xA9t\xC3\xA9"},
      {"http://enginec.net/search/blue+car/page2", "Engine C|blue car"},
      {"http://enginec.net/search/-", "Engine C|!"},
      {"http://enginec.net/other/x", "-"},
      {"https://engined.co.uk/", "Engine D|"},
      {"https://www.engined.com/", "Engine D|"},
      {"http://engined.co.uk/", "-"},
      {"https://engined.co.uk/path", "-"},
      {"https://news.engined.com/", "-"},
      {"http://x.enginee.com/images/a?b", "Engine E|"},
      {"http://enginee.com/video", "-"},
      {"http://search.enginef.org/anything?x=1", "Engine F|"},
      {"", "-"},
      {"/relative/path?q=x", "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Classify(c.referrer), c.expected) << c.referrer;
  }
}

TEST_F(SearchEnginesTest, ReadsResultPosition) {
  struct Case {
    const char* referrer;
    int32_t position;
  };
  // A negative or missing start gives 0, and the key may stand before or after the phrase.
  const Case cases[] = {
      {"http://engineb.com/?p=x&start=20", 20},
      {"http://engineb.com/?start=-5&p=x", 0},
      {"http://engineb.com/?p=x", 0},
  };
  for (const Case& c : cases) {
    // Preset to -1, which no row expects, so a 0 proves that the call wrote the position.
    int32_t position = -1;
    EXPECT_EQ(Classify(c.referrer, &position), "Engine B|x") << c.referrer;
    EXPECT_EQ(position, c.position) << c.referrer;
  }
}

TEST(SearchEngines, OriginOnlyReferrer) {
  struct Case {
    const char* referrer;
    bool expected;
  };
  // Scheme and host ignore case, trailing blanks are allowed, and "www" or "www2" may precede the
  // name. Any path, query or fragment beyond "/" fails, as do other subdomains and endings such as
  // ".info". "goo.gl" passes for the pattern "google" although it does not contain it.
  const Case cases[] = {
      {"https://www.google.com/", true},       {"HTTPS://WWW.GOOGLE.COM", true},
      {"https://www2.google.com.br/  ", true}, {"https://goo.gl/", true},
      {"https://google.com/search", false},    {"https://google.com/?q=x", false},
      {"https://google.com/#x", false},        {"http://google.com/", false},
      {"https://news.google.com/", false},     {"https://google.co.uk.xx/", false},
      {"https://google.info/", false},         {"https://google/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOriginOnlyReferrer(c.referrer, "google"), c.expected) << c.referrer;
  }
}

// The shipped SearchEngines.cfg reads the phrase of today's big engines and recognises their
// bare-origin referrers.
TEST(SearchEngines, ShippedDefinitions) {
  CSearchEngines engines;
  ASSERT_TRUE(engines.Load(QVX_SOURCE_DATA_DIR "/Config/SearchEngines.cfg"));
  struct Case {
    const char* referrer;
    const char* engine;
    const char* phrase;
  };
  const Case cases[] = {
      {"https://www.google.com/", "Google", ""},
      {"https://www.google.co.uk/search?q=red+shoes&hl=en", "Google", "red shoes"},
      {"https://www.bing.com/search?q=%E4%BD%A0%E5%A5%BD&form=QBLH", "Bing",
       "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"https://search.yahoo.com/search?p=Blue+Car", "Yahoo!", "blue car"},
      {"https://duckduckgo.com/", "DuckDuckGo", ""},
      {"https://yandex.ru/search/?text=test&lr=213", "Yandex", "test"},
      {"https://www.baidu.com/s?wd=abc", "Baidu", "abc"},
      {"https://search.brave.com/search?q=privacy", "Brave Search", "privacy"},
      {"https://chatgpt.com/", "ChatGPT", ""},
      {"https://gemini.google.com/", "Google Gemini", ""},
      {"https://m.search.naver.com/search.naver?query=abc", "Naver", "abc"},
      {"https://mail.google.com/mail/u/0/", "", ""},
      {"https://example.com/page?q=notanengine", "", ""},
  };
  for (const Case& c : cases) {
    const CSearchEngineNode* engine = nullptr;
    std::string phrase;
    // The return value is not needed: a row with no engine expects two empty strings, while a bare
    // origin expects a name with an empty phrase.
    GetSearchPhrase(engines, c.referrer, &engine, nullptr, phrase);
    EXPECT_EQ(engine ? engine->name : std::string(), c.engine) << c.referrer;
    EXPECT_EQ(phrase, c.phrase) << c.referrer;
  }
}

// Every engine of the shipped file has an example referrer in the fixture, and each example
// gives its engine's name and phrase: a new line can neither miss its own referrers nor take
// another engine's.
TEST(SearchEngines, EveryShippedEngineReadsItsOwnExample) {
  CSearchEngines engines;
  ASSERT_TRUE(engines.Load(QVX_SOURCE_DATA_DIR "/Config/SearchEngines.cfg"));
  // A set, so several definitions sharing one name count once and need only one example between
  // them.
  std::set<std::string> names;
  for (const CSearchEngineNode* e = engines.Head(); e != nullptr; e = e->next)
    names.insert(e->name);
  EXPECT_GE(names.size(), 150u);

  std::ifstream fixture(QVX_TEST_DATA_DIR "/SearchEngineReferrers.txt");
  ASSERT_TRUE(fixture);
  std::set<std::string> covered;
  std::string line;
  while (std::getline(fixture, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t a = line.find('\t');
    const std::size_t b = line.find('\t', a + 1);
    // Covers both malformed cases. With one tab the second search fails; with none, a is npos, a +
    // 1 wraps to 0 and the search of the whole line fails again.
    ASSERT_NE(b, std::string::npos) << line;
    const std::string name = line.substr(0, a);
    const std::string referrer = line.substr(a + 1, b - a - 1);
    const CSearchEngineNode* engine = nullptr;
    std::string phrase;
    GetSearchPhrase(engines, referrer, &engine, nullptr, phrase);
    EXPECT_EQ(engine ? engine->name : std::string("-"), name) << referrer;
    // The phrase is the rest of the line, so trailing blanks in the data count. A line ending at
    // its second tab gives an empty phrase, as substr accepts a start equal to the length.
    EXPECT_EQ(phrase, line.substr(b + 1)) << referrer;
    covered.insert(name);
  }
  // The loop above only proves the examples present; this finds engines that have none.
  for (const std::string& name : names) EXPECT_TRUE(covered.count(name)) << "no example: " << name;
}

}  // namespace
}  // namespace qvx
