// The batch run over a real profile list with a recording analysis runner: which profiles a
// name, mask or list file selects and in which order, the overrides a run sees and that the
// profile gets back, messages, the scheduler's activity log and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../common/OptionsFixture.h"
#include "../../common/ZoneGuard.h"
#include "app/core/program/ActivityLog.h"
#include "app/core/program/AnalysisTime.h"
#include "app/core/batch/BatchRun.h"
#include "app/core/profiles/ProfileList.h"
#include "app/core/program/ProgramOptions.h"
#include "profile/settings/Profile.h"

namespace qvx {
namespace {

using Kind = AnalysisOutcome::Kind;

// Records each analysis and answers with the outcome set for the profile's name.
class RecordingRunner : public IProfileAnalysisRunner {
 public:
  struct Call {
    CProfile profile;  // as the analysis saw it
    RunOverrides overrides;
    bool quiet;
  };

  AnalysisOutcome RunProfileAnalysis(CProfile& profile, const RunOverrides& overrides,
                                     bool quiet) override {
    calls.push_back({profile, overrides, quiet});
    AnalysisOutcome outcome;
    const auto it = outcomes.find(profile.Name);
    outcome.kind = it == outcomes.end() ? Kind::kDone : it->second;
    if (outcome.kind == Kind::kError) outcome.error = {"There are no log files", "Analysis", ""};
    if (outcome.kind == Kind::kDone) outcome.reportPaths = {"/r/" + profile.Name + "/index.htm"};
    return outcome;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.profile.Name);
    return names;
  }

  std::map<std::string, Kind> outcomes;
  std::vector<Call> calls;
};

class Output {
 public:
  Output() : m_file(std::tmpfile()) {}
  ~Output() { std::fclose(m_file); }
  std::FILE* get() const { return m_file; }
  std::string Text() const {
    std::fflush(m_file);
    std::rewind(m_file);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  std::FILE* m_file;
};

class BatchRunTest : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    // File names in another order than the names: the list is ordered by name.
    const char* names[] = {"beta", "Alpha", "alphabet", "x", "Gamma shop", "Alpha"};
    for (int i = 0; i < 6; ++i) {
      m_temp.WriteFile("data/Profiles/" + std::to_string(i + 1) + ".pfl",
                       std::string("[Profile]\nName=") + names[i] +
                           "\n[Logs]\nSource=0\nFilePath=/logs/" + names[i] +
                           ".log\n[TimeRange]\nType=9\n[Report]\nDest=0\nDirPath=/r/\n");
    }
    m_program = std::make_unique<CProgramOptions>(Prog());
    m_program->LoadAll();
    m_profiles = std::make_unique<CProfileList>(*m_program);
    m_profiles->Fill();
  }

  // Runs the argument vector as the program's top level does.
  int Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> tokens;
    for (const std::string& a : arguments) tokens.push_back(ArgumentToken(a));
    flags = AppRunFlags{};
    flags.CommandLineMode = HasProfileArgument(tokens);
    flags.FromScheduler = flags.CommandLineMode && HasFromSchedulerSwitch(tokens);
    m_out = std::make_unique<Output>();
    m_err = std::make_unique<Output>();
    runner.calls.clear();
    CBatchRun batch(*m_profiles, runner, log, flags, m_out->get(), m_err->get());
    return batch.Run(tokens, JoinArguments(arguments));
  }
  std::string Out() const { return m_out->Text(); }
  std::string Err() const { return m_err->Text(); }

  RecordingRunner runner;
  CActivityLogFile log{""};
  AppRunFlags flags;
  std::unique_ptr<CProgramOptions> m_program;
  std::unique_ptr<CProfileList> m_profiles;
  std::unique_ptr<Output> m_out;
  std::unique_ptr<Output> m_err;
};

using Names = std::vector<std::string>;

TEST_F(BatchRunTest, NamesAndMasksSelectInListOrder) {
  log.SetEnabled(false);
  const struct {
    std::vector<std::string> arguments;
    Names names;
  } cases[] = {
      {{"*alpha*"}, {"Alpha", "Alpha", "alphabet"}},  // letter case ignored, list order
      {{"ALPHA"}, {"Alpha", "Alpha"}},                // a plain name is a mask without wildcards
      {{"?"}, {"x"}},
      {{"gamma shop"}, {"Gamma shop"}},
      {{"*"}, {"Alpha", "Alpha", "alphabet", "beta", "Gamma shop", "x"}},
      {{"-s", "b*", "Other"}, {"beta"}},  // the first profile argument only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), kExitSuccess) << c.arguments.back();
    EXPECT_EQ(runner.Names(), c.names) << c.arguments.back();
  }
  // Each finished report's path goes to standard output.
  Run({"b*"});
  EXPECT_EQ(Out(), "/r/beta/index.htm\n");
  EXPECT_EQ(Err(), "");
}

