/*
 * Turns one step of a scheduled task into a running child process and hands it back behind the
 * step interface. StartStep first has BuildStepCommand derive program, arguments, folder and nice
 * value from the task, then logs the command line. Next it settles identity and environment:
 * PrepareAccount under effective uid 0, EnvironmentWithDataRoot otherwise. Only after that is the
 * child started and wrapped in CChildStepProcess. A failure at any of these stages ends in an
 * error line in the schedule log and a null pointer.
 */
#include "scheduler/TaskRunner.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/core/batch/BatchRun.h"
#include "app/core/program/CommandLine.h"
#include "foundation/options/SystemServices.h"
#include "platform/ProgramStart.h"
#include "scheduler/RunAsAccount.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace qvx {

namespace {

constexpr char kDataRootVariable[] = "QUORVEX_DATA";

// Works on the view without copying, so the result lives no longer than the text passed in. A text
// of blanks alone comes back empty.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsQuoted(std::string_view text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// A pre- or post-command's program: the text without one pair of surrounding quotes.
std::string ProgramOf(std::string_view text) {
  if (IsQuoted(text)) text = text.substr(1, text.size() - 2);
  return std::string(text);
}

// Owns the child and adapts it to IStepProcess.
class CChildStepProcess : public IStepProcess {
 public:
  explicit CChildStepProcess(platform::ChildProcess child) : m_child(std::move(child)) {}
  int WaitDescriptor() const override { return m_child.WaitDescriptor(); }
  bool HasEnded() override {
    int status = 0;
    // Tells whether the child is over; the exit status is dropped, so a caller cannot learn from
    // here how the step ended.
    return m_child.TryWait(status);
  }
  void WaitForEnd() override { (void)m_child.Wait(); }
  void Terminate() override { (void)m_child.Terminate(); }

 private:
  platform::ChildProcess m_child;
};

// The daemon's environment with the data root, less the service manager's socket (a step is
// no part of the service's readiness).
std::vector<std::string> EnvironmentWithDataRoot(const std::string& dataRoot) {
  std::vector<std::string> entries;
  // The '=' belongs to the prefix so that a variable whose name merely starts the same way is
  // kept.
  const std::string prefix = std::string(kDataRootVariable) + "=";
  // environ itself can be null, for example after clearenv(), hence the test before the
  // dereference.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0 &&
        std::strncmp(*entry, "NOTIFY_SOCKET=", 14) != 0) {
      entries.emplace_back(*entry);
    }
  }
  // Any inherited value was skipped above, so the child sees exactly one entry for the data root.
  entries.push_back(prefix + dataRoot);
  return entries;
}

}  // namespace

// Quotes toggle a state rather than delimit an element, so they may stand in mid-word: -a "b c"d
// "" gives three elements, -a, then b cd, then an empty one. An unclosed quote takes the rest of
// the text, spaces included, into the last element.
std::vector<std::string> SplitStepParameters(std::string_view text) {
  std::vector<std::string> elements;
  std::string current;
  bool inElement = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // Set by the quote itself; without it "" would leave no element behind.
      inElement = true;
    } else if (c == ' ' && !quoted) {
      // A run of spaces adds nothing, because inElement is already false at the second one. The
      // exchange also empties current for the next element.
      if (inElement) elements.push_back(std::exchange(current, {}));
      inElement = false;
    } else {
      current += c;
      inElement = true;
    }
  }
  // The last element has no space after it to push it.
  if (inElement) elements.push_back(current);
  return elements;
}

std::optional<int> NiceValueOfPriority(int32_t priority) {
  if (priority == 0) return 19;
  // A negative nice value raises the priority, which Linux grants only with privilege or a
  // suitable resource limit.
  if (priority == 2) return -5;
  return std::nullopt;
}

// With an Action other than 0 the command is a whole command line and is split. With 0 it is one
// profile name: blanks around it go first, then leading '@' characters, so "  @Daily run " becomes
// the single element "Daily run" in quotes.
std::vector<std::string> AnalyzerParameters(const CScheduledTask& task) {
  if (task.Action != 0) return SplitCommandLine(task.Command);
  std::string_view name = Trim(task.Command);
  while (!name.empty() && name.front() == '@') name.remove_prefix(1);
  // One element, so a name with blanks or a leading '-' stays one profile.
  if (IsQuoted(name)) return {std::string(name)};
  return {"\"" + std::string(name) + "\""};
}

