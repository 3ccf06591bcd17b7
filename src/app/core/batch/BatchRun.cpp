/*
 * Turns the tokens of a command line into profile analyses and one exit status. Run passes them to
 * RunCommandLine, which selects profiles by name or mask, or gives an '@' argument to RunListFile,
 * which sends its lines back into RunCommandLine as nested calls. Each selected profile goes
 * through RunProfileWithOverrides, which changes it in place, has the runner analyse it and puts
 * its settings back. The outer call sets the run flags before nested calls read them, and status
 * and m_analysed build up over the whole run without being reset.
 */
#include "app/core/batch/BatchRun.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/core/program/ActivityLog.h"
#include "app/core/program/AnalysisTime.h"
#include "app/core/profiles/ProfileList.h"
#include "foundation/options/OptionsPreparer.h"
#include "foundation/text/TextUtils.h"
#include "foundation/text/UrlPasswords.h"
#include "foundation/text/Wildcard.h"
#include "platform/WholeFile.h"
#include "profile/settings/Profile.h"

namespace qvx {

namespace {

constexpr char kProgramName[] = "Quorvex";

// Taken from the steady clock, so a change of the system time during a run does not distort the
// measured duration. The value has meaning just as a difference between two calls.
int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A path given on the command line, made absolute (relative to the current folder) so that it
// does not depend on the folder a later step works in. A report "folder" is the report file
// for the formats that write one file.
std::string PathArgument(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // When no absolute path can be formed, the path goes on as it was typed.
  return ec ? path : absolute.string();
}

}  // namespace

CBatchRun::CBatchRun(CProfileList& profiles, IProfileAnalysisRunner& runner,
                     CActivityLogFile& activityLog, AppRunFlags& flags, std::FILE* out,
                     std::FILE* err)
    : m_profiles(profiles),
      m_runner(runner),
      m_log(activityLog),
      m_flags(flags),
      m_out(out),
      m_err(err) {}

int CBatchRun::Run(const std::vector<std::string>& tokens, const std::string& commandLineText) {
  m_commandLineText = commandLineText;
  RunCommandLine(false, tokens);
  // A list file without lines, or of lines that only name list files, selects nothing.
  if (!m_analysed) RaiseStatus(kExitNothingSelected);
  return m_status;
}

void CBatchRun::RaiseStatus(int status) {
  // The status can rise but not fall: after a cancelled analysis (3), a later error (1) leaves it
  // at 3.
  if (status > m_status) m_status = status;
}

void CBatchRun::ReportError(const std::string& message, int status) {
  m_log.AddRecord(message, 1);
  ShowMessage("", message);
  RaiseStatus(status);
}

void CBatchRun::WriteOutLine(const std::string& line) {
  // Cleared first, so that a reason left by an earlier call is not reported for this write. The
  // flush belongs to the test because fprintf may just fill the buffer, and a full disk would show
  // up later.
  errno = 0;
  const bool written = std::fprintf(m_out, "%s\n", line.c_str()) >= 0 && std::fflush(m_out) == 0;
  if (written && !std::ferror(m_out)) return;
  const int error = errno;
  // Without this the stream's error mark would stay set and make the next line look failed too,
  // even if it was written.
  std::clearerr(m_out);
  if (m_outFailed) return;
  m_outFailed = true;
  std::string message = "Cannot write to standard output";
  if (error != 0) message += std::string(": ") + std::strerror(error);
  ReportError(message, kExitAnalysisError);
}

void CBatchRun::ShowMessage(const std::string& caption, const std::string& message) {
  if (m_flags.Quiet) return;
  // Messages can quote addresses, so passwords inside URLs are hidden before the text reaches the
  // stream.
  std::fprintf(m_err, "%s: %s\n", caption.empty() ? kProgramName : caption.c_str(),
               HideUrlPasswords(message).c_str());
  std::fflush(m_err);
}

bool CBatchRun::RunCommandLine(bool nested, const std::vector<std::string>& tokens) {
  const ParsedCommandLine parsed = ParseCommandLine(tokens);
  // Set by the outer line alone: a switch inside a list file does not change the flags of the
  // whole run.
  if (!nested) m_flags.ShowAnalysisTime = parsed.ShowAnalysisTimeSwitch;
  // Having nothing to run is not a cancellation, hence true. m_analysed stays false, which makes
  // Run end with kExitNothingSelected.
  if (!m_flags.CommandLineMode || parsed.ProfileSpec.empty()) return true;

  if (!nested) {
    // A scheduler run is quiet whatever its switches say, and the log gets its path and is enabled
    // before the first record is added.
    if (m_flags.FromScheduler) {
      m_flags.Quiet = true;
      m_log.SetFilePath(GetDataFilePath("Schedule.log"));
      m_log.SetEnabled(true);
      m_log.AddRecord("Started with parameters \"" + m_commandLineText + "\"", 0);
    } else {
      m_flags.Quiet = parsed.QuietSwitch;
    }
    // Tested after the log is set up, so that a scheduler run has the error on record. Setting
    // m_analysed keeps Run from raising the status from 1 to 2.
    if (!m_startupError.empty()) {
      // Without a data folder there are no profiles: the one message says why.
      m_analysed = true;
      ReportError(m_startupError, kExitAnalysisError);
      m_log.AddRecord("Finished", 0);
      return true;
    }
  }
  // Nested lines are not timed, so a list file gives one total for all its lines.
  bool timing = !nested && m_flags.ShowAnalysisTime && !m_flags.Quiet;
  bool cancelled = false;
  int64_t started = 0;

  // The return above for an empty ProfileSpec guarantees a first character. Skipping a nested '@'
  // line also keeps a list file that names itself from recursing without end.
  if (parsed.ProfileSpec[0] == '@') {
    // List files do not nest.
    if (nested) return true;
    started = NowMilliseconds();
    // False means cancelled and nothing else; a list file that cannot be opened has reported its
    // error and still returns true.
    if (!RunListFile(TrimCopy(std::string_view(parsed.ProfileSpec).substr(1)))) {
      timing = false;
      cancelled = true;
    }
  } else {
    started = NowMilliseconds();
    bool matched = false;
    for (const std::unique_ptr<CProfile>& profile : m_profiles.Profiles()) {
      // The loop goes on after a match, so a mask, or a name that several profiles share, runs
      // each of them in list order.
      if (!WildcardMatch(parsed.ProfileSpec, profile->Name, false)) continue;
      matched = true;
      RunProfileWithOverrides(*profile, parsed, cancelled);
      if (cancelled) break;
    }
    // The files that hold no usable profile have no name but their file's: the selection
    // meets them by that, and each is an error of its own, never a profile that is missing.
    if (!cancelled) {
      for (const UnreadableProfile& file : m_profiles.Unreadable()) {
        if (!WildcardMatch(parsed.ProfileSpec, file.id, false)) continue;
        matched = true;
        m_analysed = true;
        ReportError("Cannot read profile \"" + file.path + "\": " + file.reason,
                    kExitAnalysisError);
      }
      // The folder error matters when nothing matched; if a profile was found, the run does not
      // mention the folder.
      if (!matched && !m_profiles.UnreadableFolder().empty()) {
        matched = true;
        m_analysed = true;
        ReportError("Cannot read profile folder \"" + m_profiles.UnreadableFolder() + "\"",
                    kExitAnalysisError);
      }
    }
    // A cancelled run does not get here unmatched, because an analysis must have matched before it
    // can be cancelled. Inside a list file this error leaves the following lines to run.
    if (!matched) {
      const std::string message =
          parsed.ProfileSpec.find_first_of("*?") != std::string::npos
              ? "There are no profiles matching mask \"" + parsed.ProfileSpec + "\""
              : "Profile \"" + parsed.ProfileSpec + "\" doesn't exist";
      ReportError(message, kExitNothingSelected);
    }
  }

  if (timing && !cancelled) WriteOutLine(FormatAnalysisTime(NowMilliseconds() - started));
  if (!nested) m_log.AddRecord("Finished", 0);
  return !cancelled;
}

bool CBatchRun::RunListFile(const std::string& path) {
  std::string text;
  std::error_code ec;
  if (!platform::ReadWholeFile(path, text, ec)) {
    ReportError("Cannot open file \"" + path + "\"", kExitNothingSelected);
    return true;
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    ReportError("List file \"" + path + "\" is empty", kExitNothingSelected);
    return true;
  }
  std::size_t start = 0;
  // For "a\n\nb" the line starts are 0, 2 and 3: "a", an empty line that is skipped, and "b",
  // which ends at the text's size for want of a newline. Start then becomes 5, past the size 4,
  // and the loop ends.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = TrimCopy(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    // A cancelled line drops the lines after it, while a line that ended in an error does not.
    if (!RunCommandLine(true, SplitCommandLine(line))) return false;
  }
  return true;
}

