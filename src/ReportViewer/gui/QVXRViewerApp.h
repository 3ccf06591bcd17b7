// CQVXRViewerApp: the report viewer's wx application: one window, opened with the package named
// by the only command-line argument. UI thread only.
#pragma once

#include <wx/app.h>

namespace qvx::viewer {

class CQVXRViewerApp : public wxApp {
 public:
  bool OnInit() override;
};

// Runs the viewer with the program's arguments; its exit status.
int RunReportViewer(int argc, char** argv);

}  // namespace qvx::viewer
