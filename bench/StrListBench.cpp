// Pooled analyzer list against std::unordered_map: 10,000,000 counts added to 1,000,000
// distinct texts, with the time and the peak memory of each.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/lists/AnalyzerStrList.h"

// Live and peak bytes of everything allocated through operator new (the pool's blocks come from
// malloc and are added from the pool's own count).
namespace {
// Counts ten million texts into a million entries twice, once in the analyzer list and once in
// std::unordered_map, over one shared workload. The replaced operator new and delete keep a live
// byte total and its high-water mark. A benchmark notes the live total as its baseline, resets the
// peak to it, and later reports the difference, so the workload's own memory is left out.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void Track(int64_t delta) {
  // fetch_add returns the total before the change, so delta is added again to get the new one.
  const int64_t now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread has stored its total or
  // another has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace

void* operator new(std::size_t n) {
  // malloc(0) may return null, which would be mistaken for running out of memory, so one byte is
  // asked for.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Track(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // Measured as in operator new and before the block is freed, so both sides cancel out exactly.
  Track(-static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr size_t kDistinct = 1000000;
constexpr size_t kCounts = 10000000;

struct Workload {
  std::vector<std::string> texts;
  std::vector<uint32_t> order;  // which text each count goes to
};

const Workload& GetWorkload() {
  static const Workload w = [] {
    Workload load;
    std::mt19937 rng(1234);
    load.texts.reserve(kDistinct);
    for (size_t i = 0; i < kDistinct; ++i) {
      load.texts.push_back("/section" + std::to_string(rng() % 200) + "/page-" + std::to_string(i) +
                           ".html");
    }
    // Every text at least once, the rest at random, then shuffled.
    load.order.resize(kCounts);
    for (size_t i = 0; i < kCounts; ++i) {
      // The first million positions name texts 0 to 999,999 once each; the other nine million pick
      // at random.
      load.order[i] = static_cast<uint32_t>(i < kDistinct ? i : rng() % kDistinct);
    }
    std::shuffle(load.order.begin(), load.order.end(), rng);
    return load;
  }();
  return w;
}

void ReportPeak(benchmark::State& state, int64_t baseline, uint64_t extra) {
  const double peak = static_cast<double>(g_peak.load() - baseline) + static_cast<double>(extra);
  state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
}

void BM_AnalyzerStrList(benchmark::State& state) {
  const Workload& w = GetWorkload();
  for (auto _ : state) {
    // Taken after GetWorkload, whose strings would otherwise count towards the peak.
    const int64_t baseline = g_live.load();
    g_peak.store(baseline);
    uint64_t poolBytes = 0;
    qvx::CAnalyzerMemoryManager pool;
    {
      qvx::CAnalyzerStrList list(true);
      for (uint32_t index : w.order) {
        const std::string& text = w.texts[index];
        qvx::CAnalyzerStrNode* node = list.Find(text.c_str());
        // True a million times, on a text's first appearance; the other nine million lookups only
        // add to the count.
        if (node == nullptr) {
          node = new (pool) qvx::CAnalyzerStrNode;
          node->SetText(text, pool);
          list.Insert(node);
        }
        node->value += 1;
      }
      benchmark::DoNotOptimize(list.count);
      poolBytes = pool.GetBytesFromHeap();
      // Paused inside the scope, so destroying the list is not timed. The list also goes before
      // FreeAll releases the memory its nodes lie in.
      state.PauseTiming();
    }
    pool.FreeAll();
    ReportPeak(state, baseline, poolBytes);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCounts));
}

void BM_UnorderedMap(benchmark::State& state) {
  const Workload& w = GetWorkload();
  for (auto _ : state) {
    const int64_t baseline = g_live.load();
    g_peak.store(baseline);
    {
      std::unordered_map<std::string, int64_t> map;
      // A missing text is copied in as a key with count 0 before the addition.
      for (uint32_t index : w.order) map[w.texts[index]] += 1;
      benchmark::DoNotOptimize(map.size());
      state.PauseTiming();
    }
    ReportPeak(state, baseline, 0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCounts));
}

// One iteration is already ten million counts.
BENCHMARK(BM_AnalyzerStrList)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
