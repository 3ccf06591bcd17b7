/*
 * Checks that addresses are turned into country, state, city and organisation, using small
 * databases built on the spot, custom ranges, and the command-line tools as a second opinion. A
 * test usually writes a database to the temporary directory, opens it in the fixture's locator and
 * compares the result of Ask with an Answer. Addresses come in two byte orders: Lookup takes the
 * order of hit records, while database builders, custom ranges, FindCustomEntry and ReadCityRecord
 * take the numeric one, and a mix-up compiles without complaint. Later tests cover the cache, the
 * answer remembered by each thread, locking, the geolookup tool and the display text of custom
 * entries.
 */
#include <GeoIP.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/TempDir.h"
#include "LegacyGeoDb.h"
#include "foundation/rules/Domains.h"
#include "foundation/text/TextUtils.h"
#include "loginput/GeoIPLocator.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Tests that compare against this database skip themselves when it is not installed. The test of
// broken databases goes on with empty content in its place.
constexpr char kPackagedCountryDb[] = "/usr/share/GeoIP/GeoIP.dat";

// An address as hit records hold it (first octet in the least significant byte).
uint32_t Ip(const char* text) { return ParseIPv4(text, false); }
uint32_t SwapBytes(uint32_t a) {
  return (a << 24) | ((a & 0xFF00) << 8) | ((a >> 8) & 0xFF00) | (a >> 24);
}
// The same address with the first octet most significant, as ranges and databases use it.
uint32_t Numeric(const char* text) { return SwapBytes(Ip(text)); }

// The built-in state table (no Domains.cfg needed for state codes).
const CDomains& Domains() {
  // Built on first use and kept until the program ends, so it outlives every locator that is given
  // its address.
  static const CDomains domains;
  return domains;
}

// Runs the command through the shell and returns what it writes to standard output. A pipe that
// cannot be opened gives an empty string, and the exit status is dropped, so a caller that wants
// the status or the error text has to ask for it in the command itself.
std::string RunCommand(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  // Longer lines arrive in pieces of at most 511 characters and are joined again in out.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  return out;
}

// Holds a lookup result as strings, so that all four texts can be compared at once and none of
// them is left unchecked.
struct Answer {
  std::string country, state, city, org;
  bool operator==(const Answer&) const = default;
};
// GoogleTest prints a failed comparison with this operator. The bars show which of the fields is
// empty.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << "[" << a.country << "|" << a.state << "|" << a.city << "|" << a.org << "]";
}

// Gives each test a fresh locator without databases or custom entries, and a temporary directory
// for the files it writes.
class GeoIPLocatorTest : public test::TempDirTest {
 protected:
  // This override replaces the base version, so the base has to be called explicitly for its own
  // preparation to take place.
  void SetUp() override {
    TempDirTest::SetUp();
    m_locator.SetDomains(&Domains());
  }
  // Converts the text to the byte order of hit records and starts from a new IPGeoInfo, so nothing
  // from an earlier question can show through.
  Answer Ask(const char* address) {
    IPGeoInfo info;
    m_locator.Lookup(Ip(address), info);
    return {info.Country, info.State, info.City, info.Org};
  }
  std::string Write(const std::string& name, const std::string& content) {
    return m_temp.WriteFile(name, content).string();
  }
  // Builds a custom range from dotted addresses, converted to numeric order so that start and end
  // compare correctly. Both ends belong to the range.
  static CustomGeoIPEntry Entry(const char* first, const char* last, std::string country,
                                std::string state = {}, std::string city = {},
                                std::string org = {}) {
    CustomGeoIPEntry e;
    e.StartIP = Numeric(first);
    e.EndIP = Numeric(last);
    e.Country = std::move(country);
    e.State = std::move(state);
    e.City = std::move(city);
    e.Org = std::move(org);
    return e;
  }

  CGeoIPLocator m_locator;
};

TEST(GeoIPCountryTable, FollowsTheLibraryExceptMarkersAndUK) {
  for (int32_t i = 0; i < kGeoIPCountryCount; ++i) {
    const std::string library = GeoIP_code_by_id(i);
    const std::string ours(GetGeoIPCountryCode(i));
    // These indexes stand for no single country in the library, such as "--" for an unknown
    // address, so the table answers them with an empty code.
    if (i == 0 || i == 1 || i == 2 || i == 244 || i == 245 || i == 246) {
      EXPECT_EQ(ours, "") << i << " " << library;
    } else if (i == 77) {
      // The library's own code is checked as well, so a shift in its numbering would not pass for
      // a correct UK.
      EXPECT_EQ(library, "GB");
      EXPECT_EQ(ours, "UK");
    } else {
      EXPECT_EQ(ours, library) << i;
    }
  }
  // An index just outside either end of the table must give an empty code.
  EXPECT_EQ(GetGeoIPCountryCode(-1), "");
  EXPECT_EQ(GetGeoIPCountryCode(kGeoIPCountryCount), "");
}