TEST_F(BatchRunTest, ListFileLinesRunInOrderWithTheirOwnSwitches) {
  log.SetEnabled(false);
  m_temp.WriteFile("other.txt", "x\n");
  m_temp.WriteFile("list.txt",
                   "  \"Gamma shop\" -tToday\r\n"
                   "\n"
                   "beta -t\"Last 7 full days\" -r\"/tmp/b reports\"\n"
                   "@" +
                       m_temp.Str() +
                       "other.txt\n"  // list files do not nest
                       "x");
  EXPECT_EQ(Run({"@" + m_temp.Str() + "list.txt"}), kExitSuccess);
  ASSERT_EQ(runner.Names(), (Names{"Gamma shop", "beta", "x"}));
  EXPECT_EQ(runner.calls[0].profile.TimeRangeType, kRangeToday);
  EXPECT_EQ(runner.calls[1].profile.TimeRangeType, kRangeLastDays);
  EXPECT_EQ(runner.calls[1].profile.PeriodCount, 7);
  EXPECT_EQ(runner.calls[1].profile.mainReportDest.DirPath, "/tmp/b reports");
  EXPECT_EQ(runner.calls[2].profile.TimeRangeType, kRangeLastMonth);  // its own range
  EXPECT_EQ(Err(), "");

  // A quoted list path with blanks, written as @"path".
  m_temp.WriteFile("a list.txt", "x\n");
  EXPECT_EQ(Run({"@\"" + m_temp.Str() + "a list.txt\""}), kExitSuccess);
  EXPECT_EQ(runner.Names(), (Names{"x"}));
}

TEST_F(BatchRunTest, ExitStatusIsTheLargestThatApplies) {
  log.SetEnabled(false);
  m_temp.WriteFile("empty.txt", "\n  \n");
  m_temp.WriteFile("nested.txt", "@" + m_temp.Str() + "empty.txt\n");
  m_temp.WriteFile("mixed.txt", "beta\nnope\nx\n");
  m_temp.WriteFile("cancel.txt", "beta\nx\nalphabet\n");
  const struct {
    std::vector<std::string> arguments;
    std::map<std::string, Kind> outcomes;
    int status;
    Names names;
    std::string err;
  } cases[] = {
      {{"*a*"}, {}, kExitSuccess, {"Alpha", "Alpha", "alphabet", "beta", "Gamma shop"}, ""},
      {{"*a*"},
       {{"alphabet", Kind::kError}},
       kExitAnalysisError,
       {"Alpha", "Alpha", "alphabet", "beta", "Gamma shop"},
       "Analysis: There are no log files\n"},
      {{"nope"}, {}, kExitNothingSelected, {}, "Quorvex: Profile \"nope\" doesn't exist\n"},
      {{"no*"},
       {},
       kExitNothingSelected,
       {},
       "Quorvex: There are no profiles matching mask \"no*\"\n"},
      {{"nope", "-s"}, {}, kExitNothingSelected, {}, ""},  // quiet: no message
      {{"@" + m_temp.Str() + "missing.txt"},
       {},
       kExitNothingSelected,
       {},
       "Quorvex: Cannot open file \"" + m_temp.Str() + "missing.txt\"\n"},
      {{"@" + m_temp.Str()},
       {},
       kExitNothingSelected,
       {},
       "Quorvex: Cannot open file \"" + m_temp.Str() + "\"\n"},
      {{"@" + m_temp.Str() + "empty.txt"},
       {},
       kExitNothingSelected,
       {},
       "Quorvex: List file \"" + m_temp.Str() + "empty.txt\" is empty\n"},
      {{"@" + m_temp.Str() + "nested.txt"}, {}, kExitNothingSelected, {}, ""},
      // A line that selects nothing makes the run's status 2, the other lines still run.
      {{"@" + m_temp.Str() + "mixed.txt"},
       {{"x", Kind::kError}},
       kExitNothingSelected,
       {"beta", "x"},
       "Quorvex: Profile \"nope\" doesn't exist\nAnalysis: There are no log files\n"},
      // A cancelled analysis stops the rest of a mask and of a list file.
      {{"*a*"},
       {{"Alpha", Kind::kError}, {"alphabet", Kind::kCancelled}},
       kExitCancelled,
       {"Alpha", "Alpha", "alphabet"},
       "Analysis: There are no log files\nAnalysis: There are no log files\n"
       "Analysis: Cancelled\n"},
      {{"@" + m_temp.Str() + "cancel.txt"},
       {{"x", Kind::kCancelled}},
       kExitCancelled,
       {"beta", "x"},
       "Analysis: Cancelled\n"},
  };
  for (const auto& c : cases) {
    runner.outcomes = c.outcomes;
    EXPECT_EQ(Run(c.arguments), c.status) << c.arguments.front();
    EXPECT_EQ(runner.Names(), c.names) << c.arguments.front();
    EXPECT_EQ(Err(), c.err) << c.arguments.front();
  }
}

