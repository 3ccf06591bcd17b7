#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/run/RunContext.h"
#include "foundation/run/RunProgress.h"

namespace qvx {
namespace {

struct ProgressLines : IProgressSink {
  std::vector<std::string> lines;
  void OnStage(const std::string&) override {}
  void OnProgress(const std::string& text, int percent, bool force) override {
    lines.push_back(text + "|" + std::to_string(percent) + (force ? "|forced" : ""));
  }
  void OnError(const std::string&, const std::string&, const std::string&) override {}
};

TEST(RunProgress, EachKindShowsItsLine) {
  struct Case {
    int32_t kind;
    int32_t total, offset;
    std::string name, suffix, prefix;
    std::vector<int32_t> values;
    std::vector<std::string> expected;
  } cases[] = {
      {kProgressReportCreation,
       200,
       50,
       "HTML",
       " (format 1 of 2)",
       "",
       {0, 50, 50, 400},
       {"Creating HTML report (format 1 of 2): 25%|25|forced",
        "Creating HTML report (format 1 of 2): 50%|50|forced",
        "Creating HTML report (format 1 of 2): 100%|100|forced"}},
      {kProgressReportCreation, 0, 0, "", "", "", {0}, {"Creating report: 0%|0|forced"}},
      // Large weights do not overflow the percent.
      {kProgressOwnPrefix,
       2000000000,
       1000000000,
       "",
       "",
       "Saving",
       {1000000000, 999999999},
       {"Saving: 100%|100|forced", "Saving: 99%|99|forced"}},
      {kProgressPageList, 0, 0, "", "", "", {5, 6}, {"Preparing list of pages...|0|forced"}},
      {kProgressAdvancedStatistics,
       0,
       0,
       "",
       "",
       "",
       {0, 40, 40, 100},
       {"Processing advanced statistics: 0%|0|forced", "Processing advanced statistics: 40%|40",
        "Processing advanced statistics: 40%|40",
        "Processing advanced statistics: 100%|100|forced"}},
      {kProgressLogCheck, 0, 0, "", "", "", {7}, {"Checking log files: 7%|7"}},
      {9, 0, 0, "", "", "", {7}, {}},
  };
  for (const Case& c : cases) {
    ProgressLines sink;
    CRunContext run(&sink);
    run.progress.kind = c.kind;
    run.progress.total = c.total;
    run.progress.offset = c.offset;
    run.progress.name = c.name;
    run.progress.suffix = c.suffix;
    run.progress.prefix = c.prefix;
    for (int32_t v : c.values) ReportProgressText(run, v);
    EXPECT_EQ(sink.lines, c.expected) << c.kind;
  }
}

TEST(RunProgress, TimeLimitPassesOnlyWhenBothAreSet) {
  RunLimits limits;
  EXPECT_EQ(limits.memoryLimit, 0x40000000u);
  EXPECT_FALSE(IsTimeLimitPassed(limits, 1000000));
  limits.startTime = 1000;
  EXPECT_FALSE(IsTimeLimitPassed(limits, 1000000));
  limits.timeLimit = 60;
  EXPECT_FALSE(IsTimeLimitPassed(limits, 1060));
  EXPECT_TRUE(IsTimeLimitPassed(limits, 1061));
}

}  // namespace
}  // namespace qvx
