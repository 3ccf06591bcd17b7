/*
 * Runs single access-log lines through log readers and compares the resulting hit records with the
 * values the lines should give. A reader is built for one LogFormat, a line is parsed into a
 * HitRecord, and the hit flag is normally checked before the fields. A reader carries state from
 * line to line, such as the hour cache and the span of times seen. Some tests therefore build a
 * new reader for a row, while others feed one reader a sequence on purpose, and there the order of
 * the lines is part of the test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "LogTestUtil.h"
#include "foundation/text/TextUtils.h"
#include "loginput/ApacheLine.h"

namespace qvx {
namespace {

using test::FixedZoneSettings;
using test::FormatOf;
using test::LineReader;
using test::ParseOne;
using test::TimeText;

// One row of the format table: a format and a line to read with it, then the text and numbers its
// record must hold. The time is UTC text, and an empty string means the field must come out empty.
struct ApacheCase {
  const char* name;
  LogFormat format;
  const char* line;
  const char* time;
  const char* host;
  const char* method;
  const char* uri;
  const char* vhost;
  const char* user;
  const char* referrer;
  const char* agent;
  int32_t status;
  int64_t bytes;
  int64_t timeTaken;
};

TEST(ApacheLine, LinesOfEachFormatFillTheRecord) {
  const LogFormat autoFormat = FormatOf(LogFormat::kAuto);
  const ApacheCase cases[] = {
      {"combined plus server name, user with a blank", autoFormat,
       "127.0.0.1 - john smith [17/Dec/2026:03:45:52 +0530] \"GET /private/ HTTP/1.1\" 200 12 "
       "\"-\" \"Mozilla/5.0 (X11)\" www.example.test",
       "2026-12-16 22:15:52", "127.0.0.1", "GET", "/private/", "www.example.test", "john smith", "",
       "Mozilla/5.0 (X11)", 200, 12, 0},
      {"bare host name after the byte count", autoFormat,
       "1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"GET /a.htm HTTP/1.0\" 200 2326 www.site.com "
       "\"http://ref.com/x\" \"UA/1.0\"",
       "2000-10-10 20:55:36", "1.2.3.4", "GET", "/a.htm", "www.site.com", "", "http://ref.com/x",
       "UA/1.0", 200, 2326, 0},
      {"Amazon S3", FormatOf(LogFormat::kAmazonS3),
       "79a59df9 logs.example.com [06/Feb/2019:00:00:38 +0000] 192.0.2.3 arn:aws:iam::1:user/bob "
       "3E57427F3EXAMPLE REST.GET.OBJECT index.htm \"GET /index.htm?x=1 HTTP/1.1\" 200 - 113 "
       "113 7 - \"http://ref.example.org/\" \"S3Console/0.4\" -",
       "2019-02-06 00:00:38", "192.0.2.3", "GET", "/index.htm", "logs.example.com",
       "arn:aws:iam::1:user/bob", "http://ref.example.org/", "S3Console/0.4", 200, 113, 7},
      {"Amazon ELB with an absolute URL", FormatOf(LogFormat::kAmazonELB),
       "2015-05-13T23:39:43.945958Z my-lb 192.168.131.39:2817 10.0.0.1:80 0.000073 0.001048 "
       "0.000057 200 200 0 29 \"GET http://www.example.com:80/index.html HTTP/1.1\" "
       "\"curl/7.38.0\"",
       "2015-05-13 23:39:43", "192.168.131.39", "GET", "/index.html", "www.example.com", "", "",
       "curl/7.38.0", 200, 29, 0},
      {"quoted value with escaped quotes and a backslash", FormatOf(LogFormat::kApache, 1),
       "10.0.0.9 - - [01/OCT/2020:08:00:00 +0000] \"get /x HTTP/1.1\" 404 - \"-\" "
       "\"A \\\"quoted\\\" a\\b\"",
       "2020-10-01 08:00:00", "10.0.0.9", "GET", "/x", "", "", "", "A \"quoted\" a\\b", 404, 0, 0},
      {"GoDaddy host in front of the file", FormatOf(LogFormat::kApache, 4),
       "10.0.0.9 - - [01/Oct/2020:08:00:00 +0000] \"GET www.shop.com/cart.htm HTTP/1.1\" 200 5 "
       "\"Example.COM/Start\" \"UA\"",
       "2020-10-01 08:00:00", "10.0.0.9", "GET", "/cart.htm", "www.shop.com", "",
       "http://example.com/Start", "UA", 200, 5, 0},
  };
  for (const ApacheCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = LineReader(c.format);
    test::Parsed p = ParseOne(*reader, c.line);
    // A failed ASSERT leaves the whole test, so the rows after a rejected line are not tried
    // either; the trace names the row that stopped it.
    ASSERT_TRUE(p.hit);
    const HitRecord& r = *p.rec;
    EXPECT_EQ(TimeText(r.time), c.time);
    EXPECT_STREQ(r.clientHost, c.host);
    EXPECT_STREQ(r.method, c.method);
    EXPECT_STREQ(r.uriStem, c.uri);
    EXPECT_STREQ(r.virtualHost, c.vhost);
    EXPECT_STREQ(r.user, c.user);
    EXPECT_STREQ(r.referrer, c.referrer);
    EXPECT_STREQ(r.userAgent, c.agent);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.timeTaken, c.timeTaken);
    // No row names another site port. The 2817 in the ELB line belongs to the client and must not
    // end up here.
    EXPECT_EQ(r.port, 80);
  }
}

// Apache's stock virtual-host layout ("%v:%p %h %l %u %t \"%r\" %>s %O \"%{Referer}i\"
// \"%{User-Agent}i\"") read by Auto and by the Domain + Combined preset: the site goes to the
// virtual host without its port and the client address stays the client; a plain Combined line
// reads as before.
TEST(ApacheLine, VirtualHostWithPortLayouts) {
  const LogFormat autoFormat = FormatOf(LogFormat::kAuto);
  const LogFormat domainCombined = FormatOf(LogFormat::kApache, LogFormat::kPresetDomainCombined);
  // Everything from the time column on is the same in all rows, so only the columns in front of
  // it, or a server name after the agent, can change the outcome.
  const std::string tail =
      " [01/Mar/2024:10:00:00 +0000] \"GET /a.htm HTTP/1.1\" 200 512 \"http://r.example.org/\" "
      "\"Mozilla/5.0 (X11)\"";
  struct Case {
    const char* name;
    LogFormat format;
    std::string line;
    const char* client;
    const char* vhost;
    const char* user;
  };
  const Case cases[] = {
      {"Auto, https site", autoFormat, "www.example.com:443 203.0.113.5 - -" + tail, "203.0.113.5",
       "www.example.com", ""},
      {"Auto, http site and a user", autoFormat, "shop.example.net:80 203.0.113.6 - jane" + tail,
       "203.0.113.6", "shop.example.net", "jane"},
      {"Auto, IPv6 client", autoFormat, "www.example.com:443 2001:db8::7 - -" + tail, "2001:db8::7",
       "www.example.com", ""},
      {"Auto, site name without a dot", autoFormat, "localhost:80 127.0.0.1 - -" + tail,
       "127.0.0.1", "", ""},
      {"Auto, plain Combined", autoFormat, "203.0.113.5 - -" + tail, "203.0.113.5", "", ""},
      {"Auto, plain Combined with an IPv6 client", autoFormat, "2001:db8::7 - -" + tail,
       "2001:db8::7", "", ""},
      {"Auto, name and port without a client address after it", autoFormat,
       "www.example.com:443 - -" + tail, "www.example.com:443", "", ""},
      {"Auto, server name with its port after the agent", autoFormat,
       "203.0.113.5 - -" + tail + " www.example.com:8080", "203.0.113.5", "www.example.com", ""},
      {"Domain + Combined, https site", domainCombined,
       "www.example.com:443 203.0.113.5 - -" + tail, "203.0.113.5", "www.example.com", ""},
      {"Domain + Combined, http site and a user", domainCombined,
       "shop.example.net:80 203.0.113.6 - jane" + tail, "203.0.113.6", "shop.example.net", "jane"},
      {"Domain + Combined, IPv6 client", domainCombined,
       "www.example.com:443 2001:db8::7 - -" + tail, "2001:db8::7", "www.example.com", ""},
      {"Domain + Combined, site without a port", domainCombined,
       "www.example.com 203.0.113.5 - -" + tail, "203.0.113.5", "www.example.com", ""},
      {"Domain + Combined, a port that is no number", domainCombined,
       "www.example.com:https 203.0.113.5 - -" + tail, "203.0.113.5", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reader for the row keeps the layout of one line from influencing how the next is read.
    auto reader = LineReader(c.format);
    test::Parsed p = ParseOne(*reader, c.line);
    ASSERT_TRUE(p.hit);
    const HitRecord& r = *p.rec;
    EXPECT_STREQ(r.clientHost, c.client);
    EXPECT_STREQ(r.virtualHost, c.vhost);
    EXPECT_STREQ(r.user, c.user);
    EXPECT_EQ(TimeText(r.time), "2024-03-01 10:00:00");
    EXPECT_STREQ(r.uriStem, "/a.htm");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.bytes, 512);
    EXPECT_STREQ(r.referrer, "http://r.example.org/");
    EXPECT_STREQ(r.userAgent, "Mozilla/5.0 (X11)");
    // The port written after the site name is dropped, not stored: the rows with :443 and :8080
    // also expect 80.
    EXPECT_EQ(r.port, 80);
  }
}

TEST(ApacheLine, UriAndQueryColumnsInEitherOrderGiveTheSameFile) {
  LogReaderSettings settings = FixedZoneSettings();
  // With truncation off the query stays attached to the file, which makes the joined result
  // visible in uriStem.
  settings.options.TruncateFileAfterQuestion = false;
  const char* t = "[01/Oct/2020:08:00:00 +0000]";
  // The query column may come with its question mark or without, and before or after the path;
  // both forms must join to "/a.htm?x=1". In the last row the request line has already supplied
  // path and query, so the later "/other.htm" and "y=2" must not replace them.
  struct Case {
    const char* format;
    std::string line;
  } cases[] = {
      {"%h %t %U %q %>s %b", std::string("1.1.1.1 ") + t + " /a.htm ?x=1 200 5"},
      {"%h %t %q %U %>s %b", std::string("1.1.1.1 ") + t + " x=1 /a.htm 200 5"},
      {"%h %t \\\"%r\\\" %U %q %>s %b",
       std::string("1.1.1.1 ") + t + " \"GET /a.htm?x=1 HTTP/1.1\" /other.htm y=2 200 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto reader = LineReader(FormatOf(LogFormat::kApache, 5, c.format), settings);
    test::Parsed p = ParseOne(*reader, c.line);
    ASSERT_TRUE(p.hit);
    EXPECT_STREQ(p.rec->uriStem, "/a.htm?x=1");
    EXPECT_STREQ(p.rec->query, "x=1");
  }
  auto reader = LineReader(FormatOf(LogFormat::kApache, 5, "%h %t %U %q %>s %b"), settings);
  test::Parsed dash = ParseOne(*reader, std::string("1.1.1.1 ") + t + " /a.htm - 200 5");
  // A '-' in the query column means there is no query, so neither a question mark nor the dash is
  // added to the path.
  EXPECT_STREQ(dash.rec->uriStem, "/a.htm");
}

TEST(ApacheLine, MicrosecondsRoundToMilliseconds) {
  auto reader = LineReader(FormatOf(LogFormat::kApache, 5, "%h %t %>s %b %D"));
  // Halves round up: 1499 plus 500 is 1999, which gives 1 whole millisecond, and 1500 plus 500 is
  // 2000, which gives 2. Spelling out std::pair once settles the element type for the bare braces
  // that follow.
  for (auto [micros, ms] : {std::pair{"1499", 1}, {"1500", 2}, {"0", 0}}) {
    test::Parsed p =
        ParseOne(*reader, std::string("1.1.1.1 [01/Oct/2020:08:00:00 +0000] 200 1 ") + micros);
    ASSERT_TRUE(p.hit);
    EXPECT_EQ(p.rec->timeTaken, ms) << micros;
  }
  // Seconds may carry a fraction, which rounds the same way: 1.2345 is 1234.5 ms and becomes 1235,
  // while 0.0004 is 0.4 ms and becomes 0. Reading ends at a second dot, so "3.1.4" counts as 3.1.
  EXPECT_EQ(SecondsToMilliseconds("2"), 2000);
  EXPECT_EQ(SecondsToMilliseconds("0.5"), 500);
  EXPECT_EQ(SecondsToMilliseconds("1.2345"), 1235);
  EXPECT_EQ(SecondsToMilliseconds("0.0004"), 0);
  EXPECT_EQ(SecondsToMilliseconds("3.1.4"), 3100);
  // A number far beyond 64 bits wraps as the byte counts do, without overflowing.
  const auto wrapped = static_cast<uint64_t>(FastAtoi64("99999999999999999999"));
  // The expected value is computed unsigned because that multiplication may wrap modulo 2^64,
  // whereas signed overflow would be undefined. The 500 comes from the ".5".
  EXPECT_EQ(SecondsToMilliseconds("99999999999999999999.5"),
            static_cast<int64_t>(wrapped * 1000 + 500));
}

TEST(ApacheLine, TimesFollowTheLineZoneTheProfileOffsetAndTheDateCache) {
  auto reader = LineReader(FormatOf(LogFormat::kApache, 2));
  // Returns the time as text, or "no hit" for a rejected line, so one comparison covers both
  // outcomes. The reader is passed in because its cache has to survive from call to call.
  auto timeOf = [&](CLogReader& r, const std::string& stamp) {
    test::Parsed p = ParseOne(r, "1.1.1.1 - - [" + stamp + "] \"GET / HTTP/1.1\" 200 1");
    return p.hit ? TimeText(p.rec->time) : std::string("no hit");
  };
  // 10:00 at +0530 is 04:30 UTC. This line also puts the hour into the cache for the ones below.
  EXPECT_EQ(timeOf(*reader, "01/Mar/2024:10:00:00 +0530"), "2024-03-01 04:30:00");
  // Same hour through the cache: minutes, seconds and each line's own zone still count.
  EXPECT_EQ(timeOf(*reader, "01/Mar/2024:10:17:42 +0530"), "2024-03-01 04:47:42");
  // A negative zone is added back: 10:17:42 plus 30 minutes is 10:47:42. The +0530 of the earlier
  // lines with the same hour must not be reused.
  EXPECT_EQ(timeOf(*reader, "01/Mar/2024:10:17:42 -0030"), "2024-03-01 10:47:42");
  // Without a zone the clock time stands unshifted and does not inherit the -0030 of the line
  // before.
  EXPECT_EQ(timeOf(*reader, "01/Mar/2024:10:17:42"), "2024-03-01 10:17:42");
  // The next four stamps must be refused, not repaired: an unknown month, missing seconds, a time
  // one hour before 1970, and hour 24, which does not roll over into the next day.
  EXPECT_EQ(timeOf(*reader, "01/Foo/2024:10:00:00 +0000"), "no hit");
  EXPECT_EQ(timeOf(*reader, "01/Mar/2024:10:00"), "no hit");
  EXPECT_EQ(timeOf(*reader, "31/Dec/1969:23:00:00 +0000"), "no hit");
  EXPECT_EQ(timeOf(*reader, "01/Mar/2024:24:00:00 +0000"), "no hit");
  // The cached hour must not leak into a line of another day.
  EXPECT_EQ(timeOf(*reader, "02/Mar/2024:10:05:00 +0000"), "2024-03-02 10:05:00");

  // A profile two hours east of UTC sees the clock two hours later.
  auto east = LineReader(FormatOf(LogFormat::kApache, 2), FixedZoneSettings(2.0));
  // 04:30 UTC plus the profile's two hours is 06:30. The line's zone and the profile's offset both
  // apply.
  EXPECT_EQ(timeOf(*east, "01/Mar/2024:10:00:00 +0530"), "2024-03-01 06:30:00");
}

// A line's time must not depend on the line before it: each stamp parsed by a fresh reader and
// by one whose hour cache holds the stamp's hour gives the same answer.
TEST(ApacheLine, TheHourCacheGivesTheUncachedAnswer) {
  auto timeOf = [](CLogReader& r, const std::string& stamp) {
    test::Parsed p = ParseOne(r, "1.1.1.1 - - [" + stamp + "] \"GET / HTTP/1.1\" 200 1");
    return p.hit ? TimeText(p.rec->time) : std::string("no hit");
  };
  // The usual priming stamp, at minute 0 and second 0, so a stamp in the same hour differs from it
  // in the minutes, seconds or zone alone.
  const char* const kHour = "01/Mar/2024:03:00:00 +0000";
  // Prime is read first to fill the cache and stamp is the line under test. Minutes such as 99,
  // signs, letters and cut-off text are there because a shortcut for a known hour could easily
  // treat them differently from the full parse. The 2038 hour begins inside the signed 32-bit
  // range, which ends at 03:14:07, and its stamp at 03:59:59 lies beyond it.
  const struct {
    const char* prime;
    const char* stamp;
  } cases[] = {
      {kHour, "01/Mar/2024:03:99:00 +0000"},
      {kHour, "01/Mar/2024:03:17:99 +0000"},
      {kHour, "01/Mar/2024:03:60:00 +0000"},
      {kHour, "01/Mar/2024:03:17:60 -0130"},
      {kHour, "01/Mar/2024:03:-5:00 +0000"},
      {kHour, "01/Mar/2024:03:17:-9 +0000"},
      {kHour, "01/Mar/2024:03:+5:+7 +0100"},
      {kHour, "01/Mar/2024:03:17:42 +0530"},
      {kHour, "01/Mar/2024:03:59:59 -1130"},
      {kHour, "01/Mar/2024:03:00:00 +9959"},
      {kHour, "01/Mar/2024:03:17:42 +05300"},
      {kHour, "01/Mar/2024:03:1a:42 +0530"},
      {kHour, "01/Mar/2024:03:17:42"},
      {kHour, "01/Mar/2024:03:17"},
      {kHour, "01/Mar/2024:03:"},
      {kHour, "01/Mar/2024:03:0017:4x2 +0000"},
      {"19/Jan/2038:03:00:00 +0000", "19/Jan/2038:03:59:59 +0000"},
      // Stamps that differ from the cached hour in a single byte of it.
      {kHour, "02/Mar/2024:03:17:42 +0000"},
      {kHour, "01/Apr/2024:03:17:42 +0000"},
      {kHour, "01/Mar/2025:03:17:42 +0000"},
      {kHour, "01/Mar/2024:13:17:42 +0000"},
      {kHour, "01/Mar/2024:04:17:42 +0000"},
      // Hours written shorter and longer than usual.
      {"1/Mar/2024:3:00:00 +0000", "1/Mar/2024:3:17:42 +0000"},
      {"1/Mar/2024:3:00:00 +0000", "1/Mar/2024:4:17:42 +0000"},
      {"01/March/2024:03:00:00 +0000", "01/March/2024:03:17:42 +0000"},
      {"01/March/2024:03:00:00 +0000", "01/March/2024:04:17:42 +0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    auto fresh = LineReader(FormatOf(LogFormat::kApache, 2));
    auto primed = LineReader(FormatOf(LogFormat::kApache, 2));
    // This call does the priming and must come before the comparison. If the prime were rejected,
    // both readers would start with an empty cache and the row would prove nothing.
    ASSERT_NE(timeOf(*primed, c.prime), "no hit");
    // The two readers are compared with each other, not with a fixed time, so the row does not say
    // whether an odd stamp is accepted, just that the cache makes no difference.
    EXPECT_EQ(timeOf(*primed, c.stamp), timeOf(*fresh, c.stamp));
  }
}

TEST(ApacheLine, TimeOutsideTheRangeStopsTheLineAtTheTimeColumn) {
  const int32_t start = 1709251200;  // 2024-03-01 00:00:00
  // The last two arguments bound the accepted times: start plus 86399 seconds is 23:59:59 of the
  // same day. The reader is built directly here to pass them.
  CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, false, start,
                    start + 86399);
  HitRecord rec;
  EXPECT_TRUE(reader.ParseLine(
      "1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1 \"-\" \"UA\"", rec));
  EXPECT_FALSE(reader.ParseLine(
      "1.1.1.1 - - [02/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1 \"-\" \"UA\"", rec));
  // The record still comes from the accepted line, so empty text shows that its old values were
  // cleared and that nothing behind the time column was stored.
  EXPECT_STREQ(rec.method, "");
  EXPECT_STREQ(rec.userAgent, "");
  // Out-of-range lines still widen the file's time span.
  EXPECT_EQ(TimeText(reader.lastTime()), "2024-03-02 10:00:00");
  EXPECT_EQ(TimeText(reader.firstTime()), "2024-03-01 10:00:00");
}

// Status codes, byte counts and client addresses as servers write them are read on a short
// way; every other form must still come out as the general number and address readers make it.
TEST(ApacheLine, OddNumbersAndAddressesReadAsTheGeneralReadersReadThem) {
  // The host, status and byte count are put into an otherwise fixed line. In rows where hit is
  // false the wanted numbers are not looked at.
  struct Case {
    const char* host;
    const char* status;
    const char* bytes;
    bool hit;
    int32_t wantStatus;
    int64_t wantBytes;
    uint32_t wantAddress;
  };
  const Case cases[] = {
      {"1.2.3.4", "200", "0", true, 200, 0, 0x04030201u},
      {"1.2.3.4", "200", "00", false, 0, 0, 0},  // a zero count must be written "0"
      {"1.2.3.4", "200", "007", true, 200, 7, 0x04030201u},
      {"1.2.3.4", "200", "123456789012345678", true, 200, 123456789012345678, 0x04030201u},
      {"1.2.3.4", "200", "9223372036854775807", true, 200, INT64_MAX, 0x04030201u},
      {"1.2.3.4", "200", "9223372036854775808", false, 0, 0, 0},
      {"1.2.3.4", "200", "99999999999999999999", false, 0, 0, 0},
      {"1.2.3.4", "200", "+5", true, 200, 5, 0x04030201u},
      {"1.2.3.4", "200", "-5", true, 200, 0, 0x04030201u},  // negative counts become 0
      {"1.2.3.4", "200", "12a", true, 200, 12, 0x04030201u},
      {"1.2.3.4", "0200", "1", true, 200, 1, 0x04030201u},
      {"1.2.3.4", "00", "1", false, 0, 0, 0},
      {"1.2.3.4", "-1", "1", true, -1, 1, 0x04030201u},
      {"1.2.3.4", "2000000000", "1", true, 2000000000, 1, 0x04030201u},
      {"1.2.3.4", "4294967496", "1", true, 200, 1, 0x04030201u},  // wraps like FastAtoi
      {"010.001.002.003", "200", "1", true, 200, 1, 0x0302010Au},
      {"::ffff:10.1.2.3", "200", "1", true, 200, 1, 0x0302010Au},
      {"10.1.2.x", "200", "1", true, 200, 1, 0x0002010Au},
      {"10.1.2.256", "200", "1", true, 200, 1, 0},
      {"1.2.3.4.5", "200", "1", true, 200, 1, 0},
      {"2001:db8::1", "200", "1", true, 200, 1, 0},
      {"host.example.com", "200", "1", true, 200, 1, 0},
  };
  // One reader serves all the rows, so the accepted lines also show that a rejected one before
  // them did no lasting harm.
  auto reader = LineReader(FormatOf(LogFormat::kAuto));
  for (const Case& c : cases) {
    const std::string line = std::string(c.host) + " - - [01/Mar/2024:10:00:00 +0000] \"GET / " +
                             "HTTP/1.1\" " + c.status + " " + c.bytes + " \"-\" \"UA\"";
    SCOPED_TRACE(line);
    HitRecord rec;
    ASSERT_EQ(reader->ParseLine(line, rec), c.hit);
    if (!c.hit) continue;
    EXPECT_EQ(rec.status, c.wantStatus);
    EXPECT_EQ(rec.bytes, c.wantBytes);
    EXPECT_EQ(rec.clientAddress, c.wantAddress);
    // The host text is kept as written, even where the address was normalised or came out as 0.
    EXPECT_STREQ(rec.clientHost, c.host);
  }
}

// Values longer than their fields are cut to the field's width, wherever they stand.
TEST(ApacheLine, OverlongValuesAreCutToTheirFields) {
  auto reader = LineReader(FormatOf(LogFormat::kApache, 1));
  // These lengths must stay above the field widths. substr returns the whole text when the width
  // is larger, so a field grown past them would pass without being cut.
  const std::string path = "/" + std::string(3000, 'p');
  const std::string referrer = "https://r.example/" + std::string(3000, 'r');
  const std::string agent(700, 'a');
  HitRecord rec;
  ASSERT_TRUE(reader->ParseLine("1.2.3.4 - - [01/Mar/2024:10:00:00 +0000] \"GET " + path +
                                    " HTTP/1.1\" 200 5 \"" + referrer + "\" \"" + agent + "\"",
                                rec));
  // One byte of the field is needed for the terminating zero, hence the width minus 1.
  EXPECT_EQ(std::string(rec.uriStem), path.substr(0, sizeof rec.uriStem - 1));
  EXPECT_EQ(std::string(rec.referrer), referrer.substr(0, sizeof rec.referrer - 1));
  EXPECT_EQ(std::string(rec.userAgent), agent.substr(0, sizeof rec.userAgent - 1));
  // The byte count stands behind the overlong path, so reading it correctly shows that the cut
  // does not lose the rest of the line.
  EXPECT_EQ(rec.bytes, 5);
}

TEST(ApacheLine, BrokenLinesAreRejectedWithoutLeavingOldText) {
  auto reader = LineReader(FormatOf(LogFormat::kAuto));
  HitRecord rec;
  // Fills user, referrer, agent and virtual host, so that anything left behind by later lines can
  // be noticed.
  ASSERT_TRUE(reader->ParseLine(
      "9.9.9.9 - bob [01/Mar/2024:10:00:00 +0000] \"GET /long/path.htm HTTP/1.1\" 200 100 "
      "\"http://r.com/\" \"Agent\" www.a.com",
      rec));
  // Covers an empty line, letters in a number, status 0, a bad date, '-' as the client, unbalanced
  // quotes and brackets, and a line of 9000 characters.
  const std::string junk[] = {
      "",
      "hello world",
      "1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" abc 1",
      "1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 xyz",
      "1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 0 1",  // status 0 in Auto
      "1.1.1.1 - - [not a date] \"GET / HTTP/1.1\" 200 1",
      "- - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1",
      "\"unterminated quote [01/Mar/2024:10:00:00 +0000",
      "[[[[]]]]\"\"\"\"",
      std::string(9000, 'x'),
  };
  for (const std::string& line : junk) {
    EXPECT_FALSE(reader->ParseLine(line, rec)) << line;
  }
  // This line has no referrer, agent or server name and '-' for the user. Text of the first
  // accepted line would show up in those fields if the record were not reset.
  ASSERT_TRUE(
      reader->ParseLine("2.2.2.2 - - [01/Mar/2024:10:00:00 +0000] \"HEAD / HTTP/1.1\" 200 -", rec));
  EXPECT_STREQ(rec.user, "");
  EXPECT_STREQ(rec.referrer, "");
  EXPECT_STREQ(rec.userAgent, "");
  EXPECT_STREQ(rec.virtualHost, "");
  EXPECT_STREQ(rec.uriStem, "/");
  EXPECT_EQ(rec.bytes, 0);
  EXPECT_EQ(rec.clientAddress, 0x02020202u);

  // Apache mode accepts status 0 and parses '#' lines as ordinary lines.
  auto apache = LineReader(FormatOf(LogFormat::kApache, 2));
  EXPECT_TRUE(
      apache->ParseLine("1.1.1.1 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 0 1", rec));
  // In a W3C log this header would describe the columns. Here it is just a line that does not fit,
  // and the check below makes sure it has not switched the reader's mode.
  EXPECT_FALSE(apache->ParseLine("#Fields: date time c-ip", rec));
  EXPECT_EQ(apache->State().mode, kReaderModeApache);
}

}  // namespace
}  // namespace qvx
