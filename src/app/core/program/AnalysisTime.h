// The analysis-time line that -ShowAnalysisTime gives after a run, in the batch run's output and
// in the window's message box.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

// "Analysis time: 1.50" up to 60 seconds, "Analysis time: 1:01.50" above.
std::string FormatAnalysisTime(int64_t milliseconds);

}  // namespace qvx
