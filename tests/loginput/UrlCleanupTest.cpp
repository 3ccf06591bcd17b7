/*
 * Checks how URLs from log lines are cleaned in place, inside fixed character buffers.
 * NormalizeUrl is run through two small helpers, one for referrers and one for requests, and
 * IsHostName is tried on good and bad names. CleanRequest is tested on a HitRecord: it rewrites
 * uriStem and fills query according to the reader's settings, which each case sets before the
 * CLogReader is built.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "LogTestUtil.h"
#include "loginput/UrlCleanup.h"

namespace qvx {
namespace {

std::string Referrer(const char* text) {
  char buf[2048];
  std::strcpy(buf, text);
  const std::size_t length = NormalizeUrl(buf, std::strlen(buf), sizeof buf, false);
  EXPECT_EQ(length, std::strlen(buf));
  return buf;
}

std::string Request(const char* text) {
  char buf[2048];
  std::strcpy(buf, text);
  // With true as the last argument the query is decoded too: "q=%26" becomes "q=&", while a
  // referrer keeps "%26" after the '?'.
  const std::size_t length = NormalizeUrl(buf, std::strlen(buf), sizeof buf, true);
  EXPECT_EQ(length, std::strlen(buf));
  return buf;
}

TEST(UrlCleanup, ReferrersGetSchemeAndLowerCaseHost) {
  EXPECT_EQ(Referrer("WWW.Example.COM/Path/Page.htm"), "http://www.example.com/Path/Page.htm");
  EXPECT_EQ(Referrer("HTTPS://Www.Example.com/Path?Q=A"), "https://www.example.com/Path?Q=A");
  EXPECT_EQ(Referrer("http://a.com/x%41?q=%26"), "http://a.com/xA?q=%26");
  // A ':' that is no scheme's: lower case up to a third '/' that never comes.
  EXPECT_EQ(Referrer("WWW.A.COM:80/Path"), "www.a.com:80/path");
  EXPECT_EQ(Referrer("HTTP://A.COM//B/C"), "http://a.com//B/C");
  EXPECT_EQ(Referrer(""), "");
  EXPECT_EQ(Request("/a%20b.htm?q=%26"), "/a b.htm?q=&");
  EXPECT_EQ(Request("/100%"), "/100%");
  EXPECT_EQ(Referrer("https://WWW.Example.COM"), "https://www.example.com");
  // The decoded letter stays a capital in the host: "B%41" gives "bA". The same code after the '?'
  // is left encoded.
  EXPECT_EQ(Referrer("http://A.B%41/C?%41"), "http://a.bA/C?%41");
  EXPECT_EQ(Referrer("https://\xC3\x89T\xC3\xA9.Example-Shop.COM/\xC3\x89"),
            "https://\xC3\x89t\xC3\xA9.example-shop.com/\xC3\x89");
}

// A small-letter "http://" or "https://" takes a shorter way to the host than any other
// beginning: both ways give the same host, whatever bytes it holds.
TEST(UrlCleanup, ReferrerHostsReadAlikeWhateverTheScheme) {
  // Holds the neighbours of the letter ranges ('@' and '[' around A to Z, '`' and '{' around a to
  // z) to catch bounds that are off by one. 0xC1, 0xDA and 0xFA are 'A', 'Z' and 'z' with the top
  // bit set, which must not be taken for letters.
  const std::string bytes = "AMZamz09@[`{/:.%?-_\x80\xC1\xC3\xDA\xFA\xFF";
  // A fixed seed makes a failing host come up again on the next run.
  std::mt19937 random(4242);
  for (int i = 0; i < 3000; ++i) {
    std::string rest;
    const std::size_t length = random() % 40;
    for (std::size_t k = 0; k < length; ++k) rest += bytes[random() % bytes.size()];
    for (const char* scheme : {"http://", "https://"}) {
      std::string capitals = scheme;
      for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::string fast = Referrer((scheme + rest).c_str());
      const std::string slow = Referrer((capitals + rest).c_str());
      ASSERT_EQ(fast.substr(std::strlen(scheme)), slow.substr(std::strlen(scheme))) << rest;
    }
  }
}

TEST(UrlCleanup, HostNames) {
  EXPECT_TRUE(IsHostName("www.example.com"));
  EXPECT_TRUE(IsHostName("a-b.c9"));
  for (const char* bad : {"", "localhost", ".a.com", "a.com.", "-a.com", "a_b.com", "\"x.com\""}) {
    EXPECT_FALSE(IsHostName(bad)) << bad;
  }
}

// One set of query settings with the URL read and the two fields expected. In the cases below mode
// 1 keeps all parameters, 2 keeps the listed ones, 3 keeps none and 4 drops the listed ones; with
// custom off the reader's options decide.
struct QueryCase {
  const char* name;
  bool custom;
  int32_t mode;
  const char* params;
  const char* in;
  const char* uri;
  const char* query;
};

TEST(UrlCleanup, QueryModesSessionIdsAndFragments) {
  // The query field keeps the full query even where the mode cuts it from the URL. Listed names
  // match in any case, so "sid" finds "SID". A session id is removed only up to the next ';',
  // which is why "/a;jsessionid=1;v=2" leaves "/a;v=2".
  const QueryCase cases[] = {
      {"listed kept", true, 2, "sid", "/a.htm?x=1&SID=7", "/a.htm?SID=7", "x=1&SID=7"},
      {"listed dropped", true, 4, "sid", "/a.htm?x=1&SID=7", "/a.htm?x=1", "x=1&SID=7"},
      {"none kept", true, 3, "", "/a.htm?x=1", "/a.htm", "x=1"},
      {"all kept", true, 1, "", "/a.htm?x=1#frag", "/a.htm?x=1", "x=1"},
      {"option truncates", false, 0, "", "/a.htm?x=1", "/a.htm", "x=1"},
      {"nothing listed left", true, 2, "sid page", "/a.htm?x=1", "/a.htm", "x=1"},
      {"session id removed", false, 0, "", "/a.htm;JSESSIONID=ABC?x=1", "/a.htm", "x=1"},
      {"session id before another segment", true, 3, "", "/a;jsessionid=1;v=2", "/a;v=2", ""},
      {"session id in query stays", true, 1, "", "/a?b;jsessionid=1", "/a?b;jsessionid=1",
       "b;jsessionid=1"},
      {"session id kept by mode 1", true, 1, "", "/a;jsessionid=1", "/a;jsessionid=1", ""},
      {"session id listed in mode 2", true, 2, "jsessionid", "/a;jsessionid=1", "/a;jsessionid=1",
       ""},
      {"fragment dropped", true, 1, "", "/a.htm#top", "/a.htm", ""},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogReaderSettings s = test::FixedZoneSettings();
    s.customAnalysisSettings = c.custom;
    s.analysis.iShowFileQueryParameters = c.mode;
    s.analysis.stFileQueryParameters = c.params;
    CLogReader reader(s, test::FormatOf(LogFormat::kAuto), false, true, 0, 0);
    LogParseState state = reader.State();
    HitRecord rec;
    rec.Clear();
    CleanRequest(state, rec, SetField(rec.uriStem, c.in), LowerCaseRule::Full);
    EXPECT_STREQ(rec.uriStem, c.uri);
    EXPECT_STREQ(rec.query, c.query);
  }
}

TEST(UrlCleanup, TrackerParameterAndLowerCaseRules) {
  LogReaderSettings s = test::FixedZoneSettings();
  // Truncation is switched off, or the '?' part would be cut and the removal of the single
  // parameter "r" could not be seen.
  s.options.TruncateFileAfterQuestion = false;
  s.useTrackingCode = true;
  s.trackingImagePath = "/track.gif";
  s.options.IISLowerCaseUrls = true;
  CLogReader reader(s, test::FormatOf(LogFormat::kAuto), false, true, 0, 0);
  struct Case {
    const char* in;
    LowerCaseRule rule;
    const char* out;
  } cases[] = {
      {"/track.gif?r=http://x", LowerCaseRule::Full, "/track.gif"},
      {"/track.gif?r=1&p=2", LowerCaseRule::Full, "/track.gif?p=2"},
      {"/track.gif?p=2&r=1&z=3", LowerCaseRule::Full, "/track.gif?p=2&z=3"},
      {"/other.gif?r=1", LowerCaseRule::Full, "/other.gif?r=1"},
      {"/Index.HTM?Q=A", LowerCaseRule::Full, "/index.htm?Q=A"},
      {"/Index.HTM?Q=A", LowerCaseRule::Restricted, "/Index.HTM?Q=A"},
  };
  for (const Case& c : cases) {
    // The state is copied anew for each case, so nothing carries over from the case before.
    LogParseState state = reader.State();
    HitRecord rec;
    rec.Clear();
    CleanRequest(state, rec, SetField(rec.uriStem, c.in), c.rule);
    EXPECT_STREQ(rec.uriStem, c.out) << c.in;
  }
}

}  // namespace
}  // namespace qvx
