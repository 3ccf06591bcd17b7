/*
 * Tests drive CLogReader over files written into a temporary folder and over stored server logs,
 * and compare what comes out with lists worked out beforehand. They work at two levels: raw lines
 * through ReadLine or ReadNextLine, and parsed hits through ReadNextHit. A reader is built, opened
 * on a path, polled until it reports the end, then closed, either explicitly or by its destructor.
 * The helpers wrap that loop and return the whole result, so a test can check the number of hits,
 * the counted lines and the final percent together. Failures arrive as exceptions, from opening or
 * from a later read, and the last tests pin their text and how many hits come before them.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "LogTestUtil.h"
#include "foundation/run/TextException.h"
#include "foundation/text/TextUtils.h"
#include "loginput/DNSCache.h"
#include "loginput/LogReader.h"
#include "loginput/LogSource.h"

namespace qvx {
namespace {

using test::FixedZoneSettings;
using test::FormatOf;
using test::TestDataPath;

std::string LogData(const std::string& name) { return TestDataPath("logs/" + name); }

// Returns the lines before any parsing, empty ones included. ReadLine hands out a view, so each
// line is copied into a string before the next call.
std::vector<std::string> ReadLines(const std::string& path) {
  CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
  reader.OpenLogFile(path);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ReadLine(line)) lines.emplace_back(line);
  reader.CloseLogFile();
  return lines;
}

// The lines and percent fields are passed by reference to ReadNextHit, so after the loop they hold
// the figures of the last call, while hits gathers the records of the whole file.
struct ReadResult {
  std::vector<HitRecord> hits;
  int64_t lines = 0;
  int32_t percent = 0;
};

// Reads a log to its end and lets exceptions from opening or reading pass to the caller, which the
// damaged-file tests rely on. Host names are looked up just when the settings carry a DNS cache.
// The closing arguments true, 0, 0 leave the hits unlimited in time, so logs of any year can be
// used.
ReadResult ReadHits(const std::string& path, const LogFormat& format = FormatOf(LogFormat::kAuto),
                    const LogReaderSettings& settings = FixedZoneSettings(), int64_t resume = 0,
                    const std::string& entry = {}) {
  CLogReader reader(settings, format, settings.dnsCache != nullptr, true, 0, 0);
  reader.OpenLogFile(path, entry, resume);
  ReadResult result;
  auto rec = std::make_unique<HitRecord>();
  bool end = false;
  while (!end) {
    // A call may return without a hit, for a header or a rejected line for instance, so the loop
    // runs on the end flag and not on the return value. The hit is stored before end is tested, so
    // one delivered together with the end is kept. The same record is filled again on the next
    // round; push_back stores a copy.
    if (reader.ReadNextHit(result.percent, result.lines, *rec, end)) result.hits.push_back(*rec);
  }
  reader.CloseLogFile();
  return result;
}

class LogReaderFiles : public test::TempDirTest {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    return m_temp.WriteFile(name, content).string();
  }
};

// An empty line between two line ends is kept, but a line end at the very end of the file starts
// no further line. Without a final line end, the last line is still given, as "three" is in the CR
// file.
TEST_F(LogReaderFiles, LineEndsOfEveryKindGiveTheSameLines) {
  const std::vector<std::string> expected = {"one", "", "two", "three"};
  EXPECT_EQ(ReadLines(Write("lf.log", "one\n\ntwo\nthree\n")), expected);
  EXPECT_EQ(ReadLines(Write("cr.log", "one\r\rtwo\rthree")), expected);
  EXPECT_EQ(ReadLines(Write("crlf.log", "one\r\n\r\ntwo\r\nthree\r\n")), expected);
  EXPECT_EQ(ReadLines(Write("mixed.log", "one\r\ntwo\rthree\nfour")),
            (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_TRUE(ReadLines(Write("empty.log", "")).empty());
}

TEST_F(LogReaderFiles, CrLfSplitBetweenBlocksIsOneLineEnd) {
  // One byte short of a block, so that the CR appended below is the last byte of the first block
  // and its LF the first byte of the second.
  std::string first(CLogReader::kBlockSize - 1, 'a');
  // Line ends at 100, 201, 302 and so on keep these lines at 100 bytes, well under the line limit;
  // otherwise the over-long rule would cut the text and hide the 'z'.
  for (std::size_t i = 100; i < first.size(); i += 101) first[i] = '\n';
  // Set after the loop, since the loop may have put a line end on this last byte, and used below
  // to recognise the line that ends at the block boundary.
  first.back() = 'z';
  const std::string content = first + "\r\nnext\r\n";
  std::vector<std::string> lines = ReadLines(Write("split.log", content));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "next");
  EXPECT_EQ(lines[lines.size() - 2].back(), 'z');
  // If the LF in the second block were taken as a line end of its own, an empty line would appear
  // between the 'z' line and "next".
  for (const std::string& line : lines) EXPECT_FALSE(line.empty());
}

// The limit seen here is 8190 bytes: the 'p' and 'L' lines are cut to that length and their
// remainder gives no line, while the 'x' line has exactly 8190 bytes and comes out whole. "end"
// shows that reading picks up again at the next real line end.
TEST_F(LogReaderFiles, LongLinesGiveTheirFirstPieceAndSkipTheRest) {
  // The 20,000-byte line starts near the end of the first block, so it spans the boundary.
  const std::size_t head = CLogReader::kBlockSize - 5000;
  const std::string content = std::string(head, 'p') + "\r\n" + std::string(20000, 'L') + "\r\n" +
                              std::string(8190, 'x') + "\r\nend";
  std::vector<std::size_t> sizes;
  for (const std::string& line : ReadLines(Write("long.log", content)))
    sizes.push_back(line.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8190, 8190, 8190, 3}));
}

// Runs of line ends and zero bytes are dropped many bytes at a time: whatever their length and
// place, and whatever byte follows them (bytes that differ from LF, CR or NUL only in their top
// or lowest bits included), the same lines come out.
TEST_F(LogReaderFiles, RunsOfLineEndsAndZeroBytesEndWhereTheyEnd) {
  // The strings with a zero byte are built with an explicit length; from a plain literal, the
  // constructor would stop at the zero and give an empty run.
  const std::vector<std::string> runs = {std::string(1, '\0'), "\r", "\n", "\r\n",
                                         std::string("\0\r\n", 3)};
  // 0x8a, 0x8d and 0x80 are LF, CR and NUL with the top bit set; 0x0b, 0x0c and 0x01 are the same
  // three with the lowest bit flipped. A test of several bytes at once that ignores or carries
  // over one of these bits would swallow them as part of the run. "y" is the ordinary case.
  const std::vector<std::string> nexts = {"\x8a", "\x8d", "\x80", "\x0b", "\x0c", "\x01", "y"};
  for (const std::string& run : runs) {
    // Prefixes of 1, 5 and 9 bytes, with run counts from 0 to 20, move the start and end of the
    // runs across word boundaries. The longest run is 20 times three bytes, so 60 bytes.
    for (std::size_t prefix = 1; prefix <= 9; prefix += 4) {
      std::string all;
      std::vector<std::string> expected;
      for (std::size_t count = 0; count <= 20; ++count) {
        std::string content(prefix, 'a');
        for (std::size_t i = 0; i < count; ++i) content += run;
        for (const std::string& next : nexts) {
          all += content + next + "\n";
          // Without a run, prefix and next byte form one line: "a" and "y" give "ay". A single
          // repetition is enough to part them, even a lone zero byte: "a", NUL, "y" gives "a" and
          // "y".
          if (count == 0) {
            expected.push_back(std::string(prefix, 'a') + next);
          } else {
            expected.push_back(std::string(prefix, 'a'));
            expected.push_back(next);
          }
        }
      }
      std::vector<std::string> lines = ReadLines(Write("runs.log", all));
      // How many empty lines a run yields depends on its kind: three CRs make two, a single CRLF
      // none. This test compares the text around the runs, so empty lines are dropped first.
      std::erase(lines, std::string());
      EXPECT_EQ(lines, expected) << ::testing::PrintToString(run) << " " << prefix;
    }
  }
}

// Whatever a file holds, one call reads at most a few megabytes of it, so the caller can check
// its cancel flag between calls: empty lines, zero bytes and the skipped tail of an over-long
// line give empty lines on the way.
TEST_F(LogReaderFiles, EveryCallReadsAFewMegabytesAtMost) {
  // At 24 MiB the stretch is far longer than one call may read, so the reader has to return
  // several times inside it.
  const std::size_t size = 24 * 1024 * 1024;
  std::string crlf;
  for (std::size_t i = 0; i < size / 2; ++i) crlf += "\r\n";
  const struct {
    const char* what;
    std::string stretch;
  } cases[] = {
      {"zero bytes", std::string(size, '\0')},
      {"CR bytes", std::string(size, '\r')},
      {"CRLF pairs", crlf},
      {"an over-long line", std::string(size, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("stretch.log", "first\n" + c.stretch + "\nlast\n");
    CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
    reader.OpenLogFile(path);
    std::vector<std::string> lines;
    std::string_view line;
    int64_t before = reader.BytesScanned();
    int64_t most = 0;
    while (reader.ReadLine(line)) {
      // The figure is the growth of BytesScanned during one call, and the largest growth is kept.
      // An average would hide one long call among many short ones.
      most = std::max(most, reader.BytesScanned() - before);
      before = reader.BytesScanned();
      // Empty lines are skipped because they can be mere pauses in the stretch. Five characters
      // are enough to tell the lines apart: "first" and "last" stay whole, and the long line
      // shrinks to "xxxxx" for the comparison.
      if (!line.empty()) lines.emplace_back(line.substr(0, 5));
    }
    reader.CloseLogFile();
    // The bound is the pause limit with two blocks of slack, as the file is read block by block
    // and a call need not stop exactly on the limit.
    EXPECT_LE(most, CLogReader::kPauseBytes + 2 * CLogReader::kBlockSize);
    const std::vector<std::string> expected =
        c.stretch[0] == 'x' ? std::vector<std::string>{"first", "xxxxx", "last"}
                            : std::vector<std::string>{"first", "last"};
    EXPECT_EQ(lines, expected);
  }
}

// A line padded beyond the line limit must not smuggle a second line in its tail: neither a
// forged hit nor a header that switches the columns for the rest of the log.
TEST_F(LogReaderFiles, TheTailOfAnOverLongLineIsNeverALine) {
  // The user agent's quote is left open, so the padding becomes part of that field. The regular
  // lines add the closing quote themselves.
  const std::string apacheLine =
      "1.1.1.1 - - [01/Jan/2026:03:00:00 +0000] \"GET /a HTTP/1.1\" 200 5 \"-\" \"UA";
  const std::string w3cLine = "2026-01-01 03:00:00 1.1.1.1 /a ";
  auto padded = [](const std::string& line, const std::string& tail) {
    // Fills the line with 'A' up to exactly kMaxLineLength, so the tail begins on the first byte
    // past the limit. A reader that cut there and carried on with the rest would see the tail at
    // the start of a line, where a hit or a "#Fields:" header would be accepted.
    return line + std::string(CLogReader::kMaxLineLength - line.size(), 'A') + tail + "\n";
  };
  const std::string forged =
      "9.9.9.9 - - [01/Jan/2026:04:00:00 +0000] \"GET /forged HTTP/1.1\" 200 99999";
  const std::string fields = "#Fields: date time c-ip cs-uri-stem sc-status";
  const std::string w3cFields = "#Fields: date time c-ip cs-uri-stem sc-status\n";
  const std::string swapped = "#Fields: c-ip date time sc-status cs-uri-stem";
  struct Case {
    const char* name;
    LogFormat format;
    std::string content;
  } cases[] = {
      {"apache forged hit", FormatOf(LogFormat::kAuto),
       padded(apacheLine, forged) + apacheLine + "\"\n" + apacheLine + "\"\n"},
      {"apache fields tail", FormatOf(LogFormat::kAuto),
       padded(apacheLine, fields) + apacheLine + "\"\n" + apacheLine + "\"\n"},
      {"w3c forged hit", FormatOf(LogFormat::kIIS),
       w3cFields + padded(w3cLine, "2026-01-01 04:00:00 9.9.9.9 /forged 200") + w3cLine + "200\n" +
           w3cLine + "200\n"},
      {"w3c fields tail", FormatOf(LogFormat::kIIS),
       w3cFields + padded(w3cLine, swapped) + w3cLine + "200\n" + w3cLine + "200\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = ReadHits(Write("padded.log", c.content), c.format);
    // The over-long line counts once. Apache: the padded line and two regular ones make 3; W3C
    // adds the header, which makes 4. A tail read as a line would raise either figure by one.
    EXPECT_EQ(r.lines, c.format.Format == LogFormat::kIIS ? 4 : 3);
    // The two regular lines must give hits. Whether the cut line still parses is left open, hence
    // two or three hits.
    ASSERT_GE(r.hits.size(), 2u);
    EXPECT_LE(r.hits.size(), 3u);
    for (const HitRecord& hit : r.hits) {
      EXPECT_STREQ(hit.uriStem, "/a");
      EXPECT_STRNE(hit.clientHost, "9.9.9.9");
    }
    EXPECT_EQ(r.hits.back().status, 200);
  }
}

// A log still being written may end inside a line. On request the reader leaves such a line
// unread and uncounted, and says so; a line ended by CR, LF or CRLF is read either way.
TEST_F(LogReaderFiles, AnUnterminatedLastLineIsHeldBackOnRequest) {
  // Longer than the limit, so without holding back its first 8190 bytes are given, and with
  // holding back not even that piece may appear.
  const std::string longLine(CLogReader::kMaxLineLength + 500, 'x');
  // Short lines up to two bytes before the end of the first block.
  std::string head(CLogReader::kBlockSize - 2, 'p');
  std::vector<std::string> headLines;
  for (std::size_t i = 100; i < head.size(); i += 101) head[i] = '\n';
  // Ends the head with a line end, so "tail" starts two bytes before the block boundary: "ta" lies
  // in the first block and "il" in the second. The reader must wait for the second block before it
  // can know that the line has no end.
  head.back() = '\n';
  // Splits the head at its LFs to get the expected lines. The head ends in LF, so no remainder is
  // lost when find fails.
  for (std::size_t from = 0, end; (end = head.find('\n', from)) != std::string::npos;
       from = end + 1) {
    headLines.push_back(head.substr(from, end - from));
  }
  // One set of data serves both modes: the unterminated text is expected as a further line without
  // holding back, and as a raised flag with it.
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> ended;  // the lines that have their line end
    std::string unterminated;        // the last line without its end, as read without holding
  };
  const std::vector<Case> cases = {
      {"LF then half a line", "one\ntwo", {"one"}, "two"},
      {"only half a line", "half", {}, "half"},
      {"ended by LF", "one\ntwo\n", {"one", "two"}, ""},
      {"ended by CR", "one\rtwo\r", {"one", "two"}, ""},
      {"ended by CRLF, then an empty line", "one\r\n\n", {"one", ""}, ""},
      {"empty", "", {}, ""},
      {"an over-long last line", "a\n" + longLine, {"a"}, longLine.substr(0, 8190)},
      {"a last line across two blocks", head + "tail", headLines, "tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("tail.log", c.content);
    for (const bool hold : {false, true}) {
      CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
      reader.HoldBackUnterminatedLine(hold);
      reader.OpenLogFile(path);
      std::vector<std::string> lines;
      std::string_view text;
      bool parse = false;
      int32_t percent = 0;
      int64_t count = 0;
      while (reader.ReadNextLine(text, parse, percent, count)) lines.emplace_back(text);
      // Reading past the end must keep returning false. The count is compared after this call, so
      // the extra call must not change it either.
      EXPECT_FALSE(reader.ReadNextLine(text, parse, percent, count)) << "read again at the end";
      reader.CloseLogFile();
      std::vector<std::string> expected = c.ended;
      if (!hold && !c.unterminated.empty()) expected.push_back(c.unterminated);
      EXPECT_EQ(lines, expected) << hold;
      // Empty lines are handed on but not counted: "one", CRLF, LF gives two lines and a count of
      // 1.
      EXPECT_EQ(count, std::count_if(expected.begin(), expected.end(),
                                     [](const std::string& line) { return !line.empty(); }))
          << hold;
      // The flag needs a non-empty remainder. A file that is empty or stops right after a line end
      // leaves it false, even with holding back on.
      EXPECT_EQ(reader.UnterminatedLineHeldBack(), hold && !c.unterminated.empty()) << hold;
    }
  }
}

// The resume figure refers to counted lines, and the header is one of them. Resuming at 10 skips
// the header and /p0 to /p8, which leaves /p9, /p10 and /p11. These still parse, so the column
// header took effect although it lies in the skipped part.
TEST_F(LogReaderFiles, ResumeSkipsNonEmptyLinesButNotHeaders) {
  std::string content = "#Fields: date time c-ip cs-uri-stem sc-status\n\n";
  for (int i = 0; i < 12; ++i) {
    content += "2024-03-01 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
               " 10.0.0." + std::to_string(i) + " /p" + std::to_string(i) + ".htm 200\n\n";
  }
  ReadResult all = ReadHits(Write("w3c.log", content));
  EXPECT_EQ(all.hits.size(), 12u);
  EXPECT_EQ(all.lines, 13);  // empty lines do not count
  ReadResult resumed =
      ReadHits(Write("w3c2.log", content), FormatOf(LogFormat::kAuto), FixedZoneSettings(), 10);
  ASSERT_EQ(resumed.hits.size(), 3u);
  EXPECT_STREQ(resumed.hits[0].uriStem, "/p9.htm");
}

TEST_F(LogReaderFiles, HitsAreCompletedWithDefaults) {
  const std::string path =
      Write("c.log",
            "10.0.0.x - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 -5\n"
            "192.0.2.44 - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n"
            "host.example.net - - [01/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n");
  CDNSCache dns;
  dns.Add(ParseIPv4("192.0.2.44", false), "client.example.org");
  // If the x were read as 0 and looked up, this entry would rename the first hit, which must keep
  // its text.
  dns.Add(ParseIPv4("10.0.0.0", false), "masked.example.org");
  LogReaderSettings settings = FixedZoneSettings();
  // The settings hold a pointer, so the cache has to outlive the reader. A cache set here also
  // makes ReadHits switch the lookup on.
  settings.dnsCache = &dns;
  ReadResult r = ReadHits(path, FormatOf(LogFormat::kAuto), settings);
  ASSERT_EQ(r.hits.size(), 3u);
  EXPECT_STREQ(r.hits[0].clientHost, "10.0.0.x");  // masked addresses keep their text
  EXPECT_EQ(r.hits[0].clientAddress, ParseIPv4("10.0.0.x", true));
  // The log says -5; a negative size becomes 0 and so cannot lower a byte total. The line has no
  // port either, so 80 is filled in.
  EXPECT_EQ(r.hits[0].bytes, 0);
  EXPECT_EQ(r.hits[0].port, 80);
  EXPECT_STREQ(r.hits[1].clientHost, "client.example.org");
  // A client logged by name has no address to parse, which leaves 0.
  EXPECT_EQ(r.hits[2].clientAddress, 0u);
  EXPECT_EQ(r.percent, 100);
}

TEST(LogReader, RealServerFixturesReadAsLogged) {
  // apache2 wrote these lines in the zone +0530, nginx in -0800.
  ReadResult apache = ReadHits(LogData("apache-combined-vhost.log"));
  ReadResult nginx = ReadHits(LogData("nginx-combined.log"));
  ASSERT_EQ(apache.hits.size(), 14u);
  ASSERT_EQ(nginx.hits.size(), 14u);
  // Both logs hold the same 14 requests in the same order, so one set of indexes checks both
  // parsers.
  for (const ReadResult* r : {&apache, &nginx}) {
    // The user name holds a space, so a parser that splits the line at spaces alone would shift
    // the fields after it.
    const HitRecord& user = r->hits[10];
    EXPECT_STREQ(user.user, "john smith");
    EXPECT_STREQ(user.uriStem, "/private/");
    EXPECT_EQ(user.status, 200);
    const HitRecord& ref = r->hits[11];
    EXPECT_STREQ(ref.referrer, "http://example.org/Links.html");
    EXPECT_STREQ(r->hits[3].uriStem, "/Features.htm");  // session id and query removed
    EXPECT_STREQ(r->hits[3].query, "page=2");
    EXPECT_STREQ(r->hits[8].uriStem, "/missing page.htm");
  }
  EXPECT_STREQ(apache.hits[0].virtualHost, "www.example.test");
  // The nginx log carries no host column, so the field stays empty instead of taking a default.
  EXPECT_STREQ(nginx.hits[0].virtualHost, "");
  // The quotes inside the agent are escaped in the log. They must neither end the field nor keep
  // their backslashes.
  EXPECT_STREQ(apache.hits[13].userAgent, "Quote \"inside\" agent");
  EXPECT_STREQ(apache.hits[5].method, "HEAD");
  EXPECT_EQ(apache.hits[5].bytes, 0);
  EXPECT_STREQ(apache.hits[6].method, "POST");
  // Both clocks name the same moment once their zones are applied.
  EXPECT_LE(std::abs(apache.hits[0].time - nginx.hits[0].time), 5);

  // %D is the time taken to serve the request, a column that the combined format lacks, so the
  // format string is given explicitly.
  ReadResult timed = ReadHits(LogData("apache-timed.log"),
                              FormatOf(LogFormat::kApache, 5, "%h %l %u %t \"%r\" %>s %B %D"));
  ASSERT_EQ(timed.hits.size(), 14u);
  EXPECT_GT(timed.hits[0].timeTaken + timed.hits[1].timeTaken, 0);
  EXPECT_STREQ(timed.hits[10].user, "john smith");
}

// The plain logs are read first and serve as the reference, so unpacking is checked by its
// outcome: equal times, pages and agents, and a percent that still reaches 100.
TEST(LogReader, PackedLogsReadLikeThePlainOnes) {
  const ReadResult plain = ReadHits(LogData("apache-combined-vhost.log"));
  const ReadResult nginx = ReadHits(LogData("nginx-combined.log"));
  struct Case {
    const char* file;
    const ReadResult* expected;
  } cases[] = {
      {"apache-combined-vhost.log.gz", &plain},
      {"apache-combined-vhost.log.bz2", &plain},
      {"nginx-two-stream.log.bz2", &nginx},
      {"nginx-combined.zip", &nginx},  // its first entry is a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ReadResult r = ReadHits(LogData(c.file));
    // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(r.hits.size(), c.expected->hits.size());
    for (std::size_t i = 0; i < r.hits.size(); ++i) {
      EXPECT_EQ(r.hits[i].time, c.expected->hits[i].time);
      EXPECT_STREQ(r.hits[i].uriStem, c.expected->hits[i].uriStem);
      EXPECT_STREQ(r.hits[i].userAgent, c.expected->hits[i].userAgent);
    }
    EXPECT_EQ(r.percent, 100);
  }
  // Without an entry name, the reader chose the log inside the archive itself; naming that entry
  // must lead to the same hits.
  ReadResult named = ReadHits(LogData("nginx-combined.zip"), FormatOf(LogFormat::kAuto),
                              FixedZoneSettings(), 0, "logs/nginx-combined.log");
  EXPECT_EQ(named.hits.size(), nginx.hits.size());
  // The folder entry is neither counted nor listed.
  EXPECT_EQ(GetZipLogFileCount(LogData("nginx-combined.zip")), 1);
  std::vector<std::string> names;
  EXPECT_TRUE(ListZipLogFiles(LogData("nginx-combined.zip"), names));
  EXPECT_EQ(names, std::vector<std::string>{"logs/nginx-combined.log"});
}

TEST_F(LogReaderFiles, ClosingInTheMiddleOfAPackedLogStopsTheUnpacking) {
  const std::string path = m_temp.Str() + "big.log.gz";
  gzFile out = gzopen(path.c_str(), "wb1");
  ASSERT_NE(out, nullptr);
  const std::string line =
      "10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] \"GET /a.htm HTTP/1.1\" 200 1 \"-\" \"UA\"\n";
  // 200,000 lines of 79 bytes make about 16 MB of text. Ten hits use a tiny part of it, so much is
  // left to unpack when the reader is closed.
  for (int i = 0; i < 200000; ++i) gzwrite(out, line.data(), static_cast<unsigned>(line.size()));
  gzclose(out);
  for (int round = 0; round < 3; ++round) {
    CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
    reader.OpenLogFile(path);
    HitRecord rec;
    int32_t percent = 0;
    int64_t lines = 0;
    bool end = false;
    int hits = 0;
    while (hits < 10 && !end) hits += reader.ReadNextHit(percent, lines, rec, end) ? 1 : 0;
    EXPECT_EQ(hits, 10);
    EXPECT_LT(percent, 100);
    // In the first round the destructor runs after an explicit close, so closing twice must work
    // too. A reader that waited for unpacking that nobody consumes would hang here.
    if (round == 0) reader.CloseLogFile();  // the others close in the destructor
  }
}

// Reads hits until the end or an error; the error's text and kind, or "" at a clean end.
std::string ReadUntilError(const std::string& path, std::size_t& hits, TextErrorKind& kind) {
  // Both results are set before anything can throw. The hits are counted straight into the
  // caller's variable, so the number read before an error survives the exception.
  hits = 0;
  kind = TextErrorKind::Other;
  // Construction and opening are inside the try as well, so a file that cannot be opened is
  // reported in the same way as one that fails midway.
  try {
    CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
    reader.OpenLogFile(path);
    HitRecord rec;
    int32_t percent = 0;
    int64_t lines = 0;
    for (bool end = false; !end;) hits += reader.ReadNextHit(percent, lines, rec, end) ? 1 : 0;
  } catch (const CTextException& e) {
    kind = e.Kind();
    return e.Text();
  }
  return {};
}

TEST_F(LogReaderFiles, PackedLogEdgesAreErrorsAfterEveryReadableLine) {
  const std::string gz = test::TempDir::ReadFile(LogData("apache-combined-vhost.log.gz"));
  // Guards the subtraction below: with fewer than 4 bytes, size() - 4 would wrap around.
  ASSERT_GT(gz.size(), 4u);
  const std::string folder = m_temp.Str() + "folder";
  for (const char* ext : {".gz", ".bz2", ".zip", ".log"})
    std::filesystem::create_directory(folder + ext);
  const std::string plain = test::TempDir::ReadFile(LogData("apache-combined-vhost.log"));
  // A GZip file ends in an 8-byte trailer. Cutting 4 bytes leaves the packed data whole, so the 14
  // hits arrive before the error. Plain text named .gz is refused, not read as text. Folders fail
  // on opening, whatever their extension, and without a detail line.
  const struct {
    std::string path;
    std::size_t hits;
    std::string error;
  } cases[] = {
      {Write("no-trailer.log.gz", gz.substr(0, gz.size() - 4)), 14,
       "\nunexpected end of GZip data"},
      {Write("empty.log.gz", ""), 0, "\nempty file, no GZip data"},
      {Write("plain.log.gz", plain), 0, "\nnot GZip data"},
      {Write("empty.log.bz2", ""), 0, "\nunexpected end of BZip2 data"},
      {folder + ".gz", 0, ""},
      {folder + ".bz2", 0, ""},
      {folder + ".zip", 0, ""},
      {folder + ".log", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::size_t hits = 0;
    TextErrorKind kind{};
    const std::string error = ReadUntilError(c.path, hits, kind);
    // Compared even though an error is expected: readable lines must not be lost because the file
    // ends badly.
    EXPECT_EQ(hits, c.hits);
    const bool isFolder = c.path.starts_with(folder);
    EXPECT_EQ(error, (isFolder ? "Cannot open file " : "Cannot read file ") + c.path + c.error);
    EXPECT_EQ(kind, isFolder ? TextErrorKind::CannotOpen : TextErrorKind::CannotRead);
  }
}

TEST_F(LogReaderFiles, DamagedAndMissingFilesAreErrorsNotShortLogs) {
  const std::string gz = test::TempDir::ReadFile(LogData("apache-combined-vhost.log.gz"));
  const std::string bz = test::TempDir::ReadFile(LogData("apache-combined-vhost.log.bz2"));
  ASSERT_FALSE(gz.empty());
  std::string flipped = bz;
  // XOR with a non-zero value is certain to change the byte, whatever it was. The file keeps its
  // length, so the damage has to be found in the data and not by a missing end.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  const std::string damaged[] = {
      Write("cut.log.gz", gz.substr(0, gz.size() / 2)),
      Write("cut.log.bz2", bz.substr(0, bz.size() / 2)),
      Write("flipped.log.bz2", flipped),
  };
  for (const std::string& path : damaged) {
    SCOPED_TRACE(path);
    // A cut log must not pass for a shorter one, as its totals would look valid. The number of
    // hits before the error is not checked here.
    EXPECT_THROW(ReadHits(path), std::runtime_error);
  }

  const std::string missing = m_temp.Str() + "none.log";
  try {
    ReadHits(missing);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
  }
  // The archive itself is fine but holds no entry of that name; the message gives archive and
  // entry joined by a slash.
  const std::string zip = LogData("nginx-combined.zip");
  try {
    ReadHits(zip, FormatOf(LogFormat::kAuto), FixedZoneSettings(), 0, "nope.log");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot read zipped file " + zip + "/nope.log\nUnsupported format.");
  }
  try {
    // Here the message names the entry inside the archive, not the path of the archive.
    ReadHits(LogData("crc-damaged.zip"));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid format of zipped file access.log");
  }
  const std::string notZip = Write("not.zip", std::string(100, 'x'));
  EXPECT_THROW(ReadHits(notZip), std::runtime_error);
  // A file of 100 bytes that is no archive gives -1, while one of 2 bytes, too short to hold any
  // archive, gives 0. Callers therefore have to treat both values as nothing to read.
  EXPECT_EQ(GetZipLogFileCount(notZip), -1);
  EXPECT_EQ(GetZipLogFileCount(Write("tiny.zip", "PK")), 0);
}

}  // namespace
}  // namespace qvx
