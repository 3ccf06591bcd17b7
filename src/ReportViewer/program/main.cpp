// Entry point of qvxrviewer, the report viewer: `qvxrviewer [PACKAGE.qvxr]`.
#include "ReportViewer/gui/QVXRViewerApp.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  qvx::platform::KeepStandardStreamsTaken();
  return qvx::viewer::RunReportViewer(argc, argv);
}
