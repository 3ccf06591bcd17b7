// Byte counts of every log format at and beyond the 64-bit range: a count that does not fit is
// a bad field that rejects its line, as letters do, never a wrapped number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogTestUtil.h"

namespace qvx {
namespace {

using test::FormatOf;
using test::LineReader;

struct FormatLines {
  const char* name;
  LogFormat format;
  std::string header;  // a W3C field list, else empty
  std::string before;  // the line up to the byte count
  std::string after;
};

TEST(ByteCount, CountsBeyondSixtyFourBitsRejectTheLineInEveryFormat) {
  const FormatLines formats[] = {
      {"Apache combined", FormatOf(LogFormat::kAuto), "",
       "10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] \"GET /a.htm HTTP/1.1\" 200 ", " \"-\" \"UA\""},
      {"W3C", FormatOf(LogFormat::kIIS), "#Fields: date time c-ip cs-uri-stem sc-status sc-bytes",
       "2024-03-01 10:00:00 10.0.0.1 /a.htm 200 ", ""},
      {"Amazon S3", FormatOf(LogFormat::kAmazonS3), "",
       "79a59df9 logs.example.com [01/Mar/2024:10:00:00 +0000] 10.0.0.1 - 3E57427F "
       "REST.GET.OBJECT a.htm \"GET /a.htm HTTP/1.1\" 200 - ",
       " 113 7 - \"-\" \"UA\" -"},
      {"Amazon ELB", FormatOf(LogFormat::kAmazonELB), "",
       "2024-03-01T10:00:00.000000Z lb 10.0.0.1:2817 10.0.0.2:80 0.1 0.1 0.1 200 200 0 ",
       " \"GET http://www.example.com:80/a.htm HTTP/1.1\" \"UA\""},
  };
  struct Case {
    const char* bytes;
    bool hit;
    int64_t expected;
  };
  const Case cases[] = {
      {"9223372036854775807", true, INT64_MAX},  // 2^63 - 1, the largest that fits
      {"9223372036854775808", false, 0},         // 2^63
      {"18446744073709551615", false, 0},        // 2^64 - 1
      {"18446744073709551616", false, 0},        // 2^64, which wraps to 0
      {"100000000000000000000", false, 0},       // 10^20
      {"-99999999999999999999", false, 0},       // below the range too
      {"-5", true, 0},                           // fits; a negative count is 0
      {"0", true, 0},
      {"1234", true, 1234},
  };
  for (const FormatLines& f : formats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " " + c.bytes);
      auto reader = LineReader(f.format);
      HitRecord rec;
      if (!f.header.empty()) reader->ParseLine(f.header, rec);
      ASSERT_EQ(reader->ParseLine(f.before + c.bytes + f.after, rec), c.hit);
      if (c.hit) {
        EXPECT_EQ(rec.bytes, c.expected);
      }
    }
  }
}

}  // namespace
}  // namespace qvx
