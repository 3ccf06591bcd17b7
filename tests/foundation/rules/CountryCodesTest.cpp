/*
 * Checks how a visitor's country code is found, how countries are named, and how HTTP status codes
 * and Windows error numbers become texts. The country tests share one table, loaded once from the
 * shipped Domains.cfg, which supplies aliases, known codes and fallback names. Translations come
 * in through callbacks, and the tests record the questions asked to pin down the order of the
 * sections.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/rules/CountryCodes.h"
#include "foundation/rules/Domains.h"
#include "foundation/rules/StatusTexts.h"

namespace qvx {
namespace {

class CountryCodes : public ::testing::Test {
 protected:
  // Loads the table once for the whole suite; the tests only read it, so they do not depend on
  // their order.
  static void SetUpTestSuite() {
    ASSERT_TRUE(s_domains.LoadDomainDefinitions(QVX_SOURCE_DATA_DIR "/Config/Domains.cfg"));
  }
  static std::string Code(const char* geo, const char* host) {
    char out[kCountryCodeBufferSize];
    const bool found = GetCountryCode(geo, host, out, s_domains);
    // The result must agree with the buffer, and the buffer must be ended properly even when
    // nothing is found, since it starts uninitialized and is returned as a text either way.
    EXPECT_EQ(found, out[0] != '\0');
    return out;
  }
  static CDomains s_domains;
};
CDomains CountryCodes::s_domains;

TEST_F(CountryCodes, GeolocationFirstThenHostDomain) {
  struct Case {
    const char* geo;
    const char* host;
    const char* code;
  };
  // A located country is used first, otherwise the part after the host's last dot. Two letters
  // count only if the domain table lists them, and three letters or more give US. Aliases are
  // resolved before the code is upper-cased: "gb" leads to "uk" and so to "UK".
  const Case cases[] = {
      {"fr", "host.example.de", "FR"},  // the located country wins, upper-cased
      {"GB", "", "UK"},                 // aliases map to their primary code
      {"", "host.example.DE", "DE"},    // a listed two-letter domain
      {"", "a.example.com", "US"},      // three letters and more
      {"", "a.example.info", "US"},
      {"", "host.zz", ""},   // not in Domains.cfg
      {"", "10.0.0.5", ""},  // a digit after the last dot
      {"", "host.d1", ""},
      {"", ".de", ""},  // the dot is the first byte
      {"", "nodot", ""},
      {"", "host.x", ""},  // one character
      {"", "", ""},
      {nullptr, nullptr, ""},
      {"", "gb-host.example.gb", "UK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Code(c.geo, c.host), c.code)
        << (c.geo ? c.geo : "null") << " / " << (c.host ? c.host : "null");
  }
}

TEST_F(CountryCodes, HostileTexts) {
  const std::string longGeo(500, 'q');
  // A location text of 500 characters is cut to what the buffer holds, leaving room for the ending
  // zero.
  EXPECT_EQ(Code(longGeo.c_str(), "x").size(), kCountryCodeBufferSize - 1);
  std::string longHost(10000, 'a');
  // The part after the dot has the length of a country code but holds control bytes, so it must be
  // looked up and rejected rather than copied.
  longHost += ".\x01\x02";
  EXPECT_EQ(Code("", longHost.c_str()), "");
}

TEST_F(CountryCodes, NamesThroughTranslationThenDomainFile) {
  EXPECT_EQ(GetCountryName(nullptr, nullptr, s_domains), "");
  EXPECT_EQ(GetCountryName("de", nullptr, s_domains), s_domains.GetDomainName("de"));
  EXPECT_FALSE(s_domains.GetDomainName("de").empty());
  std::string asked;
  // Keeps the latest question in "asked" and answers only for DE; an empty answer means there is
  // no translation, and the name from the domain table is used instead, as for "fr".
  const SectionLookup german = [&](std::string_view section, std::string_view key) {
    asked = std::string(section) + ":" + std::string(key);
    return key == "DE" ? std::string("Deutschland") : std::string();
  };
  EXPECT_EQ(GetCountryName("de", &german, s_domains), "Deutschland");
  EXPECT_EQ(asked, "Domains:DE");
  EXPECT_EQ(GetCountryName("fr", &german, s_domains), s_domains.GetDomainName("fr"));
}

TEST(StatusTexts, IndexesBothWays) {
  struct Case {
    int32_t status;
    int32_t index;
  };
  // The 18 codes from 400 to 417 take the indexes 100 to 117, and 500 to 505 follow directly as
  // 118 to 123. So 404 is 404 - 300 = 104, and 505 is 505 - 382 = 123.
  for (const Case c :
       {Case{400, 100}, Case{404, 104}, Case{417, 117}, Case{500, 118}, Case{505, 123}}) {
    EXPECT_EQ(StatusCodeToIndex(c.status), c.index) << c.status;
    EXPECT_EQ(IndexToStatusCode(c.index), c.status) << c.index;
  }
  // Codes just outside both ranges, such as 399, 418 and 506, share the index 124, which
  // translates back to 0.
  for (const int32_t other : {200, 399, 418, 499, 506, 0, -1}) {
    EXPECT_EQ(StatusCodeToIndex(other), 124) << other;
  }
  // These lack the offset of 100: 4 means the same as 104, and 18 the same as 118.
  EXPECT_EQ(IndexToStatusCode(4), 404);  // older indexes
  EXPECT_EQ(IndexToStatusCode(18), 500);
  EXPECT_EQ(IndexToStatusCode(23), 505);
  EXPECT_EQ(IndexToStatusCode(124), 0);
  EXPECT_EQ(IndexToStatusCode(24), 0);
}

TEST(StatusTexts, TextsWithAndWithoutTranslation) {
  EXPECT_EQ(GetStatusCodeText(404, nullptr), "Not Found");
  EXPECT_EQ(GetStatusCodeText(301, nullptr), "Permanent Redirect");
  EXPECT_EQ(GetStatusCodeText(299, nullptr), "Unknown");
  std::string calls;
  // Logs each question in order, so the test sees which sections are tried and when the search
  // stops. The second section hands back the English fallback with a mark, which shows that the
  // fallback was passed in.
  const SectionTranslator tr = [&](std::string_view section, std::string_view key,
                                   std::string_view fallback) {
    calls += std::string(section) + "/" + std::string(key) + ";";
    if (section == "HTTP Status Codes" && key == "200") return std::string("Bien");
    if (section == "HTTP Errors") return std::string(fallback) + "!";
    return std::string();
  };
  EXPECT_EQ(GetStatusCodeText(200, &tr), "Bien");
  EXPECT_EQ(GetStatusCodeText(404, &tr), "Not Found!");
  // A translated status ends the search at once, so 200 asks one question; 404 gets an empty
  // answer first and goes on to the error section.
  EXPECT_EQ(calls, "HTTP Status Codes/200;HTTP Status Codes/404;HTTP Errors/404;");
  calls.clear();
  EXPECT_EQ(GetStatusCodeText(299, &tr), "Unknown");  // the language has no "Unknown"
  EXPECT_EQ(calls, "HTTP Status Codes/Unknown;Report/Unknown;");
}

TEST(StatusTexts, WindowsErrorsOfIisLogs) {
  for (const int32_t code : {2, 3, 5, 32, 64, 121, 995, 1236, 10053, 10054}) {
    EXPECT_NE(GetWindowsErrorText(code), "Unknown") << code;
  }
  EXPECT_EQ(GetWindowsErrorText(64), "The specified network name is no longer available.");
  EXPECT_EQ(GetWindowsErrorText(10054),
            "An existing connection was forcibly closed by the remote host.");
  for (const int32_t code : {0, 4, 99999, -1}) EXPECT_EQ(GetWindowsErrorText(code), "Unknown");
}

}  // namespace
}  // namespace qvx