// The settings are saved, overridden, used and restored in that order on the caller's own object.
// A return added between the two CopySettingsTo calls would leave the overrides in the list's
// profile for later lines of the same run.
void CBatchRun::RunProfileWithOverrides(CProfile& profile, const ParsedCommandLine& parsed,
                                        bool& cancelled) {
  cancelled = false;
  CProfile backup(profile.options(), profile.tableDefaults());
  profile.CopySettingsTo(backup);

  RunOverrides overrides;
  if (!parsed.NameOverride.empty()) {
    profile.Name = parsed.NameOverride;
    overrides.publishingKept = true;
  }
  if (!parsed.DomainOverride.empty()) {
    profile.Domain = parsed.DomainOverride;
    overrides.overridden = true;
  }
  if (!parsed.IndexFileOverride.empty()) {
    profile.IndexFile = parsed.IndexFileOverride;
    overrides.overridden = true;
  }
  if (!parsed.LogPathOverride.empty()) {
    // The path replaces whatever kind of source the profile has, so the source becomes a local one
    // as well.
    profile.mainLogSource.Source = CLogSource::kLocal;
    profile.mainLogSource.FilePath = parsed.LogPathOverride;
    overrides.overridden = true;
  }
  CReportDest& dest = profile.mainReportDest;
  // A report folder wins when both a folder and an e-mail address are given.
  if (!parsed.ReportFolderOverride.empty()) {
    // A profile that normally mails its report does not bring its DeleteOldReport setting to the
    // folder named here; a profile with another destination keeps its choice.
    if (dest.Dest == CReportDest::kEmail) dest.DeleteOldReport = false;
    dest.Dest = CReportDest::kFolder;
    dest.DirPath = PathArgument(parsed.ReportFolderOverride);
    overrides.publishingKept = true;
  } else if (!parsed.EmailOverride.empty()) {
    if (dest.Dest != CReportDest::kEmail) dest.CustomMailContents = false;
    dest.Dest = CReportDest::kEmail;
    dest.EmailTo = parsed.EmailOverride;
    overrides.publishingKept = true;
  }
  if (parsed.TimeRange) {
    profile.TimeRangeType = parsed.TimeRange->Type;
    profile.PeriodCount = parsed.TimeRange->PeriodCount;
    profile.StartTime = parsed.TimeRange->StartTime;
    profile.EndTime = parsed.TimeRange->EndTime;
    overrides.overridden = true;
  }
  // Must stay after the other overrides, since it takes back the overridden mark they may have
  // set.
  if (!parsed.DatabaseOverride.empty()) {
    // A database named for the run is used as it is, overridden or not.
    overrides.overridden = false;
    overrides.databasePath = PathArgument(parsed.DatabaseOverride);
  }

  m_analysed = true;
  const AnalysisOutcome outcome = m_runner.RunProfileAnalysis(profile, overrides, m_flags.Quiet);
  // Paths are written before the outcome is looked at, so reports listed by a cancelled or failed
  // analysis are printed too.
  for (const std::string& path : outcome.reportPaths) WriteOutLine(path);
  // The run went on, but a report did not arrive: a script must learn that. Its record is
  // written already, and a quiet run shows nothing.
  if (outcome.destinationPassedOver) RaiseStatus(kExitAnalysisError);
  switch (outcome.kind) {
    case AnalysisOutcome::Kind::kDone:
      break;
    case AnalysisOutcome::Kind::kCancelled:
      m_log.AddRecord("Analysis: Cancelled", 0);
      ShowMessage("Analysis", "Cancelled");
      RaiseStatus(kExitCancelled);
      cancelled = true;
      break;
    case AnalysisOutcome::Kind::kError:
      // Built before the settings are restored, so with a name override the record shows the
      // overriding name.
      m_log.AddRecord(outcome.error.caption + ": " + outcome.error.message +
                          " (analyzing profile \"" + profile.Name + "\")",
                      1);
      ShowMessage(outcome.error.caption, outcome.error.message);
      RaiseStatus(kExitAnalysisError);
      break;
  }
  backup.CopySettingsTo(profile);
}

// The arguments [a b], [] and [-s] give "a b" "" -s. The quotes keep an empty argument visible and
// the text non-empty, so the blank before the next argument is not lost.
std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ' ';
    if (argument.empty() || argument.find_first_of(" \t") != std::string::npos) {
      text += '"' + argument + '"';
    } else {
      text += argument;
    }
  }
  return text;
}

// Up to and including one minute the time is plain seconds, so 60000 gives "60.00". Above that it
// is minutes and zero-padded seconds: 65500 gives 1 and 5.5, written "1:05.50".
std::string FormatAnalysisTime(int64_t milliseconds) {
  char text[64];
  if (milliseconds <= 60000) {
    std::snprintf(text, sizeof text, "Analysis time: %.2f", milliseconds / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "Analysis time: %d:%05.2f",
                  static_cast<int>(milliseconds / 60000), (milliseconds % 60000) / 1000.0);
  }
  return text;
}

}  // namespace qvx
