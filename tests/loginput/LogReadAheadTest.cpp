// CLogReadAhead against the reader it reads ahead of: for logs that change how lines parse on
// the way (W3C headers), skip lines (resume), hold over-long, broken and empty lines, span several
// blocks, or end in a read error, the hits, progress figures, end and totals match line for line.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "LogTestUtil.h"
#include "loginput/LogReadAhead.h"
#include "loginput/LogReader.h"

namespace qvx {
namespace {

using test::FixedZoneSettings;
using test::FormatOf;

// What a reader hands on: a line per hit or new percent, then the end (or the error), then the
// totals.
// With a preparer factory, the hits read here pass through one of its preparers too.
std::vector<std::string> Trace(const std::string& path, int64_t resume, int32_t parsers,
                               const CLogReadAhead::PreparerFactory& preparers = {}) {
  CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
  reader.OpenLogFile(path, {}, resume);
  std::vector<std::string> trace;
  auto record = std::make_unique<HitRecord>();
  std::unique_ptr<CLogReadAhead> ahead;
  if (parsers > 0) ahead = std::make_unique<CLogReadAhead>(reader, parsers, preparers);
  const CLogReadAhead::HitPreparer prepareHere =
      parsers == 0 && preparers ? preparers() : CLogReadAhead::HitPreparer();
  int32_t percent = 0;
  int32_t lastPercent = -1;
  int64_t lines = 0;
  bool end = false;
  try {
    while (!end) {
      const HitRecord* hit = nullptr;
      if (ahead) {
        hit = ahead->ReadNextHit(percent, lines, end);
      } else if (reader.ReadNextHit(percent, lines, *record, end)) {
        if (prepareHere) prepareHere(*record);
        hit = record.get();
      }
      if (hit == nullptr && percent == lastPercent && !end) continue;  // not handed on ahead
      lastPercent = percent;
      std::string text =
          std::to_string(lines) + " " + std::to_string(percent) + (end ? " end" : "");
      if (hit != nullptr) {
        text += " " + std::to_string(hit->time) + " " + hit->clientHost + " " + hit->method + " " +
                hit->uriStem + "?" + hit->query + " " + std::to_string(hit->status) + " " +
                std::to_string(hit->bytes) + " " + hit->referrer + " " + hit->userAgent + " " +
                hit->virtualHost + " " + std::to_string(hit->port) + " " + hit->user + " " +
                hit->server + " " + std::to_string(hit->timeTaken) + " " +
                std::to_string(hit->win32Status) + " " + std::to_string(hit->clientAddress);
      }
      trace.push_back(text);
    }
  } catch (const std::runtime_error& e) {
    trace.push_back(std::string("error ") + e.what());
  }
  if (ahead) ahead->Finish();
  trace.push_back("totals " + std::to_string(reader.firstTime()) + " " +
                  std::to_string(reader.lastTime()) + " " +
                  std::to_string(reader.RejectedLineCount()) + " " +
                  std::to_string(reader.isaLog()) + " " + std::to_string(reader.urlsLowerCased()));
  return trace;
}

// "" when the traces agree, else their first difference (a trace holds thousands of lines).
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return "at " + std::to_string(i) + ": " + a[i] + " | " + b[i];
  }
  if (a.size() != b.size()) {
    return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  }
  return {};
}

std::string ApacheLine(int i) {
  return "10.0." + std::to_string(i % 7) + "." + std::to_string(i % 250) + " - - [0" +
         std::to_string(1 + i % 5) + "/Mar/2024:1" + std::to_string(i % 10) + ":0" +
         std::to_string(i % 10) + ":1" + std::to_string(i % 10) + " +0000] \"GET /Page-" +
         std::to_string(i % 97) + ".html?q=" + std::to_string(i) + " HTTP/1.1\" " +
         (i % 11 == 0 ? "404" : "200") + " " + std::to_string(100 + i) + " \"http://ref.example/" +
         std::to_string(i % 13) + "\" \"Agent/" + std::to_string(i % 17) + " " +
         std::string(static_cast<std::size_t>(i % 300), 'x') + "\"";
}

std::string W3CLine(int i) {
  return "2024-03-0" + std::to_string(1 + i % 5) + " 12:00:" + std::to_string(10 + i % 50) +
         " 192.168.1." + std::to_string(i % 200) + " GET /w3c/" + std::to_string(i % 31) +
         ".htm id=" + std::to_string(i) + " " + (i % 9 == 0 ? "500" : "200") + " " +
         std::to_string(i * 3) + " Browser/" + std::to_string(i % 5) + " user" +
         std::to_string(i % 3) + " srv" + std::to_string(i % 2) + " " + std::to_string(i * 7) +
         " " + std::to_string(i % 4);
}

class LogReadAheadFiles : public test::TempDirTest {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    return m_temp.WriteFile(name, content).string();
  }
};

