/*
 * Tests the builder that turns a hit or a visit into the text key a report table counts under,
 * along with the key buffer, the sortable numbers and the period arithmetic it rests on. The
 * fixture sets up options with small lookup tables, a profile, a table and a fake geolocator, and
 * a builder is created and configured on the first key a test asks for. A test describes a hit as
 * plain values, has it packed, and compares the key for a data type with literal text. Table or
 * profile changes that the builder takes in while being configured need the builder dropped first,
 * so that the next key makes a new one. Later tests feed stored forms of the same hits and visits
 * to the builder and expect the same keys as from the live ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "../common/OptionsFixture.h"
#include "foundation/options/Options.h"
#include "profile/settings/Profile.h"
#include "records/PackedHit.h"
#include "records/StoredRecords.h"
#include "records/VisitRecord.h"
#include "tableengine/ItemKey.h"
#include "tableengine/ItemKeyBuilder.h"
#include "tables/CustomReportTable.h"
#include "tables/DataTypes.h"

namespace qvx {
namespace {

// Packs four octets with the first in the lowest byte, so Ip(1, 2, 3, 4) is 0x04030201. The fake
// geolocator compares whole values, so hits and lookups must both be written through this
// function.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return a | (b << 8) | (c << 16) | (d << 24);
}

// Sortable number text (see EncodeSortableNumber).
std::string Enc(int64_t value, int32_t length) {
  CItemKey key;
  EncodeSortableNumber(value, length, key);
  return std::string(key.View());
}

// The one-byte key for a value that is missing but still gets a row. It differs from an empty key,
// which in these tests means the hit or visit has no key for that type.
const std::string kMissing = "\x04";

class FakeGeo : public IGeoIPLookup {
 public:
  // Counts the call before looking at the address, so misses count too. The record is zeroed
  // first, which leaves each text empty for an address not listed below; the builder must then
  // fall back on the host name.
  void Lookup(uint32_t address, IPGeoInfo& info) override {
    ++calls;
    std::memset(&info, 0, sizeof info);
    auto set = [&](const char* country, const char* state, const char* city, const char* org) {
      std::strcpy(info.Country, country);
      std::strcpy(info.State, state);
      std::strcpy(info.City, city);
      std::strcpy(info.Org, org);
    };
    if (address == Ip(1, 2, 3, 4)) set("FR", "Ile-de-France", "Paris", "Acme");
    if (address == Ip(5, 6, 7, 8)) set("FR", "", "Lyon", "");
    if (address == Ip(9, 9, 9, 9)) set("", "", "Nowhere", "Lone Org");
    if (address == Ip(2, 2, 2, 2)) set("GB", "", "London", "");
    if (address == Ip(3, 3, 3, 3)) set("gb", "", "", "");
    if (address == Ip(4, 4, 4, 4)) set("QQ", "", "", "");
  }
  int calls = 0;
};

// Matches the "firefox" and "windows nt" entries loaded in SetUp but neither "mobile" nor
// "googlebot", so a plain hit has a browser and a system but no device type and no spider.
constexpr char kFirefox[] = "Mozilla/5.0 (Windows NT 10.0; rv:120.0) Gecko/20100101 Firefox/120.0";

class ItemKeys : public test::OptionsFixture {
 protected:
  // The base fixture runs first because the options are built from its Prog(), and the profile
  // comes after the options it refers to. A failed ASSERT_TRUE leaves SetUp early, and GoogleTest
  // then skips the test body, so no test runs on a half-built fixture.
  void SetUp() override {
    OptionsFixture::SetUp();
    m_options = std::make_unique<COptions>(Prog());
    ASSERT_TRUE(
        m_options->domains.LoadDomainDefinitions(QVX_SOURCE_DATA_DIR "/Config/Domains.cfg"));
    // %VersionSep% divides name from version inside one table value. The same entry can so give
    // "Firefox" or "Firefox 120", depending on the table's version setting.
    ASSERT_TRUE(m_options->browserTable.ParseText("firefox = Firefox%VersionSep%120"));
    ASSERT_TRUE(m_options->osTable.ParseText("windows nt = Windows%VersionSep%10"));
    ASSERT_TRUE(m_options->deviceTable.ParseText("mobile = Phone"));
    ASSERT_TRUE(m_options->spiderTable.ParseText("googlebot = Googlebot"));
    ASSERT_TRUE(m_options->searchEngines.ParseLine("Google=google;q"));
    m_options->geoIPLookup = &m_geo;
    m_profile = std::make_unique<CProfile>(*m_options, nullptr);
    m_profile->Domain = "http://WWW.Shop.Example";
    m_profile->IndexFile = "index.HTML";
    m_table.MainData = kDataHost;
  }

  // A hit with a value in every field.
  static PackedHitValues Hit() {
    PackedHitValues v;
    // 1700000000 / 86400 is day 19675 with 80000 seconds left, which is 22:13:20. The day, hour,
    // week and month keys expected below all follow from this.
    v.time = 1700000000;  // 2023-11-14 22:13:20 UTC, a Tuesday
    v.clientHost = "a.example.com";
    v.path = "/dir/Page.HTML";
    v.user = "john";
    v.referrer = "http://www.google.com/search?q=red+shoes";
    v.userAgent = kFirefox;
    v.method = "GET";
    v.status = 200;
    v.bytes = 100;
    v.virtualHost = "WWW.Shop.Example";
    v.numericAddress = Ip(1, 2, 3, 4);
    v.query = "a=1&Ref=x";
    v.fileKind = 1;
    v.server = "";
    v.windowsStatus = 0;
    v.port = 443;
    return v;
  }

  CItemKeyBuilder& Builder() {
    // Configuration waits for the first key, so a test can fill in the table and profile
    // beforehand without calling Reconfigure. Later calls return the same builder with its memos
    // intact.
    if (!m_builder) {
      m_builder = std::make_unique<CItemKeyBuilder>(*m_options);
      m_builder->Configure(m_table, m_profile.get());
    }
    return *m_builder;
  }
  // Forgets the builder so the next key sees table or option changes.
  void Reconfigure() { m_builder.reset(); }

  // The type is passed for each key and need not be the table's MainData. With main set to false
  // the key is made for the group side, which has its own settings.
  std::string HitKey(const PackedHitValues& values, uint64_t type, bool main = true) {
    PackedHitPtr hit = PackHitValues(values);
    CItemKey key;
    Builder().GetHitKey(main, *hit, type, key);
    return std::string(key.View());
  }

  // The first hit must be marked as such when it is appended; the others extend the same visit.
  // The referrer is then set from the argument alone, so the Google referrer carried by Hit() does
  // not make a search visit by itself. Its text is copied into the visit's own chunks.
  std::unique_ptr<VisitRecord> Visit(const std::vector<PackedHitValues>& hits,
                                     const char* referrer = "") {
    auto visit = std::make_unique<VisitRecord>();
    bool first = true;
    for (const PackedHitValues& v : hits) {
      AppendPackedHit(PackHitValues(v), *visit, first);
      first = false;
    }
    visit->visitReferrer = CopyTextInto(referrer, visit->hitList.chunks);
    return visit;
  }

  // GetVisitKey takes the main flag last, whereas GetHitKey takes it first.
  std::string VisitKey(const VisitRecord& visit, uint64_t type, bool main = true) {
    CItemKey key;
    Builder().GetVisitKey(visit, type, key, main);
    return std::string(key.View());
  }

  // Members are destroyed in reverse order: the builder goes before the table, profile and options
  // it was configured with, and the geolocator outlives the options that hold a pointer to it.
  // Keep this order when adding members.
  FakeGeo m_geo;
  std::unique_ptr<COptions> m_options;
  std::unique_ptr<CProfile> m_profile;
  CCustomReportTable m_table;
  std::unique_ptr<CItemKeyBuilder> m_builder;
};

TEST(ItemKey, BufferHeapBoundaryAndByteRules) {
  CItemKey key;
  // 2047 characters are the most that stay in the inline buffer; one more moves the text to the
  // heap. The strlen check shows that the terminator moves with it, and Clear brings the key back
  // to the inline buffer.
  key.Assign(std::string(2047, 'a'));
  EXPECT_FALSE(key.IsOnHeap());
  EXPECT_EQ(key.Size(), 2047u);
  key.Append('b');
  EXPECT_TRUE(key.IsOnHeap());
  EXPECT_EQ(key.Size(), 2048u);
  EXPECT_EQ(std::strlen(key.CStr()), 2048u);
  key.Append(std::string(10000, 'c'));
  // Index 2047 holds the 'b' that caused the move and 2048 the first 'c', so this looks right
  // across the old boundary for lost or doubled bytes.
  EXPECT_EQ(key.View().substr(2047, 2), "bc");
  key.Clear();
  EXPECT_TRUE(key.IsEmpty());
  EXPECT_FALSE(key.IsOnHeap());

  struct Case {
    std::string text;
    bool multi;
    std::string expected;
  };
  // Literals are split after an escape when a hex digit follows: "\x01b" in one piece would be the
  // single byte 0x1b, not byte 1 and a 'b'.
  const Case cases[] = {
      {"a\x01"
       "b\x02"
       "c\x04",
       false,
       "a\x03"
       "b\x03"
       "c\x04"},
      {"a\x01"
       "b\x02"
       "c",
       true,
       "a\x03"
       "b\x02"
       "c"},
      {"ab\x01", false, "ab\x01"},  // the last byte stays
      {"ab\x02", false, "ab\x02"},
      {"\x04", false, "\x04"},
  };
  // Byte 1 becomes 3 wherever it is not last. Byte 2 becomes 3 as well unless the key is
  // multi-valued, where it separates the values. Byte 4 is left alone, since by itself it is the
  // missing-value key.
  for (const Case& c : cases) {
    key.Assign(c.text);
    key.ApplyByteRules(c.multi);
    EXPECT_EQ(key.View(), c.expected);
  }
  // Repeats the rule on a key too long for the inline buffer: 2999 bytes change and the last one
  // stays.
  key.Assign(std::string(3000, '\x01'));
  key.ApplyByteRules(false);
  EXPECT_EQ(key.View(), std::string(2999, '\x03') + "\x01");
}

TEST(ItemKey, SortableNumbers) {
  // Digits are base 100, highest first, each stored as digit plus 10. 2024 in three digits is 0,
  // 20, 24 and so gives 10, 30, 34. The offset keeps number bytes clear of the special bytes 1 to
  // 4.
  EXPECT_EQ(Enc(2024, 3), std::string("\x0a\x1e\x22", 3));
  EXPECT_EQ(Enc(0, 2), std::string("\x0a\x0a", 2));
  // A negative value is encoded as zero, not as a wrapped digit.
  EXPECT_EQ(Enc(-5, 1), std::string("\x0a", 1));
  EXPECT_EQ(Enc(123456, 2), std::string("\x2c\x42", 2));  // higher digits dropped
  // Byte order equals number order only between texts of the same length: 99 gives 0a 0a 6d and
  // 100 gives 0a 0b 0a, so the second byte decides.
  EXPECT_LT(Enc(99, 3), Enc(100, 3));
  EXPECT_LT(Enc(19675, 5), Enc(19676, 5));
  EXPECT_EQ(DecodeSortableNumber(Enc(24286, 3)), 24286);
}

TEST_F(ItemKeys, EveryHitDataType) {
  // Differs in case from the "Ref" in the hit's query, so the expected "x" also shows that
  // parameter names match regardless of case.
  m_table.MainParameterName = "REF";
  PackedHitValues windows = Hit();
  windows.windowsStatus = 64;
  struct Case {
    uint64_t type;
    std::string key;
  };
  // The time rows come from day 19675. The month is year times 12 plus a zero-based month, 2023 *
  // 12 + 10 = 24286. The week is (19675 + 4) / 7 = 2811, where the 4 makes weeks begin on Sunday.
  // Tuesday is 2 counted from Sunday as 0.
  const Case cases[] = {
      {kDataHost, "a.example.com"},
      {kDataCountry, "FR"},
      {kDataState, "Ile-de-France"},
      {kDataCity, "Paris, Ile-de-France, FR"},
      {kDataOrganization, "Acme, "},  // the code only with the Country column
      {kDataFileName, "/dir/Page.HTML"},
      {kDataFileNameWithQuery, "/dir/Page.HTML?a=1&Ref=x"},
      {kDataQuery, "a=1&Ref=x"},
      {kDataUserName, "john"},
      {kDataBrowser, "Firefox"},
      {kDataOperatingSystem, "Windows"},
      {kDataDeviceType, kMissing},
      {kDataSpider, ""},
      {kDataUserAgent, kFirefox},
      {kDataVirtualDomain, "www.shop.example"},
      {kDataStatusCode, "200"},
      {kDataFileType, "html"},
      {kDataDirectory, "/dir/"},
      {kDataTopLevelDomain, "com"},
      {kDataActivityByDate, Enc(19675, 5)},
      {kDataActivityByHour, Enc(22, 1)},
      {kDataActivityByDayOfWeek, Enc(2, 1)},
      {kDataActivityByMonth, Enc(2023 * 12 + 10, 3)},
      {kDataActivityByWeek, Enc((19675 + 4) / 7, 5)},
      {kDataActivityByYear, Enc(2023, 3)},
      {kDataReferringUrl, "http://www.google.com/search?q=red+shoes"},
      {kDataReferringSite, "www.google.com"},
      {kDataQueryParameterValue, "x"},
      {kDataServer, kMissing},
      {kDataWindowsErrorCode, ""},
      {kDataPort, "443"},
      {kDataVisitorReferringUrl, ""},  // visit types have no hit key
      {kDataVisitorEntryPage, ""},
      {kDataVisitorSearchKeyword, ""},
      {kDataGoal, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HitKey(Hit(), c.type), c.key) << GetDataTypeName(c.type);
  }
  // The table above uses a Windows status of 0, which gives no key; a non-zero code appears as
  // decimal text.
  EXPECT_EQ(HitKey(windows, kDataWindowsErrorCode), "64");
  m_table.Columns = kColCountry;
  m_table.MainShowBrowserVersions = true;
  Reconfigure();
  EXPECT_EQ(HitKey(Hit(), kDataOrganization), "Acme, FR");
  EXPECT_EQ(HitKey(Hit(), kDataOrganization, false), "Acme, ");  // group key: no code
  EXPECT_EQ(HitKey(Hit(), kDataBrowser), "Firefox 120");
  EXPECT_EQ(HitKey(Hit(), kDataBrowser, false), "Firefox");  // the group's own setting
  // Operating-system names carry their versions the same way and follow the same setting.
  EXPECT_EQ(HitKey(Hit(), kDataOperatingSystem), "Windows 10");
  EXPECT_EQ(HitKey(Hit(), kDataOperatingSystem, false), "Windows");
  // Swapping the two settings and alternating between sides on one agent checks that a name
  // remembered for the main key is not handed to the group key, or the reverse. A memo holding
  // just one finished name would fail here.
  m_table.MainShowBrowserVersions = false;
  m_table.GroupShowBrowserVersions = true;
  Reconfigure();
  EXPECT_EQ(HitKey(Hit(), kDataOperatingSystem), "Windows");
  EXPECT_EQ(HitKey(Hit(), kDataOperatingSystem, false), "Windows 10");
  EXPECT_EQ(HitKey(Hit(), kDataBrowser), "Firefox");  // main and group keys alternate
  EXPECT_EQ(HitKey(Hit(), kDataOperatingSystem, false), "Windows 10");
  EXPECT_EQ(HitKey(Hit(), kDataBrowser, false), "Firefox 120");
  EXPECT_EQ(HitKey(Hit(), kDataOperatingSystem), "Windows");
}

TEST_F(ItemKeys, LocationEdgeCases) {
  struct Case {
    const char* host;
    uint32_t address;
    uint64_t type;
    std::string key;
  };
  const Case cases[] = {
      {"10.0.0.5", Ip(10, 0, 0, 5), kDataCountry, kMissing},  // no geolocation, digits
      {"10.0.0.5", Ip(10, 0, 0, 5), kDataTopLevelDomain, kMissing},
      {"10.0.0.x", Ip(10, 0, 0, 5), kDataTopLevelDomain, kMissing},  // partial address
      {"h.example.net", 0, kDataCountry, "US"},
      {"h.example.zz", 0, kDataCountry, kMissing},
      {"h.example.DE", 0, kDataCountry, "DE"},
      {"h.example.DE", 0, kDataTopLevelDomain, "de"},
      {"h.example.d3", 0, kDataTopLevelDomain, kMissing},
      {".com", 0, kDataTopLevelDomain, kMissing},
      {"h.example.fr", Ip(5, 6, 7, 8), kDataCity, "Lyon, FR"},  // empty region
      {"9.9.9.9", Ip(9, 9, 9, 9), kDataCity, "Nowhere"},        // no code: the city alone
      {"h.example.de", Ip(9, 9, 9, 9), kDataCity, "Nowhere, DE"},
      {"h", Ip(5, 6, 7, 8), kDataState, ""},  // empty region: no key
      {"h", Ip(5, 6, 7, 8), kDataOrganization, ""},
      {"h", 0, kDataCity, ""},
      // Two-character countries through the domain aliases, answered again from the
      // builder's memo of them.
      {"h", Ip(2, 2, 2, 2), kDataCountry, "UK"},
      {"h", Ip(3, 3, 3, 3), kDataCountry, "UK"},
      {"h", Ip(4, 4, 4, 4), kDataCountry, "QQ"},
      {"h.example.de", Ip(2, 2, 2, 2), kDataCity, "London, UK"},
      {"h", Ip(4, 4, 4, 4), kDataCountry, "QQ"},
      {"h", Ip(3, 3, 3, 3), kDataCountry, "UK"},
  };
  for (const Case& c : cases) {
    PackedHitValues v = Hit();
    v.clientHost = c.host;
    v.numericAddress = c.address;
    EXPECT_EQ(HitKey(v, c.type), c.key) << c.host << " " << GetDataTypeName(c.type);
  }
}

TEST_F(ItemKeys, MemosAskOncePerAgentAndAddress) {
  PackedHitValues v = Hit();
  HitKey(v, kDataBrowser);
  HitKey(v, kDataOperatingSystem);
  HitKey(v, kDataSpider);
  // Browser, system and spider names come from a single look at the agent text, so three keys cost
  // one lookup.
  EXPECT_EQ(Builder().GetAgentLookupCount(), 1u);
  v.userAgent = "Googlebot/2.1";
  HitKey(v, kDataBrowser);
  EXPECT_EQ(Builder().GetAgentLookupCount(), 2u);
  HitKey(v, kDataCountry);
  // The baseline is taken after the first country key, so the test does not depend on how many
  // calls that key needed.
  const int before = m_geo.calls;
  HitKey(v, kDataCity);
  HitKey(v, kDataState);
  EXPECT_EQ(m_geo.calls, before);  // 1.2.3.4 was located by the first country key
  v.numericAddress = Ip(5, 6, 7, 8);
  HitKey(v, kDataCountry);
  EXPECT_EQ(m_geo.calls, before + 1);
}

TEST_F(ItemKeys, AgentKeysOfSpidersAndPrefetchers) {
  // A hit flagged as spider is counted under its spider name and is left out of browsers, systems
  // and device types, where its key is empty and not the missing-value byte.
  PackedHitValues bot = Hit();
  bot.userAgent = "Mozilla/5.0 (compatible; Googlebot/2.1)";
  bot.spider = 1;
  EXPECT_EQ(HitKey(bot, kDataSpider), "Googlebot");
  for (const uint64_t type : {kDataBrowser, kDataOperatingSystem, kDataDeviceType}) {
    EXPECT_EQ(HitKey(bot, type), "") << GetDataTypeName(type);
  }
  // A hit found to be a robot by its tracking has an ordinary browser agent. It is named after
  // that browser, with " Prefetcher" added.
  PackedHitValues prefetch = Hit();
  prefetch.spider = 1;
  prefetch.robotByTracking = 1;
  EXPECT_EQ(HitKey(prefetch, kDataSpider), "Firefox Prefetcher");
  EXPECT_EQ(HitKey(prefetch, kDataBrowser), "");
  PackedHitValues flagged = Hit();  // a spider visit's hit without a spider name
  flagged.spider = 1;
  EXPECT_EQ(HitKey(flagged, kDataSpider), "");
  EXPECT_EQ(HitKey(flagged, kDataOperatingSystem), "");
  // Browser and system treat an unrecognised agent differently: the browser key falls back on the
  // agent text, while the system becomes missing. With an empty agent there is nothing to fall
  // back on, so the browser is missing too.
  PackedHitValues unknown = Hit();
  unknown.userAgent = "SomeTool/1.0";
  EXPECT_EQ(HitKey(unknown, kDataBrowser), "SomeTool/1.0");  // no name: the agent itself
  EXPECT_EQ(HitKey(unknown, kDataOperatingSystem), kMissing);
  unknown.userAgent = "";
  EXPECT_EQ(HitKey(unknown, kDataBrowser), kMissing);
}

TEST_F(ItemKeys, FileTypesDirectoriesAndParameters) {
  struct Case {
    const char* path;
    const char* query;
    uint64_t type;
    std::string key;
  };
  // A directory ends at the last slash before any '?', so "/a/b/c.gif?x=/y/" gives "/a/b/". A
  // query inside the path gives way to the hit's own query. Parameter names must match whole, so
  // "xref" is not "ref", and values stay undecoded and end at '#'.
  const Case cases[] = {
      {"/dir/", "", kDataFileType, "html"},  // the profile's index file
      {"/IMG.JPG", "", kDataFileType, "jpg"},
      {"/noext", "", kDataFileType, kMissing},
      {"/a/b/c.gif?x=/y/", "", kDataDirectory, "/a/b/"},
      {"page.html", "", kDataDirectory, ""},
      {"/p", "", kDataFileNameWithQuery, "/p"},
      {"/p?old", "q=1", kDataFileNameWithQuery, "/p?q=1"},
      {"/p", "", kDataQuery, ""},
      {"/p", "x=1&ref=A%20B&y", kDataQueryParameterValue, "A%20B"},
      {"/p", "REF=v#frag", kDataQueryParameterValue, "v"},
      {"/p", "xref=1", kDataQueryParameterValue, ""},
      {"/p", "ref=", kDataQueryParameterValue, ""},  // empty value: no key
  };
  m_table.MainParameterName = "Ref";
  for (const Case& c : cases) {
    PackedHitValues v = Hit();
    v.path = c.path;
    v.query = c.query;
    EXPECT_EQ(HitKey(v, c.type), c.key) << c.path << "?" << c.query;
  }
  std::string value;
  EXPECT_FALSE(GetQueryParameterValue(value, "a=1", ""));
  // No such name occurs in the query anyway; the point is that a very long name simply returns
  // false.
  EXPECT_FALSE(GetQueryParameterValue(value, "a=1", std::string(2041, 'a')));
  // The second item would match, but the 2049 characters before it put it out of reach.
  EXPECT_FALSE(GetQueryParameterValue(value, std::string(2049, 'a') + "&a=1", "a"));
  // Shows that a '?' also ends a value, and that the name matches in either case.
  EXPECT_TRUE(GetQueryParameterValue(value, "b=2&A=1?z", "a"));
  EXPECT_EQ(value, "1");
  // The full directory would have 3002 characters; the result is cut to 2047, which is also the
  // longest text a key holds inline.
  EXPECT_EQ(GetUrlDirectory("/" + std::string(3000, 'd') + "/x").size(), 2047u);
}

TEST_F(ItemKeys, RequestFormOfStatusAndWindowsCodes) {
  m_table.MainShowRequestReferrerColumn = true;
  PackedHitValues v = Hit();
  v.status = 404;
  v.windowsStatus = 64;
  v.referrer = "http://r.example/x?y#z";
  m_options->TruncateReferrerAfterQuestion = true;
  // In the request form the status is a single byte, 0x69, directly followed by the path, whereas
  // the Windows code below is decimal text with a newline after it. The referrer loses everything
  // from its '?', and with it the fragment.
  EXPECT_EQ(HitKey(v, kDataStatusCode), "\x69/dir/Page.HTML\nhttp://r.example/x");
  EXPECT_EQ(HitKey(v, kDataWindowsErrorCode), "64\n/dir/Page.HTML\nhttp://r.example/x");
  EXPECT_EQ(HitKey(v, kDataStatusCode, false), "404");  // the group key stays plain
  // Hiding the main column drops the leading code but keeps path and referrer. There is no
  // Reconfigure here, so the builder has to read this setting from the table for each key.
  m_table.HideMainColumn = true;
  EXPECT_EQ(HitKey(v, kDataStatusCode), "/dir/Page.HTML\nhttp://r.example/x");
}

TEST_F(ItemKeys, ReferrerKeys) {
  struct Case {
    const char* referrer;
    bool showMissing;
    bool alwaysInternal;
    std::string url;
    std::string site;
  };
  // An internal referrer is handled like an empty one: no key, or the missing-value key when
  // missing referrers are shown. The always-internal setting lets it through as it stands. Sites
  // are put in lower case, while URLs keep theirs.
  const Case cases[] = {
      {"http://Blog.Example.org/post", false, false, "http://Blog.Example.org/post",
       "blog.example.org"},
      {"", false, false, "", ""},
      {"", true, false, kMissing, kMissing},
      {"http://www.shop.example/a", false, false, "", ""},  // internal
      {"http://www.shop.example/a", true, false, kMissing, kMissing},
      {"http://www.shop.example/a", false, true, "http://www.shop.example/a", "www.shop.example"},
  };
  for (const Case& c : cases) {
    m_table.MainShowMissingReferrers = c.showMissing;
    m_table.MainAlwaysShowInternalReferrers = c.alwaysInternal;
    Reconfigure();
    PackedHitValues v = Hit();
    v.referrer = c.referrer;
    EXPECT_EQ(HitKey(v, kDataReferringUrl), c.url) << c.referrer;
    EXPECT_EQ(HitKey(v, kDataReferringSite), c.site) << c.referrer;
  }
}

TEST_F(ItemKeys, ModificationRules) {
  m_table.MainData = kDataHost;
  m_table.MainRules.UseRules = true;
  // Rules are lines of "pattern = name", and a pattern may match part of the text: "example.com"
  // matches the host "a.example.com".
  m_table.MainRules.Rules = "example.com = Example\r\nother = Other";
  Reconfigure();
  EXPECT_EQ(HitKey(Hit(), kDataHost), "Example");
  PackedHitValues v = Hit();
  v.clientHost = "unmatched.org";
  EXPECT_EQ(HitKey(v, kDataHost), "");  // no rule and the original is not kept
  m_table.MainRules.KeepOriginalIfNoMatchingRules = true;
  Reconfigure();
  EXPECT_EQ(HitKey(v, kDataHost), "unmatched.org");
  EXPECT_FALSE(Builder().IsMultiValue(true));
  EXPECT_EQ(HitKey(v, kDataHost, false), "unmatched.org");  // the group side has no rules

  m_table.MainData = kDataUserAgent;
  m_table.MainRules = RulesData{true, false, true, "mozilla = Moz\r\nfirefox = Fox\r\nzzz = Z"};
  Reconfigure();
  EXPECT_TRUE(Builder().IsMultiValue(true));
  // When all matches are collected, each matching rule adds its name in rule order, joined by byte
  // 2, and "zzz" adds nothing. The literal is split because the 'F' would otherwise extend the
  // escape.
  EXPECT_EQ(HitKey(Hit(), kDataUserAgent),
            "Moz\x02"
            "Fox");
  m_table.MainData = kDataFileName;  // collect-all applies only to agents and parameters
  Reconfigure();
  EXPECT_FALSE(Builder().IsMultiValue(true));
  m_table.MainData = kDataStatusCode;  // a type that takes no rules
  Reconfigure();
  EXPECT_EQ(HitKey(Hit(), kDataStatusCode), "200");
}

TEST_F(ItemKeys, HostileTexts) {
  PackedHitValues v = Hit();
  const std::string longPath = "/" + std::string(10000, 'p');
  const std::string longAgent(10000, 'A');
  v.path = longPath;
  v.userAgent = longAgent;
  // These fields carry the very bytes that keys use as marks. They must come out as byte 3, so
  // that logged text cannot pass for a separator.
  v.clientHost = "h\x01.\x02x";
  v.user = "\x01\x02\x03\x04\x1f\x7f";
  v.referrer = "http://\x01\x02/x";
  v.numericAddress = 0;
  // One hit and one key serve the calls below, so each call must replace the previous text
  // completely, including when a 10000-character key on the heap is followed by "/".
  PackedHitPtr hit = PackHitValues(v);
  CItemKey key;
  Builder().GetHitKey(true, *hit, kDataFileName, key);
  EXPECT_TRUE(key.IsOnHeap());
  EXPECT_EQ(key.View(), longPath);
  Builder().GetHitKey(true, *hit, kDataBrowser, key);
  EXPECT_EQ(key.View(), longAgent);
  Builder().GetHitKey(true, *hit, kDataDirectory, key);
  EXPECT_EQ(key.View(), "/");
  Builder().GetHitKey(true, *hit, kDataUserName, key);
  EXPECT_EQ(key.View(), "\x03\x03\x03\x04\x1f\x7f");
  Builder().GetHitKey(true, *hit, kDataHost, key);
  EXPECT_EQ(key.View(), "h\x03.\x03x");
  Builder().GetHitKey(true, *hit, kDataReferringSite, key);
  EXPECT_EQ(key.View(), "\x03\x02");  // a last byte 2 stays
  Builder().GetHitKey(true, *hit, kDataCountry, key);
  EXPECT_EQ(key.View(), kMissing);  // "\x02x" is no listed domain
  // For these four types an empty field gives an empty key, unlike the browser key, which reports
  // an empty agent as missing.
  v.path = "";
  v.userAgent = "";
  v.user = "";
  v.clientHost = "";
  for (const uint64_t type : {kDataFileName, kDataUserName, kDataHost, kDataDirectory}) {
    EXPECT_EQ(HitKey(v, type), "") << GetDataTypeName(type);
  }
}

TEST_F(ItemKeys, VisitPageKeys) {
  // In these visits a hit counts as a page view with status 200 and kind 1; the image of kind 3
  // and the 404 do not count.
  auto page = [](const char* path, int32_t status = 200, int32_t kind = 1) {
    PackedHitValues v = Hit();
    v.path = path;
    v.status = status;
    v.fileKind = kind;
    return v;
  };
  auto visit = Visit(
      {page("/A"), page("/i.gif", 200, 3), page("/A"), page("/B"), page("/C", 404), page("/A")});
  EXPECT_EQ(VisitKey(*visit, kDataVisitorEntryPage), "/A");
  EXPECT_EQ(VisitKey(*visit, kDataVisitorExitPage), "/A");
  // Four page views, /A, /A, /B and /A, but only three path steps, because a page repeated
  // directly after itself is listed once. The later return to /A is a new step.
  EXPECT_EQ(VisitKey(*visit, kDataPageViewsPerVisitor), "4");
  EXPECT_EQ(VisitKey(*visit, kDataVisitorPath), "/A\n/B\n/A\n");
  auto noPages = Visit({page("/i.gif", 200, 3), page("/A", 404)});
  EXPECT_EQ(VisitKey(*noPages, kDataVisitorEntryPage), "");
  EXPECT_EQ(VisitKey(*noPages, kDataVisitorExitPage), "");
  EXPECT_EQ(VisitKey(*noPages, kDataVisitorPath), "");
  EXPECT_EQ(VisitKey(*noPages, kDataPageViewsPerVisitor), "0");

  std::vector<PackedHitValues> many;
  // The pages alternate so that no step is merged: 600 views would make 600 steps, and it is the
  // 500-step limit that cuts the path. The view count is not cut.
  for (int i = 0; i < 600; ++i) many.push_back(page(i % 2 ? "/b" : "/a"));
  auto longVisit = Visit(many);
  const std::string path = VisitKey(*longVisit, kDataVisitorPath);
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += i % 2 ? "/b\n" : "/a\n";
  expected.back() = '\x01';  // the 500th page closes the path
  EXPECT_EQ(path, expected);
  EXPECT_EQ(VisitKey(*longVisit, kDataPageViewsPerVisitor), "600");
}

TEST_F(ItemKeys, VisitReferrerAndSearchKeys) {
  const char* search = "http://www.google.com/search?q=%22red+shoes%22+cheap&hl=en";
  auto visit = Visit({Hit()}, search);
  EXPECT_EQ(VisitKey(*visit, kDataVisitorSearchPhrase), "\"red shoes\" cheap");
  // The keyword key splits the decoded phrase at spaces, drops the quotes and joins the words with
  // byte 2, so one visit counts under several keywords.
  EXPECT_EQ(VisitKey(*visit, kDataVisitorSearchKeyword),
            "red\x02shoes\x02"
            "cheap");
  EXPECT_EQ(VisitKey(*visit, kDataVisitorSearchEngine), " Google");
  EXPECT_EQ(VisitKey(*visit, kDataVisitorReferringSite), "");  // a search visit
  Builder().SetLandingPageMatcher(
      [](const VisitRecord&, std::string_view engine) { return engine == "Google" ? 2 : 0; });
  // The first character carries the matcher's result as an offset from a space: 32 + 2 = 34, the
  // double quote. Without a matcher it stays a space, as in the check above.
  EXPECT_EQ(VisitKey(*visit, kDataVisitorSearchEngine), "\"Google");
  // Changed without Reconfigure, so the option must be read for each key. It is set back
  // afterwards because later checks rely on search visits having no referring site.
  m_options->ShowSearchEnginesInReferrers = true;
  EXPECT_EQ(VisitKey(*visit, kDataVisitorReferringSite), "www.google.com");
  EXPECT_EQ(VisitKey(*visit, kDataVisitorSearchPhrase), "\"red shoes\" cheap");
  m_options->ShowSearchEnginesInReferrers = false;

  auto plain = Visit({Hit()}, "http://blog.example.org/post?id=1");
  EXPECT_EQ(VisitKey(*plain, kDataVisitorReferringSite), "blog.example.org");
  EXPECT_EQ(VisitKey(*plain, kDataVisitorReferringUrl), "http://blog.example.org/post?id=1");
  for (const uint64_t type :
       {kDataVisitorSearchEngine, kDataVisitorSearchPhrase, kDataVisitorSearchKeyword}) {
    EXPECT_EQ(VisitKey(*plain, type), "") << GetDataTypeName(type);
  }
  auto internal = Visit({Hit()}, "https://www.shop.example/cart");
  EXPECT_EQ(VisitKey(*internal, kDataVisitorReferringSite), "");
  auto none = Visit({Hit()}, "");
  EXPECT_EQ(VisitKey(*none, kDataVisitorReferringSite), "");
  // The setting turns both an internal and an empty referrer into the missing-value key, but
  // leaves the search keys empty.
  m_table.MainShowMissingReferrers = true;
  Reconfigure();
  EXPECT_EQ(VisitKey(*internal, kDataVisitorReferringSite), kMissing);
  EXPECT_EQ(VisitKey(*none, kDataVisitorReferringUrl), kMissing);
  EXPECT_EQ(VisitKey(*none, kDataVisitorSearchPhrase), "");

  // The query decodes to the words a\x01b, \x02, an empty pair of quotes, and c. Bytes 1 and 2
  // inside words become 3 before the words are joined with byte 2, and the empty quotes add no
  // word.
  auto hostile = Visit({Hit()}, "http://www.google.com/search?q=a%01b+%02+%22%22+c");
  EXPECT_EQ(VisitKey(*hostile, kDataVisitorSearchKeyword),
            "a\x03"
            "b\x02\x03\x02"
            "c");
  // Dates are available for visits as well as hits; a host key is made from hits only.
  EXPECT_EQ(VisitKey(*visit, kDataActivityByDate), Enc(19675, 5));
  EXPECT_EQ(VisitKey(*visit, kDataHost), "");
}

TEST_F(ItemKeys, StoredFormsGiveTheLiveKeys) {
  m_table.MainParameterName = "ref";
  PackedHitValues v = Hit();
  v.windowsStatus = 64;
  v.server = "web1";
  const char* search = "http://www.google.com/search?q=%22red+shoes%22+cheap";
  auto visit = Visit({v, Hit()}, search);
  std::vector<KeyHit> storedHits;
  for (const PackedHit* hit = visit->hitList.head; hit != nullptr; hit = hit->next) {
    KeyHit stored = KeyHitOf(*hit);
    stored.packed = nullptr;
    stored.stored = true;
    stored.country = "FR";
    stored.region = "Ile-de-France";
    stored.city = "Paris";
    stored.organization = "Acme";
    stored.browser = "Firefox%VersionSep%120";
    stored.os = "Windows%VersionSep%10";
    storedHits.push_back(stored);
  }
  KeyVisit stored;
  stored.stored = true;
  stored.firstTime = visit->firstTime;
  stored.lastTime = visit->lastTime;
  stored.referrer = search;
  // The stored engine already includes its leading character, here the space a live visit gets
  // without a matcher.
  stored.searchEngine = " Google";
  stored.searchPhrase = "\"red shoes\" cheap";
  stored.hits = storedHits;
  CItemKey live;
  CItemKey fromStored;
  // Going through the whole type table means a newly added type is compared as well, including
  // types where both keys are empty.
  for (const DataTypeRow& row : DataTypeTable()) {
    Builder().GetHitKey(true, *visit->hitList.head, row.code, live);
    Builder().GetHitKey(true, storedHits.front(), row.code, fromStored);
    EXPECT_EQ(live.View(), fromStored.View()) << row.name;
    Builder().GetVisitKey(*visit, row.code, live, true);
    Builder().GetVisitKey(stored, row.code, fromStored, true);
    EXPECT_EQ(live.View(), fromStored.View()) << row.name;
  }
  // Two equal keys could both be empty or both be wrong, so a few stored keys are also checked
  // against fixed text.
  Builder().GetVisitKey(stored, kDataVisitorSearchKeyword, fromStored, true);
  EXPECT_EQ(fromStored.View(),
            "red\x02shoes\x02"
            "cheap");
  Builder().GetHitKey(true, storedHits.front(), kDataDeviceType, fromStored);
  EXPECT_EQ(fromStored.View(), kMissing);
  // With versions and without, the stored browser and system names give the live keys.
  for (const bool versions : {false, true}) {
    m_table.MainShowBrowserVersions = versions;
    Reconfigure();
    for (const uint64_t type : {kDataBrowser, kDataOperatingSystem}) {
      Builder().GetHitKey(true, *visit->hitList.head, type, live);
      Builder().GetHitKey(true, storedHits.front(), type, fromStored);
      EXPECT_EQ(live.View(), fromStored.View()) << GetDataTypeName(type);
      EXPECT_EQ(fromStored.View(), type == kDataBrowser ? (versions ? "Firefox 120" : "Firefox")
                                                        : (versions ? "Windows 10" : "Windows"));
    }
  }
}

// The stored records the raw-data storage makes of a live visit give the live visit's keys.
TEST_F(ItemKeys, StoredRecordsGiveTheLiveKeys) {
  m_table.MainParameterName = "ref";
  const char* search = "http://www.google.com/search?q=red+shoes";
  auto visit = Visit({Hit(), Hit()}, search);
  std::vector<std::unique_ptr<std::string>> texts;
  // Gives out pointers that must last as long as the records. Each string has its own allocation
  // because growing the vector would move string objects, and short texts are often kept inside
  // the object itself. Empty text becomes a null pointer.
  const TextInterner intern = [&](std::string_view text) -> const char* {
    if (text.empty()) return nullptr;
    texts.push_back(std::make_unique<std::string>(text));
    return texts.back()->c_str();
  };
  std::vector<StoredHitRecord> storedHits;
  StoredAgentNames names;
  names.browser = "Firefox%VersionSep%120";
  names.os = "Windows%VersionSep%10";
  for (const PackedHit* hit = visit->hitList.head; hit != nullptr; hit = hit->next) {
    storedHits.push_back(MakeStoredHit(*hit, names, intern));
  }
  StoredVisitRecord storedVisit = MakeStoredVisit(*visit, " Google", "red shoes", intern);
  // The place is set once on the visit, yet the hit keys below also need it, so KeyVisitOf has to
  // pass it on to the hits it makes.
  storedVisit.country = "FR";
  storedVisit.region = "Ile-de-France";
  storedVisit.city = "Paris";
  storedVisit.organization = "Acme";
  std::vector<KeyHit> keyHits;
  const KeyVisit stored = KeyVisitOf(storedVisit, storedHits, keyHits);
  CItemKey live;
  CItemKey fromStored;
  for (const DataTypeRow& row : DataTypeTable()) {
    Builder().GetHitKey(true, *visit->hitList.head, row.code, live);
    Builder().GetHitKey(true, stored.hits.front(), row.code, fromStored);
    EXPECT_EQ(live.View(), fromStored.View()) << row.name;
    Builder().GetVisitKey(*visit, row.code, live, true);
    Builder().GetVisitKey(stored, row.code, fromStored, true);
    EXPECT_EQ(live.View(), fromStored.View()) << row.name;
  }
}

TEST_F(ItemKeys, GoalList) {
  m_table.MainData = kDataGoal;
  m_profile->PaidSearchAndGoals = true;
  auto goal = [](const char* name, bool enabled) {
    CConversionGoal g;
    g.Name = name;
    g.Enabled = enabled;
    return g;
  };
  // The disabled goal is left out, and "BUY" is dropped as a repeat of "Buy" whatever its case,
  // keeping the first spelling. The byte 2 inside the last name becomes 3, since byte 2 separates
  // the goals.
  m_profile->conversionGoals = {goal("Buy", true), goal("Off", false), goal("BUY", true),
                                goal("Sign\x02up", true)};
  Reconfigure();
  EXPECT_EQ(Builder().GetGoals(), "Buy\x02Sign\x03up");
  EXPECT_TRUE(Builder().IsMultiValue(true));
  auto visit = Visit({Hit()});
  EXPECT_EQ(VisitKey(*visit, kDataGoal), "Buy\x02Sign\x03up");
  m_profile->PaidSearchAndGoals = false;
  Reconfigure();
  EXPECT_EQ(Builder().GetGoals(), "");
}

TEST_F(ItemKeys, WeeksMonthsAndYears) {
  // Gives midnight UTC. timegm is used instead of mktime so that the results do not depend on the
  // machine's time zone.
  auto at = [](int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return static_cast<int64_t>(timegm(&t));
  };
  CItemKeyBuilder& sunday = Builder();
  EXPECT_FALSE(sunday.IsWeekStartingMonday());
  // 1 January 1970 was a Thursday, so week 0 is short. With weeks from Sunday the index is (day +
  // 4) / 7: day 2 gives 0 and day 3 gives 1.
  EXPECT_EQ(sunday.GetPeriodIndex(at(1970, 1, 3), kPeriodWeek), 0);
  EXPECT_EQ(sunday.GetPeriodIndex(at(1970, 1, 4), kPeriodWeek), 1);  // day 3, a Sunday
  EXPECT_EQ(sunday.GetPeriodIndex(at(1970, 1, 4) + 86399, kPeriodWeek), 1);
  EXPECT_EQ(sunday.GetPeriodStart(1, kPeriodWeek), at(1970, 1, 4));
  EXPECT_EQ(sunday.GetPeriodIndex(at(2024, 2, 29), kPeriodMonth), 2024 * 12 + 1);
  EXPECT_EQ(sunday.GetPeriodStart(2024 * 12 + 1, kPeriodMonth), at(2024, 2, 1));
  EXPECT_EQ(sunday.GetPeriodIndex(at(2024, 12, 31), kPeriodYear), 2024);
  EXPECT_EQ(sunday.GetPeriodStart(2024, kPeriodYear), at(2024, 1, 1));
  EXPECT_EQ(sunday.GetPeriodIndex(at(2024, 3, 5), kPeriodDay), at(2024, 3, 5) / 86400);
  EXPECT_EQ(sunday.GetPeriodIndex(at(2024, 3, 5), 0), at(2024, 3, 5) / 86400);  // kind 0: day
  // Sets the kind that 0 stands for in later calls; until then it meant days. March 2024 becomes
  // 2024 * 12 + 2.
  sunday.SetPeriodKind(kPeriodMonth);
  EXPECT_EQ(sunday.GetPeriodIndex(at(2024, 3, 5), 0), 2024 * 12 + 2);
  EXPECT_EQ(sunday.GetPeriodStart(7, 9), 7);  // other kinds: the index itself
  CItemKey key;
  sunday.MakeActivityKey(at(1970, 1, 4), kDataActivityByDayOfWeek, key);
  EXPECT_EQ(key.View(), Enc(0, 1));

  // Monday from the profile's own analysis settings, over the option.
  m_profile->CustomAnalysisSettings = true;
  m_profile->analysisSettings.iFirstDayOfWeek = 2;
  // Destroys the builder that "sunday" refers to, so that reference must not be used from here on.
  Reconfigure();
  CItemKeyBuilder& monday = Builder();
  EXPECT_TRUE(monday.IsWeekStartingMonday());
  // With weeks from Monday the index is (day + 3) / 7, so Sunday 4 January (day 3) still belongs
  // to week 0 and Monday the 5th opens week 1.
  EXPECT_EQ(monday.GetPeriodIndex(at(1970, 1, 4), kPeriodWeek), 0);
  EXPECT_EQ(monday.GetPeriodIndex(at(1970, 1, 5), kPeriodWeek), 1);
  EXPECT_EQ(monday.GetPeriodStart(1, kPeriodWeek), at(1970, 1, 5));
  key.Clear();
  monday.MakeActivityKey(at(1970, 1, 4), kDataActivityByDayOfWeek, key);  // Sunday is last
  EXPECT_EQ(key.View(), Enc(6, 1));
  // Index and start must agree: each day lies at or after the start of its week and before the
  // start of the next. Steps of 13 move the weekday back by one each time, so all seven weekdays
  // are reached.
  for (int64_t day = 0; day < 800; day += 13) {
    const int32_t week = monday.GetPeriodIndex(day * 86400, kPeriodWeek);
    EXPECT_LE(monday.GetPeriodStart(week, kPeriodWeek), day * 86400);
    EXPECT_GT(monday.GetPeriodStart(week + 1, kPeriodWeek), day * 86400);
  }
}

}  // namespace
}  // namespace qvx
