// Timing of the analysis benchmarks: wall and processor seconds of a step, and one analysis run
// through RunAnalysis with one counting processor on the analysis thread. One thread.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "../tools/analyze/CountingProcessor.h"
#include "app/core/program/ProgramOptions.h"
#include "engine/builtin/RawDataProcessor.h"
#include "engine/analyzer/Analyzer.h"
#include "profile/settings/Profile.h"

namespace qvx::bench {

inline double CpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double seconds = 0;
  double cpuSeconds = 0;
  int64_t lines = 0;
  int64_t hits = 0;
  int64_t visits = 0;
  bool ok = false;
};

template <typename F>
Timing Time(F&& f) {
  Timing t;
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  f(t);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpuSeconds = CpuSeconds() - cpu;
  return t;
}

// One run of the profile's analysis into its database; with keepRawData the raw visits and hits
// are stored too, as a web-server destination that keeps raw data has them stored.
inline Timing Analyze(CProgramOptions& program, CProfile& profile, bool keepRawData = false) {
  return Time([&](Timing& t) {
    const AnalysisServices services = program.GetAnalysisServices();
    CAnalyzer analyzer(profile, program.options, nullptr, &services);
    analyzer.SetMultithreaded(false);
    std::atomic<int64_t> hits{0};
    std::atomic<int64_t> visits{0};
    analyzer.SetHooks({[&](CAnalyzer&) {
                         CAnalyzer::ProcessorList list;
                         list.push_back(
                             std::make_unique<tools::CCountingProcessor>(0, hits, visits));
                         if (keepRawData) {
                           list.push_back(std::make_unique<CRawDataProcessor>(
                               nullptr, false, &program.options));
                         }
                         return list;
                       },
                       {}});
    analyzer.RunAnalysis();
    t.lines = analyzer.Statistics().lines;
    t.hits = analyzer.Statistics().hits;
    t.visits = visits.load();
    t.ok = !analyzer.IsCancelled();
    if (!t.ok) std::fprintf(stderr, "run failed: %s\n", analyzer.GetErrorMessage().c_str());
  });
}

}  // namespace qvx::bench
