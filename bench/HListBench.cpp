// Ordered index list against std::map: insert and then find 1,000,000 random 64-bit keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "foundation/HList.h"

namespace {

constexpr size_t kKeys = 1000000;

struct KeyNode : qvx::HListSimpleNode<KeyNode> {
  explicit KeyNode(uint64_t k = 0) : key(k) {}
  int CompareKey(const KeyNode& other) const { return key < other.key ? -1 : key > other.key; }
  uint64_t key;
};

const std::vector<uint64_t>& Keys() {
  static const std::vector<uint64_t> keys = [] {
    std::mt19937_64 rng(42);
    std::vector<uint64_t> k(kKeys);
    for (auto& v : k) v = rng();
    return k;
  }();
  return keys;
}

// Finds go in a different random order than the inserts, as lookups in an analysis do.
const std::vector<uint64_t>& Probes() {
  static const std::vector<uint64_t> probes = [] {
    std::vector<uint64_t> p = Keys();
    std::shuffle(p.begin(), p.end(), std::mt19937_64(7));
    return p;
  }();
  return probes;
}

void BM_HListInsertFind(benchmark::State& state) {
  const auto& keys = Keys();
  const auto& probes = Probes();
  for (auto _ : state) {
    auto list = std::make_unique<qvx::HList<KeyNode>>();
    for (uint64_t k : keys) list->Insert(new KeyNode(k));
    size_t found = 0;
    KeyNode probe;
    for (uint64_t k : probes) {
      probe.key = k;
      found += list->Find(&probe) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kKeys));
}

void BM_StdMapInsertFind(benchmark::State& state) {
  const auto& keys = Keys();
  const auto& probes = Probes();
  for (auto _ : state) {
    auto map = std::make_unique<std::multimap<uint64_t, uint64_t>>();
    for (uint64_t k : keys) map->emplace(k, k);
    size_t found = 0;
    for (uint64_t k : probes) found += map->find(k) != map->end();
    benchmark::DoNotOptimize(found);
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kKeys));
}

BENCHMARK(BM_HListInsertFind)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMapInsertFind)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