TEST_F(BatchRunTest, OverridesAreForTheRunOnly) {
  log.SetEnabled(false);
  const struct {
    std::vector<std::string> arguments;
    bool overridden;
    bool database;
  } cases[] = {
      {{"beta", "-nRenamed", "-r/tmp/out", "-ea@b.example"}, false, false},
      {{"beta", "-dshop.example"}, true, false},
      {{"beta", "-iindex.php"}, true, false},
      {{"beta", "-l/other/*.log"}, true, false},
      {{"beta", "-tToday"}, true, false},
      {{"beta", "-tbogus"}, false, false},  // not recognised: the profile's own range stays
      {{"beta", "-l/other/*.log", "-cdb/x.db"}, false, true},  // a named database wins
      {{"beta", "-c  "}, false, false},
  };
  const CProfile& stored = *m_profiles->Profiles()[3];
  ASSERT_EQ(stored.Name, "beta");
  const std::string domain = stored.Domain;
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments);
    ASSERT_EQ(Run(c.arguments), kExitSuccess) << what;
    ASSERT_EQ(runner.calls.size(), 1u) << what;
    EXPECT_EQ(runner.calls[0].overrides.overridden, c.overridden) << what;
    EXPECT_EQ(runner.calls[0].overrides.databasePath,
              c.database ? std::filesystem::current_path().string() + "/db/x.db" : "")
        << what;
    // The profile has its own settings again.
    EXPECT_EQ(stored.Name, "beta");
    EXPECT_EQ(stored.Domain, domain) << what;
    EXPECT_EQ(stored.mainLogSource.FilePath, "/logs/beta.log") << what;
    EXPECT_EQ(stored.mainReportDest.DirPath, "/r/") << what;
    EXPECT_EQ(stored.TimeRangeType, kRangeLastMonth) << what;
  }

  Run({"beta", "-nRenamed", "-r/tmp/out", "-ea@b.example", "-l/other/*.log", "-tToday"});
  const CProfile& seen = runner.calls[0].profile;
  EXPECT_EQ(seen.Name, "Renamed");
  EXPECT_EQ(seen.mainReportDest.Dest, CReportDest::kFolder);  // -e only without -r
  EXPECT_EQ(seen.mainReportDest.DirPath, "/tmp/out");
  EXPECT_EQ(seen.mainLogSource.FilePath, "/other/*.log");
  EXPECT_EQ(seen.TimeRangeType, kRangeToday);
  Run({"beta", "-ea@b.example"});
  EXPECT_EQ(runner.calls[0].profile.mainReportDest.Dest, CReportDest::kEmail);
  EXPECT_EQ(runner.calls[0].profile.mainReportDest.EmailTo, "a@b.example");
  EXPECT_FALSE(runner.calls[0].profile.mainReportDest.CustomMailContents);
}

TEST_F(BatchRunTest, DestinationOverridesKeepWhatTheOtherKindNeeds) {
  log.SetEnabled(false);
  m_temp.WriteFile("data/Profiles/mail.pfl",
                   "[Profile]\nName=Mailer\n[Report]\nDest=2\nEmailTo=a@b.example\n"
                   "DeleteOldReport=1\nCustomMailContents=1\n");
  m_profiles->Fill();
  const CProfile& stored = *m_profiles->Profiles()[5];  // after "Gamma shop"
  ASSERT_EQ(stored.Name, "Mailer");
  ASSERT_TRUE(stored.mainReportDest.DeleteOldReport);
  // A mail destination turned into a folder keeps old reports there.
  Run({"Mailer", "-r/tmp/o"});
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].profile.mainReportDest.Dest, CReportDest::kFolder);
  EXPECT_FALSE(runner.calls[0].profile.mainReportDest.DeleteOldReport);
  // Another address keeps the custom mail texts of a mail destination.
  Run({"Mailer", "-ec@d.example"});
  EXPECT_EQ(runner.calls[0].profile.mainReportDest.EmailTo, "c@d.example");
  EXPECT_TRUE(runner.calls[0].profile.mainReportDest.CustomMailContents);
}