TEST_F(GeoIPLocatorTest, PackagedCountryDatabaseAgreesWithGeoiplookup) {
  if (!fs::exists(kPackagedCountryDb)) GTEST_SKIP() << "geoip-database is not installed";
  m_locator.OpenDatabases(kPackagedCountryDb, "");
  // A database holding only countries is opened in the city position and counts as an open city
  // database.
  ASSERT_TRUE(m_locator.IsCityDatabaseOpen());
  EXPECT_TRUE(m_locator.GetOpenErrors().empty());
  const char* addresses[] = {"8.8.8.8",      "81.2.69.160",  "1.1.1.1",   "193.0.6.139",
                             "202.12.29.20", "200.160.2.3",  "41.0.0.1",  "5.255.255.5",
                             "133.11.0.1",   "151.101.1.69", "10.0.0.1",  "192.168.1.1",
                             "127.0.0.1",    "223.5.5.5",    "77.88.8.8", "196.216.2.1"};
  for (const char* address : addresses) {
    const std::string out =
        RunCommand(std::string("geoiplookup -f ") + kPackagedCountryDb + " " + address);
    ASSERT_NE(out.find("GeoIP Country Edition: "), std::string::npos) << out;
    std::string expected;
    const std::size_t at = out.find(": ") + 2;
    // The country code is the two letters after the first colon and space: "GeoIP Country Edition:
    // US, United States" gives "US". For an unknown address the same place holds the words "IP
    // Address not found", so that case must be sorted out first or "IP" would be taken for a
    // country.
    if (out.find("not found") == std::string::npos) expected = out.substr(at, 2);
    if (expected == "GB") expected = "UK";
    // The same exceptions as in the country table: GB is reported as UK, and codes that name no
    // single country become empty.
    if (expected == "AP" || expected == "EU" || expected == "A1" || expected == "A2" ||
        expected == "O1") {
      expected.clear();
    }
    EXPECT_EQ(Ask(address), (Answer{expected, "", "", ""})) << address << ": " << out;
  }
}

TEST_F(GeoIPLocatorTest, LegacyCountryEditionMapsIndexesToCodes) {
  test::LegacyGeoDbBuilder db(test::LegacyGeoDbBuilder::kCountry);
  // The library is asked for the index, so the number need not be written here. AddCountry takes
  // the network in numeric order, the prefix length and this index.
  const uint32_t us = static_cast<uint32_t>(GeoIP_id_by_code("US"));
  db.AddCountry(Numeric("20.0.0.0"), 8, 77);
  db.AddCountry(Numeric("21.0.0.0"), 8, us);
  const std::pair<const char*, uint32_t> markers[] = {
      {"30.0.0.0", 1}, {"31.0.0.0", 2}, {"32.0.0.0", 244}, {"33.0.0.0", 245}, {"34.0.0.0", 246}};
  for (const auto& [net, index] : markers) db.AddCountry(Numeric(net), 8, index);
  m_locator.OpenDatabases(Write("country.dat", db.Build()), "");
  EXPECT_EQ(Ask("20.1.2.3"), (Answer{"UK", "", "", ""}));
  EXPECT_EQ(Ask("21.1.2.3"), (Answer{"US", "", "", ""}));
  for (const auto& [net, index] : markers) EXPECT_EQ(Ask(net).country, "") << index;
  EXPECT_EQ(Ask("40.0.0.1"), Answer{});  // index 0, "--"
}