std::optional<StepCommand> BuildStepCommand(const CScheduledTask& task, int32_t step,
                                            const std::string& programFolder) {
  StepCommand command;
  command.niceValue = NiceValueOfPriority(task.Priority);
  if (step == kStepAnalyzer) {
    std::vector<std::string> parameters = AnalyzerParameters(task);
    // Checked as the main program reads its arguments.
    std::vector<std::string> tokens;
    // The tokens serve the check alone; what is passed on below is the parameters as built, with
    // their quotes.
    for (const std::string& parameter : parameters) tokens.push_back(ArgumentToken(parameter));
    if (!HasProfileArgument(tokens)) return std::nullopt;
    command.program = programFolder + "/" + kAnalyzerProgramName;
    command.args.push_back(kFromSchedulerSwitch);
    for (std::string& parameter : parameters) command.args.push_back(std::move(parameter));
    command.workingFolder = programFolder;
    return command;
  }
  // A step that is neither the analyzer nor the pre-command is treated as the post-command.
  const bool pre = step == kStepPreCommand;
  command.program = ProgramOf(pre ? task.PreCommand : task.PostCommand);
  command.args = SplitStepParameters(pre ? task.PreCommandParams : task.PostCommandParams);
  command.workingFolder = pre ? task.PreCommandWorkDir : task.PostCommandWorkDir;
  return command;
}

CTaskRunner::CTaskRunner(std::string programFolder, std::string dataRoot, std::string schedulePath,
                         ScheduleLogWriter log)
    : m_programFolder(std::move(programFolder)),
      m_dataRoot(std::move(dataRoot)),
      m_schedulePath(std::move(schedulePath)),
      m_log(std::move(log)) {}

// Fills options only after the checks have passed: file readable, custom account switched on,
// account known, uid not 0, password accepted. The order matters, since a refused account must not
// reach PAM.
bool CTaskRunner::PrepareAccount(platform::SpawnOptions& options, std::string& error) {
  const std::string refused = GetSystemErrorText(EPERM);
  CScheduleConfig account;
  const ScheduleFileRead read = ReadScheduleFile(m_schedulePath, account, true);
  if (read == ScheduleFileRead::OpenToOthers) {
    // The log gets the specific reason here, while the caller receives just the EPERM text and
    // logs that as a second line.
    m_log("Schedule file is open to other users: " + m_schedulePath, kLogError);
  }
  // Without an account a root scheduler has none to run the step as: never as root.
  if (read != ScheduleFileRead::Read || !account.RunUnderCustomAccount) {
    // This refusal and the one for uid 0 return before AuthenticateAccount gets the password, so
    // they call ClearSecret themselves.
    ClearSecret(account.AccountPassword);
    error = refused;
    return false;
  }
  AccountEntry entry;
  const std::string user = AccountUserName(account.AccountName);
  if (!LookUpAccount(user, entry)) {
    // An unknown account fails as PAM fails it.
    return AuthenticateAccount("", account.AccountPassword, error);
  }
  // Tested by uid and not by name, so another name for uid 0 is refused too.
  if (entry.uid == 0) {
    ClearSecret(account.AccountPassword);
    error = refused;
    return false;
  }
  if (!AuthenticateAccount(user, account.AccountPassword, error)) return false;
  options.account = platform::SpawnAccount{entry.uid, entry.gid, entry.groups};
  options.environment = AccountEnvironment(entry, m_dataRoot);
  return true;
}

std::unique_ptr<IStepProcess> CTaskRunner::StartStep(const CScheduledTask& task, int32_t step) {
  const std::optional<StepCommand> command = BuildStepCommand(task, step, m_programFolder);
  if (!command) {
    m_log("Invalid Quorvex parameters \"" + task.Command + "\"", kLogError);
    return nullptr;
  }
  std::vector<std::string> elements{command->program};
  elements.insert(elements.end(), command->args.begin(), command->args.end());
  // Written before the account check and the start, so a step that then fails leaves this line
  // followed by an error line.
  m_log("Running command \"" + JoinArguments(elements) + "\"", kLogInfo);
  platform::SpawnOptions options;
  options.program = command->program;
  options.args = command->args;
  options.workingFolder = command->workingFolder;
  options.niceValue = command->niceValue;
  std::string text;
  bool ready = true;
  if (geteuid() == 0) {
    ready = PrepareAccount(options, text);
  } else {
    options.environment = EnvironmentWithDataRoot(m_dataRoot);
  }
  if (ready) {
    int error = 0;
    platform::ChildProcess child;
    // Ownership of the running child moves into the returned object.
    if (child.Start(options, error)) return std::make_unique<CChildStepProcess>(std::move(child));
    text = GetSystemErrorText(error);
  }
  // text comes from PrepareAccount or from the failed start; if it is empty the message goes out
  // without the colon.
  m_log(text.empty() ? "Cannot run command" : "Cannot run command: " + text, kLogError);
  return nullptr;
}

}  // namespace qvx
