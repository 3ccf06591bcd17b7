// The merged loop of load-balanced sources and the reverse-DNS pass, timed:
//   merged  the 1,000,000-line log of BenchLog.h dealt line by line over 4 sources, read merged
//           through RunAnalysis, beside the same log as one source in the same run (target: the
//           merged loop within 10% of the single-source one, lines/s);
//   dns     2,000 distinct addresses through the pass with a resolver that takes 20 ms per lookup
//           and DNSThreads 50, beside the floor of 2,000 / 50 x 20 ms = 0.8 s (target: within
//           20% of it).
// Files go to a temporary folder of the benchmark's own, removed at the end; the program options
// come from $QUORVEX_DATA, by default a data root in that folder.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchAnalyze.h"
#include "BenchLog.h"
#include "app/core/program/ProgramOptions.h"
#include "engine/analyzer/Analyzer.h"
#include "platform/Resolver.h"
#include "profile/settings/Profile.h"

namespace {

namespace fs = std::filesystem;

using qvx::bench::Analyze;
using qvx::bench::Timing;

class SlowResolver final : public qvx::platform::IHostResolver {
 public:
  bool ReverseLookup(uint32_t address, std::string& name) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    name = "host" + std::to_string(address >> 24);
    ++lookups;
    return true;
  }
  std::atomic<int64_t> lookups{0};
};

}  // namespace

int main() {
  const qvx::bench::CPrivateFolder temp("merged");
  if (!temp.Made()) {
    std::fputs("cannot make a temporary folder\n", stderr);
    return 1;
  }
  temp.UseAsDataRootUnlessSet();
  if (!qvx::bench::PrepareLog()) {
    std::fputs("cannot make the log\n", stderr);
    return 1;
  }
  const fs::path& folder = temp.Path();
  {
    std::ifstream in(qvx::bench::LogPath(), std::ios::binary);
    std::vector<std::ofstream> out;
    for (int i = 0; i < 4; ++i) {
      fs::create_directories(folder / ("s" + std::to_string(i)));
      out.emplace_back(folder / ("s" + std::to_string(i)) / "access.log", std::ios::binary);
    }
    std::string line;
    for (std::size_t n = 0; std::getline(in, line); ++n) out[n % 4] << line << '\n';
  }

  qvx::CProgramOptions program;
  program.LoadAll();
  program.options.UseTimeRangeCache = false;  // both runs read their logs the same way

  qvx::CProfile single(program.options, &program.tableDefinitions);
  single.mainLogSource.FilePath = qvx::bench::LogPath();
  single.analysisDatabasePath = (folder / "single.db").string();

  qvx::CProfile merged(program.options, &program.tableDefinitions);
  merged.mainLogSource.Source = qvx::CLogSource::kSeveral;
  merged.LoadBalancedLogs = true;
  for (int i = 0; i < 4; ++i) {
    qvx::CLogSource source;
    source.Source = qvx::CLogSource::kLocal;
    source.FilePath = (folder / ("s" + std::to_string(i)) / "access.log").string();
    merged.logSources.push_back(source);
  }
  merged.analysisDatabasePath = (folder / "merged.db").string();

  const Timing one = Analyze(program, single);
  const Timing four = Analyze(program, merged);
  if (!one.ok || !four.ok) return 1;
  const double oneRate = static_cast<double>(one.lines) / one.seconds;
  const double fourRate = static_cast<double>(four.lines) / four.seconds;
  std::printf("%-14s %9s %9s %10s %10s %14s %14s\n", "run", "seconds", "cpu s", "lines", "visits",
              "lines/s", "lines/cpu s");
  auto row = [](const char* name, const Timing& t) {
    std::printf("%-14s %9.3f %9.3f %10lld %10lld %14.0f %14.0f\n", name, t.seconds, t.cpuSeconds,
                static_cast<long long>(t.lines), static_cast<long long>(t.visits),
                static_cast<double>(t.lines) / t.seconds,
                static_cast<double>(t.lines) / t.cpuSeconds);
  };
  row("single source", one);
  row("merged, 4", four);
  std::printf(
      "merged loop: %.0f lines/s, %.1f%% of the single-source loop's %.0f (target >= 90%%)\n",
      fourRate, 100.0 * fourRate / oneRate, oneRate);

  // The reverse-DNS pass over 2,000 new addresses.
  const std::string dnsLog = (folder / "dns.log").string();
  {
    std::ofstream out(dnsLog, std::ios::binary);
    for (int i = 0; i < 2000; ++i) {
      out << "10.1." << i / 250 << '.' << i % 250 + 1
          << " - - [27/Mar/2024:10:" << (10 + i / 60 % 40) << ':' << (10 + i % 40)
          << " +0000] \"GET /p.html HTTP/1.1\" 200 10 \"-\" \"Browser/1\"\n";
    }
  }
  program.options.DNSThreads = 50;
  program.dnsCache.Clear();
  SlowResolver resolver;
  qvx::AnalysisServices services = program.GetAnalysisServices();
  services.hostResolver = &resolver;
  qvx::CProfile dnsProfile(program.options, &program.tableDefinitions);
  dnsProfile.DNSLookup = true;
  qvx::CAnalyzer analyzer(dnsProfile, program.options, nullptr, &services);
  const auto start = std::chrono::steady_clock::now();
  analyzer.PerformDnsLookup(dnsLog, &dnsProfile.mainLogSource.LogFormat, true, {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "dns pass: %lld lookups in %.3f s beside the floor of 0.800 s: %.1f%% above it "
      "(target <= 20%%)\n",
      static_cast<long long>(resolver.lookups.load()), seconds, 100.0 * (seconds - 0.8) / 0.8);
  return 0;
}