TEST_F(GeoIPLocatorTest, LegacyCityAndOrganisationRecords) {
  using B = test::LegacyGeoDbBuilder;
  const auto us = static_cast<uint8_t>(GeoIP_id_by_code("US"));
  const auto de = static_cast<uint8_t>(GeoIP_id_by_code("DE"));
  const auto ch = static_cast<uint8_t>(GeoIP_id_by_code("CH"));
  B city(B::kCityRev1);
  // Each /16 network holds one special case, and the second octet of the address asked below
  // selects it.
  city.AddRecord(Numeric("20.0.0.0"), 16, B::CityRecord(us, "IL", "Chicago"));
  city.AddRecord(Numeric("20.1.0.0"), 16, B::CityRecord(us, "", "Nowhere"));
  city.AddRecord(Numeric("20.2.0.0"), 16, B::CityRecord(us, "ZZ", "Lost"));
  city.AddRecord(Numeric("20.3.0.0"), 16, B::CityRecord(de, "16", "Berlin"));
  city.AddRecord(Numeric("20.4.0.0"), 16, B::CityRecord(ch, "25", "Z\xFCrich"));  // Latin-1
  city.AddRecord(Numeric("20.5.0.0"), 16, B::CityRecord(ch, "", std::string(200, '\xE9')));
  city.AddRecord(Numeric("20.6.0.0"), 16, B::CityRecord(1, "", "Region AP"));
  city.AddRecord(Numeric("20.7.0.0"), 16, B::CityRecord(77, "H9", "London"));
  B org(B::kOrg);
  // The /15 network covers 20.0.x.x and 20.1.x.x, so only the first two answers below carry an
  // organisation. The final zero byte is added by hand because a std::string does not append one
  // to its content.
  org.AddRecord(Numeric("20.0.0.0"), 15, std::string("Acme \xC6sir Corp") + '\0');
  const std::string cityPath = Write("GeoIPCity.dat", city.Build());
  const std::string orgPath = Write("GeoIPOrg.dat", org.Build());
  m_locator.OpenDatabases(cityPath, orgPath);
  ASSERT_TRUE(m_locator.IsCityDatabaseOpen());
  ASSERT_TRUE(m_locator.IsOrgInfoAvailable());

  // The library's own tool reads the hand-made file the same way.
  const std::string tool = RunCommand("geoiplookup -f " + cityPath + " 20.0.1.1");
  EXPECT_NE(tool.find("US, IL, Illinois, Chicago"), std::string::npos) << tool;

  EXPECT_EQ(Ask("20.0.1.1"), (Answer{"US", "IL", "Chicago", "Acme \xC3\x86sir Corp"}));
  EXPECT_EQ(Ask("20.1.1.1"), (Answer{"US", "", "Nowhere", "Acme \xC3\x86sir Corp"}));
  EXPECT_EQ(Ask("20.2.1.1"), (Answer{"US", "", "", ""}));
  // Region codes are used as states for the US only, so "16" disappears here and the city stays.
  EXPECT_EQ(Ask("20.3.1.1"), (Answer{"DE", "", "Berlin", ""}));
  EXPECT_EQ(Ask("20.4.1.1"), (Answer{"CH", "", "Z\xC3\xBCrich", ""}));
  // The record's index names no country, and without a country the city is not reported either.
  EXPECT_EQ(Ask("20.6.1.1"), Answer{});
  EXPECT_EQ(Ask("20.7.1.1"), (Answer{"UK", "", "London", ""}));
  EXPECT_EQ(Ask("99.0.0.1"), Answer{});
  // 200 Latin-1 letters become 400 UTF-8 bytes, cut to whole characters within 127 bytes.
  const Answer longName = Ask("20.5.1.1");
  // Each letter takes two bytes, so 63 of them fill 126 bytes and the 64th would not fit whole
  // into 127.
  EXPECT_EQ(longName.city.size(), 126u);
  EXPECT_TRUE(LooksLikeUtf8(longName.city));

  std::string country, region, name;
  // ReadCityRecord takes the numeric address and returns the record as it stands. ZZ and Lost are
  // still present here, whereas Lookup left them out.
  EXPECT_TRUE(m_locator.ReadCityRecord(Numeric("20.2.0.9"), country, region, name));
  EXPECT_EQ(country + "/" + region + "/" + name, "US/ZZ/Lost");
  EXPECT_FALSE(m_locator.ReadCityRecord(Numeric("99.0.0.1"), country, region, name));
}

