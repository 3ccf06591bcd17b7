// CGeoIPLocator: IPv4 address -> country code, US state, city and organisation, from the user's
// custom ranges, a legacy ".dat" database (libGeoIP) or a ".mmdb" database (libmaxminddb), with
// every answer cached per address. OpenDatabases and SetCustomEntries run on one thread before
// lookups start; Lookup may then run on several threads when locking is on (SetLocking).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/options/GeoIPLookup.h"
#include "foundation/options/Options.h"

namespace qvx {
class CDomains;
}

namespace qvx {

// One span of the custom-entry range index: numeric addresses, inclusive.
struct IPSearchArrEntry {
  int32_t EntryIndex = 0;
  uint32_t FirstIP = 0;
  uint32_t LastIP = 0;
};

// The country code of a legacy database's country index: "" for indexes out of range and for
// the indexes that name no country ("--", "AP", "EU", "A1", "A2", "O1"); "UK" for the United
// Kingdom.
std::string_view GetGeoIPCountryCode(int32_t index);
inline constexpr int32_t kGeoIPCountryCount = 253;

class CGeoIPLocator : public IGeoIPLookup {
 public:
  // The cache is emptied as a whole when it holds more than this many addresses.
  static constexpr std::size_t kMaxCachedAddresses = 4006;

  CGeoIPLocator();
  ~CGeoIPLocator() override;
  CGeoIPLocator(const CGeoIPLocator&) = delete;
  CGeoIPLocator& operator=(const CGeoIPLocator&) = delete;

  // The state table through which regions are accepted (the options' domains; must outlive
  // the locator). Without one no state is answered.
  void SetDomains(const CDomains* domains) { m_domains = domains; }
  // Whether Lookup serialises itself on its own mutex: on when multithreaded analysis is on and
  // the machine has more than one processor. Set before lookups start.
  void SetLocking(bool on) { m_locking = on; }

  // True when either resolved path differs (case significant) from those of the last opening.
  bool HaveDatabasePathsChanged(std::string_view cityPath, std::string_view orgPath) const;
  // The same with the paths the options resolve (GeoIPCityDatabasePath, GeoIPOrgDatabasePath,
  // "%Default%" looked up in the Config folder, then in the system's GeoIP folders).
  bool HaveDatabasePathsChanged(const COptions& options) const;
  // When a path changed: closes both databases and opens each non-empty path that names an
  // existing file (".mmdb" with libmaxminddb, any other with libGeoIP, whole file in memory).
  // The paths are remembered even when a file was missing or could not be opened, so it is not
  // tried again until a path changes; GetOpenErrors then names it. Empties the cache.
  void OpenDatabases(std::string_view cityPath, std::string_view orgPath);
  void OpenDatabases(const COptions& options);
  // Closes all databases, empties the cache and forgets the paths.
  void CloseDatabases();
  // "Cannot open geolocation database <path>" for each database that the last OpenDatabases
  // could not open (a missing file is no error: it means "no database").
  const std::vector<std::string>& GetOpenErrors() const { return m_openErrors; }

  // Copies the entries and builds the range index: earlier enabled entries win, a later one
  // keeps only the parts of its range no earlier one covers. Entries with StartIP 0 or EndIP
  // below StartIP are never used. Empties the cache.
  void SetCustomEntries(const std::vector<CustomGeoIPEntry>& entries);

  // Answers one address (first octet in the least significant byte, as ParseIPv4 gives it)
  // into four caller buffers of IPGeoInfo::kTextSize bytes. Custom entries come first, then
  // the city and the organisation database. Address 0 gives four empty texts. The texts are
  // copies: they stay valid whatever the cache does later.
  void Lookup(uint32_t address, char* country, char* state, char* city, char* org);
  void Lookup(uint32_t address, IPGeoInfo& info) override;
  // Empties the answer cache (after an analysis).
  void ClearCache();
  std::size_t GetCacheSize() const { return m_cache.size(); }

  // The custom entry covering a numeric address (first octet most significant), or null.
  // Points into this object's copy of the entries, valid until the next SetCustomEntries.
  const CustomGeoIPEntry* FindCustomEntry(uint32_t numeric) const;
  // The country code, region and city of the legacy city record of a numeric address; false
  // when the database holds no record for it (or is not an open legacy city database).
  bool ReadCityRecord(uint32_t numeric, std::string& country, std::string& region,
                      std::string& city) const;

  bool IsCityDatabaseOpen() const;
  bool IsOrgDatabaseOpen() const;
  // True when organisation answers are possible: custom ranges exist or an organisation
  // database is open.
  bool IsOrgInfoAvailable() const { return m_haveIndex || IsOrgDatabaseOpen(); }
  const std::vector<IPSearchArrEntry>& GetRangeIndex() const { return m_index; }

 private:
  struct LegacyDatabase;
  struct MaxMindDatabase;

  void LookupUncached(uint32_t numeric, IPGeoInfo& info) const;
  bool IsStateCode(std::string_view code) const;
  // Empties the cache and gives the answers a new generation, so that no thread's memo of its
  // last answer (see Lookup) outlives a change of databases or entries.
  void ForgetAnswers();

  std::string m_cityPath;
  std::string m_orgPath;
  std::unordered_map<uint32_t, IPGeoInfo> m_cache;  // guarded by m_lock when m_locking
  std::unique_ptr<LegacyDatabase> m_legacyCity;
  std::unique_ptr<LegacyDatabase> m_legacyOrg;
  std::unique_ptr<MaxMindDatabase> m_mmdbCity;
  std::unique_ptr<MaxMindDatabase> m_mmdbOrg;
  std::vector<CustomGeoIPEntry> m_entries;
  bool m_haveIndex = false;
  std::vector<IPSearchArrEntry> m_index;
  std::vector<std::string> m_openErrors;
  const CDomains* m_domains = nullptr;
  bool m_locking = false;
  std::mutex m_lock;  // guards m_cache during Lookup when m_locking is set
  // Numbers the answers a thread may remember: unique across locators, renewed whenever the
  // answers may change (read by the lookup threads, changed only while none runs).
  std::atomic<uint64_t> m_generation;
};

// The one-line description of a custom entry shown by the settings pages, e.g.
// "[10.0.0.0 - 10.0.0.255] - Acme, Chicago, Illinois, United States".
// The state's name comes from the state table, the country's from the domain table.
std::string FormatCustomGeoIPEntry(const CustomGeoIPEntry& entry, const CDomains& domains);

}  // namespace qvx