TEST_F(BatchRunTest, SchedulerRunsAreQuietAndLogged) {
  const test::ZoneGuard zone("UTC0");
  log.SetSource("Quorvex");
  log.SetEnabled(false);
  runner.outcomes = {{"Alpha", Kind::kError}, {"alphabet", Kind::kCancelled}};
  EXPECT_EQ(Run({"*alpha*", "-FromScheduler", "-ShowAnalysisTime"}), kExitCancelled);
  EXPECT_TRUE(flags.Quiet);
  ASSERT_EQ(runner.calls.size(), 3u);
  EXPECT_TRUE(runner.calls[0].quiet);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(Out(), "");  // no analysis time in quiet runs
  std::string text = test::TempDir::ReadFile(DataRoot() + "Schedule.log");
  // Cut the times off: "MM/DD/YYYY HH:MM:SS | " is 22 characters.
  std::vector<std::string> records;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(at + 2, 1), "/");
    records.push_back(text.substr(at + 22, end - at - 22));
    at = end + 1;
  }
  EXPECT_EQ(records, (Names{"Info | Quorvex | Started with parameters \"*alpha* -FromScheduler "
                            "-ShowAnalysisTime\"",
                            "Error | Quorvex | Analysis: There are no log files (analyzing profile "
                            "\"Alpha\")",
                            "Error | Quorvex | Analysis: There are no log files (analyzing profile "
                            "\"Alpha\")",
                            "Info | Quorvex | Analysis: Cancelled", "Info | Quorvex | Finished"}));

  // Without the scheduler the store stays off; -ShowAnalysisTime prints one time at the end.
  std::filesystem::remove(DataRoot() + "Schedule.log");
  log.SetEnabled(false);  // as in a new process
  runner.outcomes.clear();
  EXPECT_EQ(Run({"*alpha*", "-ShowAnalysisTime"}), kExitSuccess);
  EXPECT_FALSE(std::filesystem::exists(DataRoot() + "Schedule.log"));
  const std::string out = Out();
  EXPECT_EQ(out.find("Analysis time: "), out.rfind("Analysis time: "));
  EXPECT_NE(out.find("/r/alphabet/index.htm\nAnalysis time: "), std::string::npos) << out;
}

// A damaged profile file is never analysed with default settings: a selection that meets it
// (by its file name, its only name) reports it, and the other profiles still run.
TEST_F(BatchRunTest, DamagedProfilesAreReportedNotRun) {
  log.SetEnabled(false);
  m_temp.WriteFile("data/Profiles/junk.pfl", std::string("\x01\xff[Prof\0ile\n=\n", 14));
  m_temp.WriteFile("data/Profiles/notes.txt", "[Profile]\nName=Notes\n");
  m_profiles->Fill();
  EXPECT_EQ(m_profiles->Profiles().size(), 6u);
  ASSERT_EQ(m_profiles->Unreadable().size(), 1u);
  EXPECT_EQ(m_profiles->Unreadable()[0].id, "junk");
  EXPECT_EQ(Run({"*"}), kExitAnalysisError);
  EXPECT_EQ(runner.calls.size(), 6u);
  EXPECT_EQ(Err(), "Quorvex: Cannot read profile \"" + DataRoot() +
                       "Profiles/junk.pfl\": the file holds no profile settings\n");
  EXPECT_EQ(Run({"Profile"}), kExitNothingSelected);  // the name a default profile would have
  EXPECT_EQ(Run({"Notes"}), kExitNothingSelected);
}

TEST(AnalysisTime, SecondsUpToAMinuteThenMinutes) {
  EXPECT_EQ(FormatAnalysisTime(1500), "Analysis time: 1.50");
  EXPECT_EQ(FormatAnalysisTime(59999), "Analysis time: 60.00");
  EXPECT_EQ(FormatAnalysisTime(60000), "Analysis time: 60.00");
  EXPECT_EQ(FormatAnalysisTime(61500), "Analysis time: 1:01.50");
}

}  // namespace
}  // namespace qvx