TEST_F(GeoIPLocatorTest, MaxMindDatabasesAgreeWithMmdblookup) {
  // Writes two databases, the city one to the first argument and the organisation one to the
  // second. The city networks differ in which parts are absent: subdivision, country or a region
  // that counts as a state.
  const std::string script = Write("make.pl", R"PL(
use strict; use warnings;
use MaxMind::DB::Writer::Tree;
my %types = (country => 'map', iso_code => 'utf8_string', subdivisions => ['array', 'map'],
             city => 'map', names => 'map', en => 'utf8_string', organization => 'utf8_string');
sub tree { MaxMind::DB::Writer::Tree->new(ip_version => 4, record_size => 24,
    database_type => $_[0], languages => ['en'], description => { en => 'test' },
    map_key_type_callback => sub { $types{ $_[0] } }) }
my $city = tree('Test-City');
$city->insert_network('81.2.69.0/24', { country => { iso_code => 'GB' },
    city => { names => { en => 'London' } } });
$city->insert_network('216.160.83.0/24', { country => { iso_code => 'US' },
    subdivisions => [{ iso_code => 'WA' }], city => { names => { en => 'Milton' } } });
$city->insert_network('216.160.84.0/24', { country => { iso_code => 'US' },
    city => { names => { en => 'Somewhere' } } });
$city->insert_network('216.160.85.0/24', { country => { iso_code => 'US' },
    subdivisions => [{ iso_code => 'PR' }], city => { names => { en => 'San Juan' } } });
$city->insert_network('89.160.20.0/24', { country => { iso_code => 'SE' },
    city => { names => { en => "Link\x{f6}ping" } } });
$city->insert_network('89.160.21.0/24', { city => { names => { en => 'No country' } } });
my $org = tree('Test-Org');
$org->insert_network('216.160.83.0/24', { organization => 'Milton Networks' });
for ([$city, $ARGV[0]], [$org, $ARGV[1]]) {
  open my $fh, '>:raw', $_->[1] or die; $_->[0]->write_tree($fh); close $fh;
}
)PL");
  const std::string cityPath = m_temp.Str() + "City.MMDB";  // the extension's case is ignored
  const std::string orgPath = m_temp.Str() + "Org.mmdb";
  ASSERT_EQ(std::system(("perl " + script + " " + cityPath + " " + orgPath).c_str()), 0);
  m_locator.OpenDatabases(cityPath, orgPath);
  ASSERT_TRUE(m_locator.IsCityDatabaseOpen());
  ASSERT_TRUE(m_locator.IsOrgDatabaseOpen());

  // Confirms that the database itself says GB, so the UK below comes from the locator.
  const std::string tool =
      RunCommand("mmdblookup --file " + cityPath + " --ip 81.2.69.160 country iso_code");
  EXPECT_NE(tool.find("\"GB\""), std::string::npos) << tool;
  EXPECT_EQ(Ask("81.2.69.160"), (Answer{"UK", "", "London", ""}));
  // Country, state and city come from one database and the organisation from the other.
  EXPECT_EQ(Ask("216.160.83.56"), (Answer{"US", "WA", "Milton", "Milton Networks"}));
  // A legacy US record with an empty state keeps its city, but a MaxMind record without a
  // subdivision loses it.
  EXPECT_EQ(Ask("216.160.84.1"), (Answer{"US", "", "", ""}));  // no subdivision: no city
  EXPECT_EQ(Ask("216.160.85.1"), (Answer{"US", "", "", ""}));  // PR is no state
  EXPECT_EQ(Ask("89.160.20.112"), (Answer{"SE", "", "Link\xC3\xB6ping", ""}));
  // A city without a country is dropped, which leaves the whole answer empty.
  EXPECT_EQ(Ask("89.160.21.1"), Answer{});
  EXPECT_EQ(Ask("8.8.8.8"), Answer{});
}

