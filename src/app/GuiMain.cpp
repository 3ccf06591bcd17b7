// Entry point of the quorvex-gui program, the desktop window: one per user. A second start asks
// the running window to come to the front and ends with status 0.
#include <wx/app.h>

#include <cstdio>
#include <system_error>

#include "app/gui/QuorvexApp.h"
#include "platform/Console.h"
#include "platform/ipc/SingleInstance.h"

namespace {

constexpr char kInstanceName[] = "{E17E4DF2-EEFA-49d0-9BF6-F4C577D7DF34-Quorvex}";
constexpr int kActivationWaitMs = 3000;

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(qvx::CQuorvexApp);

int main(int argc, char** argv) {
  qvx::platform::KeepStandardStreamsTaken();
  qvx::platform::SingleInstance instance;
  std::error_code ec;
  const auto outcome = instance.Start(
      kInstanceName, [] { qvx::CQuorvexApp::RequestActivation(); }, kActivationWaitMs, ec);
  if (outcome == qvx::platform::SingleInstance::Outcome::kActivated) return 0;
  if (outcome == qvx::platform::SingleInstance::Outcome::kFailed) {
    // Without the lock the window still opens; a later start may then open a second one.
    std::fprintf(stderr, "quorvex-gui: %s\n", ec.message().c_str());
  }
  // A session that ends closes the window as Exit does.
  qvx::platform::WatchTerminationSignals();
  const int status = wxEntry(argc, argv);
  instance.Stop();
  return status;
}
