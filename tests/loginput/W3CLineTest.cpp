/*
 * Checks how W3C extended log lines become hit records. A '#' line with field names sets the
 * reader's mode and column order, and later data lines are read by that order, so the header has
 * to be fed first and to the same reader. The tests cover IIS, proxy server, Tomcat and CloudFront
 * variants, which differ in separators, quoting and decoding. They also check that the time cached
 * for an hour never changes a result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogTestUtil.h"
#include "loginput/W3CLine.h"

namespace qvx {
namespace {

using test::FormatOf;
using test::LineReader;
using test::TimeText;

// Feeds header and data lines through the reader; returns the hits' records.
std::vector<HitRecord> Feed(CLogReader& reader, const std::vector<std::string>& lines) {
  // One record is reused for all lines and copied only when ParseLine reports a hit. Header lines
  // give no hit but change the reader, so a second call with the same reader continues where the
  // first stopped.
  std::vector<HitRecord> hits;
  auto rec = std::make_unique<HitRecord>();
  for (const std::string& line : lines) {
    if (reader.ParseLine(line, *rec)) hits.push_back(*rec);
  }
  return hits;
}

TEST(W3CLine, FieldsLineSwitchesAnAutoSourceToW3C) {
  auto reader = LineReader(FormatOf(LogFormat::kAuto));
  auto hits =
      Feed(*reader,
           {
               "#Software: Microsoft Internet Information Services 10.0",
               "#Version: 1.0",
               "#Date: 2024-03-01 00:00:00",
               "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
               "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken",
               "2024-03-01 10:11:12 10.0.0.1 GET /Default.htm a=1&b=2 443 DOM\\jane 192.0.2.1 "
               "Mozilla/5.0+(Windows+NT+10.0) http://www.example.com/ 200 0 0 15",
           });
  EXPECT_EQ(reader->State().mode, kReaderModeW3C);
  EXPECT_FALSE(reader->isaLog());
  ASSERT_EQ(hits.size(), 1u);
  const HitRecord& r = hits[0];
  EXPECT_EQ(TimeText(r.time), "2024-03-01 10:11:12");
  EXPECT_STREQ(r.server, "10.0.0.1");
  EXPECT_STREQ(r.method, "GET");
  EXPECT_STREQ(r.uriStem, "/Default.htm");
  EXPECT_STREQ(r.query, "a=1&b=2");
  EXPECT_EQ(r.port, 443);
  EXPECT_STREQ(r.user, "DOM\\jane");
  EXPECT_STREQ(r.clientHost, "192.0.2.1");
  // The columns are separated by blanks, so the log writes '+' for a blank inside a value, and the
  // reader turns it back.
  EXPECT_STREQ(r.userAgent, "Mozilla/5.0 (Windows NT 10.0)");
  EXPECT_STREQ(r.referrer, "http://www.example.com/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.timeTaken, 15);
}

TEST(W3CLine, CommentLinesAreFieldListsOnlyWithThreeKnownNames) {
  auto reader = LineReader(FormatOf(LogFormat::kAuto));
  // The "#Remark:" line also holds date, time and c-ip, yet must leave the mode at auto. The next
  // call shows that names directly after "# " are accepted without the word "Fields:".
  Feed(*reader, {"# this is only a comment line", "#Remark: date time c-ip"});
  EXPECT_EQ(reader->State().mode, kReaderModeAuto);
  Feed(*reader, {"# date time c-ip cs-uri-stem"});
  EXPECT_EQ(reader->State().mode, kReaderModeW3C);
  EXPECT_EQ(reader->State().fieldCount, 4);

  // Makes 304 fields: date, time, one name of 300 letters, c-ip and 300 unknown names. The long
  // name must count as one ignored column at index 2, or c-ip would move away from index 3 and
  // addresses would be read from the wrong column.
  std::string longList = "#Fields: date time " + std::string(300, 'n') + " c-ip";
  for (int i = 0; i < 300; ++i) longList += " x" + std::to_string(i);
  Feed(*reader, {longList});
  ASSERT_EQ(reader->State().fieldCount, 304);
  EXPECT_EQ(reader->State().CodeAt(2), LogFieldCode::Ignored);
  EXPECT_EQ(reader->State().CodeAt(3), LogFieldCode::ClientAddress);
}

TEST(W3CLine, ValuesStatusQueryAndDateOrder) {
  auto reader = LineReader(FormatOf(LogFormat::kIIS));
  Feed(*reader, {"#Fields: time date c-ip cs-uri-stem cs-uri-query sc-status sc-bytes "
                 "cs(User-Agent)"});
  // The header puts time before date, so the order must come from the field list. A status of 99
  // or 600 is stored as 0 and the line still counts, whereas letters in the status or byte column,
  // or a '-' as the date, reject the line.
  struct Case {
    const char* line;
    bool hit;
    int32_t status;
    const char* uri;
    const char* query;
    const char* agent;
  } cases[] = {
      {"10:00:00 2024-03-01 1.1.1.1 /a.htm - 99 5 UA+one", true, 0, "/a.htm", "", "UA one"},
      {"10:00:00 2024-03-01 1.1.1.1 /a.htm q=a+b 600 5 -", true, 0, "/a.htm", "q=a b", ""},
      {"10:00:00 2024-03-01 1.1.1.1 /a.htm - 0 0 -", true, 0, "/a.htm", "", ""},
      {"10:00:00 2024-03-01 1.1.1.1 /a.htm - abc 5 -", false, 0, "", "", ""},
      {"10:00:00 2024-03-01 1.1.1.1 /a.htm - 200 many -", false, 0, "", "", ""},
      {"10:00:00 - 1.1.1.1 /a.htm - 200 5 -", false, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HitRecord rec;
    ASSERT_EQ(reader->ParseLine(c.line, rec), c.hit);
    // A rejected line has no defined record contents to compare.
    if (!c.hit) continue;
    EXPECT_EQ(TimeText(rec.time), "2024-03-01 10:00:00");
    EXPECT_EQ(rec.status, c.status);
    EXPECT_STREQ(rec.query, c.query);
    EXPECT_STREQ(rec.userAgent, c.agent);
  }
  // Without a date column no line has a time.
  auto noDate = LineReader(FormatOf(LogFormat::kIIS));
  EXPECT_TRUE(
      Feed(*noDate, {"#Fields: time c-ip cs-uri-stem sc-status", "10:00:00 1.1.1.1 /a.htm 200"})
          .empty());
  // An IIS source without any field list yields nothing.
  auto noFields = LineReader(FormatOf(LogFormat::kIIS));
  EXPECT_TRUE(Feed(*noFields, {"2024-03-01 10:00:00 1.1.1.1 /a.htm 200"}).empty());
}

// W3C time fields are read as plain digits: a '-' is not a sign, so a damaged field counts as 0
// rather than moving the time back, and the hour's cached start stays right for the next line.
TEST(W3CLine, TimeFieldsAreDigitsOnlyAndKeepTheHourCacheRight) {
  auto reader = LineReader(FormatOf(LogFormat::kIIS));
  auto hits = Feed(
      *reader,
      {"#Fields: date time c-ip cs-uri-stem sc-status",
       "2024-01-01 10:00:-999999999 1.1.1.1 /a.htm 200", "2024-01-01 10:05:00 1.1.1.1 /b.htm 200",
       "2024-01-01 -1:-35791395:09 1.1.1.1 /c.htm 200", "2024-01-01 11:-5:07 1.1.1.1 /d.htm 200"});
  // All four lines must be hits. In the third, -35791395 minutes times 60 would be -2147483700
  // seconds, beyond a 32-bit integer; read as damaged digits, hour and minute count as 0 and only
  // the 9 seconds remain.
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(TimeText(hits[0].time), "2024-01-01 10:00:00");
  EXPECT_EQ(TimeText(hits[1].time), "2024-01-01 10:05:00");
  EXPECT_EQ(TimeText(hits[2].time), "2024-01-01 00:00:09");
  EXPECT_EQ(TimeText(hits[3].time), "2024-01-01 11:00:07");
}

// A line's time must not depend on the line before it: each time parsed by a fresh reader and
// by one whose hour cache holds the time's hour gives the same answer.
TEST(W3CLine, TheHourCacheGivesTheUncachedAnswer) {
  const std::string header = "#Fields: date time c-ip cs-uri-stem sc-status";
  // Builds a new reader for each call, so the cache holds only what the given stamps put there.
  // The last stamp's time is returned if all stamps were hits; otherwise "no hit" is the answer,
  // so a stamp rejected both ways also compares equal. At least one stamp must be passed, as the
  // last hit is read.
  auto timeOf = [&](const std::vector<std::string>& stamps) {
    auto reader = LineReader(FormatOf(LogFormat::kIIS));
    std::vector<std::string> lines = {header};
    for (const std::string& stamp : stamps) lines.push_back(stamp + " 1.1.1.1 /a.htm 200");
    auto hits = Feed(*reader, lines);
    return hits.size() == stamps.size() ? TimeText(hits.back().time) : std::string("no hit");
  };
  // Each first stamp is the start of the hour that the second one falls in. The cases go through
  // minutes and seconds past 59, a missing or damaged part, and the end of signed 32-bit time:
  // read as UTC that is 03:14:07 on 2038-01-19, so the hour's start fits but 03:59:59 does not.
  const char* const kHour = "2024-01-01 03:00:00";
  const struct {
    const char* prime;
    const char* stamp;
  } cases[] = {
      {kHour, "2024-01-01 03:99:00"}, {kHour, "2024-01-01 03:17:99"},
      {kHour, "2024-01-01 03:60:60"}, {kHour, "2024-01-01 03:17:42"},
      {kHour, "2024-01-01 03:17"},    {kHour, "2024-01-01 03:-5:07"},
      {kHour, "2024-01-01 03:17:4x"}, {"2038-01-19 03:00:00", "2038-01-19 03:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    // If the first stamp were rejected, no hour would be cached and the comparison below would
    // prove nothing.
    ASSERT_NE(timeOf({c.prime}), "no hit");
    EXPECT_EQ(timeOf({c.prime, c.stamp}), timeOf({c.stamp}));
  }
}

TEST(W3CLine, ProxyServerLogsAreTabSeparatedWithoutQuoting) {
  auto reader = LineReader(FormatOf(LogFormat::kAuto));
  auto hits = Feed(
      *reader, {
                   "#Software: Microsoft Forefront Threat Management Gateway",
                   "#Fields:\tc-ip\tcs-username\tdate\ttime\tcs-uri\tsc-status\tcs(User-Agent)",
                   "10.1.1.1\tanonymous\t2024-03-01\t10:00:00\thttp://site.example/a+b.htm\t200\t"
                   "\"Agent with blanks\"",
                   "10.1.1.2\tCORP\\Bob Smith\t2024-03-01\t10:00:01\t/x.htm\t200\tUA",
               });
  // After these headers only tabs separate columns, so "Bob Smith" stays one value. Quotation
  // marks and '+' are kept as they stand, and the user "anonymous" is stored as empty.
  EXPECT_TRUE(reader->isaLog());
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_STREQ(hits[0].user, "");
  EXPECT_STREQ(hits[0].uriStem, "http://site.example/a+b.htm");
  EXPECT_STREQ(hits[0].userAgent, "\"Agent with blanks\"");
  EXPECT_STREQ(hits[1].user, "CORP\\Bob Smith");
}

TEST(W3CLine, TomcatApostrophesAndCloudFrontDecoding) {
  auto tomcat = LineReader(FormatOf(LogFormat::kAuto));
  auto hits = Feed(*tomcat, {
                                "#Software: Apache Tomcat",
                                "#Fields: date time c-ip cs-uri-stem sc-status cs(User-Agent)",
                                "2024-03-01 10:00:00 1.1.1.1 /a.htm 200 'It''s a UA'",
                            });
  ASSERT_EQ(hits.size(), 1u);
  // Apostrophes enclose the value, so its blanks do not split it, and a doubled one inside stands
  // for one.
  EXPECT_STREQ(hits[0].userAgent, "It's a UA");

  // The field list is separated by blanks but the data by tabs, so the two need to be split
  // differently.
  auto cdn = LineReader(FormatOf(LogFormat::kAuto));
  hits = Feed(*cdn,
              {
                  "#Version: 1.0",
                  "#Fields: date time x-edge-location sc-bytes c-ip cs-method cs(Host) cs-uri-stem "
                  "sc-status cs(Referer) cs(User-Agent) cs-uri-query time-taken",
                  "2024-03-01\t10:00:00\tFRA2\t500\t192.0.2.7\tGET\td1.cloudfront.net\t/"
                  "caf%C3%A9.htm\t200\t-"
                  "\tMozilla/5.0%2520(X11)\tq=%2Fx\t0.0025",
              });
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_STREQ(hits[0].server, "FRA2");
  // The field gives seconds: 0.0025 is 2.5 milliseconds, stored as 3.
  EXPECT_EQ(hits[0].timeTaken, 3);
  // The agent is encoded twice: "%2520" becomes "%20" and then a blank. One pass would leave "%20"
  // in the name.
  EXPECT_STREQ(hits[0].userAgent, "Mozilla/5.0 (X11)");
  EXPECT_STREQ(hits[0].uriStem, "/caf\xC3\xA9.htm");
  EXPECT_STREQ(hits[0].query, "q=/x");
}

}  // namespace
}  // namespace qvx