TEST_F(GeoIPLocatorTest, CustomEntriesComeBeforeDatabasesAndEarlierEntriesWin) {
  using B = test::LegacyGeoDbBuilder;
  B org(B::kOrg);
  // Covers all of 10.x.x.x, so "Database Org" in an answer shows that no custom entry was used for
  // that address.
  org.AddRecord(Numeric("10.0.0.0"), 8, std::string("Database Org") + '\0');
  m_locator.OpenDatabases("", Write("org.dat", org.Build()));

  CustomGeoIPEntry disabled = Entry("10.0.5.0", "10.0.5.255", "FR");
  disabled.Enabled = false;
  // The order of the list is the priority. Ranges may overlap, and a later entry keeps only the
  // addresses that no earlier usable entry has taken.
  m_locator.SetCustomEntries({
      Entry("10.0.0.0", "10.0.0.255", "US", "IL", "Chicago"),  // empty org
      Entry("10.0.0.128", "10.0.1.255", "CA", "", "Toronto", "Second"),
      Entry("10.0.0.10", "10.0.0.20", "MX"),  // inside the first: never used
      Entry("0.0.0.0", "10.0.9.255", "BR"),   // StartIP 0: never used
      Entry("10.0.3.9", "10.0.3.1", "AR"),    // end below start: never used
      disabled,
      Entry("10.0.2.0", "10.0.2.255", "US", "ZZ", "Nowhere"),
      Entry("10.0.6.0", "10.0.6.255", "DE", "IL", "Berlin"),
      Entry("10.0.7.0", "10.0.7.255", "", "", "Cityless", "Only Org"),
      Entry("255.255.255.0", "255.255.255.255", "NZ"),
      Entry("255.255.255.254", "255.255.255.255", "AU"),
  });
  // The address also lies in the MX range, but the first entry wins. Its empty organisation is not
  // filled from the database.
  EXPECT_EQ(Ask("10.0.0.15"), (Answer{"US", "IL", "Chicago", ""}));
  EXPECT_EQ(Ask("10.0.0.255"), (Answer{"US", "IL", "Chicago", ""}));
  EXPECT_EQ(Ask("10.0.1.0"), (Answer{"CA", "", "Toronto", "Second"}));
  // A custom entry with an unknown state loses only the state, whereas a database record with ZZ
  // also loses its city.
  EXPECT_EQ(Ask("10.0.2.1"), (Answer{"US", "", "Nowhere", ""}));
  EXPECT_EQ(Ask("10.0.3.5"), (Answer{"", "", "", "Database Org"}));
  EXPECT_EQ(Ask("10.0.5.1"), (Answer{"", "", "", "Database Org"}));
  EXPECT_EQ(Ask("10.0.6.1"), (Answer{"DE", "", "Berlin", ""}));
  // Without a country the city is left out, but the organisation remains.
  EXPECT_EQ(Ask("10.0.7.1"), (Answer{"", "", "", "Only Org"}));
  // The highest address must work too: it has no successor, since adding one to it wraps round to
  // 0 in 32 bits. The AU range lies wholly inside the NZ one and adds nothing.
  EXPECT_EQ(Ask("255.255.255.255"), (Answer{"NZ", "", "", ""}));
  EXPECT_EQ(Ask("0.0.0.0"), Answer{});

  // The index holds the parts of each range that earlier ones leave free.
  ASSERT_EQ(m_locator.GetRangeIndex().size(), 6u);
  EXPECT_EQ(m_locator.GetRangeIndex()[1].FirstIP, Numeric("10.0.1.0"));
  EXPECT_EQ(m_locator.GetRangeIndex()[1].LastIP, Numeric("10.0.1.255"));
  // Only the range starting at address 0 would contain this one, and such an entry is never used.
  EXPECT_EQ(m_locator.FindCustomEntry(Numeric("10.0.4.0")), nullptr);
  EXPECT_TRUE(m_locator.IsOrgInfoAvailable());
}

TEST_F(GeoIPLocatorTest, BrokenDatabasesNeverCrashAndAnswerNothingOrSomething) {
  std::string packaged;
  if (fs::exists(kPackagedCountryDb)) packaged = test::TempDir::ReadFile(kPackagedCountryDb);
  using B = test::LegacyGeoDbBuilder;
  B city(B::kCityRev1);
  city.AddRecord(Numeric("20.0.0.0"), 8, B::CityRecord(225, "NY", "New York"));
  const std::string goodCity = city.Build();
  std::string flipped = packaged;
  // Inverts every 997th byte from the first one on, which damages the content without changing the
  // length.
  for (std::size_t i = 0; i < flipped.size(); i += 997) flipped[i] = static_cast<char>(~flipped[i]);
  std::string garbage;
  // The bytes follow from a formula, so each run sees the same garbage and a failure can be
  // repeated.
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 7919) % 251);
  struct Case {
    const char* name;
    std::string content;
    // False means that opening must fail. True only permits it, because damaged content may or may
    // not be accepted, and the lookups below have to cope with either.
    bool mayOpen;
  };
  const std::vector<Case> cases = {
      {"empty.dat", "", false},
      {"three.dat", "\xFF\xFF\xFF", false},
      {"garbage.dat", garbage, true},
      {"country-cut.dat", packaged.substr(0, packaged.size() / 3), true},
      {"country-flipped.dat", flipped, true},
      {"city-no-data.dat", goodCity.substr(0, 20) + goodCity.substr(goodCity.size() - 7), true},
      {"city-cut.dat", goodCity.substr(0, goodCity.size() - 30) + "\xFF\xFF\xFF\x02\xFF\xFF\x7F",
       true},
      {"empty.mmdb", "", false},
      {"garbage.mmdb", garbage, false},
  };
  for (const Case& c : cases) {
    CGeoIPLocator locator;
    locator.SetDomains(&Domains());
    const std::string path = Write(c.name, c.content);
    // The same file is given for both roles, so a refused file must leave two error messages, one
    // for each.
    locator.OpenDatabases(path, path);
    if (!c.mayOpen) {
      EXPECT_FALSE(locator.IsCityDatabaseOpen()) << c.name;
      EXPECT_EQ(locator.GetOpenErrors().size(), 2u) << c.name;
      // A failed EXPECT does not stop the test, so the list is checked again before its first
      // element is read.
      if (!locator.GetOpenErrors().empty()) {
        EXPECT_EQ(locator.GetOpenErrors()[0], "Cannot open geolocation database " + path);
      }
    }
    IPGeoInfo info;
    // Visits 225 addresses spread over the whole range. The last step lands on 0xFFFFFF88, which
    // is past the limit but has not wrapped round, so the loop ends; a different step or limit has
    // to keep that property.
    for (uint32_t n = 1; n < 0xFFFFFF00u; n += 0x01234567u) {
      locator.Lookup(n, info);
      // The text must end inside its array, even when it was read from damaged data.
      EXPECT_LT(std::strlen(info.Country), IPGeoInfo::kTextSize);
    }
  }
}

