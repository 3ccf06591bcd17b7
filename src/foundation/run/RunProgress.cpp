/*
 * Builds the progress line for the phase held in the run's progress state and sends it through the
 * run's SetProgress. Percentages of report phases are computed from weights and sent only when the
 * text differs from the last one stored; the later stages pass their value straight on. The
 * time-limit check stands apart and only compares numbers.
 */
#include "foundation/run/RunProgress.h"

#include <algorithm>

#include "foundation/run/RunContext.h"

namespace qvx {

namespace {

// (value + offset) * 100 / total in 64 bits, total 0 taken as 1, kept within 0..100.
int32_t PercentOf(int64_t value, int64_t offset, int64_t total) {
  // Avoids a division by zero. With value 30, offset 20 and total 200 the result is 25; with total
  // 0, any positive sum ends at 100.
  if (total == 0) total = 1;
  const int64_t percent = (value + offset) * 100 / total;
  return static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100));
}

void ShowWhenChanged(CRunContext& run, const std::string& text, int32_t percent) {
  if (text == run.progress.lastText) return;
  run.progress.lastText = text;
  run.SetProgress(text, percent, true);
}

}  // namespace

// The limit itself is still allowed: start 1000 and limit 60 give false at 1060, true at 1061.
bool IsTimeLimitPassed(const RunLimits& limits, int64_t now) {
  return limits.startTime != 0 && limits.timeLimit != 0 &&
         now - limits.startTime > limits.timeLimit;
}

void ReportProgressText(CRunContext& run, int32_t value) {
  const RunProgressState& p = run.progress;
  switch (p.kind) {
    case kProgressReportCreation: {
      const int32_t percent = PercentOf(value, p.offset, p.total);
      std::string text = "Creating " + p.name + (p.name.empty() ? "" : " ") + "report" + p.suffix +
                         ": " + std::to_string(percent) + "%";
      ShowWhenChanged(run, text, percent);
      break;
    }
    case kProgressOwnPrefix: {
      const int32_t percent = PercentOf(value, p.offset, p.total);
      ShowWhenChanged(run, p.prefix + ": " + std::to_string(percent) + "%", percent);
      break;
    }
    case kProgressPageList:
      ShowWhenChanged(run, "Preparing list of pages...", 0);
      break;
    case kProgressAdvancedStatistics:
    case kProgressLogCheck: {
      const char* label = p.kind == kProgressAdvancedStatistics ? "Processing advanced statistics: "
                                                                : "Checking log files: ";
      // Bypasses lastText, so repeats are sent as well.
      run.SetProgress(label + std::to_string(value) + "%", value, value == 0 || value == 100);
      break;
    }
    default:
      break;
  }
}

}  // namespace qvx
