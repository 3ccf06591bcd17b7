// Test helper: runs shell commands (developer tools, faketime, GNU date) and reads their
// output. Safe to call from several threads at once.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace qvx::test {

// The text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);

// Runs the command with /bin/sh; returns its exit status (-1 when it did not exit) and what it
// wrote to standard output.
std::pair<int, std::string> RunShell(const std::string& command);

// Runs the command and reads its "key number" lines (awk counts, JSON figures) as a map; a
// failing command fails the calling test.
std::map<std::string, long long> ShellPairs(const std::string& command);

// Path of a developer tool built beside the tests: ToolPath("pfltool").
std::string ToolPath(const std::string& name);

// Copies the rule files the table tools read (browsers, systems, devices, spiders, search
// engines, domains) from the source tree into dataRoot's Config folder.
void CopyRuleFiles(const std::string& dataRoot);

}  // namespace qvx::test