TEST_F(GeoIPLocatorTest, DatabasePathsAreRememberedUntilTheyChange) {
  // A new locator remembers empty paths, so asking about empty ones reports no change.
  EXPECT_FALSE(m_locator.HaveDatabasePathsChanged("", ""));
  const std::string missing = m_temp.Str() + "missing.dat";
  m_locator.OpenDatabases(missing, "");
  EXPECT_TRUE(m_locator.GetOpenErrors().empty());  // a missing file is "no database"
  EXPECT_FALSE(m_locator.IsCityDatabaseOpen());
  // The path is remembered even though nothing could be opened there.
  EXPECT_FALSE(m_locator.HaveDatabasePathsChanged(missing, ""));
  // Paths that differ only in case count as different.
  EXPECT_TRUE(m_locator.HaveDatabasePathsChanged(m_temp.Str() + "MISSING.dat", ""));

  // The file appearing later is not picked up until a path changes.
  test::LegacyGeoDbBuilder db(test::LegacyGeoDbBuilder::kCountry);
  db.AddCountry(Numeric("20.0.0.0"), 8, 77);
  Write("missing.dat", db.Build());
  m_locator.OpenDatabases(missing, "");
  EXPECT_FALSE(m_locator.IsCityDatabaseOpen());
  // Closing also forgets the remembered paths, so the next call tries the same name again.
  m_locator.CloseDatabases();
  m_locator.OpenDatabases(missing, "");
  EXPECT_EQ(Ask("20.0.0.1").country, "UK");
}

TEST_F(GeoIPLocatorTest, OptionsNameTheDatabases) {
  test::LegacyGeoDbBuilder db(test::LegacyGeoDbBuilder::kCountry);
  db.AddCountry(Numeric("20.0.0.0"), 8, 77);
  COptions options;
  // The placeholder must resolve to the Config directory in which the test places GeoIP.dat below.
  options.GeoIPCityDatabasePath = "%Default%";
  options.GeoIPOrgDatabasePath = "%Default%";
  m_temp.WriteFile("data/Config/GeoIP.dat", db.Build());
  // The comparison uses the paths named by the options, and nothing has been opened yet, so they
  // count as changed.
  EXPECT_TRUE(m_locator.HaveDatabasePathsChanged(options));
  m_locator.OpenDatabases(options);
  EXPECT_FALSE(m_locator.HaveDatabasePathsChanged(options));
  EXPECT_EQ(Ask("20.0.0.1").country, "UK");
  // An empty path means that no database is wanted, so opening with these options has to close the
  // one in use.
  options.GeoIPCityDatabasePath = "";
  EXPECT_TRUE(m_locator.HaveDatabasePathsChanged(options));
  m_locator.OpenDatabases(options);
  EXPECT_FALSE(m_locator.IsCityDatabaseOpen());
}

