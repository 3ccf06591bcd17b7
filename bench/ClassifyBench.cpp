// User-agent classification speed with the shipped rule files: 1,000,000 lookups drawn from
// 5,000 distinct texts with a skewed (Zipf-like) frequency, as in a real log, through the four
// tables, with the result cache; and the rule scan alone, with the cache emptied before every
// lookup. Reported as lookups per second (items_per_second). A third case classifies hostile
// 8,000-byte texts (rule tokens repeated) through all four tables without the cache and prints
// the worst of them beside an ordinary browser text classified the same way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "foundation/rules/AgentTable.h"

namespace {

const std::string kConfig = QVX_SOURCE_DATA_DIR "/Config/";

std::vector<std::string> MakeDistinctAgents(std::size_t count) {
  const char* systems[] = {
      "Windows NT 10.0; Win64; x64",
      "Windows NT 6.1; WOW64",
      "Macintosh; Intel Mac OS X 10_15_7",
      "X11; Linux x86_64",
      "Linux; Android 14; SM-S918B",
      "Linux; Android 13; Pixel 7",
      "iPhone; CPU iPhone OS 17_6 like Mac OS X",
      "iPad; CPU OS 17_7 like Mac OS X",
      "X11; CrOS x86_64 14541.0.0",
      "Linux; Android 12; SM-X710",
  };
  const char* tails[] = {
      "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%d.0.0.0 Safari/537.36",
      "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%d.0.0.0 Mobile Safari/537.36",
      "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%d.0.0.0 Safari/537.36 Edg/%d.0.0.0",
      "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/%d.1 Mobile/15E148 Safari/604.1",
      "Gecko/20100101 Firefox/%d.0",
      "AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/%d.0 Chrome/122.0.0.0 Mobile "
      "Safari/537.36",
  };
  const char* bots[] = {
      "Mozilla/5.0 (compatible; Googlebot/2.%d; +http://www.google.com/bot.html)",
      "Mozilla/5.0 (compatible; bingbot/2.%d; +http://www.bing.com/bingbot.htm)",
      "Mozilla/5.0 (compatible; AhrefsBot/7.%d; +http://ahrefs.com/robot/)",
      "curl/8.%d.0",
      "python-requests/2.%d.1",
      "Mozilla/5.0 (compatible; ExampleBot%d/1.0; +https://example.org/bot)",
  };
  std::vector<std::string> agents;
  char buffer[512];
  for (std::size_t i = 0; agents.size() < count; ++i) {
    if (i % 10 == 9) {
      std::snprintf(buffer, sizeof buffer, bots[(i / 10) % 6], static_cast<int>(i % 977));
    } else {
      const int version = 60 + static_cast<int>(i % 73);
      std::string tail = tails[(i / 7) % 6];
      char tailBuffer[256];
      std::snprintf(tailBuffer, sizeof tailBuffer, tail.c_str(), version, version);
      std::snprintf(buffer, sizeof buffer, "Mozilla/5.0 (%s; build %zu) %s", systems[i % 10], i,
                    tailBuffer);
    }
    agents.emplace_back(buffer);
  }
  return agents;
}

// Indexes into the distinct texts, drawn with frequency proportional to 1 / rank.
std::vector<std::size_t> MakeDraws(std::size_t distinct, std::size_t draws) {
  std::vector<double> weights(distinct);
  for (std::size_t i = 0; i < distinct; ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::mt19937_64 rng(20260101);
  std::vector<std::size_t> out(draws);
  for (auto& d : out) d = pick(rng);
  return out;
}

struct Tables {
  Tables() {
    os.Load(kConfig + "OperatingSystems.cfg");
    device.Load(kConfig + "DeviceTypes.cfg");
    browser.Load(kConfig + "Browsers.cfg");
    spider.Load(kConfig + "Spiders.cfg");
  }
  // The engine asks the spider table first and the other three only for people's browsers.
  int Classify(const std::string& text) {
    if (spider.Lookup(text) != nullptr) return 1;
    const char* b = browser.Lookup(text);
    const char* o = os.Lookup(text);
    const char* d = device.Lookup(text);
    return (b != nullptr) + (o != nullptr) + (d != nullptr);
  }
  void ClearAll() {
    os.ClearCache();
    device.ClearCache();
    browser.ClearCache();
    spider.ClearCache();
  }
  qvx::CAgentTable os, device, browser, spider;
};

void BM_ClassifyWithCache(benchmark::State& state) {
  static const std::vector<std::string> agents = MakeDistinctAgents(5000);
  static const std::vector<std::size_t> draws = MakeDraws(agents.size(), 1000000);
  for (auto _ : state) {
    Tables tables;
    long named = 0;
    for (std::size_t d : draws) named += tables.Classify(agents[d]);
    benchmark::DoNotOptimize(named);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(draws.size()));
}
BENCHMARK(BM_ClassifyWithCache)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ClassifyWithoutCache(benchmark::State& state) {
  static const std::vector<std::string> agents = MakeDistinctAgents(5000);
  static const std::vector<std::size_t> draws = MakeDraws(agents.size(), 20000);
  Tables tables;
  for (auto _ : state) {
    long named = 0;
    for (std::size_t d : draws) {
      tables.ClearAll();
      named += tables.Classify(agents[d]);
    }
    benchmark::DoNotOptimize(named);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(draws.size()));
}
BENCHMARK(BM_ClassifyWithoutCache)->Unit(benchmark::kMillisecond)->Iterations(1);

// Texts of 8,000 bytes built from tokens the rules look for, in orders that make a careless
// expression try every start and every gap.
std::vector<std::pair<std::string, std::string>> MakeHostileAgents() {
  const char* units[] = {
      "Android; wv) ",
      "Android ; wv) Chrome/ ",
      "CFNetwork/ Darwin/ ",
      "iPhone iPod iPad OS ",
      "TCL Tizen SMART-TV SmartTV TV ",
      "Gecko/1 rv: Trident/7.0 Version/ ",
      "BlackBerry BB10 PlayBook Symbian Nokia Opera/9.80 ",
      "Macintosh AppleWebKit Windows NT 10.0; Win64 ",
      "bot crawler spider (compatible; +http:// ",
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36 ",
      "a",
      "1.",
      "Criteo Awin Drupal Odin Spotify/1 Splash Dart/1 zalo Microsoft Teams ",
      "abotz ",
      "crawlerz robotx Xspiderx ",
      "x@y.z.",
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* unit : units) {
    std::string text;
    while (text.size() + std::strlen(unit) <= 8000) text += unit;
    while (text.size() < 8000) text.push_back('x');
    std::string label(unit);
    if (label.size() > 40) {
      label.resize(37);
      label.append("...");
    }
    out.emplace_back(label, text);
  }
  return out;
}

// Processor milliseconds for one uncached pass of the text through all four tables (best of
// five), so that other work on a busy machine does not count.
double TimeUncached(Tables& tables, const std::string& text) {
  double best = 1e12;
  for (int run = 0; run < 5; ++run) {
    tables.ClearAll();
    const std::clock_t start = std::clock();
    int named = (tables.spider.Lookup(text) != nullptr) + (tables.browser.Lookup(text) != nullptr) +
                (tables.os.Lookup(text) != nullptr) + (tables.device.Lookup(text) != nullptr);
    benchmark::DoNotOptimize(named);
    const double took = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    best = std::min(best, took);
  }
  return best;
}

void BM_ClassifyHostileAgents(benchmark::State& state) {
  static const auto hostile = MakeHostileAgents();
  const std::string reference =
      "Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
      "SamsungBrowser/26.0 Chrome/122.0.0.0 Mobile Safari/537.36";
  Tables tables;
  for (auto _ : state) {
    double worst = 0;
    std::string worstLabel;
    for (const auto& [label, text] : hostile) {
      const double ms = TimeUncached(tables, text);
      if (ms > worst) {
        worst = ms;
        worstLabel = label;
      }
    }
    const double referenceMs = TimeUncached(tables, reference);
    std::printf(
        "hostile 8,000-byte agents (processor time): worst %.3f ms (\"%s\" repeated), %zu shapes; "
        "ordinary agent %.3f ms; target 1 ms\n",
        worst, worstLabel.c_str(), hostile.size(), referenceMs);
    state.counters["worst_ms"] = worst;
    state.counters["reference_ms"] = referenceMs;
  }
}
BENCHMARK(BM_ClassifyHostileAgents)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
