// Ordered index list against std::multimap: insert and then find 1,000,000 random 64-bit keys.
// The two run in alternating repetitions (HList first in odd ones, std::multimap first in even
// ones), so a machine whose load changes during the run weighs on both alike; the program
// prints each repetition and the median of the per-repetition ratios HList / std::multimap.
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

double MapRound(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& probes) {
  auto map = std::make_unique<std::multimap<uint64_t, uint64_t>>();
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t k : keys) map->emplace(k, k);
  size_t found = 0;
  for (uint64_t k : probes) found += map->find(k) != map->end();
  const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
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

  std::vector<double> hlist, map, ratio;
  for (int r = 1; r <= repetitions; ++r) {
    double h = 0, m = 0;
    if (r % 2 == 1) {
      h = HListRound(keys, probes);
      m = MapRound(keys, probes);
    } else {
      m = MapRound(keys, probes);
      h = HListRound(keys, probes);
    }
    hlist.push_back(h);
    map.push_back(m);
    ratio.push_back(h / m);
    std::printf("repetition %d: HList %.0f ms, std::multimap %.0f ms, ratio %.2f\n", r, h, m,
                h / m);
  }
  std::printf(
      "median of %d alternating repetitions (1,000,000 inserts + 1,000,000 finds): HList %.0f ms, "
      "std::multimap %.0f ms, ratio %.2fx\n",
      repetitions, Median(hlist), Median(map), Median(ratio));
  return 0;
}
