// Geolocation lookups in the packaged legacy country database (Debian's geoip-database):
// 1,000,000 lookups over 20,000 distinct addresses per iteration, reported as lookups per
// second, with and without the lookup lock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "foundation/rules/Domains.h"
#include "loginput/GeoIPLocator.h"

namespace {

constexpr char kCountryDb[] = "/usr/share/GeoIP/GeoIP.dat";
constexpr int kLookups = 1000000;
constexpr int kDistinct = 20000;

// Visitor addresses: 20,000 distinct ones drawn uniformly, so the answer cache (about 4,000
// addresses) misses often and the database search is measured too.
std::vector<uint32_t> MakeAddressStream() {
  std::mt19937 rng(20240601);
  std::vector<uint32_t> distinct;
  distinct.reserve(kDistinct);
  while (distinct.size() < static_cast<std::size_t>(kDistinct)) {
    const uint32_t a = rng();
    if ((a & 0xFF) != 0) distinct.push_back(a);  // first octet not 0
  }
  std::vector<uint32_t> stream;
  stream.reserve(kLookups);
  for (int i = 0; i < kLookups; ++i) stream.push_back(distinct[rng() % distinct.size()]);
  return stream;
}

void BM_GeoLookupCountryDat(benchmark::State& state) {
  if (!std::filesystem::exists(kCountryDb)) {
    state.SkipWithError("geoip-database is not installed");
    return;
  }
  static const std::vector<uint32_t> stream = MakeAddressStream();
  qvx::CDomains domains;
  qvx::CGeoIPLocator locator;
  locator.SetDomains(&domains);
  locator.SetLocking(state.range(0) != 0);
  locator.OpenDatabases(kCountryDb, "");
  qvx::IPGeoInfo info;
  for (auto _ : state) {
    locator.ClearCache();
    for (uint32_t address : stream) {
      locator.Lookup(address, info);
      benchmark::DoNotOptimize(info.Country[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  state.counters["lookups/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLookups, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeoLookupCountryDat)->ArgName("locked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
