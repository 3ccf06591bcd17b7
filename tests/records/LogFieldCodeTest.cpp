/*
 * Checks how log format descriptions become LogFieldCode values, from single Apache directives
 * through whole Apache format strings to W3C field names. An unknown name gives Ignored instead of
 * being dropped, so the codes stay in step with the columns of a log line. The last test covers
 * the HitRecord side: clearing a record, cutting texts to a field and lowering letters.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/HitRecord.h"
#include "records/LogFieldCode.h"

namespace qvx {
namespace {

using C = LogFieldCode;

TEST(LogFieldCode, ApacheDirectivesMatchByPrefixAndBracedNamesIgnoreCase) {
  struct Case {
    const char* token;
    C code;
  } cases[] = {
      {"%h", C::ClientAddress},
      {"%>s", C::Status},
      {"%s", C::Status},
      {"%{Referer}i", C::Referrer},
      {"%{referer}i", C::Referrer},
      {"%{USER-AGENT}i", C::UserAgent},
      {"%{X-Forwarded-For}i", C::ForwardedClient},
      {"%l", C::Ignored},
      {"-", C::Ignored},
      {"%D", C::TimeTakenMicros},
      {"%T", C::TimeTakenSeconds},
      {"%{HostWithPort}", C::ClientWithPort},
      {"%V", C::VirtualHost},
      {"%{referer", C::Ignored},
  };
  for (const Case& c : cases) EXPECT_EQ(ApacheDirectiveCode(c.token), c.code) << c.token;
}

TEST(LogFieldCode, FormatStringSplitsAtQuotesBracketsAndBlanks) {
  // In the source, \\\" stands for a backslash and a quote. Neither may yield a code of its own:
  // nine directives give nine codes.
  auto codes = ParseApacheLogFormat(
      "%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"");
  std::vector<C> expected = {C::ClientAddress, C::Ignored,     C::User,
                             C::Time,          C::RequestLine, C::Status,
                             C::BytesSent,     C::Referrer,    C::UserAgent};
  EXPECT_EQ(codes, expected);
  EXPECT_TRUE(ParseApacheLogFormat("").empty());
  // The 300 characters after the percent sign form one unknown directive and so a single Ignored.
  EXPECT_EQ(ParseApacheLogFormat("['%h']\t%" + std::string(300, 'x')),
            (std::vector<C>{C::ClientAddress, C::Ignored}));
}

TEST(LogFieldCode, W3CNamesIgnoreCase) {
  EXPECT_EQ(W3CFieldCode("c-ip"), C::ClientAddress);
  EXPECT_EQ(W3CFieldCode("CS(USER-AGENT)"), C::UserAgent);
  EXPECT_EQ(W3CFieldCode("x-edge-location"), C::ServerName);
  EXPECT_EQ(W3CFieldCode("cs-ip"), C::ClientAddress2);
  EXPECT_EQ(W3CFieldCode("no-such-field"), C::Ignored);
  EXPECT_EQ(W3CFieldCode(std::string(300, 'a')), C::Ignored);
}

TEST(HitRecord, ClearEmptiesEveryFieldAndSetFieldCuts) {
  HitRecord rec;
  rec.Clear();
  // The cut leaves one byte of the field for the terminator.
  SetField(rec.method, std::string(100, 'G'));
  EXPECT_EQ(std::string(rec.method), std::string(31, 'G'));
  SetField(rec.clientHost, "10.0.0.1");
  rec.status = 200;
  rec.bytes = 5;
  rec.Clear();
  EXPECT_STREQ(rec.clientHost, "");
  EXPECT_STREQ(rec.method, "");
  EXPECT_EQ(rec.status, 0);
  EXPECT_EQ(rec.bytes, 0);
  // Only ASCII letters may change; lowering bytes of the Ä would damage the character.
  char text[] = "MiXeD-ÄB";
  LowerCaseAscii(text);
  EXPECT_STREQ(text, "mixed-Äb");
}

}  // namespace
}  // namespace qvx
