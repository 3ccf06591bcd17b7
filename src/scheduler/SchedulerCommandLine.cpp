/*
 * Turns the argument list into a command, a time-out and a non-service flag, and separately finds
 * the UID of a run-task argument. The parser and GetRunTaskArgument each scan the list on their
 * own and share only the prefix constant.
 */
#include "scheduler/SchedulerCommandLine.h"

#include <cctype>
#include <string_view>
#include <utility>

namespace qvx {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for most negative values, and a plain char above 0x7F can be negative;
  // hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

SchedulerCommandLine ParseSchedulerCommandLine(const std::vector<std::string>& args) {
  static const std::pair<const char*, SchedulerCommand> kWords[] = {
      {"start", SchedulerCommand::Start},
      {"pause", SchedulerCommand::Pause},
      {"continue", SchedulerCommand::Continue},
      {"stop", SchedulerCommand::Stop},
      {"install", SchedulerCommand::Install},
      {"remove", SchedulerCommand::Remove},
      {"uninstall", SchedulerCommand::Remove},
      {"debug", SchedulerCommand::Debug},
      {"help", SchedulerCommand::Help},
      {"?", SchedulerCommand::Help},
      {"installandrun", SchedulerCommand::InstallAndRun},
      {"stopanduninstall", SchedulerCommand::StopAndUninstall},
  };
  SchedulerCommandLine line;
  for (const std::string& arg : args) {
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) continue;
    const std::string word = Lower(std::string_view(arg).substr(1));
    bool known = false;
    for (const auto& [text, command] : kWords) {
      if (word == text) {
        line.command = command;
        known = true;
      }
    }
    if (known) continue;
    if (word == "nonservice") {
      line.nonService = true;
    } else if (word.size() > 2 && word.compare(0, 2, "t:") == 0) {
      // "-T:250ms" gives 250 and "-T:abc" gives 0, while a bare "-T:" does not get here and leaves
      // the default of 5000.
      uint32_t value = 0;
      for (std::size_t i = 2; i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]));
           ++i) {
        value = value * 10 + static_cast<uint32_t>(word[i] - '0');
      }
      line.timeoutMs = value;
    }
  }
  // Tested on the arguments as given, because word is in lower case while the prefix match is
  // exact.
  if (HasRunTaskArgument(args)) line.nonService = true;
  return line;
}

bool HasRunTaskArgument(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.rfind(kRunTaskPrefix, 0) == 0) return true;
  }
  return false;
}

std::string GetRunTaskArgument(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.rfind(kRunTaskPrefix, 0) != 0) continue;
    // Going through string_view leaves out the array's terminating zero, so 9 characters are cut
    // off: "-RunTask= ab " leaves " ab ", which is trimmed to "ab".
    std::string_view uid = std::string_view(arg).substr(std::string_view(kRunTaskPrefix).size());
    while (!uid.empty() && std::isspace(static_cast<unsigned char>(uid.front()))) {
      uid.remove_prefix(1);
    }
    while (!uid.empty() && std::isspace(static_cast<unsigned char>(uid.back()))) {
      uid.remove_suffix(1);
    }
    return std::string(uid);
  }
  return {};
}

}  // namespace qvx