TEST_F(GeoIPLocatorTest, CachesEveryAnswerAndEmptiesWhenFull) {
  IPGeoInfo info;
  m_locator.Lookup(Ip("20.0.0.1"), info);
  EXPECT_EQ(m_locator.GetCacheSize(), 0u);  // nothing to ask: nothing cached
  m_locator.SetCustomEntries({Entry("20.0.0.0", "20.0.255.255", "US", "NY", "New York")});
  // Address 0 is answered without being cached, even though there are entries to search.
  m_locator.Lookup(0, info);
  EXPECT_EQ(m_locator.GetCacheSize(), 0u);
  for (uint32_t i = 1; i <= CGeoIPLocator::kMaxCachedAddresses + 1; ++i) {
    // 20.0.0.1, 20.0.0.2, ... 20.0.15.167
    m_locator.Lookup(SwapBytes(Numeric("20.0.0.0") + i), info);
  }
  // The size may exceed the constant by one, because the cache is emptied only when a further new
  // address arrives.
  EXPECT_EQ(m_locator.GetCacheSize(), CGeoIPLocator::kMaxCachedAddresses + 1);
  m_locator.Lookup(Ip("20.0.0.1"), info);  // cached: no change
  EXPECT_EQ(m_locator.GetCacheSize(), CGeoIPLocator::kMaxCachedAddresses + 1);
  m_locator.Lookup(Ip("21.0.0.1"), info);  // new: empties first, answer "nothing" is cached
  EXPECT_EQ(m_locator.GetCacheSize(), 1u);
  EXPECT_STREQ(info.Country, "");

  // This form of Lookup writes into four plain arrays. 128 bytes hold the longest text of 127
  // bytes and its terminator.
  char country[128], state[128], city[128], org[128];
  m_locator.Lookup(Ip("20.0.0.7"), country, state, city, org);
  EXPECT_STREQ(country, "US");
  EXPECT_STREQ(state, "NY");
  EXPECT_STREQ(city, "New York");
  EXPECT_STREQ(org, "");
  m_locator.ClearCache();
  EXPECT_EQ(m_locator.GetCacheSize(), 0u);
}

// A thread remembers its last answer; that answer must not outlive a change of entries, a
// cleared cache or come from another locator.
TEST_F(GeoIPLocatorTest, RememberedAnswerFollowsTheLocatorAndItsChanges) {
  m_locator.SetCustomEntries({Entry("20.0.0.0", "20.0.0.255", "US", "NY", "New York")});
  EXPECT_EQ(Ask("20.0.0.7").country, "US");
  // The address stays the same and only the entries change, so an outdated remembered answer would
  // still say New York.
  m_locator.SetCustomEntries({Entry("20.0.0.0", "20.0.0.255", "CA", "", "Toronto")});
  EXPECT_EQ(Ask("20.0.0.7").city, "Toronto");

  CGeoIPLocator other;
  // The second locator covers the same address with another city. Asking both in turn shows that
  // the remembered answer belongs to one locator only.
  other.SetCustomEntries({Entry("20.0.0.0", "20.0.0.255", "FR", "", "Paris")});
  IPGeoInfo info;
  other.Lookup(Ip("20.0.0.7"), info);
  EXPECT_STREQ(info.City, "Paris");
  EXPECT_EQ(Ask("20.0.0.7").city, "Toronto");

  m_locator.ClearCache();
  EXPECT_EQ(Ask("20.0.0.7").city, "Toronto");
  EXPECT_EQ(m_locator.GetCacheSize(), 1u);  // asked again after the clearing, not remembered
  m_locator.CloseDatabases();
  // With the databases closed and the list empty nothing is left to ask, yet the earlier answer
  // must disappear as well.
  m_locator.SetCustomEntries({});
  EXPECT_EQ(Ask("20.0.0.7").country, "");
}

