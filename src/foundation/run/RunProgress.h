// The progress phase and run-time limits of a run (fields of CRunContext) and
// ReportProgressText, the progress line of the report run and of the engine's later stages.
// Used by the run's own thread.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

class CRunContext;

// Bytes all processor pools of the process may hold before processors stop: the analyzer's
// limit and the lower one of the web-reporting library.
inline constexpr uint64_t kAnalyzerMemoryLimit = 0x40000000;
inline constexpr uint64_t kWebReportingMemoryLimit = 0x14000000;

// Progress kinds of ReportProgressText.
inline constexpr int32_t kProgressReportCreation = 0;
inline constexpr int32_t kProgressOwnPrefix = 1;
inline constexpr int32_t kProgressPageList = 2;
inline constexpr int32_t kProgressAdvancedStatistics = 3;
inline constexpr int32_t kProgressLogCheck = 4;

// What ReportProgressText reads; callers set kind, total, offset and the texts first.
struct RunProgressState {
  int32_t kind = kProgressReportCreation;
  int32_t total = 0;     // weights of the current report (kinds 0 and 1)
  int32_t offset = 0;    // weights already done
  std::string lastText;  // the text last shown, so it is not repeated
  std::string name;      // "HTML", "click overlay" or empty
  std::string suffix;    // " (format 2 of 3)" or empty
  std::string prefix;    // the text of kind 1
};

// Limits of one run, set by whoever starts it.
struct RunLimits {
  uint64_t memoryLimit = kAnalyzerMemoryLimit;
  int32_t timeLimit = 0;  // seconds; 0 means none
  int64_t startTime = 0;  // seconds since the epoch; 0 means not started
};

// The text a run stops with when its time limit has passed.
inline constexpr char kTimeoutText[] = "Timeout";

// True when both the start time and the time limit are set and more than the limit has passed
// since the start at now.
bool IsTimeLimitPassed(const RunLimits& limits, int64_t now);

// Shows the progress of the run's current kind through its SetProgress: kind 0 "Creating <name>
// report<suffix>: N%" and kind 1 "<prefix>: N%" with N = (value + offset) * 100 / total at most
// 100, shown (forced) only when the text changed; kind 2 "Preparing list of pages..." once;
// kind 3 "Processing advanced statistics: N%" and kind 4 "Checking log files: N%" with the value
// as N, every time, forced at 0 and 100. Other kinds show nothing.
void ReportProgressText(CRunContext& run, int32_t value);

}  // namespace qvx
