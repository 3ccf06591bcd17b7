#include "loginput/GeoIPLocator.h"

#include <GeoIP.h>
#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/files/FileUtils.h"
#include "foundation/files/PathUtils.h"
#include "foundation/options/OptionFunctions.h"
#include "foundation/rules/Domains.h"
#include "foundation/text/TextUtils.h"

// libGeoIP's record search: exported by the library (its own record functions call it) but not
// declared in its installed header. It walks the database's search tree for an address and
// returns the pointer stored in the leaf: the first segment count when nothing is stored.
extern "C" unsigned int _GeoIP_seek_record_gl(GeoIP* gi, unsigned long ipnum, GeoIPLookup* gl);

namespace qvx {
namespace {

constexpr uint32_t kCountryBegin = 0xFFFF00;  // country-edition leaves count from here
constexpr std::size_t kMaxText = IPGeoInfo::kTextSize - 1;

uint32_t ReverseBytes(uint32_t value) {
  return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

// Copies UTF-8 text into a kTextSize buffer, cut at a character boundary.
void CopyText(std::string_view text, char* out) {
  std::size_t n = std::min(text.size(), kMaxText);
  if (n < text.size()) {
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  }
  if (n > 0) std::memcpy(out, text.data(), n);  // an empty view may hold no pointer at all
  out[n] = '\0';
}

// Legacy databases hold Latin-1 texts; every byte above 127 becomes two UTF-8 bytes.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

const std::array<std::array<char, 3>, kGeoIPCountryCount>& CountryTable() {
  static const auto table = [] {
    std::array<std::array<char, 3>, kGeoIPCountryCount> t{};
    for (int32_t i = 0; i < kGeoIPCountryCount; ++i) {
      const char* code = GeoIP_code_by_id(i);
      if (code == nullptr) continue;
      const std::string_view c = code;
      // Region codes and the anonymous-proxy, satellite and other markers name no country.
      if (c == "--" || c == "AP" || c == "EU" || c == "A1" || c == "A2" || c == "O1") continue;
      const std::string_view use = c == "GB" ? std::string_view("UK") : c;
      if (use.size() != 2) continue;
      t[i] = {use[0], use[1], '\0'};
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string_view GetGeoIPCountryCode(int32_t index) {
  if (index < 0 || index >= kGeoIPCountryCount) return {};
  return CountryTable()[static_cast<std::size_t>(index)].data();
}

// A legacy database held whole in memory by libGeoIP.
struct CGeoIPLocator::LegacyDatabase {
  GeoIP* gi = nullptr;
  int type = 0;
  uint32_t segments = 0;  // first segment count: the record search's "not found" answer
  const unsigned char* data = nullptr;
  std::size_t size = 0;

  ~LegacyDatabase() {
    if (gi != nullptr) GeoIP_delete(gi);
  }

  // Opens path; null when the library cannot read it or its layout does not fit the file.
  static std::unique_ptr<LegacyDatabase> Open(const std::string& path) {
    GeoIP* gi = GeoIP_open(path.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    if (gi == nullptr) return nullptr;
    auto db = std::make_unique<LegacyDatabase>();
    db->gi = gi;
    db->type = GeoIP_database_edition(gi);
    if (gi->cache == nullptr || gi->size <= 0 || gi->databaseSegments == nullptr) return nullptr;
    db->data = gi->cache;
    db->size = static_cast<std::size_t>(gi->size);
    db->segments = gi->databaseSegments[0];
    if (db->type == GEOIP_CITY_EDITION_REV0 || db->type == GEOIP_CITY_EDITION_REV1 ||
        db->type == GEOIP_ORG_EDITION) {
      // A file too short to hold its own search tree (two pointers of record_length bytes per
      // node) is damaged: refuse it rather than read records from behind its end.
      const uint64_t treeBytes =
          static_cast<uint64_t>(db->segments) * 2 * static_cast<uint64_t>(gi->record_length);
      if (db->segments == 0 || treeBytes > db->size) return nullptr;
    }
    return db;
  }

  uint32_t Seek(uint32_t numeric) const {
    GeoIPLookup gl{};
    return _GeoIP_seek_record_gl(gi, numeric, &gl);
  }

  // The zero-terminated text at pos, ending at the end of the data when unterminated.
  std::string_view TextAt(std::size_t pos) const {
    if (pos >= size) return {};
    const auto* start = reinterpret_cast<const char*>(data + pos);
    const void* end = std::memchr(start, 0, size - pos);
    return {start, end == nullptr
                       ? size - pos
                       : static_cast<std::size_t>(static_cast<const char*>(end) - start)};
  }
};

// A ".mmdb" database, memory-mapped by libmaxminddb.
struct CGeoIPLocator::MaxMindDatabase {
  MMDB_s mmdb{};
  bool open = false;  // a failed MMDB_open cleans up after itself: nothing to close then

  ~MaxMindDatabase() {
    if (open) MMDB_close(&mmdb);
  }

  static std::unique_ptr<MaxMindDatabase> Open(const std::string& path) {
    auto db = std::make_unique<MaxMindDatabase>();
    if (MMDB_open(path.c_str(), MMDB_MODE_MMAP, &db->mmdb) != MMDB_SUCCESS) return nullptr;
    db->open = true;
    return db;
  }

  // Finds the record of a numeric address; false when the lookup fails or finds nothing.
  bool Find(uint32_t numeric, MMDB_entry_s& entry) const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(numeric);
    int mmdbError = MMDB_SUCCESS;
    MMDB_lookup_result_s result =
        MMDB_lookup_sockaddr(&mmdb, reinterpret_cast<const sockaddr*>(&sa), &mmdbError);
    if (mmdbError != MMDB_SUCCESS || !result.found_entry) return false;
    entry = result.entry;
    return true;
  }

  // The UTF-8 string at a path of keys (null-terminated list), or "" when there is none.
  static std::string_view String(MMDB_entry_s& entry, const char* const* path) {
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&entry, &data, path) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING) {
      return {};
    }
    return {data.utf8_string, data.data_size};
  }
};

namespace {

std::atomic<uint64_t> g_geoGeneration{0};

// The last answer this thread was given, of the locator generation that gave it. The tables and
// processors of one thread ask for each visit's address one after another, so this answers most
// lookups without the shared cache and its lock.
struct LastGeoAnswer {
  uint64_t generation = 0;
  uint32_t address = 0;
  IPGeoInfo info{};
};
thread_local LastGeoAnswer t_lastGeoAnswer;

}  // namespace

CGeoIPLocator::CGeoIPLocator() : m_generation(++g_geoGeneration) { m_cache.reserve(2003); }

void CGeoIPLocator::ForgetAnswers() {
  m_cache.clear();
  m_generation.store(++g_geoGeneration, std::memory_order_release);
}

CGeoIPLocator::~CGeoIPLocator() { CloseDatabases(); }

bool CGeoIPLocator::HaveDatabasePathsChanged(std::string_view cityPath,
                                             std::string_view orgPath) const {
  return m_cityPath != cityPath || m_orgPath != orgPath;
}

bool CGeoIPLocator::HaveDatabasePathsChanged(const COptions& options) const {
  return HaveDatabasePathsChanged(GetGeoIPCityDatabasePath(options.GeoIPCityDatabasePath),
                                  GetGeoIPOrgDatabasePath(options.GeoIPOrgDatabasePath));
}

void CGeoIPLocator::OpenDatabases(const COptions& options) {
  OpenDatabases(GetGeoIPCityDatabasePath(options.GeoIPCityDatabasePath),
                GetGeoIPOrgDatabasePath(options.GeoIPOrgDatabasePath));
}

void CGeoIPLocator::CloseDatabases() {
  m_legacyCity.reset();
  m_legacyOrg.reset();
  m_mmdbCity.reset();
  m_mmdbOrg.reset();
  ForgetAnswers();
  m_cityPath.clear();
  m_orgPath.clear();
}

void CGeoIPLocator::OpenDatabases(std::string_view cityPath, std::string_view orgPath) {
  if (!HaveDatabasePathsChanged(cityPath, orgPath)) return;
  CloseDatabases();
  m_openErrors.clear();
  auto open = [this](const std::string& path, std::unique_ptr<LegacyDatabase>& legacy,
                     std::unique_ptr<MaxMindDatabase>& mmdb) {
    if (path.empty() || !FileExists(path)) return;
    if (StrICmpAscii(GetFileExtension(path), ".mmdb") == 0) {
      mmdb = MaxMindDatabase::Open(path);
      if (!mmdb) m_openErrors.push_back("Cannot open geolocation database " + path);
    } else {
      legacy = LegacyDatabase::Open(path);
      if (!legacy) m_openErrors.push_back("Cannot open geolocation database " + path);
    }
  };
  const std::string city(cityPath);
  const std::string org(orgPath);
  open(city, m_legacyCity, m_mmdbCity);
  open(org, m_legacyOrg, m_mmdbOrg);
  m_cityPath = city;
  m_orgPath = org;
  ForgetAnswers();
}

bool CGeoIPLocator::IsCityDatabaseOpen() const { return m_legacyCity || m_mmdbCity; }

bool CGeoIPLocator::IsOrgDatabaseOpen() const { return m_legacyOrg || m_mmdbOrg; }

void CGeoIPLocator::SetCustomEntries(const std::vector<CustomGeoIPEntry>& entries) {
  ForgetAnswers();
  if (&entries != &m_entries) m_entries = entries;
  m_index.clear();
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    const CustomGeoIPEntry& e = m_entries[i];
    if (!e.Enabled || e.StartIP == 0) continue;
    // 64 bits, so stepping past a span that ends at 255.255.255.255 cannot wrap to 0.
    uint64_t a = e.StartIP;
    const uint64_t b = e.EndIP;
    bool covered = false;
    for (std::size_t j = 0; j < m_index.size(); ++j) {
      if (a > b) {
        covered = true;
        break;
      }
      if (a < m_index[j].FirstIP) {
        const uint64_t last = std::min<uint64_t>(b, uint64_t{m_index[j].FirstIP} - 1);
        m_index.insert(m_index.begin() + static_cast<std::ptrdiff_t>(j),
                       IPSearchArrEntry{static_cast<int32_t>(i), static_cast<uint32_t>(a),
                                        static_cast<uint32_t>(last)});
        ++j;
      }
      if (a <= uint64_t{m_index[j].LastIP} + 1) a = uint64_t{m_index[j].LastIP} + 1;
    }
    if (!covered && a <= b) {
      m_index.push_back(IPSearchArrEntry{static_cast<int32_t>(i), static_cast<uint32_t>(a),
                                         static_cast<uint32_t>(b)});
    }
  }
  m_haveIndex = !m_index.empty();
}

const CustomGeoIPEntry* CGeoIPLocator::FindCustomEntry(uint32_t numeric) const {
  if (!m_haveIndex) return nullptr;
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(m_index.size()) - 1;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2;
    const IPSearchArrEntry& span = m_index[static_cast<std::size_t>(mid)];
    if (numeric > span.LastIP) {
      lo = mid + 1;
    } else if (numeric < span.FirstIP) {
      hi = mid - 1;
    } else {
      return &m_entries[static_cast<std::size_t>(span.EntryIndex)];
    }
  }
  return nullptr;
}

bool CGeoIPLocator::IsStateCode(std::string_view code) const {
  return !code.empty() && m_domains != nullptr && m_domains->GetStateName(code) != nullptr;
}

bool CGeoIPLocator::ReadCityRecord(uint32_t numeric, std::string& country, std::string& region,
                                   std::string& city) const {
  country.clear();
  region.clear();
  city.clear();
  const LegacyDatabase* db = m_legacyCity.get();
  if (db == nullptr ||
      (db->type != GEOIP_CITY_EDITION_REV0 && db->type != GEOIP_CITY_EDITION_REV1)) {
    return false;
  }
  const uint32_t seek = db->Seek(numeric);
  if (seek == db->segments) return false;
  // City records follow the tree: record pointer = leaf + (2 * 3 - 1) * segments.
  const uint64_t pos = uint64_t{seek} + 5 * uint64_t{db->segments};
  if (pos >= db->size) return true;  // a damaged leaf: a record with nothing in it
  const int32_t countryIndex = db->data[pos];
  country = GetGeoIPCountryCode(countryIndex);
  const std::string_view regionText = db->TextAt(pos + 1);
  region = Latin1ToUtf8(regionText);
  const std::size_t cityPos = pos + 1 + regionText.size() + 1;
  city = Latin1ToUtf8(db->TextAt(cityPos));
  return true;
}

void CGeoIPLocator::LookupUncached(uint32_t numeric, IPGeoInfo& info) const {
  bool customFound = false;
  bool cityAnswered = false;
  if (const CustomGeoIPEntry* e = FindCustomEntry(numeric)) {
    customFound = true;
    CopyText(e->Country, info.Country);
    if (e->Country == "US" && IsStateCode(e->State)) CopyText(e->State, info.State);
    if (!e->Country.empty()) CopyText(e->City, info.City);
    CopyText(e->Org, info.Org);
  }
  if (!customFound && m_legacyCity) {
    cityAnswered = true;
    const LegacyDatabase& db = *m_legacyCity;
    if (db.type == GEOIP_COUNTRY_EDITION) {
      const int64_t index = int64_t{db.Seek(numeric)} - kCountryBegin;
      if (index > 0 && index < kGeoIPCountryCount) {
        CopyText(GetGeoIPCountryCode(static_cast<int32_t>(index)), info.Country);
      }
    } else if (db.type == GEOIP_CITY_EDITION_REV0 || db.type == GEOIP_CITY_EDITION_REV1) {
      std::string country, region, city;
      if (ReadCityRecord(numeric, country, region, city) && !country.empty()) {
        if (country != "US" || region.empty()) {
          CopyText(country, info.Country);
          CopyText(city, info.City);
        } else if (IsStateCode(region)) {
          CopyText(country, info.Country);
          CopyText(region, info.State);
          CopyText(city, info.City);
        } else {
          CopyText(country, info.Country);
        }
      }
    }
  }
  bool orgAnswered = false;
  if (!customFound && m_legacyOrg && m_legacyOrg->type == GEOIP_ORG_EDITION) {
    orgAnswered = true;
    const LegacyDatabase& db = *m_legacyOrg;
    const uint32_t seek = db.Seek(numeric);
    if (seek != db.segments) {
      // Organisation records follow the tree: leaf + (2 * 4 - 1) * segments.
      const uint64_t pos = uint64_t{seek} + 7 * uint64_t{db.segments};
      if (pos < db.size) CopyText(Latin1ToUtf8(db.TextAt(pos)), info.Org);
    }
  }
  if (!customFound && !cityAnswered && m_mmdbCity) {
    MMDB_entry_s entry{};
    if (m_mmdbCity->Find(numeric, entry)) {
      static const char* const kCountry[] = {"country", "iso_code", nullptr};
      static const char* const kState[] = {"subdivisions", "0", "iso_code", nullptr};
      static const char* const kCity[] = {"city", "names", "en", nullptr};
      std::string_view country = MaxMindDatabase::String(entry, kCountry);
      if (country == "GB") country = "UK";
      if (!country.empty()) {
        CopyText(country, info.Country);
        bool cityWanted = true;
        if (country == "US") {
          const std::string_view state = MaxMindDatabase::String(entry, kState);
          if (IsStateCode(state)) {
            CopyText(state, info.State);
          } else {
            cityWanted = false;
          }
        }
        if (cityWanted) CopyText(MaxMindDatabase::String(entry, kCity), info.City);
      }
    }
  }
  if (!customFound && !orgAnswered && m_mmdbOrg) {
    MMDB_entry_s entry{};
    if (m_mmdbOrg->Find(numeric, entry)) {
      static const char* const kOrg[] = {"organization", nullptr};
      CopyText(MaxMindDatabase::String(entry, kOrg), info.Org);
    }
  }
}

void CGeoIPLocator::Lookup(uint32_t address, IPGeoInfo& info) {
  info.Country[0] = info.State[0] = info.City[0] = info.Org[0] = '\0';
  if (address == 0) return;
  if (!m_haveIndex && !IsCityDatabaseOpen() && !IsOrgDatabaseOpen()) return;
  LastGeoAnswer& last = t_lastGeoAnswer;
  const uint64_t generation = m_generation.load(std::memory_order_acquire);
  if (last.generation == generation && last.address == address) {
    info = last.info;
    return;
  }
  const uint32_t numeric = ReverseBytes(address);
  bool cached = false;
  {
    std::unique_lock<std::mutex> guard(m_lock, std::defer_lock);
    if (m_locking) guard.lock();
    if (auto it = m_cache.find(numeric); it != m_cache.end()) {
      info = it->second;
      cached = true;
    }
  }
  if (!cached) {
    // The databases and entries only change while no lookup runs, so several threads may read
    // them at once: the lock guards the cache alone.
    LookupUncached(numeric, info);
    std::unique_lock<std::mutex> guard(m_lock, std::defer_lock);
    if (m_locking) guard.lock();
    if (m_cache.size() > kMaxCachedAddresses) m_cache.clear();
    m_cache.emplace(numeric, info);
  }
  last.generation = generation;
  last.address = address;
  last.info = info;
}

void CGeoIPLocator::Lookup(uint32_t address, char* country, char* state, char* city, char* org) {
  IPGeoInfo info;
  Lookup(address, info);
  std::memcpy(country, info.Country, std::strlen(info.Country) + 1);
  std::memcpy(state, info.State, std::strlen(info.State) + 1);
  std::memcpy(city, info.City, std::strlen(info.City) + 1);
  std::memcpy(org, info.Org, std::strlen(info.Org) + 1);
}

void CGeoIPLocator::ClearCache() {
  std::unique_lock<std::mutex> guard(m_lock, std::defer_lock);
  if (m_locking) guard.lock();
  ForgetAnswers();
}

std::string FormatCustomGeoIPEntry(const CustomGeoIPEntry& entry, const CDomains& domains) {
  std::string text = "[" + IPv4ToText(ReverseBytes(entry.StartIP)) + " - " +
                     IPv4ToText(ReverseBytes(entry.EndIP)) + "]";
  if (!entry.Country.empty() || !entry.Org.empty()) text += " - ";
  text += entry.Org;
  auto separate = [&text] {
    if (text.size() < 3 || text.compare(text.size() - 3, 3, " - ") != 0) text += ", ";
  };
  if (!entry.City.empty() && !entry.Country.empty()) {
    separate();
    text += entry.City;
  }
  if (!entry.State.empty() && entry.Country == "US") {
    separate();
    const char* name = domains.GetStateName(entry.State);
    text += name != nullptr ? std::string(name) : entry.State;
  }
  if (!entry.Country.empty()) {
    separate();
    std::string code = entry.Country;
    for (char& c : code) c = ToLowerAscii(c);
    text += domains.GetDomainName(code);
  }
  return text;
}

}  // namespace qvx
