// The analysis runner's cancel: a request that comes before the analysis starts, and one that
// comes while the analysis runs; without a request the run ends with its report.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../../common/OptionsFixture.h"
#include "app/core/batch/AnalysisRunner.h"
#include "app/core/program/ProgramOptions.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

class AnalysisRunnerTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    // Far more lines than a run reads before the first cancel poll (50 ms).
    std::string log;
    for (int i = 0; i < 150000; ++i) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "10.0.%d.%d - - [01/Mar/2024:%02d:%02d:%02d +0000] \"GET /p%d.html HTTP/1.1\" "
                    "200 100 \"-\" \"Mozilla/5.0\"\n",
                    i / 250 % 250, i % 250, i / 7200 % 24, i / 120 % 60, i / 2 % 60, i % 50);
      log += line;
    }
    m_temp.WriteFile("logs/a.log", log);
    m_temp.WriteFile("data/Profiles/1.pfl",
                     "[Profile]\nName=Shop\n[Logs]\nSource=0\nFilePath=" + m_temp.Str() +
                         "logs/a.log\n[Report]\nDest=0\n" + "DirPath=" + m_temp.Str() + "out/\n");
    // The report template of the source tree's default data.
    std::filesystem::copy(std::string(QVX_SOURCE_DATA_DIR) + "/Template", DataRoot() + "Template",
                          std::filesystem::copy_options::recursive);
    m_program = std::make_unique<CProgramOptions>(Prog());
    m_program->LoadAll();
    m_profile = std::make_unique<CProfile>(m_program->options, &m_program->tableDefinitions);
    m_profile->LoadFromFile(DataRoot() + "Profiles/1.pfl");
  }

  std::unique_ptr<CProgramOptions> m_program;
  std::unique_ptr<CProfile> m_profile;
};

TEST_F(AnalysisRunnerTest, CancelBeforeTheAnalysisStartsAnalysesNothing) {
  std::FILE* progress = std::tmpfile();
  CAnalysisRunner runner(*m_program, progress, [] { return true; });
  const AnalysisOutcome outcome = runner.RunProfileAnalysis(*m_profile, {}, false);
  EXPECT_EQ(outcome.kind, AnalysisOutcome::Kind::kCancelled);
  EXPECT_EQ(std::ftell(progress), 0);  // not even a stage
  EXPECT_FALSE(std::filesystem::exists(m_profile->GetAnalysisCachePath()));
  std::fclose(progress);
}

TEST_F(AnalysisRunnerTest, CancelDuringTheRunStopsIt) {
  std::FILE* progress = std::tmpfile();
  std::atomic<int> polls{0};
  // Clear for the check before the start, set from the first poll on (50 ms into the run).
  CAnalysisRunner runner(*m_program, progress, [&polls] { return ++polls > 1; });
  const AnalysisOutcome outcome = runner.RunProfileAnalysis(*m_profile, {}, false);
  EXPECT_EQ(outcome.kind, AnalysisOutcome::Kind::kCancelled);
  EXPECT_TRUE(outcome.reportPaths.empty());
  EXPECT_FALSE(std::filesystem::exists(m_temp.Str() + "out/index.htm"));
  std::fclose(progress);

  // Without a request the same run ends well with its report.
  CAnalysisRunner plain(*m_program, nullptr, [] { return false; });
  const AnalysisOutcome done = plain.RunProfileAnalysis(*m_profile, {}, true);
  EXPECT_EQ(done.kind, AnalysisOutcome::Kind::kDone)
      << done.error.caption << ": " << done.error.message;
  EXPECT_EQ(done.reportPaths, std::vector<std::string>{m_temp.Str() + "out/index.htm"});
}

}  // namespace
}  // namespace qvx
