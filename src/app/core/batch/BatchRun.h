// CBatchRun: the command-line batch mode of the main program: which profiles a command line (or
// each line of a list file) selects, the run's temporary overrides, the activity-log records of
// scheduler runs, messages on standard error and the exit status. Used on one thread; each
// analysis runs on its own thread inside the analysis runner.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/core/batch/AnalysisRunner.h"
#include "app/core/program/CommandLine.h"

namespace qvx {

class CActivityLogFile;
class CProfile;
class CProfileList;

// The process-wide run flags of the main program.
struct AppRunFlags {
  bool CommandLineMode = false;  // the command line names a profile, mask or list file
  bool FromScheduler = false;    // started by the scheduling service
  bool Quiet = false;            // no messages: scheduler runs and -s
  bool ShowAnalysisTime = false;
};

// Exit statuses of a batch run; when several apply the largest is returned.
inline constexpr int kExitSuccess = 0;
// an analysis reported an error; a profile file or the data folder could not be read or
// prepared; standard output could not be written
inline constexpr int kExitAnalysisError = 1;
inline constexpr int kExitNothingSelected = 2;  // no profile matched, no list file, no argument
inline constexpr int kExitCancelled = 3;        // an analysis was cancelled

class CBatchRun {
 public:
  // Every reference must outlive the run. Messages ("caption: message") go to err unless Quiet;
  // report paths and the analysis time go to out.
  CBatchRun(CProfileList& profiles, IProfileAnalysisRunner& runner, CActivityLogFile& activityLog,
            AppRunFlags& flags, std::FILE* out, std::FILE* err);

  // The top-level run of the program's command line (tokens as ArgumentToken made them from the
  // arguments; commandLineText is how the scheduler's start record shows them). Returns the
  // exit status.
  int Run(const std::vector<std::string>& tokens, const std::string& commandLineText);

  // One command line: the top level (nested false) or a list file's line (nested true). False
  // when an analysis of it was cancelled.
  bool RunCommandLine(bool nested, const std::vector<std::string>& tokens);

  // Analyses one profile with the parsed overrides applied to it for this run only; afterwards
  // the profile holds its own settings again (its file is never written).
  void RunProfileWithOverrides(CProfile& profile, const ParsedCommandLine& parsed, bool& cancelled);

  int ExitStatus() const { return m_status; }

  // An error found before the run (the data folder could not be prepared): the run reports it
  // as its only message (an Error record in scheduler runs, on err unless Quiet), analyses
  // nothing and ends with kExitAnalysisError.
  void SetStartupError(const std::string& message) { m_startupError = message; }

 private:
  // A message box of the desktop program, here a line on err unless Quiet; an empty caption is
  // the program's name.
  void ShowMessage(const std::string& caption, const std::string& message);
  void RaiseStatus(int status);
  // Runs each line of the list file; false when one was cancelled.
  bool RunListFile(const std::string& path);
  // Reports an error of the run's own (not of an analysis): an Error record and, unless Quiet,
  // a message; the exit status becomes at least status.
  void ReportError(const std::string& message, int status);
  // Writes a line (a report path, the analysis time) to out. A failed write (a closed or full
  // output) is reported once and makes the exit status kExitAnalysisError.
  void WriteOutLine(const std::string& line);

  CProfileList& m_profiles;
  IProfileAnalysisRunner& m_runner;
  CActivityLogFile& m_log;
  AppRunFlags& m_flags;
  std::FILE* m_out;
  std::FILE* m_err;
  std::string m_commandLineText;
  int m_status = kExitSuccess;
  bool m_analysed = false;   // an analysis was started, or the profiles' files were at fault
  bool m_outFailed = false;  // a write to out failed (reported once)
  std::string m_startupError;
};

// The scheduler's record of the program's arguments: each argument as it is, joined by blanks;
// an argument that holds a blank or is empty is written in double quotes.
std::string JoinArguments(const std::vector<std::string>& arguments);

}  // namespace qvx
