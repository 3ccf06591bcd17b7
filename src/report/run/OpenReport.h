// Opening a finished report: the desktop's opener (xdg-open) for the target, the custom browser
// for browser targets when the options ask for it, and the report viewer beside the program for
// packaged reports. Thread rule: the report run's thread.
#pragma once

#include <string>

namespace qvx {

class COptions;
class CRunContext;

// The report viewer's program name, looked for in the running program's own folder.
inline constexpr char kReportViewerProgram[] = "qvxrviewer";

// Opens target (a file path or a URL); inBrowser is true for the index page of a plain HTML
// report and the web server's address. A failure sets the run's error "Cannot open report " +
// target (with "\n\n" and the reason when one is known), caption "Report"; the cancel flag
// stays as it is. A program still running after a few seconds counts as started.
void OpenReport(CRunContext& run, const COptions& options, const std::string& target,
                bool inBrowser);

// The folder of the running program, ending with '/' ("" when unknown).
std::string RunningProgramFolder();

// Makes OpenReport look for the report viewer in folder (ending with '/') instead of the running
// program's folder, which in a build folder holds the real viewer; "" goes back. Tests only.
void SetReportViewerFolderForTests(const std::string& folder);

}  // namespace qvx