TEST_F(GeoIPLocatorTest, ConcurrentLookupsWithLockingGiveTheSingleThreadAnswers) {
  if (!fs::exists(kPackagedCountryDb)) GTEST_SKIP() << "geoip-database is not installed";
  m_locator.OpenDatabases(kPackagedCountryDb, "");
  std::vector<uint32_t> addresses;
  // The unsigned multiplication wraps round, which is well defined and scatters the addresses. The
  // factor is odd, so all 6000 are different.
  for (uint32_t i = 0; i < 6000; ++i) addresses.push_back(0x01000000u + i * 0x9E3779B1u);
  std::vector<std::string> expected;
  // The expected answers are collected on one thread before locking is switched on.
  for (uint32_t a : addresses) {
    IPGeoInfo info;
    m_locator.Lookup(a, info);
    expected.emplace_back(info.Country);
  }
  // Empties the cache so that the threads have to query the database again instead of finding
  // finished answers.
  m_locator.ClearCache();
  // Locking must be on before the first thread starts.
  m_locator.SetLocking(true);
  // Each thread counts in an element of its own, so the counters need no lock.
  std::vector<int> mismatches(4, 0);
  {
    // The threads join when this inner block ends, so the counters are complete before they are
    // compared.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // Every thread goes through its share of the addresses twice, about 4000 lookups in steps
        // of three. Threads 0 and 3 follow the same sequence one step apart, so they often ask for
        // the same address at nearly the same time.
        for (std::size_t i = static_cast<std::size_t>(t); i < addresses.size() * 2; i += 3) {
          IPGeoInfo info;
          const std::size_t k = i % addresses.size();
          m_locator.Lookup(addresses[k], info);
          if (expected[k] != info.Country) ++mismatches[static_cast<std::size_t>(t)];
        }
      });
    }
  }
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(GeoIPLocatorTest, GeolookupToolAnswersOneLinePerAddress) {
  test::LegacyGeoDbBuilder db(test::LegacyGeoDbBuilder::kCountry);
  db.AddCountry(Numeric("20.0.0.0"), 8, 77);
  const std::string dbPath = Write("country.dat", db.Build());
  // The custom range lies outside the database's 20.0.x.x addresses of interest only by its second
  // octet, and must win over the /8 network that contains it.
  const std::string custom = Write("Main.cfg",
                                   "[CustomGeoIPEntries]\nCount=1\nEnabled0=1\n"
                                   "StartIP0=20.1.0.0\nEndIP0=20.1.0.255\nCountry0=US\n"
                                   "State0=NY\nCity0=New York\nOrg0=Acme\n");
  const std::string input = Write("in.txt", "20.0.0.1\n20.1.0.9\nnot-an-address\n30.0.0.1\n");
  const std::string tool = std::string(QVX_TOOLS_BIN_DIR) + "/geolookup";
  // Each line holds country, state, city and organisation separated by tabs. Malformed and unknown
  // addresses still give a line with three tabs, so the output stays in step with the input.
  EXPECT_EQ(
      RunCommand(tool + " --db " + dbPath + " --custom " + custom + " < " + input + " 2>/dev/null"),
      "UK\t\t\t\nUS\tNY\tNew York\tAcme\n\t\t\t\n\t\t\t\n");
  // The locator treats a missing file as no database, but the tool must report it and exit with 1.
  // The shell prints that status as the last line, since RunCommand does not return it.
  EXPECT_EQ(RunCommand(tool + " --db " + m_temp.Str() + "none.dat < " + input + " 2>&1; echo $?"),
            "Cannot open geolocation database " + m_temp.Str() + "none.dat\n1\n");
}

TEST_F(GeoIPLocatorTest, FormatCustomGeoIPEntryDescribesRangeOrgCityStateAndCountry) {
  CDomains domains;
  // Country names come from this file, while the name Illinois for IL comes from the built-in
  // state table.
  ASSERT_TRUE(domains.LoadDomainDefinitions(
      Write("Domains.cfg", "uk=United Kingdom\nus=United States\ngb=United Kingdom\n")));
  auto entry = [](std::string country, std::string state, std::string city, std::string org) {
    CustomGeoIPEntry e;
    e.StartIP = Numeric("10.0.0.0");
    e.EndIP = Numeric("10.0.0.255");
    e.Country = std::move(country);
    e.State = std::move(state);
    e.City = std::move(city);
    e.Org = std::move(org);
    return e;
  };
  struct Case {
    CustomGeoIPEntry e;
    std::string text;
  };
  const std::string range = "[10.0.0.0 - 10.0.0.255]";
  // The parts appear in the order organisation, city, state, country, and empty ones leave no
  // comma. An unknown US state is shown as its code, a state outside the US is left out, and
  // without a country the city is left out too. With no parts at all, the dash disappears as well.
  const Case cases[] = {
      {entry("US", "IL", "Chicago", ""), range + " - Chicago, Illinois, United States"},
      {entry("US", "XX", "", "Acme"), range + " - Acme, XX, United States"},
      {entry("UK", "IL", "London", "Acme"), range + " - Acme, London, United Kingdom"},
      {entry("", "", "Nowhere", "Acme"), range + " - Acme"},
      {entry("", "", "", ""), range},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCustomGeoIPEntry(c.e, domains), c.text);
}

}  // namespace
}  // namespace qvx
