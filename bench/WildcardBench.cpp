// Wildcard masks and URL splitting as the filters and the log reader use them, on generated
// request paths; fnmatch is shown beside the mask matcher for scale.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/text/UrlUtils.h"
#include "foundation/text/Wildcard.h"

namespace {

// The fixed seed gives every benchmark in a run the same 4096 paths, such as
// "/images/item4711.png", so their times can be compared. The empty type leaves some paths without
// an extension.
std::vector<std::string> RequestPaths() {
  std::mt19937 random(7);
  const char* folders[] = {"/", "/images/", "/blog/2024/", "/static/js/", "/api/v1/users/"};
  const char* types[] = {".html", ".png", ".js", ".css", ".php", ""};
  std::vector<std::string> paths;
  for (int i = 0; i < 4096; ++i) {
    paths.push_back(std::string(folders[random() % 5]) + "item" +
                    std::to_string(random() % 100000) + types[random() % 6]);
  }
  return paths;
}

void BM_WildcardMatch(benchmark::State& state) {
  const auto paths = RequestPaths();
  for (auto _ : state) {
    for (const auto& p : paths) {
      benchmark::DoNotOptimize(qvx::WildcardMatch("/blog/*/item1*.HTML", p.c_str(), false));
    }
  }
  // Counts paths, not passes over the list, so the reported rate is paths matched per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_WildcardMatch);

void BM_Fnmatch(benchmark::State& state) {
  const auto paths = RequestPaths();
  for (auto _ : state) {
    for (const auto& p : paths) {
      // Without FNM_PATHNAME a "*" may also cross a "/". At most one folder in five and one type
      // in six fit this mask, so the time is mostly that of failed matches.
      benchmark::DoNotOptimize(fnmatch("/blog/*/item1*.html", p.c_str(), FNM_CASEFOLD));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_Fnmatch);

void BM_MatchMaskList(benchmark::State& state) {
  const auto paths = RequestPaths();
  for (auto _ : state) {
    for (const auto& p : paths) {
      // Three of the six generated types (.png, .js, .css) are in the list; paths with the other
      // three match none of its five masks.
      benchmark::DoNotOptimize(qvx::MatchMaskList("*.png *.gif *.jpg *.css *.js", p, false));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_MatchMaskList);

// A mask built to make backtracking matchers explode, against a long text that never matches.
void BM_WildcardHostileMask(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(qvx::WildcardMatch("*a*a*a*a*a*a*b", text.c_str(), true));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The second text is 16 times as long: a matcher linear in the text takes about 16 times as long
// on it, a quadratic one about 256 times.
BENCHMARK(BM_WildcardHostileMask)->Arg(256)->Arg(4096);

void BM_UrlHostAndFileType(benchmark::State& state) {
  auto paths = RequestPaths();
  for (auto& p : paths) p = "http://www.example.com" + p + "?q=1";
  for (auto _ : state) {
    for (const auto& p : paths) {
      benchmark::DoNotOptimize(qvx::GetUrlHost(p));
      benchmark::DoNotOptimize(qvx::GetUrlFileType(p));
    }
  }
  // One item is one URL with both calls made on it.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_UrlHostAndFileType);

}  // namespace

BENCHMARK_MAIN();
