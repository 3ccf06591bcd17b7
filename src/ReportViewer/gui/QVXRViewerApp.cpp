#include "ReportViewer/gui/QVXRViewerApp.h"

#include <wx/image.h>

#include <string>
#include <vector>

#include "ReportViewer/core/ViewerRules.h"
#include "ReportViewer/gui/MainFrame.h"

namespace qvx::viewer {

bool CQVXRViewerApp::OnInit() {
  wxInitAllImageHandlers();
  SetAppName("qvxrviewer");
  SetAppDisplayName(kViewerTitle);
  // Only a single argument, the package, is acted on (the report run and the desktop's file
  // association pass exactly that); anything else opens the empty window.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
  auto* frame = new CMainFrame();
  frame->Start(args);
  return true;
}

}  // namespace qvx::viewer

wxIMPLEMENT_APP_NO_MAIN(qvx::viewer::CQVXRViewerApp);

namespace qvx::viewer {

int RunReportViewer(int argc, char** argv) { return wxEntry(argc, argv); }

}  // namespace qvx::viewer
