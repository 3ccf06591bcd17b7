/*
 * Checks the option helpers that cut URLs, choose GeoIP database files, measure the analysis cache
 * and format times. The URL and time tests run on literals alone. The database and cache tests
 * create small files under a temporary folder, whose "data/" subfolder is the data root, and
 * compare the path or size returned. Files stay in place between the steps of a test, so the order
 * of the writes is part of what is being checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
  // With only the question flag the query goes but the fragment stays: "page?a=1#top" becomes
  // "page#top". A '?' behind the '#' belongs to the fragment and is left alone, and of two '?' the
  // cut starts at the last, so "page?a?b" keeps "?a".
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
    // The char overload shortens the text in place, so it needs a writable copy. strcpy checks no
    // bounds: a new case must fit in 64 bytes with its terminator.
    char buffer[64];
    std::strcpy(buffer, c.url);
    TruncateUrl(buffer, c.question, c.sharp);
    EXPECT_STREQ(buffer, c.expected) << c.url;
  }
}

class OptionFunctionsTest : public test::TempDirTest {};

// Databases are added from least to most preferred and none is removed, so each new expectation
// also proves that the newcomer wins over those already there.
TEST_F(OptionFunctionsTest, DefaultGeoIPDatabases) {
  // The system folders are folders of the test, so what the machine has installed never counts.
  const std::vector<std::string> system = {m_temp.Str() + "share", m_temp.Str() + "lib/"};
  const std::string config = DataRoot() + "Config/";
  EXPECT_EQ(GetGeoIPCityDatabasePath("/custom/City.mmdb", system), "/custom/City.mmdb");
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%", system), "");
  EXPECT_EQ(GetGeoIPOrgDatabasePath("%Default%", system), "");
  m_temp.WriteFile("data/Config/GeoIP.dat", "x");
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%", system), config + "GeoIP.dat");
  m_temp.WriteFile("data/Config/GeoIPCity.dat", "x");
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%", system), config + "GeoIPCity.dat");
  m_temp.WriteFile("data/Config/GeoLite2-City.mmdb", "x");
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%", system), config + "GeoLite2-City.mmdb");
  m_temp.WriteFile("data/Config/GeoIPOrg.dat", "x");
  EXPECT_EQ(GetGeoIPOrgDatabasePath("%Default%", system), config + "GeoIPOrg.dat");
  // The organisation database exists by now, yet an empty option still gives an empty path: only
  // "%Default%" starts the search.
  EXPECT_EQ(GetGeoIPOrgDatabasePath("", system), "");
  EXPECT_EQ(GetSystemGeoIPFolders(),
            (std::vector<std::string>{"/usr/share/GeoIP/", "/var/lib/GeoIP/"}));
}

// "%Default%" over the Config folder and the system folders "share/" and "lib/": Config as a
// whole first; then each name in every system folder before the next name.
TEST_F(OptionFunctionsTest, DefaultGeoIPDatabasesOfTheSystem) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::vector<const char*> files;  // below the test folder; "data/Config/" is Config
    const char* city;                // below the test folder; "" for none
    const char* org;
  };
  // Example: with GeoIP.dat in share and both GeoLite2 files in lib, the city name is missed in
  // share and found in lib before any country name is tried.
  const Case cases[] = {
      {"the packaged country database",
       {"share/GeoIP.dat", "share/GeoIPv6.dat"},
       "share/GeoIP.dat",
       ""},
      {"an IPv6 database alone answers nothing", {"share/GeoIPv6.dat"}, "", ""},
      {"geoipupdate's city database before the packaged country one",
       {"share/GeoIP.dat", "lib/GeoLite2-City.mmdb", "lib/GeoLite2-Country.mmdb"},
       "lib/GeoLite2-City.mmdb",
       ""},
      {"a current country database before the legacy one",
       {"share/GeoIP.dat", "lib/GeoLite2-Country.mmdb"},
       "lib/GeoLite2-Country.mmdb",
       ""},
      {"a legacy city database before any country one",
       {"lib/GeoLite2-Country.mmdb", "lib/GeoLiteCity.dat"},
       "lib/GeoLiteCity.dat",
       ""},
      {"the first folder for the same name",
       {"lib/GeoLite2-City.mmdb", "share/GeoLite2-City.mmdb"},
       "share/GeoLite2-City.mmdb",
       ""},
      {"Config first, even with a country database only",
       {"data/Config/GeoIP.dat", "lib/GeoLite2-City.mmdb", "lib/GeoIPOrg.dat"},
       "data/Config/GeoIP.dat",
       "lib/GeoIPOrg.dat"},
      {"Config's country database of the current form",
       {"data/Config/GeoLite2-Country.mmdb", "data/Config/GeoIP.dat"},
       "data/Config/GeoLite2-Country.mmdb",
       ""},
      {"organisation of Config first",
       {"data/Config/GeoIPOrg.dat", "share/GeoIPOrg.dat"},
       "",
       "data/Config/GeoIPOrg.dat"},
  };
  // One folder ends in a slash and the other does not; both must give well-formed paths.
  const std::vector<std::string> system = {m_temp.Str() + "share/", m_temp.Str() + "lib"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers of the previous case could outrank this one's files, so all three folders are
    // emptied first.
    for (const char* folder : {"share", "lib", "data/Config"})
      fs::remove_all(m_temp.Path() / folder);
    for (const char* file : c.files) m_temp.WriteFile(file, "x");
    // An empty expectation must stay empty, not turn into the path of the test folder.
    const auto full = [this](const char* relative) {
      return *relative == '\0' ? std::string() : m_temp.Str() + relative;
    };
    EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%", system), full(c.city));
    EXPECT_EQ(GetGeoIPOrgDatabasePath("%Default%", system), full(c.org));
    EXPECT_EQ(GetGeoIPCityDatabasePath("/custom/City.mmdb", system), "/custom/City.mmdb");
  }

  // Of GeoIPCity.dat and GeoLiteCity.dat the later written; GeoLiteCity.dat on equal times.
  fs::remove_all(m_temp.Path() / "share");
  const fs::path city = m_temp.WriteFile("lib/GeoIPCity.dat", "x");
  const fs::path lite = m_temp.WriteFile("lib/GeoLiteCity.dat", "x");
  const auto now = fs::last_write_time(city);
  // Two writes in a row may get different times, so the tie is made by copying one to the other.
  fs::last_write_time(lite, now);
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%", system), lite.string());
  fs::last_write_time(lite, now - std::chrono::hours(1));
  EXPECT_EQ(GetGeoIPCityDatabasePath("%Default%", system), city.string());
}

// A missing folder counts as 0. Files directly in AnalysisCache count whatever their extension, 5
// + 3 = 8 bytes, while the 10 bytes in the subfolder do not.
TEST_F(OptionFunctionsTest, AnalysisCacheSize) {
  const std::string logCache = m_temp.Str() + "cache";
  EXPECT_EQ(GetAnalysisCacheSize(logCache), 0u);
  m_temp.WriteFile("cache/AnalysisCache/a.db", "12345");
  m_temp.WriteFile("cache/AnalysisCache/b.db.lock", "123");
  m_temp.WriteFile("cache/AnalysisCache/sub/c.db", "1234567890");
  EXPECT_EQ(GetAnalysisCacheSize(logCache), 8u);
  // An empty option means the LogCache folder of the data root.
  EXPECT_EQ(GetAnalysisCacheFolder(""), DataRoot() + "LogCache/AnalysisCache/");
}

TEST(OptionFunctions, FormatDateTimeText) {
  const int32_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(FormatDateTimeText(false, "mm/dd/yyyy", t, false), "11/14/2023");
  EXPECT_EQ(FormatDateTimeText(false, "yyyy-mm-dd", t, true), "2023-11-14 22:13:20");
  EXPECT_EQ(FormatDateTimeText(false, "d.m.yy", t, false), "14.11.23");

  const char* oldTz = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards oldTz serves only as
  // a null test.
  const std::string saved = oldTz ? oldTz : "";
  // POSIX offsets count westwards, so "UTC+2" is two hours behind UTC and 22:13:20 reads as
  // 20:13:20.
  setenv("TZ", "UTC+2", 1);
  tzset();
  EXPECT_EQ(FormatDateTimeText2(false, "yyyy-mm-dd", t, true), "2023-11-14 20:13:20");
  // TZ is process-wide, so later tests need it back. An unset variable is not the same as an empty
  // one, hence the two branches.
  if (oldTz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace qvx
