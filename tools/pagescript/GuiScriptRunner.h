// The page script runner on the real windows: the Options dialog or the Profile Properties
// sheet opened on the display, each
// step acting on a widget as a user's input would (the value set, then the event the widget
// sends), `show` reading the widgets, and messages, questions and choosers answered from the
// script through the prompt function. It prints the same events as the headless runner.
// UI thread only; wx must be started.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "ScriptRunner.h"

namespace qvx {

class CProgramOptions;

// Runs the Options command on program through the windows with steps; shotsDir (empty: none)
// receives `shot NAME` as NAME.png of the innermost window. Returns the exit status as the
// headless runner does; a step that cannot be done ends the program with status 1 after its
// "pagescript: line N: REASON".
int RunOptionsCommandInWindows(CProgramOptions& program, std::vector<ScriptStep> steps,
                               std::ostream& out, const std::string& shotsDir);
// The same for a profile command (see CScriptRunner::RunProfileCommand) through the Profile
// Properties sheet and its pages' windows.
int RunProfileCommandInWindows(CProgramOptions& program, ProfileCommand command,
                               const std::string& path, std::vector<ScriptStep> steps,
                               std::ostream& out, const std::string& shotsDir);

}  // namespace qvx
