// Entry point of the quorvex program: with a profile name, mask or list file it analyses in
// batch mode (see README); without one on a desktop it hands over to the window program;
// "--version" alone prints the version.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/core/program/ActivityLog.h"
#include "app/core/batch/AnalysisRunner.h"
#include "app/core/batch/BatchRun.h"
#include "app/core/program/CommandLine.h"
#include "app/core/desktop/DesktopRules.h"
#include "app/core/profiles/ProfileList.h"
#include "app/core/program/ProgramOptions.h"
#include "foundation/text/UrlPasswords.h"
#include "platform/Console.h"
#include "platform/HeapUsage.h"
#include "report/run/OpenReport.h"

namespace {

constexpr char kUsage[] =
    "usage: quorvex PROFILE|MASK|@LISTFILE [-nNAME] [-dDOMAIN] [-iINDEXFILE] [-lLOGPATH]\n"
    "               [-rREPORTFOLDER] [-eADDRESS] [-tTIMERANGE] [-cDATABASE] [-s]\n"
    "               [-ShowAnalysisTime]\n"
    "       quorvex --version\n";

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened, so that none takes the number of a closed standard stream.
  qvx::platform::KeepStandardStreamsTaken();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Quorvex %s\n", QVX_VERSION);
    return 0;
  }
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::vector<std::string> tokens;
  for (const std::string& argument : arguments) tokens.push_back(qvx::ArgumentToken(argument));
  if (qvx::ShouldStartDesktop(tokens, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
    // The window program takes this process's place with the same arguments, so that batch
    // runs never load the window libraries. When it cannot start, the usage follows below.
    const std::string gui = qvx::RunningProgramFolder() + qvx::kDesktopProgramName;
    std::vector<char*> guiArguments{const_cast<char*>(gui.c_str())};
    for (int i = 1; i < argc; ++i) guiArguments.push_back(argv[i]);
    guiArguments.push_back(nullptr);
    ::execv(gui.c_str(), guiArguments.data());
    std::fprintf(stderr, "quorvex: cannot start %s\n", gui.c_str());
  }
  // Set first, so that a signal at any later point cancels the run instead of ending it.
  qvx::platform::WatchTerminationSignals();
  // Memory an analysis frees (finished visits, freed pools) goes back to the system.
  qvx::platform::KeepFreedHeapMemoryReturnable();

  qvx::AppRunFlags flags;
  flags.CommandLineMode = qvx::HasProfileArgument(tokens);
  flags.FromScheduler = flags.CommandLineMode && qvx::HasFromSchedulerSwitch(tokens);

  try {
    // The one options object of the program, with the caches, the geolocation locator, the
    // table definitions, report contents and dashboard it owns. Building it prepares the data
    // root (on the first start it is populated from the program folder's default data);
    // LoadAll reads the option, rule and cache files; leaving this block saves the caches the
    // run changed. Everything that reads options gets this object (or its COptions) by
    // reference.
    qvx::CProgramOptions programOptions;
    programOptions.LoadAll();
    if (!flags.CommandLineMode) {
      // Without a profile argument and without a display.
      std::fputs(kUsage, stderr);
      return qvx::kExitNothingSelected;
    }
    qvx::CProfileList profiles(programOptions);
    profiles.Fill();
    // Written only in scheduler runs, which point it at the data root's Schedule.log.
    qvx::CActivityLogFile activityLog("");
    activityLog.SetSource("Quorvex");
    activityLog.SetEnabled(false);
    qvx::CAnalysisRunner runner(programOptions, stderr);
    runner.SetActivityLog(&activityLog);
    qvx::CBatchRun batch(profiles, runner, activityLog, flags, stdout, stderr);
    batch.SetStartupError(programOptions.options.dataFolderError);
    return batch.Run(tokens, qvx::JoinArguments(arguments));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvex: %s\n", qvx::HideUrlPasswords(e.what()).c_str());
    return 1;
  }
}