TEST_F(LogReadAheadFiles, HandsOnWhatTheReaderGivesLineForLine) {
  // Apache lines over several blocks and batches, with the odd lines a log holds.
  std::string apache;
  for (int i = 0; i < 6000; ++i) {
    apache += ApacheLine(i) + (i % 500 == 3 ? "\r\n" : "\n");
    if (i % 700 == 5) apache += "\n";                            // empty line
    if (i % 900 == 7) apache += "broken line\n";                 // rejected
    if (i % 1300 == 9) apache += std::string(9000, 'L') + "\n";  // over-long
    if (i % 1100 == 2) apache += "# a comment read as a line\n";
  }
  // W3C lines whose columns change twice, one change inside what would be a batch.
  std::string w3c =
      "#Software: test\n#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query "
      "sc-status sc-bytes cs(User-Agent) cs-username s-computername time-taken "
      "sc-win32-status\n";
  for (int i = 0; i < 900; ++i) {
    w3c += W3CLine(i) + "\n";
    if (i == 300) w3c += "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status\n";
    if (i == 650) {
      w3c +=
          "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-bytes "
          "cs(User-Agent) cs-username s-computername time-taken sc-win32-status\n";
    }
  }
  struct Case {
    std::string name;
    std::string path;
    int64_t resume;
  };
  const std::string apachePath = Write("apache.log", apache);
  const std::vector<Case> cases = {
      {"apache", apachePath, 0},
      {"apache resumed", apachePath, 2500},
      {"apache resumed past the end", apachePath, 100000},
      {"w3c", Write("w3c.log", w3c), 0},
      {"w3c resumed", Write("w3c2.log", w3c), 500},
      {"empty", Write("empty.log", ""), 0},
      {"packed", test::TestDataPath("logs/generated-2000.log.gz"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> serial = Trace(c.path, c.resume, 0);
    ASSERT_GE(serial.size(), 2u);
    EXPECT_NE(serial[serial.size() - 2].find(" end"), std::string::npos);
    for (int32_t parsers : {1, 3}) {
      EXPECT_EQ(Difference(Trace(c.path, c.resume, parsers), serial), "") << parsers << " parsers";
    }
  }
  // The percent moves on across the blocks, and hits are there.
  const std::vector<std::string> apacheTrace = Trace(apachePath, 0, 2);
  EXPECT_GT(apacheTrace.size(), 6000u);
}

// Each parser thread prepares its hits with a preparer of its own before they are handed on.
TEST_F(LogReadAheadFiles, ParserThreadsPrepareTheirHits) {
  std::string apache;
  for (int i = 0; i < 3000; ++i) apache += ApacheLine(i) + "\n";
  const std::string path = Write("prepared.log", apache);
  std::atomic<int> made{0};
  std::atomic<int> prepared{0};
  const CLogReadAhead::PreparerFactory factory = [&made, &prepared] {
    ++made;
    return CLogReadAhead::HitPreparer([&prepared](HitRecord& hit) {
      ++prepared;
      hit.status += 1000;
      std::strcat(hit.uriStem, "/prepared");
    });
  };
  const std::vector<std::string> serial = Trace(path, 0, 0, factory);
  EXPECT_NE(serial[1].find("/prepared?"), std::string::npos) << serial[1];
  for (int32_t parsers : {1, 3}) {
    made = 0;
    prepared = 0;
    EXPECT_EQ(Difference(Trace(path, 0, parsers, factory), serial), "") << parsers << " parsers";
    EXPECT_EQ(made.load(), parsers);
    EXPECT_EQ(prepared.load(), 3000);
  }
}

TEST_F(LogReadAheadFiles, AReadErrorFollowsTheLinesBeforeIt) {
  std::string apache;
  for (int i = 0; i < 20000; ++i) apache += ApacheLine(i) + "\n";
  const std::string plain = Write("big.log", apache);
  ASSERT_EQ(std::system(("gzip -k -1 '" + plain + "'").c_str()), 0);
  const std::string gz = test::TempDir::ReadFile(plain + ".gz");
  const std::string cut = Write("cut.log.gz", gz.substr(0, gz.size() * 2 / 3));
  const std::vector<std::string> serial = Trace(cut, 0, 0);
  ASSERT_GE(serial.size(), 3u);
  EXPECT_EQ(serial[serial.size() - 2].rfind("error Cannot read file", 0), 0u);
  EXPECT_GT(serial.size(), 5000u);
  EXPECT_EQ(Difference(Trace(cut, 0, 2), serial), "");
}

// A stretch of zero bytes hands nothing on, but the caller still gets its turn every few
// megabytes, long before the percent changes (1% of this file is a gigabyte), so it can stop.
TEST_F(LogReadAheadFiles, TheCallerGetsItsTurnInAStretchOfZeroBytes) {
  std::string apache;
  for (int i = 0; i < 100; ++i) apache += ApacheLine(i) + "\n";
  const std::string path = Write("sparse.log", apache);
  ASSERT_EQ(std::system(("truncate -s 100G '" + path + "'").c_str()), 0);
  CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
  reader.OpenLogFile(path);
  int32_t percent = 0;
  int64_t lines = 0;
  bool end = false;
  int hits = 0;
  int turns = 0;
  {
    CLogReadAhead ahead(reader, 2);
    while (turns < 20) {
      if (ahead.ReadNextHit(percent, lines, end) != nullptr) {
        ++hits;
      } else if (hits == 100) {
        ++turns;
      }
      ASSERT_FALSE(end);
    }
  }
  EXPECT_EQ(lines, 100);
  EXPECT_EQ(percent, 0);
  // The turns came from the first megabytes; the reading thread is at most its slots ahead.
  EXPECT_LT(reader.BytesScanned(), int64_t{1} << 30);
}

TEST_F(LogReadAheadFiles, StoppingBeforeTheEndJoinsEveryThread) {
  std::string apache;
  for (int i = 0; i < 20000; ++i) apache += ApacheLine(i) + "\n";
  CLogReader reader(FixedZoneSettings(), FormatOf(LogFormat::kAuto), false, true, 0, 0);
  reader.OpenLogFile(Write("stop.log", apache));
  int32_t percent = 0;
  int64_t lines = 0;
  bool end = false;
  {
    CLogReadAhead ahead(reader, 2);
    for (int i = 0; i < 300; ++i) ahead.ReadNextHit(percent, lines, end);
    EXPECT_FALSE(end);
  }  // the destructor stops the threads with most of the log unread
  EXPECT_EQ(lines, 300);
  EXPECT_GT(reader.lastTime(), 0);  // the totals of the lines handed on
}

}  // namespace
}  // namespace qvx
