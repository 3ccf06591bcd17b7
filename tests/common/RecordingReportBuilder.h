// The tests' names for the recording report writer and chart of tools/common (the one copy).
// Test thread only.
#pragma once

#include "common/RecordingReportBuilder.h"

namespace qvx::test {

using tools::CRecordingChart;
using tools::CRecordingReportBuilder;

}  // namespace qvx::test
