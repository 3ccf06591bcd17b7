#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../../common/TempDir.h"
#include "foundation/options/OptionFunctions.h"

namespace qvx {
namespace {

TEST(OptionFunctions, TruncateUrl) {
  struct Case {
    const char* url;
    bool question;
    bool sharp;
    const char* expected;
  };
  const Case cases[] = {
      {"page?a=1#top", true, false, "page#top"},
      {"page?a=1", true, false, "page"},
      {"page#x?y", true, false, "page#x"},
      {"page?a?b", true, false, "page?a"},
      {"page?a=1#top", false, true, "page?a=1"},
      {"page?a=1#top", true, true, "page"},
      {"page#x?y", true, true, "page"},
      {"page?a=1#top", false, false, "page?a=1#top"},
      {"", true, true, ""},
      {"plain", true, true, "plain"},
  };
  for (const Case& c : cases) {
    std::string url = c.url;
    TruncateUrl(url, c.question, c.sharp);
    EXPECT_EQ(url, c.expected) << c.url;
    char buffer[64];
    std::strcpy(buffer, c.url);
    TruncateUrl(buffer, c.question, c.sharp);
    EXPECT_STREQ(buffer, c.expected) << c.url;
  }
}

class OptionFunctionsTest : public test::TempDirTest {};

TEST_F(OptionFunctionsTest, DefaultGeoIPDatabases) {
  const std::string config = DataRoot() + "Config/";
  EXPECT_EQ(GetGeoIPCityDatabasePath("/custom/City.mmdb"), "/custom/City.mmdb");
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%"), "");
  EXPECT_EQ(GetGeoIPOrgDatabasePath("%Default%"), "");
  m_temp.WriteFile("data/Config/GeoIP.dat", "x");
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%"), config + "GeoIP.dat");
  m_temp.WriteFile("data/Config/GeoIPCity.dat", "x");
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%"), config + "GeoIPCity.dat");
  m_temp.WriteFile("data/Config/GeoLite2-City.mmdb", "x");
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%"), config + "GeoLite2-City.mmdb");
  m_temp.WriteFile("data/Config/GeoIPOrg.dat", "x");
  EXPECT_EQ(GetGeoIPOrgDatabasePath("%Default%"), config + "GeoIPOrg.dat");
  EXPECT_EQ(GetGeoIPOrgDatabasePath(""), "");
}

TEST_F(OptionFunctionsTest, AnalysisCacheSizeAndClear) {
  const std::string logCache = m_temp.Str() + "cache";
  EXPECT_EQ(GetAnalysisCacheSize(logCache), 0u);
  m_temp.WriteFile("cache/AnalysisCache/a.db", "12345");
  m_temp.WriteFile("cache/AnalysisCache/b.db.lock", "123");
  m_temp.WriteFile("cache/AnalysisCache/sub/c.db", "1234567890");
  EXPECT_EQ(GetAnalysisCacheSize(logCache), 8u);
  ClearAnalysisCache(logCache + "/");
  EXPECT_EQ(GetAnalysisCacheSize(logCache), 0u);
  EXPECT_TRUE(std::filesystem::exists(m_temp.Path() / "cache/AnalysisCache/sub/c.db"));
  // An empty option means the LogCache folder of the data root.
  EXPECT_EQ(GetAnalysisCacheFolder(""), DataRoot() + "LogCache/AnalysisCache/");
}

TEST(OptionFunctions, FormatDateTimeText) {
  const int32_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(FormatDateTimeText(false, "mm/dd/yyyy", t, false), "11/14/2023");
  EXPECT_EQ(FormatDateTimeText(false, "yyyy-mm-dd", t, true), "2023-11-14 22:13:20");
  EXPECT_EQ(FormatDateTimeText(false, "d.m.yy", t, false), "14.11.23");

  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC+2", 1);
  tzset();
  EXPECT_EQ(FormatDateTimeText2(false, "yyyy-mm-dd", t, true), "2023-11-14 20:13:20");
  if (oldTz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace qvx
