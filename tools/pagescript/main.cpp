// pagescript [--gui [--shots DIR]] options SCRIPT
// pagescript [--gui [--shots DIR]] profile [--copy] FILE.pfl SCRIPT
// pagescript [--gui [--shots DIR]] profile --new SCRIPT
//
// Runs the Options command on the options of the data root ($QUORVEX_DATA), loaded as the
// program loads them, with SCRIPT (a file, or - for standard input) standing in for the user;
// on OK applies what the command applies (the values taken back, the changes, the save).
// "profile" runs Edit on the profile read from FILE.pfl (tabs; OK saves FILE.pfl), "--copy" the
// Copy command on it (tabs; OK stores "Copy of " + its name as the next free n.pfl of the data
// root's Profiles folder), "--new" the New command (the wizard; Finish stores it so). Prints
// one event per line on standard output, fields separated by a TAB:
//   dialog TITLE | closed TITLE ok|cancel | message CAPTION TEXT | question CAPTION TEXT yes|no
//   focus PAGE ID|- | chooser open|save|folder TITLE START | wait TEXT | help TOPIC | saved PATH
//   control ID ENABLED SHOWN VALUE, then line ID SELECTED CHECK|- TEXT per entry (show)
// Script steps (fields separated by a TAB; blank lines and lines starting with # skipped):
//   page TITLE | set ID VALUE | select ID LINE | toggle ID LINE | dclick ID LINE | click ID
//   answer yes|no | choose PATH | ok | cancel | help | next | back | finish | show ID | shot NAME
// A LINE is its text or #N; in a VALUE \n is a line break, \t a TAB and \\ a backslash.
//
// Headless, the page models run under the Options dialog's rules; with --gui the Options
// command runs through the real windows on the display, with the same output ("--shots DIR":
// "shot NAME" writes DIR/NAME.png of the innermost window). Exit 0 when the script ran to
// its end (dialogs still open are cancelled); 1 when a step cannot be done ("pagescript: line N:
// REASON" on standard error) or the save failed; 2 for a wrong command line.
#include <wx/app.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "GuiScriptRunner.h"
#include "ScriptRunner.h"
#include "app/core/program/ProgramOptions.h"

namespace {

int Usage() {
  std::cerr << "usage: pagescript [--gui [--shots DIR]] options SCRIPT\n"
               "       pagescript [--gui [--shots DIR]] profile [--copy] FILE.pfl SCRIPT\n"
               "       pagescript [--gui [--shots DIR]] profile --new SCRIPT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool gui = false;
  std::string shotsDir;
  std::size_t at = 0;
  if (at < args.size() && args[at] == "--gui") {
    gui = true;
    ++at;
    if (at < args.size() && args[at] == "--shots") {
      if (at + 1 >= args.size()) return Usage();
      shotsDir = args[at + 1];
      at += 2;
    }
  }
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  std::optional<qvx::ProfileCommand> profileCommand;
  std::string profilePath;
  if (rest.size() == 3 && rest[0] == "profile" && rest[1] == "--new") {
    profileCommand = qvx::ProfileCommand::New;
  } else if (rest.size() == 3 && rest[0] == "profile" && !rest[1].starts_with("-")) {
    profileCommand = qvx::ProfileCommand::Edit;
    profilePath = rest[1];
  } else if (rest.size() == 4 && rest[0] == "profile" && rest[1] == "--copy") {
    profileCommand = qvx::ProfileCommand::Copy;
    profilePath = rest[2];
  } else if (rest.size() != 2 || rest[0] != "options") {
    return Usage();
  }
  if (!profilePath.empty() && !std::ifstream(profilePath)) {
    std::cerr << "pagescript: cannot open " << profilePath << "\n";
    return 1;
  }
  const std::string& scriptPath = rest.back();
  std::vector<qvx::ScriptStep> steps;
  if (scriptPath == "-") {
    steps = qvx::ParseScript(std::cin);
  } else {
    std::ifstream in(scriptPath);
    if (!in) {
      std::cerr << "pagescript: cannot open " << scriptPath << "\n";
      return 1;
    }
    steps = qvx::ParseScript(in);
  }
  try {
    qvx::CProgramOptions program;
    program.LoadAll();
    if (gui) {
      wxApp::SetInstance(new wxApp());
      if (!wxEntryStart(argc, argv)) {
        std::cerr << "pagescript: cannot open the display\n";
        return 1;
      }
      const int status =
          profileCommand
              ? qvx::RunProfileCommandInWindows(program, *profileCommand, profilePath,
                                                std::move(steps), std::cout, shotsDir)
              : qvx::RunOptionsCommandInWindows(program, std::move(steps), std::cout, shotsDir);
      wxEntryCleanup();
      return status;
    }
    qvx::CScriptRunner runner(std::move(steps), std::cout);
    if (profileCommand) return runner.RunProfileCommand(program, *profileCommand, profilePath);
    return runner.RunOptionsCommand(program);
  } catch (const qvx::ScriptStepError& e) {
    std::cout.flush();
    std::cerr << "pagescript: line " << e.Line() << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "pagescript: " << e.what() << "\n";
    return 1;
  }
}
