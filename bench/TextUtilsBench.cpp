// Field parsers of the log reader against the C library's equivalents, on generated fields.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/text/TextUtils.h"

namespace {

// Times field parsers and their C library counterparts in pairs, plus a case-insensitive
// comparison that has no counterpart here. Fixed seeds give both sides of a pair the same 4096
// fields, which are made before the timed loop. DoNotOptimize keeps the unused results from being
// dropped, and the item count turns the times into fields per second.
std::vector<std::string> NumberFields() {
  std::mt19937 random(1);
  std::vector<std::string> fields;
  // Values run from 0 to 9,999,999, so fields have one to seven digits and no sign.
  for (int i = 0; i < 4096; ++i) fields.push_back(std::to_string(random() % 10000000));
  return fields;
}

std::vector<std::string> AddressFields() {
  std::mt19937 random(2);
  std::vector<std::string> fields;
  // Any 32-bit value makes an address, so private and reserved ranges occur too.
  for (int i = 0; i < 4096; ++i) fields.push_back(qvx::IPv4ToText(static_cast<uint32_t>(random())));
  return fields;
}

void BM_FastAtoi(benchmark::State& state) {
  const auto fields = NumberFields();
  for (auto _ : state) {
    for (const auto& f : fields) benchmark::DoNotOptimize(qvx::FastAtoi(f.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fields.size()));
}
BENCHMARK(BM_FastAtoi);

void BM_Strtol(benchmark::State& state) {
  const auto fields = NumberFields();
  for (auto _ : state) {
    for (const auto& f : fields) benchmark::DoNotOptimize(std::strtol(f.c_str(), nullptr, 10));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fields.size()));
}
BENCHMARK(BM_Strtol);

void BM_ParseIPv4(benchmark::State& state) {
  const auto fields = AddressFields();
  for (auto _ : state) {
    for (const auto& f : fields) benchmark::DoNotOptimize(qvx::ParseIPv4(f, false));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fields.size()));
}
BENCHMARK(BM_ParseIPv4);

void BM_InetPton(benchmark::State& state) {
  const auto fields = AddressFields();
  in_addr address{};
  for (auto _ : state) {
    // The value kept is inet_pton's return code; the parsed address is overwritten by the next
    // field.
    for (const auto& f : fields) benchmark::DoNotOptimize(inet_pton(AF_INET, f.c_str(), &address));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fields.size()));
}
BENCHMARK(BM_InetPton);

void BM_StrICmpAscii(benchmark::State& state) {
  const char* words[] = {"GET", "post", "Head", "OPTIONS", "delete", "Put"};
  for (auto _ : state) {
    // Only "OPTIONS" matches; the other five words already differ in their first letter.
    for (const char* w : words) benchmark::DoNotOptimize(qvx::StrICmpAscii(w, "options"));
  }
  // The 6 is the length of words and must change with it.
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_StrICmpAscii);

}  // namespace

BENCHMARK_MAIN();
