// Ordered index list against std::map and std::multimap: insert and then find 1,000,000 random
// 64-bit keys. std::map is the speed target (HList no slower than it); std::multimap is the
// container with HList's rules (equal keys are all kept, a new one after those present), so the
// program prints HList beside both. The keys are distinct, so std::map
// keeps every one and all three do the same work. The three run in rotating order (each goes
// first in every third repetition), so a machine whose load changes during the run weighs on
// all alike; the program prints each repetition and the medians of the per-repetition ratios
// HList / std::map and HList / std::multimap.
// Usage: bench_HListBench [repetitions] (default 7).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "foundation/lists/HList.h"

namespace {

constexpr size_t kKeys = 1000000;

struct KeyNode : qvx::HListSimpleNode<KeyNode> {
  explicit KeyNode(uint64_t k = 0) : key(k) {}
  int CompareKey(const KeyNode& other) const { return key < other.key ? -1 : key > other.key; }
  uint64_t key;
};

// Keeps the compiler from dropping a result.
volatile size_t g_sink = 0;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Time of one round of inserts and finds; freeing the container is not counted.
double HListRound(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& probes) {
  auto list = std::make_unique<qvx::HList<KeyNode>>();
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t k : keys) list->Insert(new KeyNode(k));
  size_t found = 0;
  KeyNode probe;
  for (uint64_t k : probes) {
    probe.key = k;
    found += list->Find(&probe) != nullptr;
  }
  const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
  g_sink = g_sink + found;
  return ms;
}

// The same round for std::map or std::multimap; exits when a key went missing, since the
// figures would not compare then.
template <class Map>
double MapRound(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& probes) {
  auto map = std::make_unique<Map>();
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t k : keys) map->emplace(k, k);
  size_t found = 0;
  for (uint64_t k : probes) found += map->find(k) != map->end();
  const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
  if (found != probes.size()) {
    std::fprintf(stderr, "a key went missing: the keys are not distinct\n");
    std::exit(1);
  }
  g_sink = g_sink + found;
  return ms;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<uint64_t> keys(kKeys);
  std::mt19937_64 rng(42);
  for (auto& v : keys) v = rng();
  // Finds go in a different random order than the inserts, as lookups in an analysis do.
  std::vector<uint64_t> probes = keys;
  std::shuffle(probes.begin(), probes.end(), std::mt19937_64(7));

  using Round = double (*)(const std::vector<uint64_t>&, const std::vector<uint64_t>&);
  const Round rounds[] = {HListRound, MapRound<std::map<uint64_t, uint64_t>>,
                          MapRound<std::multimap<uint64_t, uint64_t>>};
  std::vector<double> hlist, map, multimap, toMap, toMultimap;
  for (int r = 1; r <= repetitions; ++r) {
    double ms[3] = {};
    for (int i = 0; i < 3; ++i) {
      const int which = (r - 1 + i) % 3;
      ms[which] = rounds[which](keys, probes);
    }
    hlist.push_back(ms[0]);
    map.push_back(ms[1]);
    multimap.push_back(ms[2]);
    toMap.push_back(ms[0] / ms[1]);
    toMultimap.push_back(ms[0] / ms[2]);
    std::printf(
        "repetition %d: HList %.0f ms, std::map %.0f ms, std::multimap %.0f ms, "
        "HList/std::map %.2f, HList/std::multimap %.2f\n",
        r, ms[0], ms[1], ms[2], ms[0] / ms[1], ms[0] / ms[2]);
  }
  std::printf(
      "median of %d rotating repetitions (1,000,000 inserts + 1,000,000 finds): HList %.0f ms, "
      "std::map %.0f ms, std::multimap %.0f ms; HList / std::map %.2fx (target: at most 1), "
      "HList / std::multimap %.2fx\n",
      repetitions, Median(hlist), Median(map), Median(multimap), Median(toMap), Median(toMultimap));
  return 0;
}
