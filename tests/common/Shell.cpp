/*
 * Runs command lines through popen and collects their standard output; standard error is not
 * captured. ShellPairs parses what RunShell returns, and the other helpers quote arguments or find
 * files under folders fixed at compile time.
 */
#include "Shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace qvx::test {

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::pair<int, std::string> RunShell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not the exit code, so it has to be unpacked first.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::map<std::string, long long> ShellPairs(const std::string& command) {
  const auto [status, out] = RunShell(command);
  // Records a failure without leaving the function, so the output is still parsed.
  if (status != 0) ADD_FAILURE() << "exit status " << status << ": " << command;
  // Reading stops at the first pair that does not parse ("a 1 b x c 2" gives only a); a repeated
  // key keeps its last number.
  std::map<std::string, long long> pairs;
  std::istringstream in(out);
  std::string key;
  long long value = 0;
  while (in >> key >> value) pairs[key] = value;
  return pairs;
}

std::string ToolPath(const std::string& name) {
  return std::string(QVX_TOOLS_BIN_DIR) + "/" + name;
}

void CopyRuleFiles(const std::string& dataRoot) {
  // dataRoot must end with '/', since the names are appended directly.
  std::filesystem::create_directories(dataRoot + "Config");
  for (const char* file : {"Browsers.cfg", "OperatingSystems.cfg", "DeviceTypes.cfg", "Spiders.cfg",
                           "SearchEngines.cfg", "Domains.cfg"}) {
    std::filesystem::copy_file(std::string(QVX_SOURCE_DATA_DIR "/Config/") + file,
                               dataRoot + "Config/" + file,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace qvx::test
